// The shared pieces of the upgrade dialogs: the status list and its log, the colours of match
// rows, the file-dialog filters and the lookup of controls by id.

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/MatchEntry.h"
#include "session/UpgradeLog.h"
#include "support/GuiSupport.h"
#include "support/ModalDialogWatcher.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogServices.h"
#include "support/TempDir.h"
#include "ui/ApplicationIdentity.h"
#include "ui/CAdvancedUpgradeDlg.h"
#include "ui/CStandardUpgradeDlg.h"
#include "ui/CUpgradeDialog.h"
#include "ui/CUpgradeWizardDlg.h"
#include "ui/ColumnFitter.h"
#include "ui/ControlId.h"
#include "ui/FileDialogFilter.h"
#include "ui/MatchRowColours.h"
#include "ui/QtDialogServices.h"
#include "ui/RowColourDelegate.h"
#include "ui/StatusList.h"
#include "ui/WizardRowColours.h"

namespace quorvane {
namespace {

using test::PumpFor;
using test::PumpUntil;

// Sorting is switched on before the StatusList is attached, so the order checks below show that
// attaching it turned sorting off.
TEST(StatusListTest, LinesAppendInOrderTheLastSelectedAndTheWidestSetsTheScrollRange) {
    QListWidget list;
    list.setSortingEnabled(true);  // the status list unsorts whatever the template says
    list.resize(120, 100);
    StatusList status(&list);
    list.show();
    EXPECT_FALSE(list.isSortingEnabled());
    EXPECT_EQ(status.WidestLine(), 0);

    // The second text sorts before the first, so a list that still sorted would put "> a first" in
    // row 0.
    status.Append("> b second");
    status.Append("> a first");
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), "> b second");
    EXPECT_EQ(list.item(1)->text(), "> a first");
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_TRUE(list.item(1)->isSelected());

    const int narrow = status.WidestLine();
    EXPECT_GT(narrow, 0);
    // 200 wide letters need far more than the 120 pixels the list was given, so the horizontal
    // scroll bar must get a range. The widest line is compared with the font's plain advance of
    // the same text, so padding added to it would fail the test.
    const std::string wide(200, 'W');
    status.Append(wide);
    const int widest = status.WidestLine();
    EXPECT_GT(widest, narrow);
    EXPECT_EQ(widest, list.fontMetrics().horizontalAdvance(QString::fromStdString(wide)));
    // A shorter line must not lower the maximum, yet it still takes the selection: it is the
    // fourth line, so the current row becomes 3.
    status.Append("> short");
    EXPECT_EQ(status.WidestLine(), widest);
    EXPECT_EQ(list.currentRow(), 3);
    // The long line can be scrolled into view.
    EXPECT_TRUE(PumpUntil([&] { return list.horizontalScrollBar()->maximum() > 0; }, 2000));
}

TEST(StatusListTest, AWorkersLinesAreShownAndOnlyTheFlaggedOnesLogged) {
    test::TempDir dir("quorvane-gui-log");
    ASSERT_TRUE(CreateLog(dir.Path()));
    test::ScriptedDialogServices services;
    // The list goes on the heap because adding it to the dialog's layout makes the dialog its
    // parent, and the dialog deletes it.
    auto* list = new QListWidget;
    struct Dialog : CUpgradeDialog {
        Dialog(test::ScriptedDialogServices& s, QListWidget* l)
            : CUpgradeDialog(DialogStyle::Advanced, s, nullptr) {
            auto* layout = new QVBoxLayout(this);
            layout->addWidget(l);
            AttachStatusList(l);
        }
        using CUpgradeDialog::OpenLog;
    } dialog(services, list);
    // CreateLog has already put the log file in the temporary folder. The dialog is pointed at
    // that folder before it opens its log, so the last check reads the file the dialog wrote to.
    dialog.SetLogDirectory(dir.Path());
    dialog.OpenLog();

    // Written by the worker and read by the pumping GUI thread, hence atomic. It turns true after
    // both StatusText calls have returned.
    std::atomic<bool> sent{false};
    std::thread worker([&] {
        const std::string logged = "> logged line";
        const std::string shownOnly = "> shown only";
        dialog.OwnerWindow().StatusText(logged, true);
        dialog.OwnerWindow().StatusText(shownOnly, false);
        sent = true;
    });
    // The GUI thread keeps handling events while the worker sends. A job waits for each of its
    // messages, so joining first could leave the two threads waiting for each other.
    EXPECT_TRUE(PumpUntil([&] { return sent.load(); }, 10000));
    worker.join();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "> logged line");
    EXPECT_EQ(list->item(1)->text(), "> shown only");
    // The log is closed before it is read, so the comparison does not depend on when a line
    // reaches the file. The line end \r\n is added by the logging, as the worker's text has none.
    dialog.Session().CloseLog();
    EXPECT_EQ(dir.ReadFile(kUpgradeLogName), "> logged line\r\n");
}

