/*
 * Puts an Advanced dialog in front of a simulated rack, drives it with synthesized mouse events
 * and reads back what its lists and buttons show. SetUp writes the upgrade files, StartRack starts
 * the device on a pseudo-terminal, and Show makes the dialog with a given port list; ShowOnRack
 * chains the last two and loads the files. Search and the click and read helpers look controls up
 * in dialog_, so they need Show to have run. File choices are answered from the queue in
 * services_, which has to be filled before the click that asks.
 */
#include "support/AdvancedDialogFixture.h"

#include <stdlib.h>
#include <time.h>

#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include "support/GuiSupport.h"
#include "support/UfdBuilder.h"
#include "ui/ControlId.h"

namespace quorvane::test {

namespace {

using C = AdvancedControl;

// A point this many pixels from the left edge falls on the indicator of a check box or radio
// button, not on its label.
constexpr int kIndicatorX = 6;

// Two modules that take io8.ufd (their firmware is older) and one that takes nothing.
const char* const kRack =
    "[device]\nname=Rack\nkind=2\naddress_length=2\nprotocol=0x20\n"
    "[module]\nmid=1-1\nmodel=QV-100\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=1-2\nmodel=QV-100\nhardware=IO8\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=1-3\nmodel=QV-300\nhardware=DO2\nversion=V11R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n";
// Every code packet answered late, so that an upgrade takes a few seconds.
const char* const kLateCodeReplies = "[script code]\ndelay_ms=40\ntimes=0\n";

}  // namespace

void AdvancedDialogFixture::SetUp() {
    // The file list shows local times; here the local clock is UTC.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ at once; localtime_r is not required to reread it.
    tzset();
    ASSERT_TRUE(dir_.IsMade());
    ASSERT_TRUE(dir_.WriteFile("Vantorillog.txt", ""));
    io8_ = UfdBuilder().Bytes();
    ASSERT_TRUE(dir_.WriteFile("io8.ufd", io8_));
    // Only the model differs from io8.ufd, and no module of kRack is a QV-999, so this file finds
    // no partner.
    ASSERT_TRUE(dir_.WriteFile("other.ufd", UfdBuilder().Model("QV-999").Bytes()));
}

void AdvancedDialogFixture::Show(const std::string& ports) {
    ports_ = std::make_unique<ScopedPortsEnv>(ports);
    dialog_ = std::make_unique<CAdvancedUpgradeDlg>(services_);
    dialog_->SetLogDirectory(dir_.Path());
    dialog_->show();
    dialog_->activateWindow();
    // Activation is only a request to the window system. Without this wait the first clicks could
    // reach a window that does not have the focus yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
}

void AdvancedDialogFixture::StartRack(bool slowCode) {
    ASSERT_NO_FATAL_FAILURE(
        rig_.StartDevice(std::string(kRack) + (slowCode ? kLateCodeReplies : "")));
}

void AdvancedDialogFixture::ShowOnRack(bool slowCode) {
    // A failed ASSERT leaves only the function it stands in. The wrapper makes the failure end
    // this function too, before the next line asks for the endpoint of a device that did not
    // start.
    ASSERT_NO_FATAL_FAILURE(StartRack(slowCode));
    ASSERT_NO_FATAL_FAILURE(Show("COM1=" + rig_.Endpoint().SlavePath()));
    Click(C::SerialPort);
    ASSERT_TRUE(dialog_->Session().SerialLink().IsOpen());
    AddFiles({dir_.PathOf("io8.ufd"), dir_.PathOf("other.ufd")});
    Click(C::LoadAndTest);
}

void AdvancedDialogFixture::Search() {
    Click(C::Enumerate);
    // Checked before the wait, so that a click that starts no search fails here and not later as a
    // wrong row count.
    ASSERT_TRUE(dialog_->Road().IsSearching());
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Road().MayEnd(); }, kLimitMs));
    ASSERT_EQ(Rows(C::ModuleList), 3);
}

void AdvancedDialogFixture::Click(AdvancedControl control) {
    // A missing control gives null here. Both casts then give null as well, and ClickControl
    // records the failure without clicking anything.
    auto* button = Get<QAbstractButton>(control);
    if (qobject_cast<QCheckBox*>(button) != nullptr ||
        qobject_cast<QRadioButton*>(button) != nullptr) {
        // The point is relative to the button: one 20 pixels high is clicked at (6, 10).
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                          QPoint(kIndicatorX, button->height() / 2));
        return;
    }
    ClickControl(dialog_.get(), ControlId(control));
}

void AdvancedDialogFixture::ClickRow(AdvancedControl list, int row,
                                     Qt::KeyboardModifiers modifiers) {
    QTreeView* view = List(list);
    // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
    // not to the view. Nothing scrolls, so the row has to exist and be in sight.
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
}

void AdvancedDialogFixture::AddFiles(const std::vector<std::string>& paths) {
    // The whole vector is one answer to one file choice. It is queued first because the dialog
    // asks during the click; with nothing queued the choice would count as cancelled.
    services_.QueueOpenFiles(paths);
    Click(C::AddFiles);
}

bool AdvancedDialogFixture::Enabled(AdvancedControl control) {
    return ControlEnabled(dialog_.get(), ControlId(control));
}

// With Match disabled and Upgrade enabled, asking for both gives just the id of Upgrade, so one
// comparison checks a whole group. A missing control is left out like a disabled one, but also
// records a failure.
AdvancedDialogFixture::Ids AdvancedDialogFixture::EnabledOf(
    const std::vector<AdvancedControl>& controls) {
    Ids out;
    for (C control : controls) {
        if (Enabled(control)) {
            out.push_back(ControlId(control));
        }
    }
    return out;
}

AdvancedDialogFixture::Ids AdvancedDialogFixture::PairControls() {
    return EnabledOf({C::DeleteFile, C::Match, C::AutoMatch, C::MatchFullPath, C::DeleteMatch,
                      C::DeleteAllMatches, C::Upgrade});
}

// Reads the model, not the painted view, so it also works for a row scrolled out of sight, where
// Colour would fail.
std::string AdvancedDialogFixture::Cell(AdvancedControl list, int row, int column) {
    QAbstractItemModel* model = List(list)->model();
    return model->data(model->index(row, column)).toString().toStdString();
}

QColor AdvancedDialogFixture::Colour(AdvancedControl list, int row) {
    return PaintedRowColour(List(list), row);
}

// An empty result means either an empty list or a last line without text.
std::string AdvancedDialogFixture::LastStatusLine() {
    auto* status = Get<QListWidget>(C::StatusList);
    return status->count() == 0 ? std::string()
                                : status->item(status->count() - 1)->text().toStdString();
}

bool AdvancedDialogFixture::HasStatusLine(const std::string& line) {
    auto* status = Get<QListWidget>(C::StatusList);
    // The whole line has to match; a part of it is not enough.
    return !status->findItems(QString::fromStdString(line), Qt::MatchExactly).isEmpty();
}

}  // namespace quorvane::test
