#pragma once

#include <QListWidget>
#include <string>

#include "ui/PaintFold.h"

namespace quorvane {

// The view side of AppendStatusLine on a dialog's status list box (control 1023 in every
// upgrade dialog): the list stays unsorted and unwrapped with a horizontal scroll bar, each
// line is appended at the end and selected, which scrolls it into view, and the widest line
// shown so far sets the horizontal scroll range. The logging side is the session's.
//
// How to use it: after setupUi, make one over the template's list box and let the dialog's
// SessionView::ShowStatusLine call Append. The list box must outlive it.
class StatusList {
public:
    explicit StatusList(QListWidget* list);

    void Append(const std::string& text);
    // Width in pixels of the widest line shown so far; 0 before the first.
    int WidestLine() const { return widestLine_; }
    QListWidget* Widget() const { return list_; }

private:
    // The line's own size, as the list's delegate measures it without a size hint.
    QSize NaturalSize(QListWidgetItem* item) const;

    QListWidget* list_;
    PaintFold paint_;
    int widestLine_ = 0;
    QSize widestItem_;
};

}  // namespace quorvane
