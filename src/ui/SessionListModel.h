#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <string>

namespace quorvane {

// A list view's model over one of a session's tables: a row per record, its cells' texts from
// a function of the row and column, asked when the view paints. The row count is taken only
// when Refresh is called, so the view never sees a table in the middle of a change.
//
// How to use it: make one per list with its column headers, set it on the view, and call
// Refresh whenever the view's SessionView refresh for that table arrives.
class SessionListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using RowCount = std::function<int()>;
    using CellText = std::function<std::string(int row, int column)>;

    SessionListModel(QStringList headers, RowCount rows, CellText text, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The table changed: when rows came or went the list is rebuilt (its selection goes, as
    // when a list is emptied and filled again); otherwise every row is repainted.
    void Refresh();
    // Rebuilds the list whatever changed (the texts of every row are others now).
    void Rebuild();

private:
    QStringList headers_;
    RowCount rows_;
    CellText text_;
    int shownRows_ = 0;
};

}  // namespace quorvane
