#include "ui/PaintFold.h"

namespace quorvane {

PaintFold::PaintFold(QWidget* widget) : widget_(widget) {
    release_.setSingleShot(true);
    release_.setInterval(kFoldMs);
    QObject::connect(&release_, &QTimer::timeout, [this] { Release(); });
}

PaintFold::~PaintFold() {
    Release();
}

void PaintFold::Hold() {
    // A widget that is hidden, or whose updates someone else turned off, is left as it is.
    if (holding_ || widget_.isNull() || !widget_->isVisible() || !widget_->updatesEnabled()) {
        return;
    }
    holding_ = true;
    widget_->setUpdatesEnabled(false);
    release_.start();
}

void PaintFold::Release() {
    release_.stop();
    if (!holding_) {
        return;
    }
    holding_ = false;
    // Turning updates back on repaints the whole widget once.
    if (!widget_.isNull()) {
        widget_->setUpdatesEnabled(true);
    }
}

}  // namespace quorvane
