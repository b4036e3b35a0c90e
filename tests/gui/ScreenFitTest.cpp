// Every dialog on a small laptop screen at 150 %: 1366x768 pixels, 910x512 for the widgets
// (QT_SCALE_FACTOR=2 in the environment tries 200 %, 683x384). The offscreen platform is given
// that screen; under Xvfb the server must offer it (.ci/run).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/UpgradeLog.h"
#include "support/DialogGeometry.h"
#include "support/GuiSupport.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogServices.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"
#include "ui/CAboutDlg.h"
#include "ui/CAdvancedUpgradeDlg.h"
#include "ui/CLauncherDlg.h"
#include "ui/CPasswordDlg.h"
#include "ui/CSelectMasterDlg.h"
#include "ui/CStandardUpgradeDlg.h"
#include "ui/CUpgradeWizardDlg.h"
#include "ui/QtUpgradeDialogRunner.h"

namespace {

// Before main makes the QApplication: the scaling and, offscreen, the screen.
const bool kScreenChosen = [] {
    setenv("QT_SCALE_FACTOR", "1.5", 0);
    const char* chosen = getenv("QUORVANE_TEST_QPA_PLATFORM");
    if (chosen == nullptr || *chosen == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUORVANE_TEST_SCREEN_CONFIG, 1);
    }
    return true;
}();

}  // namespace

namespace quorvane {
namespace {

using test::PumpFor;
using test::PumpUntil;

class ScreenFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kScreenChosen);
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        // The test means this screen; a different one would prove nothing.
        // 1366 / 1.5 is not whole: the logical width is rounded.
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        ASSERT_NEAR(pixels.width(), 1366, 2);
        ASSERT_NEAR(pixels.height(), 768, 2);
        ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), atof(getenv("QT_SCALE_FACTOR")));
        ASSERT_TRUE(dir_.IsMade());
        ASSERT_TRUE(CreateLog(dir_.Path()));
    }

    // Shows the dialog and checks that it lies wholly on the screen's available area and keeps
    // its layout: either it has room for its smallest layout or its contents scroll.
    void ExpectFits(QDialog& dialog) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        PumpFor(50);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(area.contains(dialog.frameGeometry()))
            << dialog.windowTitle().toStdString() << ": frame " << dialog.frameGeometry().width()
            << "x" << dialog.frameGeometry().height() << "+" << dialog.frameGeometry().x() << "+"
            << dialog.frameGeometry().y() << " on " << area.width() << "x" << area.height();
        const bool scrolls = dialog.findChild<QScrollArea*>() != nullptr;
        if (!scrolls) {
            const QSize smallest = dialog.minimumSizeHint();
            EXPECT_GE(dialog.width(), smallest.width()) << dialog.windowTitle().toStdString();
            EXPECT_GE(dialog.height(), smallest.height()) << dialog.windowTitle().toStdString();
        }
    }

    test::TempDir dir_{"quorvane-gui-fit"};
    test::ScriptedDialogServices services_;
};

TEST_F(ScreenFitTest, EveryDialogOpensWhollyOnTheScreen) {
    test::ScopedPortsEnv noPorts("");
    QtUpgradeDialogRunner runner(services_);
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QDialog>()>>> dialogs = {
        {"launcher", [&] { return std::make_unique<CLauncherDlg>(services_, runner); }},
        {"password", [&] { return std::make_unique<CPasswordDlg>(services_); }},
        {"about", [] { return std::make_unique<CAboutDlg>(); }},
        {"select master",
         [] {
             auto dialog = std::make_unique<CSelectMasterDlg>();
             dialog->AddName("Rack G at 192.168.1.20");
             return dialog;
         }},
        {"standard", [&] { return std::make_unique<CStandardUpgradeDlg>(services_); }},
        {"advanced",
         [&] {
             auto dialog = std::make_unique<CAdvancedUpgradeDlg>(services_);
             dialog->SetLogDirectory(dir_.Path());
             return dialog;
         }},
        {"wizard",
         [&] {
             auto dialog = std::make_unique<CUpgradeWizardDlg>(services_);
             dialog->SetLogDirectory(dir_.Path());
             dialog->SetWorksheetPath(dir_.PathOf("missing.uws"));
             return dialog;
         }},
    };
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> dialog = make();
        ExpectFits(*dialog);
        dialog->hide();
    }
}

TEST_F(ScreenFitTest, TheAdvancedStatusListStaysAboveItsProgressBar) {
    test::ScopedPortsEnv noPorts("");
    CAdvancedUpgradeDlg dialog(services_);
    dialog.SetLogDirectory(dir_.Path());
    ASSERT_NO_FATAL_FAILURE(ExpectFits(dialog));
    test::FillStatusList(dialog, 40);
    test::ExpectStatusListAboveProgressBar(dialog.findChild<QListWidget*>("statusList_1023"),
                                           dialog.findChild<QProgressBar*>("progressBar_1014"));
}

// The wizard's device page shows more than its welcome page: it still fits once there.
TEST_F(ScreenFitTest, TheWizardStillFitsOnItsLaterPages) {
    test::ScopedPortsEnv noPorts("");
    CUpgradeWizardDlg dialog(services_);
    dialog.SetLogDirectory(dir_.Path());
    dialog.SetWorksheetPath(dir_.PathOf("missing.uws"));
    ASSERT_NO_FATAL_FAILURE(ExpectFits(dialog));
    dialog.Road().SetAgreed(true);
    dialog.Road().Next();
    ASSERT_TRUE(PumpUntil([&] { return dialog.Road().NextIsFinish(); }, 10000));
    PumpFor(50);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(dialog.frameGeometry()));
    EXPECT_TRUE(dialog.findChild<QScrollArea*>() != nullptr ||
                dialog.height() >= dialog.minimumSizeHint().height());
}

}  // namespace
}  // namespace quorvane
