// The application object with the real password dialog and launcher: the password before the
// launcher, a wrong one ending the program, nothing without "Quorvane.ini", the wizard with the
// worksheet's full path, and the single instance.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "session/UpgradeLog.h"
#include "support/GuiSupport.h"
#include "support/ModalDialogWatcher.h"
#include "support/ScopedCurrentDirectory.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedDialogServices.h"
#include "support/TempDir.h"
#include "ui/CLauncherDlg.h"
#include "ui/CPasswordDlg.h"
#include "ui/CUpgradeApp.h"
#include "ui/CUpgradeWizardDlg.h"
#include "ui/ControlId.h"

namespace quorvane {
namespace {

using test::ClickControl;
using test::ModalDialogWatcher;
using test::ScriptedDialogServices;

// Runs the application object in this process and checks the order of its start: take the instance
// lock, empty the log, then either open the wizard for a named worksheet or ask for the password
// and show the launcher. Run blocks inside each modal dialog, so a watcher recognises the dialogs
// by class and answers them, while message boxes go to services_. Log, ini file and lock lie in
// temporary directories reached through the current directory and XDG_RUNTIME_DIR.
const std::string kPrefix = QUORVANE_TEST_PASSWORD_PREFIX;

// A fixed clock lets the tests spell out the password: the prefix followed by the year, month and
// day of this value. The wrong password differs from it by a single day.
LocalTime Today() {
    LocalTime time;
    time.year = 2026;
    time.month = 12;
    time.day = 18;
    return time;
}

// Records what the wizard was given.
class RecordingWizard : public StartupWizard {
public:
    explicit RecordingWizard(std::vector<std::string>& runs) : runs_(runs) {}
    void Run(const std::string& logDirectory, const std::string& worksheet,
             bool iniAbsent) override {
        // Joins the three arguments into one string, so that a single comparison covers them and
        // also shows how often the wizard ran.
        runs_.push_back(logDirectory + " | " + worksheet + " | " + (iniAbsent ? "no ini" : "ini"));
    }

private:
    // A reference, because the wizard is handed to the application and is gone after the run,
    // while the record has to stay for the checks.
    std::vector<std::string>& runs_;
};

class UpgradeAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        ASSERT_TRUE(lockDir_.IsMade());
        // Old content makes the emptying visible: an empty log after the run proves that it was
        // cleared, and unchanged text that it was left alone.
        ASSERT_TRUE(dir_.WriteFile(kUpgradeLogName, "earlier run\r\n"));
    }

    // Runs the program's start with args; the watcher types password into the password dialog
    // and closes the launcher with Exit, recording the dialogs in the order they came.
    int Run(const std::vector<std::string>& args, const std::string& password,
            bool realWizard = false) {
        // Set up before the application starts, as Run does not return from a modal dialog until
        // the watcher has ended it. The callback returns true for a dialog it dealt with and false
        // for one it does not know.
        ModalDialogWatcher watcher([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<CPasswordDlg*>(modal)) {
                seen_.push_back("password");
                // Read while the password dialog is open; a look after the run could not tell
                // whether the log was emptied before or after the question.
                logAtPassword_ = dir_.ReadFile(kUpgradeLogName);
                FindControl<QLineEdit>(dialog, 1024)->setText(QString::fromStdString(password));
                ClickControl(dialog, IDOK);
                return true;
            }
            if (auto* wizard = qobject_cast<CUpgradeWizardDlg*>(modal)) {
                seen_.push_back("wizard: " + wizard->LogDirectory() + " | " +
                                wizard->Road().WorksheetPath());
                wizard->reject();  // Cancel on the welcome page
                return true;
            }
            if (auto* launcher = qobject_cast<CLauncherDlg*>(modal)) {
                seen_.push_back("launcher");
                ClickControl(launcher, IDOK);
                return true;
            }
            return false;
        });
        CUpgradeApp app(services_);
        app.SetPasswordClock(Today);
        if (!realWizard) {
            // Replaces the real wizard by one that only records, so no window opens for a
            // worksheet unless the test asks for the real one.
            app.SetWizardFactory(
                [this](DialogServices&) { return std::make_unique<RecordingWizard>(wizardRuns_); });
        }
        return app.Run(args);
    }

    test::TempDir dir_{"quorvane-app"};
    test::TempDir lockDir_{"quorvane-app-lock"};
    // Has to be declared after dir_, whose path it reads: members are constructed in this order
    // and destroyed in reverse, so this one also goes before the directory object does.
    test::ScopedCurrentDirectory inDir_{dir_.Path()};
    // The single-instance lock of these starts, apart from any real instance's.
    test::ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", lockDir_.Path().c_str()};
    ScriptedDialogServices services_;
    std::vector<std::string> seen_;
    std::vector<std::string> wizardRuns_;
    // Differs from an empty log, so a test can tell "never asked" from "asked with the log
    // emptied".
    std::string logAtPassword_ = "(not asked)";
};

