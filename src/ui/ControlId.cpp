/*
 * Keeps control ids as a dynamic widget property and finds a widget by searching a whole tree for
 * its id.
 */
#include "ui/ControlId.h"

#include <QVariant>

namespace quorvane {

int ControlIdOf(const QWidget* widget) {
    if (widget == nullptr) {
        return 0;
    }
    const QVariant id = widget->property(kControlIdProperty);
    bool ok = false;
    const int value = id.toInt(&ok);
    return ok ? value : 0;
}

QWidget* FindControl(const QWidget* root, int id) {
    if (root == nullptr) {
        return nullptr;
    }
    // The root is tested first because findChildren returns descendants only; where an id occurs
    // twice below it, the first one found wins.
    if (ControlIdOf(root) == id) {
        return const_cast<QWidget*>(root);
    }
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (ControlIdOf(child) == id) {
            return child;
        }
    }
    return nullptr;
}

void SetControlId(QWidget* widget, int id) {
    if (widget != nullptr) {
        widget->setProperty(kControlIdProperty, id);
    }
}

}  // namespace quorvane
