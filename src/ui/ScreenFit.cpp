#include "ui/ScreenFit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace quorvane {

namespace {

// Room for a title bar and borders, which the window manager adds outside the window and which
// are not known before the window is first mapped.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;
constexpr const char* kScrollAreaName = "screenFitScrollArea";

QScreen* ScreenOf(const QWidget* window, const QWidget* parent) {
    if (parent != nullptr && parent->window()->isVisible()) {
        return parent->window()->screen();
    }
    QScreen* screen = window->screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QSize Room(const QScreen* screen) {
    const QRect area = screen->availableGeometry();
    return QSize(std::max(1, area.width() - kFrameWidth),
                 std::max(1, area.height() - kFrameHeight));
}

// Moves the window's layout, with every widget in it, onto a page of a scroll area that then
// fills the window.
void MakeScrollable(QWidget* window) {
    QLayout* contents = window->layout();
    if (contents == nullptr || window->findChild<QScrollArea*>(kScrollAreaName) != nullptr) {
        return;
    }
    auto* page = new QWidget;
    // QWidget::setLayout takes a layout over from the widget that had it, with its widgets.
    page->setLayout(contents);
    auto* area = new QScrollArea(window);
    area->setObjectName(kScrollAreaName);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    window->setMinimumSize(0, 0);
}

}  // namespace

void FitToScreen(QWidget* window) {
    ShrinkToScreen(window);
    CentreOnOwner(window, window->parentWidget());
}

void ShrinkToScreen(QWidget* window) {
    const QSize room = Room(ScreenOf(window, window->parentWidget()));
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (smallest.width() > room.width() || smallest.height() > room.height()) {
        MakeScrollable(window);
    }
    if (window->maximumWidth() > room.width() || window->maximumHeight() > room.height()) {
        window->setMaximumSize(window->maximumSize().boundedTo(room));
    }
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height()) {
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    }
    window->resize(window->size().boundedTo(room));
}

void CentreOnOwner(QWidget* window, const QWidget* parent) {
    const QWidget* owner = nullptr;
    for (const QWidget* w = parent; w != nullptr; w = w->parentWidget()) {
        if (w->window()->isVisible()) {
            owner = w->window();
            break;
        }
    }
    const QRect area = ScreenOf(window, owner)->availableGeometry();
    const QPoint centre = owner != nullptr ? owner->frameGeometry().center() : area.center();
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    QPoint topLeft(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    topLeft.setX(
        std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    topLeft.setY(
        std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    window->move(topLeft);
}

}  // namespace quorvane
