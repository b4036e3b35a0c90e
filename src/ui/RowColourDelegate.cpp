/*
 * Overrides a row's colours just before painting by adjusting the style option that Qt has
 * prepared.
 */
#include "ui/RowColourDelegate.h"

#include <QPalette>

namespace quorvane {

RowColourDelegate::RowColourDelegate(ColoursOfRow colours, QObject* parent)
    : QStyledItemDelegate(parent), colours_(std::move(colours)) {}

void RowColourDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    // The base call must come first, since it fills the option from the model and would overwrite
    // colours set earlier.
    QStyledItemDelegate::initStyleOption(option, index);
    const bool selected = (option->state & QStyle::State_Selected) != 0;
    const RowColours colours = colours_(index.row(), selected);
    if (colours.background) {
        option->backgroundBrush = QBrush(*colours.background);
        // A coloured row shows its colour even when selected, as the list's custom draw did.
        option->state &= ~QStyle::State_Selected;
    }
    // Both roles are set because a row without its own background stays selected and draws with
    // HighlightedText.
    if (colours.text) {
        option->palette.setColor(QPalette::Text, *colours.text);
        option->palette.setColor(QPalette::HighlightedText, *colours.text);
    }
}

}  // namespace quorvane
