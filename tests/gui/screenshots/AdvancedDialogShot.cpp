// Not a test: tools/screenshots.sh runs this under Xvfb to picture the Advanced dialog after a
// manual pairing and the upgrade of that pair against the simulator, with a long status line. The
// PNG goes to $QUORVANE_SCREENSHOT_DIR.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPixmap>

#include "support/AdvancedDialogFixture.h"
#include "support/GuiSupport.h"

namespace quorvane {
namespace {

using C = AdvancedControl;

class AdvancedDialogShot : public test::AdvancedDialogFixture {};

TEST_F(AdvancedDialogShot, AfterAManualPairingAndItsUpgrade) {
    const char* out = getenv("QUORVANE_SCREENSHOT_DIR");
    if (out == nullptr || *out == '\0') {
        GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR is not set";
    }
    ASSERT_NO_FATAL_FAILURE(ShowOnRack());
    ASSERT_NO_FATAL_FAILURE(Search());
    ClickRow(C::FileList, 0);
    ClickRow(C::ModuleList, 1);
    Click(C::Match);
    ASSERT_EQ(Rows(C::MatchList), 1);
    Click(C::Upgrade);
    ASSERT_TRUE(test::PumpUntil([&] { return dialog_->Road().MayEnd(); }, kLimitMs));
    // A line longer than the list is wide: the list scrolls it.
    dialog_->ShowStatusLine(
        "> Module QV-100 (IO8) : 001-002 upgrade succeeded; the firmware file io8.ufd was "
        "written in full and the module restarted with its new firmware");
    // The rows in their own colours, without the selection the clicks left.
    List(C::ModuleList)->clearSelection();
    List(C::FileList)->clearSelection();
    test::PumpFor(100);
    const std::string path = std::string(out) + "/advanced-dialog.png";
    EXPECT_TRUE(dialog_->grab().save(QString::fromStdString(path), "PNG")) << path;
}

}  // namespace
}  // namespace quorvane
