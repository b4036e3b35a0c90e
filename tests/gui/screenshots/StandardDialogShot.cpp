// Not a test: tools/screenshots.sh runs this under Xvfb to picture the Standard dialog in the
// middle of an upgrade against the simulator. The PNG goes to $QUORVANE_SCREENSHOT_DIR.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPixmap>
#include <QProgressBar>

#include "files/MatchEntry.h"
#include "support/GuiSupport.h"
#include "support/StandardDialogFixture.h"

namespace quorvane {
namespace {

class StandardDialogShot : public test::StandardDialogFixture {};

TEST_F(StandardDialogShot, MidUpgrade) {
    const char* out = getenv("QUORVANE_SCREENSHOT_DIR");
    if (out == nullptr || *out == '\0') {
        GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR is not set";
    }
    ASSERT_NO_FATAL_FAILURE(WriteFiles(40, 160));
    ASSERT_NO_FATAL_FAILURE(ServeOnCom1(test::StandardRack(test::kSlowCode)));
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
    test::ClickControl(dialog_.get(), kUpgrade);
    // The first module done, the second one busy and a third of the way through.
    auto* bar = FindControl<QProgressBar>(dialog_.get(), kProgress);
    ASSERT_TRUE(test::PumpUntil(
        [&] {
            return RowState(0) == RowSucceeded && (RowState(1) & RowBusy) != 0 &&
                   bar->value() * 3 > bar->maximum();
        },
        kLimitMs));
    const std::string path = std::string(out) + "/standard-dialog.png";
    EXPECT_TRUE(dialog_->grab().save(QString::fromStdString(path), "PNG")) << path;
    dialog_->close();
    ASSERT_TRUE(test::PumpUntil([&] { return finished_; }, kLimitMs));
}

}  // namespace
}  // namespace quorvane
