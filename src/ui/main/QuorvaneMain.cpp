// quorvane: the graphical program. Started with a worksheet it runs the upgrade wizard;
// started without one, and with "Quorvane.ini" at hand, the password dialog and the launcher.

#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/FrameTrace.h"
#include "platform/OptionTable.h"
#include "platform/PathUtil.h"
#include "platform/StringTable.h"
#include "session/GuiCommandLine.h"
#include "ui/ApplicationIdentity.h"
#include "ui/CUpgradeApp.h"
#include "ui/QtDialogServices.h"
#include "ui/StopSignalNotifier.h"

namespace {

constexpr int kMsgCannotEnter = 11671;

}  // namespace

int main(int argc, char** argv) {
    // --help and --version need no display, so they are answered before Qt starts.
    const quorvane::GuiCommandLine own =
        quorvane::GuiCommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (own.help) {
        std::fputs(quorvane::FormatHelp(quorvane::GuiProgramDoc(), nullptr).c_str(), stdout);
        return 0;
    }
    if (own.version) {
        std::fputs(quorvane::VersionLine("quorvane").c_str(), stdout);
        return 0;
    }
    if (own.fromDesktop) {
        // The desktop starts us in the home directory; the worksheet's own directory holds
        // its agreement text and is where its log belongs.
        const std::string directory =
            quorvane::WorksheetDirectory(own.rest, quorvane::CurrentDirectory());
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            std::fprintf(stderr, "%s\n",
                         quorvane::FormatText(quorvane::LoadString(kMsgCannotEnter),
                                              directory.c_str(), std::strerror(errno))
                             .c_str());
        }
    }
    // Qt takes its own options (-platform, -style ...) out of argv; ours are left there for it
    // to pass over.
    QApplication application(argc, argv);
    quorvane::SetApplicationIdentity();
    // Before any window: a stop from outside closes them as their close boxes do.
    quorvane::StopSignalNotifier stop;
    const quorvane::GuiCommandLine remaining =
        quorvane::GuiCommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc));
    // A trace that cannot be written is said on standard error; the program runs on without.
    std::string traceError;
    if (!quorvane::FrameTrace::Instance().StartFromEnvironment(&traceError)) {
        std::fprintf(stderr, "quorvane: %s\n", traceError.c_str());
    }
    quorvane::QtDialogServices services;
    quorvane::CUpgradeApp app(services);
    return app.Run(remaining.rest);
}
