#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace quorvane {

// The colours a row of a list is painted in; an empty colour keeps the list's default.
struct RowColours {
    std::optional<QColor> background;
    std::optional<QColor> text;
};

// Paints every cell of a row of a list (QTreeWidget, QTableWidget, QListWidget) in the colours
// that a function of the row gives, asked at every paint: the Qt counterpart of a list view's
// custom draw. The function reads the dialog's tables as they are at that moment (a row state
// that a worker changes needs no message), and is told whether the list shows the row as
// selected.
//
// How to use it: list->setItemDelegate(new RowColourDelegate(fn, list)); repaint with
// list->viewport()->update() when the states change (for a blinking row, on TIMER_BLINK).
// A selected row with a colour of its own is painted in this darker shade of it, rather than in
// the list's selection colour, which would hide the row's state.
QColor SelectedShade(const QColor& colour);

class RowColourDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using ColoursOfRow = std::function<RowColours(int row, bool selected)>;

    RowColourDelegate(ColoursOfRow colours, QObject* parent);

    // The colours the row is painted in now (what paint uses; also for tests).
    RowColours ColoursOf(int row, bool selected) const { return colours_(row, selected); }

    // The tooltip of a cell: its whole text when the cell at option's rectangle in view cuts
    // it (too narrow for it, or partly outside the viewport); empty otherwise.
    QString CutText(const QAbstractItemView* view, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    ColoursOfRow colours_;
};

}  // namespace quorvane
