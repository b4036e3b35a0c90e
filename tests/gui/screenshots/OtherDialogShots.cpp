// Not a test: tools/screenshots.sh runs this under Xvfb to picture the wizard's device page
// with two modules of one kind, and the small dialogs (password, About, master choice). The
// PNGs go to $QUORVANE_SCREENSHOT_DIR.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPixmap>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "session/UpgradeLog.h"
#include "support/GuiSupport.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogServices.h"
#include "support/SimSerialRig.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"
#include "ui/CAboutDlg.h"
#include "ui/CPasswordDlg.h"
#include "ui/CSelectMasterDlg.h"
#include "ui/CUpgradeWizardDlg.h"

namespace quorvane {
namespace {

// An unset variable comes back as an empty string, because building a std::string from a null
// pointer is undefined. Both tests skip on an empty result before they reach Save.
std::string OutputDir() {
    const char* out = getenv("QUORVANE_SCREENSHOT_DIR");
    return out != nullptr ? std::string(out) : std::string();
}

// Showing a window only starts its layout and painting, so events run for 150 ms before the grab.
// The result is false when the PNG cannot be written, for instance because the directory does not
// exist.
bool Save(QWidget& window, const char* name) {
    window.show();
    test::PumpFor(150);
    return window.grab().save(QString::fromStdString(OutputDir() + "/" + name), "PNG");
}

TEST(OtherDialogShots, TheWizardListsTwoModulesOfOneKind) {
    if (OutputDir().empty()) {
        GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR is not set";
    }
    test::TempDir dir("quorvane-shot-wizard");
    ASSERT_TRUE(dir.IsMade());
    ASSERT_TRUE(CreateLog(dir.Path()));
    ASSERT_TRUE(dir.WriteFile("io8.ufd", test::UfdBuilder().CodeSize(16 * 6).Bytes()));
    // The worksheet names its data file without a directory and its port as COM1, the name that
    // the ports entry below ties to the simulator.
    ASSERT_TRUE(dir.WriteFile("ws.uws", "Port Setting=COM1\r\nData File=io8.ufd\r\n"));
    test::SimSerialRig rig;
    // The two modules differ only in their mid, which makes them two of one kind.
    ASSERT_NO_FATAL_FAILURE(
        rig.StartDevice("[device]\nname=Rack G\nkind=2\naddress_length=2\nprotocol=0x20\n"
                        "[module]\nmid=1-1\nmodel=QV-IO8-ISOLATED\nhardware=IO8\nversion=V11R000\n"
                        "upgrade_version=U01R000\ncpu=ARM7\n"
                        "[module]\nmid=1-2\nmodel=QV-IO8-ISOLATED\nhardware=IO8\nversion=V11R000\n"
                        "upgrade_version=U01R000\ncpu=ARM7\n"));
    // Locals are destroyed in reverse order, so the rig, this port entry and the services all
    // outlive the dialog declared after them.
    test::ScopedPortsEnv ports("COM1=" + rig.Endpoint().SlavePath());
    test::ScriptedDialogServices services;
    CUpgradeWizardDlg dialog(services);
    dialog.SetLogDirectory(dir.Path());
    dialog.SetWorksheetPath(dir.PathOf("ws.uws"));
    dialog.show();
    test::ClickControl(&dialog, 1057);
    // The list is read only once the work started by the click has ended, or the test fails after
    // 30 seconds.
    ASSERT_TRUE(test::PumpUntil([&] { return !dialog.Road().Busy(); }, 30000));
    auto* list = qobject_cast<QTreeWidget*>(test::Control(&dialog, 1032));
    ASSERT_NE(list, nullptr);
    // One data file in the worksheet still has to give two rows, one for each module.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(Save(dialog, "wizard-two-of-a-kind.png"));
}

// The dialogs are shown rather than executed, so no modal loop holds up the test. A failed save is
// recorded and the remaining pictures are still taken.
TEST(OtherDialogShots, TheSmallDialogs) {
    if (OutputDir().empty()) {
        GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR is not set";
    }
    test::ScriptedDialogServices services;
    CPasswordDlg password(services);
    EXPECT_TRUE(Save(password, "password.png"));
    CAboutDlg about;
    EXPECT_TRUE(Save(about, "about.png"));
    CSelectMasterDlg master;
    master.AddName("Rack G  192.168.1.20");
    master.AddName("Rack H  192.168.1.21");
    EXPECT_TRUE(Save(master, "select-master.png"));
}

}  // namespace
}  // namespace quorvane