TEST_F(UpgradeAppTest, TheRightPasswordOpensTheLauncher) {
    ASSERT_TRUE(dir_.WriteFile("Quorvane.ini", "[URL1]\nTitle=Support\n"));
    EXPECT_EQ(Run({}, kPrefix + "20261218"), 0);
    EXPECT_EQ(seen_, (std::vector<std::string>{"password", "launcher"}));
    EXPECT_EQ(logAtPassword_, "") << "the log is emptied before the password is asked";
    EXPECT_TRUE(services_.Calls().empty());
}

TEST_F(UpgradeAppTest, AWrongPasswordEndsTheProgramWithoutTheLauncher) {
    ASSERT_TRUE(dir_.WriteFile("Quorvane.ini", "[URL1]\nTitle=Support\n"));
    EXPECT_EQ(Run({}, kPrefix + "20261217"), 1);
    EXPECT_EQ(seen_, std::vector<std::string>{"password"});
    EXPECT_EQ(services_.BoxTexts(), std::vector<std::string>{"Invalid password"});
    EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "") << "emptied although the password was refused";
}

TEST_F(UpgradeAppTest, WithoutTheIniNoWindowIsShownButTheLogIsEmptied) {
    // The password would be right, but it is not asked for. The result is 0, so a missing ini file
    // is a quiet end and not an error like a refused password.
    EXPECT_EQ(Run({}, kPrefix + "20261218"), 0);
    EXPECT_TRUE(seen_.empty());
    EXPECT_TRUE(services_.Calls().empty());
    EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "");
}

TEST_F(UpgradeAppTest, ANamedWorksheetGoesToTheWizardAsAFullPath) {
    ASSERT_EQ(mkdir(dir_.PathOf("sites").c_str(), 0700), 0);
    ASSERT_TRUE(dir_.WriteFile("sites/a.uws", "Port Setting = COM1\r\n"));
    // The argument is relative and the wizard gets it made absolute. No ini file is written here:
    // a named worksheet is opened all the same, and the wizard is only told that the ini is
    // absent.
    EXPECT_EQ(Run({"sites/a.uws"}, ""), 0);
    EXPECT_EQ(wizardRuns_, std::vector<std::string>{dir_.Path() + " | " +
                                                    dir_.PathOf("sites/a.uws") + " | no ini"});
    EXPECT_TRUE(seen_.empty()) << "neither password nor launcher";
}

TEST_F(UpgradeAppTest, TheProgramsWizardIsShownWithTheFullPathAndTheLogDirectory) {
    ASSERT_EQ(mkdir(dir_.PathOf("sites").c_str(), 0700), 0);
    ASSERT_TRUE(dir_.WriteFile("sites/a.uws", "Port Setting = COM1\r\n"));
    // The same start with the real wizard: the watcher reads log directory and worksheet path back
    // from the dialog and then rejects it, which still counts as a normal end, 0.
    EXPECT_EQ(Run({"sites/a.uws"}, "", true), 0);
    EXPECT_EQ(seen_, std::vector<std::string>{"wizard: " + dir_.Path() + " | " +
                                              dir_.PathOf("sites/a.uws")});
}

TEST_F(UpgradeAppTest, AMissingWorksheetShowsCode4167AsAnErrorBox) {
    EXPECT_EQ(Run({"missing.uws"}, ""), 1);
    ASSERT_EQ(services_.Calls().size(), 1u);
    const auto& box = services_.Calls()[0];
    EXPECT_EQ(box.text,
              "Invalid file, please download a valid upgrade file and try again (code: 4167)");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.style.icon, BoxIcon::Error);
    EXPECT_TRUE(wizardRuns_.empty());
    // The log is emptied before the worksheet is tried, so the old text is gone although the start
    // failed.
    EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "");
}

TEST_F(UpgradeAppTest, ASecondInstanceIsRefused) {
    ASSERT_TRUE(dir_.WriteFile("Quorvane.ini", "[URL1]\nTitle=Support\n"));
    // Holds the lock until the end of the test, in the same process as the application under test,
    // which is refused all the same. The refusal comes before the log is touched and before any
    // dialog.
    SingleInstance first;
    ASSERT_EQ(first.LockPath(), lockDir_.PathOf("Quorvane"));
    ASSERT_TRUE(first.Acquire());
    EXPECT_EQ(Run({}, kPrefix + "20261218"), 1);
    EXPECT_TRUE(seen_.empty());
    EXPECT_EQ(services_.BoxTexts(),
              std::vector<std::string>{"This utility has already been launched"});
    EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "earlier run\r\n") << "the first one's log";
}

}  // namespace
}  // namespace quorvane
