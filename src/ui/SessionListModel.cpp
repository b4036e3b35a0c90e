/*
 * Answers the view from a cached row count and fetches cell texts through a callback on each
 * display request; the count changes only inside a model reset, so view and model agree on it.
 */
#include "ui/SessionListModel.h"

namespace quorvane {

SessionListModel::SessionListModel(QStringList headers, RowCount rows, CellText text,
                                   QObject* parent)
    : QAbstractTableModel(parent),
      headers_(std::move(headers)),
      rows_(std::move(rows)),
      text_(std::move(text)) {}

int SessionListModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : shownRows_;
}

int SessionListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shownRows_) {
        return {};
    }
    return QString::fromStdString(text_(index.row(), index.column()));
}

QVariant SessionListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= headers_.size()) {
        return {};
    }
    return headers_[section];
}

void SessionListModel::Refresh() {
    // Only counts are compared: one row removed and one added leaves 5 against 5, which repaints
    // instead of resetting.
    if (rows_() != shownRows_) {
        Rebuild();
        return;
    }
    // An empty list has no last row to index.
    if (shownRows_ > 0) {
        Q_EMIT dataChanged(index(0, 0), index(shownRows_ - 1, columnCount() - 1));
    }
}

void SessionListModel::Rebuild() {
    beginResetModel();
    shownRows_ = rows_();
    endResetModel();
}

}  // namespace quorvane
