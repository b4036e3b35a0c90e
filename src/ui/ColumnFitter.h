#pragma once

#include <QObject>
#include <QTimer>
#include <climits>
#include <vector>

class QTreeView;

namespace quorvane {

// Keeps the columns of a list view as wide as their widest cell (header included when it is
// shown), never narrower than the widths the list was designed with, and the last column as
// wide as its content instead of stretching into the empty room while others are cut. Cells
// wider than the viewport scroll; the list's delegate shows a cut cell's text as its tooltip.
//
// How to use it: make one over the view once the view has its model, with one minimum width per
// column; it follows the model's changes by itself, folding those of one pass of the event loop
// into one fitting.
class ColumnFitter : public QObject {
    Q_OBJECT

public:
    ColumnFitter(QTreeView* view, std::vector<int> minimumWidths);

private:
    // Fits the columns to the rows changed since the last fitting. A column shrinks only after
    // rows went or the list was rebuilt; otherwise it only widens.
    void Fit();
    void Watch();
    // Rows first to last (INT_MAX: to the end) are to be measured at the next fitting.
    void MarkRows(int first, int last);
    // The widest cell of the column among rows firstRow to lastRow, and its header.
    int ContentWidth(int column, int firstRow, int lastRow) const;

    QTreeView* view_;
    std::vector<int> minimumWidths_;
    QTimer pending_;
    bool shrink_ = false;
    int firstRow_ = INT_MAX;
    int lastRow_ = -1;
};

}  // namespace quorvane
