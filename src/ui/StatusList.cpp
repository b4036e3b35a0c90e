#include "ui/StatusList.h"

#include <QFontMetrics>
#include <QScrollBar>

namespace quorvane {

StatusList::StatusList(QListWidget* list) : list_(list) {
    list_->setSortingEnabled(false);
    list_->setWordWrap(false);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
}

void StatusList::Append(const std::string& text) {
    const QString line = QString::fromStdString(text);
    // The list box's own scroll range follows its widest item; the width is kept as well so
    // that a narrower line is seen to leave it unchanged.
    const int width = list_->fontMetrics().horizontalAdvance(line);
    if (width > widestLine_) {
        widestLine_ = width;
    }
    list_->addItem(line);
    list_->setCurrentRow(list_->count() - 1);
    list_->scrollToItem(list_->item(list_->count() - 1));
}

}  // namespace quorvane
