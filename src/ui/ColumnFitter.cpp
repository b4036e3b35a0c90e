/*
 * Model signals don't resize anything themselves: they widen one pending range of rows, may also
 * allow shrinking, and start a zero-interval timer. When it fires, Fit takes and clears that
 * record, measures the marked rows through the view's delegates, and resizes the sections whose
 * width differs. The signals are connected once, in the constructor, so the view needs its model
 * by then.
 */
#include "ui/ColumnFitter.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <algorithm>
#include <climits>

namespace quorvane {

ColumnFitter::ColumnFitter(QTreeView* view, std::vector<int> minimumWidths)
    : QObject(view), view_(view), minimumWidths_(std::move(minimumWidths)) {
    view_->header()->setStretchLastSection(false);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setTextElideMode(Qt::ElideRight);
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &ColumnFitter::Fit);
    Watch();
    // The first fitting may shrink, so that the header's initial section sizes don't act as a
    // lower bound. It runs directly, not through the timer, so the columns fit when the
    // constructor returns.
    shrink_ = true;
    MarkRows(0, INT_MAX);
    Fit();
}

void ColumnFitter::Watch() {
    QAbstractItemModel* model = view_->model();
    if (model == nullptr) {
        return;
    }
    // Rows that went may leave a column too wide; new texts only widen it, so that a column
    // that the user has widened stays so while the rows' states change.
    // A row's repaint during an upgrade measures that row only, not the whole list.
    auto refit = [this] {
        // Shrinking goes together with marking every row: a width taken from a few rows could cut
        // the text of the others.
        shrink_ = true;
        MarkRows(0, INT_MAX);
        pending_.start();
    };
    auto widenAll = [this] {
        MarkRows(0, INT_MAX);
        pending_.start();
    };
    auto widenRows = [this](const QModelIndex& first, const QModelIndex& last) {
        MarkRows(first.row(), last.row());
        pending_.start();
    };
    connect(model, &QAbstractItemModel::modelReset, this, refit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, refit);
    connect(model, &QAbstractItemModel::layoutChanged, this, refit);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [widenRows, model](const QModelIndex&, int first, int last) {
                widenRows(model->index(first, 0), model->index(last, 0));
            });
    connect(model, &QAbstractItemModel::dataChanged, this, widenRows);
    connect(model, &QAbstractItemModel::headerDataChanged, this, widenAll);
}

// One span covers all marks: rows 2 to 3 and then row 10 give 2 to 10, so the rows between are
// measured too. From the empty state (INT_MAX, -1) the first mark sets both ends.
void ColumnFitter::MarkRows(int first, int last) {
    firstRow_ = std::min(firstRow_, first);
    lastRow_ = std::max(lastRow_, last);
}

int ColumnFitter::ContentWidth(int column, int firstRow, int lastRow) const {
    const QAbstractItemModel* model = view_->model();
    int widest = view_->header()->isHidden() ? 0 : view_->header()->sectionSizeHint(column);
    QStyleOptionViewItem option;
    option.initFrom(view_->viewport());
    option.font = view_->font();
    option.features |= QStyleOptionViewItem::HasDisplay;
    // INT_MAX is cut to the last row here. In an empty model end is -1, so the loop is skipped and
    // only the header counts.
    const int end = std::min(lastRow, model->rowCount() - 1);
    for (int row = std::max(0, firstRow); row <= end; ++row) {
        const QModelIndex index = model->index(row, column);
        widest =
            std::max(widest, view_->itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    // The first column gives room to the tree's indentation even in a flat list.
    if (column == 0 && view_->rootIsDecorated()) {
        widest += view_->indentation();
    }
    return widest;
}

void ColumnFitter::Fit() {
    const QAbstractItemModel* model = view_->model();
    if (model == nullptr) {
        return;
    }
    const bool shrink = shrink_;
    shrink_ = false;
    const int firstRow = firstRow_;
    const int lastRow = lastRow_;
    firstRow_ = INT_MAX;
    lastRow_ = -1;
    const int columns = model->columnCount();
    for (int column = 0; column < columns; ++column) {
        const int minimum =
            column < static_cast<int>(minimumWidths_.size()) ? minimumWidths_[column] : 0;
        int width = std::max(minimum, ContentWidth(column, firstRow, lastRow));
        // Only part of the rows may have been measured, so the present width is the floor: at 120
        // pixels, a result of 90 leaves 120 and one of 150 widens the column.
        if (!shrink) {
            width = std::max(width, view_->header()->sectionSize(column));
        }
        if (view_->header()->sectionSize(column) != width) {
            view_->header()->resizeSection(column, width);
        }
    }
}

}  // namespace quorvane
