// quorvane: the graphical program. Started with a worksheet it runs the upgrade wizard;
// started without one, and with "Quorvane.ini" at hand, the password dialog and the launcher.

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "link/FrameTrace.h"
#include "ui/AppIcon.h"
#include "ui/CUpgradeApp.h"
#include "ui/QtDialogServices.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setWindowIcon(quorvane::ApplicationIcon());
    // Qt has taken its own options (-platform, -style ...) out of argv.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A trace that cannot be written is said on standard error; the program runs on without.
    std::string traceError;
    if (!quorvane::FrameTrace::Instance().StartFromEnvironment(&traceError)) {
        std::fprintf(stderr, "quorvane: %s\n", traceError.c_str());
    }
    quorvane::QtDialogServices services;
    quorvane::CUpgradeApp app(services);
    return app.Run(args);
}
