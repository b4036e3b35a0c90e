#include "ui/QtWindow.h"

#include <QMetaObject>

#include "platform/DecliningButton.h"

namespace quorvane {

QtWindow::QtWindow(WindowHandler& handler, QObject* parent)
    : QObject(parent),
      handler_(handler),
      guiThread_(std::this_thread::get_id()),
      channel_(std::make_shared<Channel>()) {
    stepTimer_.setSingleShot(true);
    QObject::connect(&stepTimer_, &QTimer::timeout, this, [this] { HandPendingSteps(); });
}

QtWindow::~QtWindow() {
    Close();
}

bool QtWindow::Invoke(const std::function<void()>& work, bool isBox) {
    const std::shared_ptr<Channel> channel = channel_;
    auto refused = [isBox](Phase phase) {
        return phase == Phase::Closed || (isBox && phase == Phase::Closing);
    };
    if (IsGuiThread()) {
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (refused(channel->phase)) {
                return false;
            }
        }
        HandPendingSteps();
        work();
        return true;
    }

    Call call;
    call.work = &work;
    std::unique_lock<std::mutex> lock(channel->mutex);
    if (refused(channel->phase)) {
        return false;
    }
    channel->queue.push_back(&call);
    // Posted under the lock: Close() takes it before this object goes, so the object is alive
    // here. The call's data travels through the queue under the lock, not through Qt's event,
    // so that every hand-over is visible to the thread sanitizer.
    QMetaObject::invokeMethod(this, "RunNextCall", Qt::QueuedConnection);
    channel->released.wait(lock, [&call] { return call.done; });
    return call.ran;
}

void QtWindow::RunNextCall() {
    Call* call = nullptr;
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        if (channel_->queue.empty()) {
            return;
        }
        call = channel_->queue.front();
        channel_->queue.pop_front();
    }
    // The caller waits for this call, so its work and the call itself stay alive meanwhile; a
    // box refused while closing is answered here too.
    bool ran = false;
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        ran = channel_->phase != Phase::Closed;
    }
    if (ran) {
        HandPendingSteps();
        (*call->work)();
    }
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        call->ran = ran;
        call->done = true;
    }
    channel_->released.notify_all();
}

void QtWindow::ProgressStep() {
    if (IsGuiThread()) {
        Send([](OwnerEvents& to) { to.ProgressStep(); });
        return;
    }
    channel_->pendingSteps.fetch_add(1);
    if (channel_->stepsQueued.exchange(true)) {
        return;
    }
    // Posted under the lock, for the reason Invoke gives.
    std::lock_guard<std::mutex> lock(channel_->mutex);
    if (channel_->phase != Phase::Closed) {
        QMetaObject::invokeMethod(this, "FoldSteps", Qt::QueuedConnection);
    }
}

void QtWindow::FoldSteps() {
    if (!stepTimer_.isActive()) {
        stepTimer_.start(kStepFoldMs);
    }
}

void QtWindow::HandPendingSteps() {
    // Cleared first: a step counted after the exchange below queues a hand-over of its own.
    channel_->stepsQueued.store(false);
    int n = channel_->pendingSteps.exchange(0);
    if (IsClosed()) {
        return;
    }
    for (; n > 0; --n) {
        handler_.ProgressStep();
    }
}

void QtWindow::Send(const std::function<void(OwnerEvents&)>& deliver) {
    Invoke([this, &deliver] { deliver(handler_); }, false);
}

BoxResult QtWindow::MessageBox(const std::string& text, const std::string& caption,
                               BoxStyle style) {
    BoxResult answer = DecliningButton(style.buttons);
    // A box is refused while closing even when it was queued earlier: the check is repeated
    // on the GUI thread.
    Invoke(
        [&] {
            if (!IsClosing() && !IsClosed()) {
                answer = handler_.OnMessageBox(text, caption, style);
            }
        },
        true);
    return answer;
}

MasterChoice QtWindow::SelectMaster(const std::vector<std::string>& names) {
    MasterChoice choice{false, -1};
    Invoke(
        [&] {
            if (!IsClosing() && !IsClosed()) {
                choice = handler_.OnSelectMaster(names);
            }
        },
        true);
    return choice;
}

void QtWindow::SetTimer(int id, int ms) {
    Invoke(
        [&] {
            std::unique_ptr<QTimer>& timer = timers_[id];
            if (!timer) {
                timer = std::make_unique<QTimer>();
                QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] {
                    if (!IsClosed()) {
                        HandPendingSteps();
                        handler_.OnTimer(id);
                    }
                });
            }
            timer->start(ms < 1 ? 1 : ms);
        },
        false);
}

void QtWindow::KillTimer(int id) {
    Invoke(
        [&] {
            auto it = timers_.find(id);
            if (it != timers_.end()) {
                it->second->stop();
            }
        },
        false);
}

bool QtWindow::IsTimerActive(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

void QtWindow::BeginClosing() {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    if (channel_->phase == Phase::Open) {
        channel_->phase = Phase::Closing;
    }
}

void QtWindow::Close() {
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->phase = Phase::Closed;
        for (Call* call : channel_->queue) {
            call->ran = false;
            call->done = true;
        }
        channel_->queue.clear();
    }
    channel_->released.notify_all();
    // Timers belong to the GUI thread; Close runs there.
    if (IsGuiThread()) {
        for (auto& entry : timers_) {
            entry.second->stop();
        }
        stepTimer_.stop();
    }
}

bool QtWindow::IsClosing() const {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    return channel_->phase == Phase::Closing;
}

bool QtWindow::IsClosed() const {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    return channel_->phase == Phase::Closed;
}

}  // namespace quorvane
