#include "ui/AppIcon.h"

// The icons live in a resource file of this static library; nothing else refers to them, so
// they are registered by name before the first use (outside any namespace, as Qt requires).
static void RegisterIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace quorvane {

QIcon ApplicationIcon() {
    static const bool registered = (RegisterIconResources(), true);
    static_cast<void>(registered);
    return QIcon(QStringLiteral(":/icons/quorvane.png"));
}

}  // namespace quorvane
