#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace quorvane::test {

// Acts on the modal dialogs that code under test shows with exec(): every few milliseconds
// (inside the dialog's own event loop) the active modal widget, when there is one, is handed
// to the handler, which may look at it and click its buttons; it returns true when it acted.
// Watches from construction to destruction.
class ModalDialogWatcher : public QObject {
public:
    using Handler = std::function<bool(QWidget* modal)>;

    explicit ModalDialogWatcher(Handler handler, int periodMs = 10);

    // How often the handler acted.
    int Handled() const { return handled_; }

private:
    void Look();

    Handler handler_;
    QTimer timer_;
    int handled_ = 0;
    bool inHandler_ = false;
};

}  // namespace quorvane::test
