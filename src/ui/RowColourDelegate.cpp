#include "ui/RowColourDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPalette>
#include <QToolTip>

namespace quorvane {

QColor SelectedShade(const QColor& colour) {
    // Dark enough to tell at a glance, light enough for black text on the darkest state colour.
    return colour.darker(135);
}

RowColourDelegate::RowColourDelegate(ColoursOfRow colours, QObject* parent)
    : QStyledItemDelegate(parent), colours_(std::move(colours)) {}

void RowColourDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool selected = (option->state & QStyle::State_Selected) != 0;
    const RowColours colours = colours_(index.row(), selected);
    if (colours.background) {
        option->backgroundBrush =
            QBrush(selected ? SelectedShade(*colours.background) : *colours.background);
        option->state &= ~QStyle::State_Selected;
    }
    if (colours.text) {
        option->palette.setColor(QPalette::Text, *colours.text);
        option->palette.setColor(QPalette::HighlightedText, *colours.text);
    }
}

QString RowColourDelegate::CutText(const QAbstractItemView* view,
                                   const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
        return {};
    }
    const int needed = sizeHint(option, index).width();
    const bool narrow = needed > option.rect.width();
    const bool outside = option.rect.left() < 0 || option.rect.right() >= view->viewport()->width();
    return narrow || outside ? text : QString();
}

bool RowColourDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = CutText(view, option, index);
    if (text.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    return true;
}

}  // namespace quorvane
