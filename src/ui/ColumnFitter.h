#pragma once

#include <QObject>
#include <QTimer>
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

    // Fits the columns now (the model's changes also fit them, a moment later). A column
    // shrinks only after rows went or the list was rebuilt.
    void Fit();

private:
    void Watch();
    int ContentWidth(int column) const;

    QTreeView* view_;
    std::vector<int> minimumWidths_;
    QTimer pending_;
    bool shrink_ = false;
};

}  // namespace quorvane
