// quorvane: the graphical program. Started with a worksheet it runs the upgrade wizard;
// started without one, and with "Quorvane.ini" at hand, the password dialog and the launcher.

#include <QApplication>
#include <string>
#include <vector>

#include "ui/AppIcon.h"
#include "ui/CUpgradeApp.h"
#include "ui/QtDialogServices.h"
#include "ui/StopSignalNotifier.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setWindowIcon(quorvane::ApplicationIcon());
    // Qt has taken its own options (-platform, -style ...) out of argv.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Before any window: a stop from outside closes them as their close boxes do.
    quorvane::StopSignalNotifier stop;
    quorvane::QtDialogServices services;
    quorvane::CUpgradeApp app(services);
    return app.Run(args);
}
