#include "ui/StatusList.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyleOptionViewItem>

namespace quorvane {

StatusList::StatusList(QListWidget* list) : list_(list), paint_(list) {
    list_->setSortingEnabled(false);
    list_->setWordWrap(false);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Selecting each new line lays the list out; measured row by row, that shapes every line's
    // text again, which made a long upgrade slow down as its status lines piled up. Uniform rows
    // take their size from the last one, which carries the widest line's width below.
    list_->setUniformItemSizes(true);
}

void StatusList::Append(const std::string& text) {
    const QString line = QString::fromStdString(text);
    // The list box's own scroll range follows its widest item; the width is kept as well so
    // that a narrower line is seen to leave it unchanged.
    const int width = list_->fontMetrics().horizontalAdvance(line);
    if (width > widestLine_) {
        widestLine_ = width;
    }
    paint_.Hold();
    auto* item = new QListWidgetItem(line);
    list_->addItem(item);
    const QSize natural = NaturalSize(item);
    widestItem_ = widestItem_.expandedTo(natural);
    item->setSizeHint(widestItem_);
    list_->setCurrentRow(list_->count() - 1);
    list_->scrollToItem(item);
}

QSize StatusList::NaturalSize(QListWidgetItem* item) const {
    const QModelIndex index = list_->indexFromItem(item);
    QAbstractItemDelegate* delegate = list_->itemDelegateForIndex(index);
    if (delegate == nullptr) {
        return {};
    }
    QStyleOptionViewItem option;
    option.initFrom(list_->viewport());
    option.widget = list_;
    option.font = list_->font();
    option.features |= QStyleOptionViewItem::HasDisplay;
    return delegate->sizeHint(option, index);
}

}  // namespace quorvane
