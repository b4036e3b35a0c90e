#include "ui/CUpgradeApp.h"

#include <QDialog>
#include <cstdio>

#include "platform/PathUtil.h"
#include "platform/ProgramPath.h"
#include "platform/StringTable.h"
#include "session/ConfigSearch.h"
#include "session/StartupCommand.h"
#include "ui/CLauncherDlg.h"
#include "ui/CPasswordDlg.h"
#include "ui/QtUpgradeDialogRunner.h"

namespace quorvane {

namespace {

constexpr int kCaptionError = 9205;
constexpr int kMsgNoConfigFile = 11670;

}  // namespace

CUpgradeApp::CUpgradeApp(DialogServices& services)
    : services_(services), realRunner_(std::make_unique<QtUpgradeDialogRunner>(services)) {}

CUpgradeApp::~CUpgradeApp() = default;

int CUpgradeApp::Run(const std::vector<std::string>& args) {
    // Both are read once, before anything can change the current directory.
    const std::string currentDirectory = CurrentDirectory();
    const std::vector<std::string> searched =
        ConfigSearch::Directories(ProgramDirectory(), currentDirectory);
    const bool iniAbsent = ConfigSearch::Find(searched).empty();
    const StartupCommand command = StartupCommand::Parse(args);
    if (iniAbsent && !command.IsOpenFile()) {
        // The start then ends without a window; started from the menu, this line is all the
        // user (or the desktop's journal) gets to see.
        std::fprintf(
            stderr, "%s\n",
            FormatText(LoadString(kMsgNoConfigFile), ConfigSearch::Describe(searched).c_str())
                .c_str());
    }
    return static_cast<int>(
        CStartupSequence(*this, instance_).Run(command, currentDirectory, iniAbsent));
}

void CUpgradeApp::ShowErrorBox(const std::string& text) {
    // Also for whoever started the program from a terminal or a script.
    std::fprintf(stderr, "quorvane: %s\n", text.c_str());
    std::fflush(stderr);
    services_.MessageBox(nullptr, text, LoadString(kCaptionError),
                         BoxStyle{BoxButtons::Ok, BoxIcon::Error, 0});
}

void CUpgradeApp::MakeWizard() {
    wizard_ = wizardFactory_(services_);
}

void CUpgradeApp::RunWizard(const std::string& logDirectory, const std::string& worksheet,
                            bool iniAbsent) {
    // A factory may return null; then nothing is shown and the sequence goes on.
    if (wizard_) {
        wizard_->Run(logDirectory, worksheet, iniAbsent);
    }
    wizard_.reset();
}

void CUpgradeApp::DropWizard() {
    wizard_.reset();
}

void CUpgradeApp::MakeLauncher() {
    // A runner set by SetUpgradeDialogRunner wins over the built-in one. The choice is made here,
    // so a later change does not reach a launcher already made.
    UpgradeDialogRunner& runner = runner_ != nullptr ? *runner_ : *realRunner_;
    launcher_ = std::make_unique<CLauncherDlg>(services_, runner);
}

void CUpgradeApp::MakePasswordDialog() {
    password_ = std::make_unique<CPasswordDlg>(services_, DailyPassword(clock_));
}

bool CUpgradeApp::RunPasswordDialog() {
    // The answer is taken before the dialog is destroyed.
    const bool accepted = password_->exec() == QDialog::Accepted;
    password_.reset();
    return accepted;
}

void CUpgradeApp::RunLauncher() {
    launcher_->exec();
    launcher_.reset();
}

}  // namespace quorvane
