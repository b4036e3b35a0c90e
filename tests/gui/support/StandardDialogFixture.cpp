#include "support/StandardDialogFixture.h"

#include <QListWidget>
#include <algorithm>
#include <atomic>

#include "session/UpgradeLog.h"
#include "support/GuiSupport.h"
#include "support/UfdBuilder.h"

namespace quorvane::test {

// In binary 0xA0 is 1010 0000, so bits 6-7 hold 2. The extra text follows the last module's keys
// directly and therefore has to open with a section header of its own, as kSlowCode does.
std::string StandardRack(const std::string& extra) {
    return R"([device]
name=Rack
kind=2
address_length=2
protocol=0xA0
[module]
mid=1-1
model=QV-100
hardware=IO8
version=V11R000
upgrade_version=U01R000
[module]
mid=1-2
model=QV-200
hardware=AI4
version=V11R000
upgrade_version=U01R000
)" + extra;
}

std::ostream& operator<<(std::ostream& out, const Buttons& b) {
    return out << "{exit " << b.exit << ", upgrade " << b.upgrade << ", cancel " << b.cancel
               << ", view log " << b.viewLog << "}";
}

void StandardDialogFixture::SetUp() {
    ASSERT_TRUE(dir_.IsMade());
    ASSERT_TRUE(CreateLog(dir_.Path()));
    // Two packets each keep an upgrade short. A test that needs a longer one calls WriteFiles
    // again, which replaces both files.
    WriteFiles(2, 2);
}

void StandardDialogFixture::WriteFiles(int io8Packets, int ai4Packets) {
    // The size is in bytes at 16 per packet: 40 packets make 640 bytes, 160 make 2560.
    io8_ = UfdBuilder().CodeSize(16 * static_cast<size_t>(io8Packets)).Bytes();
    ai4_ = UfdBuilder()
               .Model("QV-200")
               .HwModule("AI4")
               .CodeSize(16 * static_cast<size_t>(ai4Packets))
               .Bytes();
    ASSERT_TRUE(dir_.WriteFile("io8.ufd", io8_));
    ASSERT_TRUE(dir_.WriteFile("ai4.ufd", ai4_));
}

std::string StandardDialogFixture::Worksheet(const std::string& port, const Lines& files) {
    std::string text = "Port Setting=" + port + "\r\nBaud Rate=38400\r\n";
    for (const std::string& file : files) {
        text += "Data File=" + file + "\r\n";
    }
    // EXPECT, because an ASSERT cannot be used in a function that returns a value. The name is
    // fixed, so a second worksheet replaces the first.
    EXPECT_TRUE(dir_.WriteFile("ws.uws", text));
    return dir_.PathOf("ws.uws");
}

void StandardDialogFixture::ServeOnCom1(const std::string& description) {
    ASSERT_NO_FATAL_FAILURE(rig_.StartDevice(description));
    ports_ = std::make_unique<ScopedPortsEnv>("COM1=" + rig_.Endpoint().SlavePath());
}

bool StandardDialogFixture::Open(const std::string& worksheet, int checkVersion) {
    // With no path nothing is queued, and an empty queue is what makes the scripted file choice a
    // cancel.
    if (!worksheet.empty()) {
        services_.QueueOpenFile(worksheet);
    }
    dialog_ = std::make_unique<CStandardUpgradeDlg>(services_);
    dialog_->SetLogDirectory(dir_.Path());
    dialog_->SetCheckFirmwareVersion(checkVersion);
    // Connected before InitDialog, so that a dialog that finishes during its initialisation is
    // noticed too.
    QObject::connect(dialog_.get(), &QDialog::finished, [this](int result) {
        finished_ = true;
        finishResult_ = result;
    });
    // When this is false the dialog stays hidden but still exists, so its controls and the
    // recorded calls can be read.
    const bool goesOn = dialog_->InitDialog();
    if (goesOn) {
        dialog_->show();
    }
    return goesOn;
}

// The state is sampled between slices of events, so one that the dialog merely passes through can
// be missed.
bool StandardDialogFixture::WaitForState(State state) {
    return PumpUntil([&] { return dialog_->Road().GetState() == state; }, kLimitMs);
}

void StandardDialogFixture::OpenAndSearch() {
    ASSERT_TRUE(Open(Worksheet("COM1", {"io8.ufd", "ai4.ufd"})));
    ASSERT_TRUE(WaitForState(State::Searched)) << Joined(StatusLines());
    ASSERT_TRUE(ControlEnabled(dialog_.get(), kUpgrade)) << Joined(StatusLines());
}

Buttons StandardDialogFixture::ButtonStates() const {
    const QWidget* d = dialog_.get();
    return {ControlEnabled(d, kExit), ControlEnabled(d, kUpgrade), ControlEnabled(d, kCancel),
            ControlEnabled(d, kViewLog)};
}

StandardDialogFixture::Lines StandardDialogFixture::StatusLines() const {
    Lines lines;
    auto* list = FindControl<QListWidget>(dialog_.get(), kStatus);
    // A missing list gives no lines; unlike Control, this lookup records no failure.
    for (int i = 0; list != nullptr && i < list->count(); ++i) {
        lines.push_back(list->item(i)->text().toStdString());
    }
    return lines;
}

std::string StandardDialogFixture::Joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

bool StandardDialogFixture::HasLine(const std::string& line) const {
    const Lines lines = StatusLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

QTreeWidget* StandardDialogFixture::MatchList() const {
    return FindControl<QTreeWidget>(dialog_.get(), kList);
}

StandardDialogFixture::Lines StandardDialogFixture::RowTexts() const {
    Lines rows;
    QTreeWidget* list = MatchList();
    for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i) {
        rows.push_back(list->topLevelItem(i)->text(0).toStdString() + " | " +
                       list->topLevelItem(i)->text(1).toStdString());
    }
    return rows;
}

uint32_t StandardDialogFixture::RowState(int row) {
    return dialog_->Session().MatchState(row);
}

}  // namespace quorvane::test
