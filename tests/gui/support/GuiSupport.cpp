#include "support/GuiSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <algorithm>

#include "ui/ControlId.h"

namespace quorvane::test {

QWidget* Control(const QWidget* root, int id) {
    QWidget* control = FindControl(root, id);
    if (control == nullptr) {
        ADD_FAILURE() << "no control with id " << id;
    }
    return control;
}

bool ControlEnabled(const QWidget* root, int id) {
    const QWidget* control = Control(root, id);
    return control != nullptr && control->isEnabled();
}

void ClickControl(const QWidget* root, int id) {
    auto* button = qobject_cast<QAbstractButton*>(Control(root, id));
    if (button == nullptr) {
        ADD_FAILURE() << "control " << id << " is not a button";
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

QColor PaintedRowColour(QAbstractItemView* view, int row) {
    QAbstractItemModel* model = view->model();
    const QModelIndex last = model->index(row, model->columnCount() - 1);
    const QRect rect = view->visualRect(last);
    const QImage image = view->viewport()->grab().toImage();
    // Near the row's right end, clear of its text; a wide row ends beyond the viewport.
    const QPoint at(std::min(rect.right(), view->viewport()->width() - 1) - 3, rect.center().y());
    if (rect.isEmpty() || !view->viewport()->rect().contains(at)) {
        ADD_FAILURE() << "row " << row << " is not visible";
        return QColor();
    }
    // The grab has the screen's pixels: more than the widget's at a scale above 100 %.
    const qreal scale = image.devicePixelRatio();
    return image.pixelColor(
        QPoint(static_cast<int>(at.x() * scale), static_cast<int>(at.y() * scale)));
}

}  // namespace quorvane::test
