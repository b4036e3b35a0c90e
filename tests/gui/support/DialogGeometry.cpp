/*
 * Fills a dialog's status list and checks where it lies against the progress bar. The list and the
 * bar have different parents' coordinates to reckon with, so their rectangles are compared in
 * window coordinates, while the last line is checked within the list's own viewport.
 */
#include "support/DialogGeometry.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <string>

#include "support/GuiSupport.h"
#include "ui/CUpgradeDialog.h"

namespace quorvane::test {

QRect RectInWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

void FillStatusList(CUpgradeDialog& dialog, int lines) {
    for (int i = 0; i < lines; ++i) {
        dialog.ShowStatusLine("> Status line " + std::to_string(i));
    }
    // The 300 extra characters force the line past the list's width, which the horizontal scroll
    // bar check relies on.
    dialog.ShowStatusLine("> Module QV-100 (IO8) : 001-001 upgrade failed: " +
                          std::string(300, 'x'));
    PumpFor(50);
}

void ExpectStatusListAboveProgressBar(QListWidget* list, QProgressBar* bar) {
    ASSERT_GT(list->count(), 0);
    const QRect viewport = list->viewport()->rect();
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    // The rectangle is one pixel wide because the line runs past the viewport's right edge; only
    // its height has to fit.
    EXPECT_TRUE(viewport.contains(QRect(viewport.left(), last.top(), 1, last.height())))
        << "last line " << last.top() << ".." << last.bottom() << " outside the viewport 0.."
        << viewport.bottom();
    const QRect listRect = RectInWindow(list);
    const QRect barRect = RectInWindow(bar);
    EXPECT_FALSE(listRect.intersects(barRect))
        << "list ends at " << listRect.bottom() << ", bar starts at " << barRect.top();
    for (QScrollBar* scroll : {list->horizontalScrollBar(), list->verticalScrollBar()}) {
        EXPECT_TRUE(scroll->isVisible());
        const QRect scrollRect = RectInWindow(scroll);
        EXPECT_TRUE(listRect.contains(scrollRect));
        EXPECT_LT(scrollRect.bottom(), barRect.top());
    }
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
}

}  // namespace quorvane::test
