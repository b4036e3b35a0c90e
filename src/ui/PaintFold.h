#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace quorvane {

// Folds the repaints that a burst of changes to one widget asks for into one, at most
// kFoldMs after the first change. Qt paints at every pass of the event loop that follows an
// update; while an upgrade job waits for each of its messages to be handled, every status
// line or progress step was a pass, and so a paint of its own. The widget's state changes at
// once (its items, its value, its signals); only the picture lags, by less than the eye sees.
//
// How to use it: make one beside the widget and call Hold() before each change.
class PaintFold {
public:
    static constexpr int kFoldMs = 30;

    explicit PaintFold(QWidget* widget);
    ~PaintFold();
    PaintFold(const PaintFold&) = delete;
    PaintFold& operator=(const PaintFold&) = delete;

    void Hold();
    bool Holding() const { return holding_; }

private:
    void Release();

    QPointer<QWidget> widget_;
    QTimer release_;
    bool holding_ = false;
};

}  // namespace quorvane
