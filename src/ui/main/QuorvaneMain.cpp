// quorvane: the graphical program. Started with a worksheet it runs the upgrade wizard;
// started without one, and with "Quorvane.ini" at hand, the password dialog and the launcher.

#include <QApplication>
#include <string>
#include <vector>

#include "ui/ApplicationIdentity.h"
#include "ui/CUpgradeApp.h"
#include "ui/QtDialogServices.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    quorvane::SetApplicationIdentity();
    // Qt has taken its own options (-platform, -style ...) out of argv.
    const std::vector<std::string> args(argv + 1, argv + argc);
    quorvane::QtDialogServices services;
    quorvane::CUpgradeApp app(services);
    return app.Run(args);
}