// One expectation for MatchRowColours. The phase picks one of the two busy colours, and an empty
// background means that the function must return no colour for that state.
struct ColourCase {
    uint32_t state;
    int phase;
    std::optional<QColor> background;
};

// The cases fix which bit wins when several are set. 2|4 gives the succeeded colour, so 2 outranks
// 4. 0x81 gives the free colour although 1 alone gives the matched one, while 0x80|4 still gives
// the failed colour.
TEST(WizardRowColoursTest, RowColoursFollowTheStateBitsInOrder) {
    struct Case {
        int state;
        uint32_t colour;
    };
    const std::vector<Case> cases = {
        {0, WizardRowColours::kFree},          {1, WizardRowColours::kMatched},
        {0x81, WizardRowColours::kFree},       {2, WizardRowColours::kSucceeded},
        {4, WizardRowColours::kFailed},        {2 | 4, WizardRowColours::kSucceeded},
        {0x80 | 4, WizardRowColours::kFailed}, {0x80, WizardRowColours::kFree},
    };
    WizardRowColours colours;
    for (const Case& c : cases) {
        EXPECT_EQ(colours.ColourOf(c.state), c.colour) << c.state;
    }
    // A busy row alternates at every paint, whatever else its state says.
    const int busy = static_cast<int>(RowBusy | RowSucceeded);
    // Equal arguments must give different answers here, so the alternation is remembered between
    // calls. The third call returning to the first colour shows a cycle of two, and the test
    // leaves open which of the two comes first.
    const uint32_t first = colours.ColourOf(busy);
    const uint32_t second = colours.ColourOf(busy);
    EXPECT_EQ(colours.ColourOf(busy), first);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first == WizardRowColours::kBusyA || first == WizardRowColours::kBusyB);
    EXPECT_TRUE(second == WizardRowColours::kBusyA || second == WizardRowColours::kBusyB);
}

// Here the caller passes the blink phase, unlike in WizardRowColours, where each call advances it.
// Busy outranks the other bits, but matched and succeeded together give no colour, although each
// has one alone.
TEST(MatchRowColoursTest, EachStateHasItsColour) {
    const std::vector<ColourCase> cases = {
        {0, 0, std::nullopt},
        {RowMatched, 0, kRowMatchedColour},
        {RowSucceeded, 1, kRowSucceededColour},
        {RowFailed, 0, kRowFailedColour},
        {RowMatched | RowSucceeded, 0, std::nullopt},
        {RowBusy, 0, kRowBusyColours[0]},
        {RowBusy | RowMatched, 1, kRowBusyColours[1]},
        {RowBusy | RowFailed, 0, kRowBusyColours[0]},
    };
    for (const ColourCase& c : cases) {
        const RowColours colours = MatchRowColours(c.state, c.phase);
        EXPECT_EQ(colours.background, c.background) << "state " << c.state << " phase " << c.phase;
        EXPECT_FALSE(colours.text);
    }
    // The table above compares the function with the constants and would still pass if both
    // changed together, so the actual values are fixed here. The two differ in green alone, 185
    // against 215.
    EXPECT_EQ(kRowBusyColours[0], QColor(155, 185, 255));
    EXPECT_EQ(kRowBusyColours[1], QColor(155, 215, 255));
}

