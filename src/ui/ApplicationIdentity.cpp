/*
 * Sets the application-wide names and window icon through QApplication's static setters; the empty
 * display name replaces any set earlier.
 */
#include "ui/ApplicationIdentity.h"

#include <QApplication>

#include "ui/AppIcon.h"

namespace quorvane {

void SetApplicationIdentity() {
    QApplication::setApplicationName(QStringLiteral("quorvane"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace quorvane