// The input is a chain of description|pattern pairs closed by ||. A description that already shows
// its pattern stays as it is. "Upgrade Files" with *.ufd;*.bin gets the patterns appended in
// brackets, with a space for the semicolon, as Qt expects.
TEST(FileDialogFilterTest, PairsBecomeQtNameFilters) {
    EXPECT_EQ(NameFiltersOf("Worksheet Files (*.uws)|*.uws|All Files (*.*)|*.*||"),
              (QStringList{"Worksheet Files (*.uws)", "All Files (*.*)"}));
    EXPECT_EQ(NameFiltersOf("Upgrade Files|*.ufd;*.bin||"),
              (QStringList{"Upgrade Files (*.ufd *.bin)"}));
    // Neither an empty string nor a description without a pattern makes a filter.
    EXPECT_TRUE(NameFiltersOf("").isEmpty());
    EXPECT_TRUE(NameFiltersOf("Dangling description").isEmpty());
}

TEST(ControlIdTest, ControlsAreFoundByTheirIds) {
    QWidget root;
    SetControlId(&root, 212);
    auto* button = new QPushButton(&root);
    SetControlId(button, 1013);
    auto* list = new QListWidget(&root);
    SetControlId(list, 1023);
    EXPECT_EQ(FindControl(&root, 212), &root);
    EXPECT_EQ(FindControl(&root, 1013), button);
    EXPECT_EQ(FindControl<QPushButton>(&root, 1013), button);
    // The id exists but belongs to a QListWidget, so asking for a button gives null rather than a
    // wrongly typed pointer.
    EXPECT_EQ(FindControl<QPushButton>(&root, 1023), nullptr);
    EXPECT_EQ(FindControl<QListWidget>(&root, 1023), list);
    EXPECT_EQ(FindControl(&root, 9999), nullptr);
    EXPECT_EQ(ControlIdOf(list), 1023);
    // A widget that was given no id reports 0, so 0 cannot serve as a real id.
    EXPECT_EQ(ControlIdOf(new QWidget(&root)), 0);
}

TEST(RowColourDelegateTest, ASelectedRowShowsADarkerShadeOfItsStateColour) {
    QTreeWidget list;
    list.setRootIsDecorated(false);
    list.setColumnCount(1);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    const std::vector<QColor> states = {kRowFailedColour, kRowSucceededColour};
    // Qt's setItemDelegate does not take ownership, so the delegate gets the list as its parent
    // and is deleted with it.
    list.setItemDelegate(new RowColourDelegate(
        [&](int row, bool) {
            return RowColours{states[static_cast<size_t>(row)], {}};
        },
        &list));
    new QTreeWidgetItem(&list, QStringList{"io8.ufd"});
    new QTreeWidgetItem(&list, QStringList{"ai4.ufd"});
    list.resize(300, 120);
    list.show();
    // Making row 1 current also selects it, while row 0 stays unselected and must show its plain
    // state colour.
    list.setCurrentItem(list.topLevelItem(1));
    ASSERT_TRUE(list.topLevelItem(1)->isSelected());
    EXPECT_EQ(test::PaintedRowColour(&list, 0), kRowFailedColour);
    const QColor selected = test::PaintedRowColour(&list, 1);
    // The rgb() values are compared because QColor's own equality also looks at the colour model
    // and at finer channel values than painted pixels hold.
    EXPECT_EQ(selected.rgb(), SelectedShade(kRowSucceededColour).rgb());
    EXPECT_NE(selected, kRowSucceededColour);
    EXPECT_NE(selected, list.palette().color(QPalette::Highlight));
}

// The width a cell's whole text needs in the list.
int NeededWidth(QTreeWidget& list, int row, int column) {
    const QModelIndex index = list.model()->index(row, column);
    QStyleOptionViewItem option;
    // initFrom copies the viewport's font metrics, so the text is measured as the list would draw
    // it.
    option.initFrom(list.viewport());
    option.features |= QStyleOptionViewItem::HasDisplay;
    return list.itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// Asks the delegate directly for the text a tooltip would show, without hovering. The answer is
// empty when the whole text is visible. The list must use a RowColourDelegate, because the cast
// below is unchecked.
QString ToolTipOf(QTreeWidget& list, int row, int column) {
    const QModelIndex index = list.model()->index(row, column);
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    // initFrom has set the rectangle to the whole viewport. Without the cell's own rectangle a cut
    // text would seem to have room enough.
    option.rect = list.visualRect(index);
    option.features |= QStyleOptionViewItem::HasDisplay;
    auto* delegate = static_cast<RowColourDelegate*>(list.itemDelegateForIndex(index));
    return delegate->CutText(&list, option, index);
}

TEST(ColumnFitterTest, ColumnsGrowToTheirContentKeepTheirMinimumAndCutCellsTellTheirText) {
    QTreeWidget list;
    list.setRootIsDecorated(false);
    list.setHeaderLabels({"File", "Device"});
    list.setItemDelegate(new RowColourDelegate([](int, bool) { return RowColours{}; }, &list));
    list.resize(600, 200);
    // The two numbers are the designed widths, which also act as minimums: 90 for the file column
    // and 160 for the device column.
    ColumnFitter fitter(&list, {90, 160});
    list.show();
    new QTreeWidgetItem(&list, QStringList{"a.ufd", "QV-100 (IO8) : 001-001"});
    PumpFor(20);
    // Short texts: the designed widths, and the last column does not stretch.
    EXPECT_EQ(list.columnWidth(0), 90);
    // The columns take 250 of the list's 600 pixels. Qt's tree header stretches its last section
    // by default, which would make this far wider than 160.
    EXPECT_EQ(list.columnWidth(1), 160);
    EXPECT_TRUE(ToolTipOf(list, 0, 0).isEmpty());

    const QString longName = "firmware-for-the-analogue-input-module-v2.ufd";
    auto* wide = new QTreeWidgetItem(&list, QStringList{longName, "QV-200 (AI4) : 001-002"});
    PumpFor(20);
    EXPECT_GE(list.columnWidth(0), NeededWidth(list, 1, 0));
    EXPECT_GT(list.columnWidth(0), 90);
    EXPECT_EQ(list.columnWidth(1), 160);
    EXPECT_TRUE(ToolTipOf(list, 1, 0).isEmpty());

    // Narrower than its columns, the list cuts the last one at its edge: the tooltip has it all.
    list.resize(list.columnWidth(0) + 60, 200);
    PumpFor(20);
    // At most 60 pixels are left for a column 160 wide, so at least 100 of them lie outside the
    // viewport. The section itself has not shrunk, so CutText must look at the list's edge as well
    // as at the column width.
    EXPECT_EQ(ToolTipOf(list, 1, 1), "QV-200 (AI4) : 001-002");
    EXPECT_TRUE(ToolTipOf(list, 1, 0).isEmpty());
    // A column the user narrowed cuts its text too.
    list.header()->resizeSection(0, 40);
    EXPECT_EQ(ToolTipOf(list, 1, 0), longName);

    // Once the wide row is gone the column returns to its designed width.
    delete wide;
    // Deleting a tree item also takes it out of its tree. The column stood at 40 when that
    // happened, so reaching 90 shows that the width was set again and not merely kept.
    PumpFor(20);
    EXPECT_EQ(list.columnWidth(0), 90);
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    // Item views paint on their viewport, so for a list the viewport has to be passed here and not
    // the list.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false lets the event go on to the widget, so counting does not suppress the
    // painting.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A job waits for each of its messages; when every status line or progress step was painted
// at once, a long upgrade spent most of its time painting. A burst is painted once, a moment
// later, while the widget's state follows each message at once.
TEST(UpgradeDialogPaintTest, ABurstOfStatusLinesOrStepsIsPaintedOnceAndShowsTheLast) {
    test::ScopedPortsEnv noPorts("");
    test::ScriptedDialogServices services;
    auto* list = new QListWidget;
    auto* bar = new QProgressBar;
    struct Dialog : CUpgradeDialog {
        Dialog(test::ScriptedDialogServices& s, QListWidget* l, QProgressBar* b)
            : CUpgradeDialog(DialogStyle::Advanced, s, nullptr) {
            auto* layout = new QVBoxLayout(this);
            layout->addWidget(l);
            layout->addWidget(b);
            AttachStatusList(l);
            AttachProgressBar(b);
        }
    } dialog(services, list, bar);
    dialog.resize(300, 200);
    dialog.show();
    // Lets the paints caused by showing the dialog pass first, so that the counters below see
    // those of the burst.
    PumpFor(50);
    constexpr int kBurst = 20;
    struct Case {
        const char* name;
        QWidget* painted;
        std::function<void(int)> message;
        std::function<bool()> showsTheLast;
    };
    // Each case names the widget that is painted, the message to send and a check of the widget's
    // state. After 20 lines the list must hold 20 rows with row 19 current.
    const Case cases[] = {
        {"status lines", list->viewport(),
         [&](int i) { dialog.ShowStatusLine("> line " + std::to_string(i)); },
         [&] { return list->count() == kBurst && list->currentRow() == kBurst - 1; }},
        {"progress steps", bar,
         [&](int i) {
             // The range is set once, before the first step, so 20 steps bring the bar to 20.
             if (i == 0) {
                 dialog.ProgressRange(kBurst);
             }
             dialog.ProgressStep();
         },
         [&] { return bar->value() == kBurst; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintCounter counter(c.painted);
        for (int i = 0; i < kBurst; ++i) {
            c.message(i);
            // One pass of the loop per message, as the job's waiting for each gives it.
            QCoreApplication::processEvents();
        }
        // Checked before any further waiting: the state must be up to date although most paints
        // are still held back. Fewer than 10 paints are allowed for 20 messages.
        EXPECT_TRUE(c.showsTheLast());
        EXPECT_LT(counter.paints, kBurst / 2);
        // One more paint must follow the burst, otherwise the last message could stay unseen.
        // Updates must also be enabled again by then, or the widget would stop repainting.
        const int duringBurst = counter.paints;
        EXPECT_TRUE(PumpUntil([&] { return counter.paints > duringBurst; }, 1000));
        EXPECT_TRUE(c.painted->updatesEnabled());
    }
}

// The job marks a row busy in the entry and then sends ModuleBusy; the list must repaint
// then, not only at the next blink, half a second later.
TEST(UpgradeDialogRowsTest, ARowMessageRepaintsTheMatchListWithoutWaitingForTheBlink) {
    test::ScopedPortsEnv noPorts("");
    test::ScriptedDialogServices services;
    CStandardUpgradeDlg standard(services);
    CAdvancedUpgradeDlg advanced(services);
    for (CUpgradeDialog* dialog : std::vector<CUpgradeDialog*>{&standard, &advanced}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        // Looked up as QAbstractItemView, the common base, so the loop does not depend on which
        // list class each dialog uses.
        auto* list = FindControl<QAbstractItemView>(dialog, 1005);
        ASSERT_NE(list, nullptr);
        PumpFor(50);
        const std::pair<const char*, std::function<void()>> events[] = {
            {"busy", [dialog] { dialog->ModuleBusy(0); }},
            {"idle", [dialog] { dialog->ModuleIdle(0); }},
            {"succeeded", [dialog] { dialog->ModuleSucceeded(0); }},
            {"failed", [dialog] { dialog->ModuleFailed(0); }},
        };
        for (const auto& [name, send] : events) {
            // A fresh counter for each message starts at zero, so a paint caused by the previous
            // message cannot stand in for this one.
            PaintCounter counter(list->viewport());
            send();
            // The limit of 400 ms is kept below the half second between blinks.
            EXPECT_TRUE(PumpUntil([&] { return counter.paints > 0; }, 400)) << name;
        }
        dialog->hide();
    }
}

// QDialog's destructor hides the dialog, and a list whose layout is pending lays its rows out
// again then, asking their colours after the dialog's session and road have gone.
TEST(UpgradeDialogRowsTest, ADialogDestroyedWithItsListLayoutPendingAsksNoGoneTable) {
    test::ScopedPortsEnv noPorts("");
    test::ScriptedDialogServices services;
    // Round 0 builds the standard dialog and round 1 the wizard.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<CUpgradeDialog> dialog;
        if (round == 0) {
            dialog = std::make_unique<CStandardUpgradeDlg>(services);
        } else {
            dialog = std::make_unique<CUpgradeWizardDlg>(services);
        }
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        PumpFor(20);
        auto* list = dialog->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        list->show();
        // The new row and the header change leave the layout pending, because no events are
        // handled before the reset. A PumpFor in between would finish the layout and the test
        // would no longer reach its case.
        new QTreeWidgetItem(list, QStringList{"io8.ufd", "QV-100 (IO8) : 001-001"});
        list->header()->resizeSection(0, 300);
        // There is nothing to compare afterwards: the test passes if the destruction runs through
        // without touching a destroyed member.
        dialog.reset();
    }
}

// What the user sees of a box: its own caption, and where it opens.
TEST(QtDialogServicesTest, BoxesShowTheirCaptionAndOpenCentredEvenOverAHiddenDialog) {
    // Qt appends a display name to every title on the desktop's title bars.
    SetApplicationIdentity();
    // Left unset, Qt's display name falls back to the application name, which would then reach the
    // titles.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty());

    // The cases cover the order in which a title is chosen: the caption if there is one, else the
    // owner's window title, else kProgramCaption when there is no owner.
    struct Case {
        const char* name;
        bool parentShown;
        std::string caption;
        QString title;
    };
    const std::vector<Case> cases = {
        {"hidden dialog", false, "Warning", "Warning"},
        {"no caption, hidden dialog", false, "", "Advanced Firmware Upgrade"},
        {"no caption, no owner", false, "", kProgramCaption},
        {"shown dialog", true, "Error", "Error"},
    };
    QtDialogServices services;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog owner;
        owner.setWindowTitle("Advanced Firmware Upgrade");
        owner.resize(300, 200);
        if (c.parentShown) {
            owner.move(100, 100);
            owner.show();
        }
        // The case's name doubles as the switch for a null parent, so renaming that case means
        // changing this string too.
        QWidget* parent = std::string(c.name) == "no caption, no owner" ? nullptr : &owner;
        QString title;
        QRect where;
        // Set up before the box opens, because MessageBox does not return until the box is closed.
        // The callback turns down other modal widgets and a box that is not visible yet, whose
        // position would not be final.
        test::ModalDialogWatcher watcher([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr || !box->isVisible()) {
                return false;
            }
            // Title and position are read before the click, which closes the box.
            title = box->windowTitle();
            where = box->frameGeometry();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        EXPECT_EQ(services.MessageBox(parent, "Text", c.caption, BoxStyle{}), BoxResult::Ok);
        EXPECT_EQ(title, c.title);
        // A hidden owner has no useful position, so the centre of the primary screen is expected
        // instead. The distance is the sum of both offsets: 10 across and 30 down make 40, within
        // the 64 allowed.
        const QPoint centre = c.parentShown
                                  ? owner.frameGeometry().center()
                                  : QGuiApplication::primaryScreen()->availableGeometry().center();
        // Qt places a box over a shown owner or on the screen itself, allowing for a title bar
        // that an X server without a window manager does not draw.
        EXPECT_LE((where.center() - centre).manhattanLength(), 64)
            << "box at " << where.x() << "," << where.y() << " " << where.width() << "x"
            << where.height();
    }
}

}  // namespace
}  // namespace quorvane
