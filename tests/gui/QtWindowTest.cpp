// The Qt owner window: calls from a worker run on the GUI thread and wait for it, calls on the
// GUI thread run at once, timers tick on the GUI thread, and a closing or closed window
// releases its workers with refusals instead of leaving them waiting.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "protocol/UserMessages.h"
#include "support/GuiSupport.h"
#include "ui/QtWindow.h"

namespace quorvane {
namespace {

using test::PumpFor;
using test::PumpUntil;

constexpr int kLimitMs = 10000;

// Records on which thread each call ran and answers with fixed values.
class Handler : public WindowHandler {
public:
    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t) override {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        lastMsg = msg;
        ++messages;
        order += msg == WM_PROGRESS_STEP ? "s" : "m";
        return static_cast<intptr_t>(wParam) + 1;
    }
    BoxResult OnMessageBox(const std::string&, const std::string&, BoxStyle) override {
        ++boxes;
        order += "b";
        return BoxResult::Yes;
    }
    MasterChoice OnSelectMaster(const std::vector<std::string>& names) override {
        ++masters;
        return MasterChoice{true, static_cast<int>(names.size()) - 1};
    }
    void OnTimer(int id) override {
        lastTimer = id;
        ++ticks;
    }
    bool onGuiThread = false;
    unsigned lastMsg = 0;
    int messages = 0;
    int boxes = 0;
    int masters = 0;
    int lastTimer = 0;
    int ticks = 0;
    // "s" a progress step, "m" another message, "b" a box, in the order handled.
    std::string order;
};

TEST(QtWindowTest, AWorkersCallsRunOnTheGuiThreadAndReturnTheirResults) {
    Handler handler;
    QtWindow window(handler);
    std::atomic<bool> done{false};
    intptr_t result = 0;
    BoxResult box = BoxResult::Ok;
    MasterChoice choice;
    std::thread worker([&] {
        result = window.SendMessage(WM_PROGRESS_RANGE, 41, 0);
        box = window.MessageBox("q", "", BoxStyle{BoxButtons::YesNo, BoxIcon::None, 0});
        choice = window.SelectMaster({"a", "b", "c"});
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, kLimitMs));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(handler.onGuiThread);
    EXPECT_EQ(handler.lastMsg, WM_PROGRESS_RANGE);
    EXPECT_EQ(box, BoxResult::Yes);
    EXPECT_TRUE(choice.ok);
    EXPECT_EQ(choice.index, 2);
}

TEST(QtWindowTest, ProgressStepsCostTheWorkerNoWaitAndKeepTheirPlace) {
    Handler handler;
    QtWindow window(handler);
    std::atomic<bool> stepped{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            window.ProgressStep();
        }
        stepped = true;
        window.SendMessage(WM_PROGRESS_RANGE, 1, 0);
        window.ProgressStep();
        window.ProgressStep();
        window.MessageBox("q", "", BoxStyle{BoxButtons::YesNo, BoxIcon::None, 0});
        window.ProgressStep();
        done = true;
    });
    // The GUI thread does not pump: a step that waited for it would never come back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    while (!stepped.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(stepped.load());
    EXPECT_EQ(handler.messages, 0);
    EXPECT_TRUE(PumpUntil([&] { return done.load() && handler.order.size() == 305; }, kLimitMs));
    worker.join();
    EXPECT_EQ(handler.order, std::string(300, 's') + "mssbs");
    EXPECT_TRUE(handler.onGuiThread);
    // Nothing is handed over twice.
    PumpFor(3 * QtWindow::kStepFoldMs);
    EXPECT_EQ(handler.messages, 304);
}

TEST(QtWindowTest, StepsCountedWhenTheWindowClosesAreDropped) {
    Handler handler;
    auto window = std::make_unique<QtWindow>(handler);
    std::thread worker([&] {
        window->ProgressStep();
        window->ProgressStep();
    });
    worker.join();
    window->Close();
    PumpFor(3 * QtWindow::kStepFoldMs);
    window.reset();
    PumpFor(20);
    EXPECT_EQ(handler.messages, 0);
}

TEST(QtWindowTest, OnTheGuiThreadACallRunsAtOnce) {
    Handler handler;
    QtWindow window(handler);
    EXPECT_EQ(window.SendMessage(WM_PROGRESS_STEP, 6, 0), 7);
    EXPECT_EQ(handler.messages, 1);
    EXPECT_TRUE(handler.onGuiThread);
}

TEST(QtWindowTest, TimersTickOnTheGuiThreadUntilKilled) {
    Handler handler;
    QtWindow window(handler);
    std::thread worker([&] { window.SetTimer(TIMER_BLINK, 5); });
    // The worker waits until the GUI thread has started the timer.
    EXPECT_TRUE(PumpUntil([&] { return handler.ticks >= 3; }, kLimitMs));
    worker.join();
    EXPECT_EQ(handler.lastTimer, TIMER_BLINK);
    std::thread killer([&] { window.KillTimer(TIMER_BLINK); });
    EXPECT_TRUE(PumpUntil([&] { return !window.IsTimerActive(TIMER_BLINK); }, kLimitMs));
    killer.join();
    const int ticks = handler.ticks;
    PumpFor(50);
    EXPECT_EQ(handler.ticks, ticks);
}

TEST(QtWindowTest, WhileClosingBoxesAreDeclinedUnseenAndMessagesStillArrive) {
    Handler handler;
    QtWindow window(handler);
    window.BeginClosing();
    std::atomic<bool> done{false};
    BoxResult yesNo = BoxResult::Yes;
    BoxResult retry = BoxResult::Retry;
    MasterChoice choice{true, 0};
    intptr_t result = 0;
    std::thread worker([&] {
        yesNo = window.MessageBox("q", "", BoxStyle{BoxButtons::YesNo, BoxIcon::None, 0});
        retry = window.MessageBox("r", "", BoxStyle{BoxButtons::RetryCancel, BoxIcon::None, 0});
        choice = window.SelectMaster({"a", "b"});
        result = window.SendMessage(WM_PROGRESS_STEP, 1, 0);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, kLimitMs));
    worker.join();
    EXPECT_EQ(yesNo, BoxResult::No);
    EXPECT_EQ(retry, BoxResult::Cancel);
    EXPECT_FALSE(choice.ok);
    EXPECT_EQ(handler.boxes, 0);
    EXPECT_EQ(handler.masters, 0);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(handler.messages, 1);
}

TEST(QtWindowTest, ClosingReleasesAWaitingWorkerAndRefusesLaterCalls) {
    Handler handler;
    auto window = std::make_unique<QtWindow>(handler);
    std::atomic<int> phase{0};
    intptr_t first = -1;
    intptr_t second = -1;
    std::thread worker([&] {
        phase = 1;
        // The GUI thread does not pump: this call waits until the window closes.
        first = window->SendMessage(WM_PROGRESS_STEP, 1, 0);
        phase = 2;
    });
    while (phase.load() != 1) {
        std::this_thread::yield();
    }
    QThread::msleep(20);
    window->Close();
    worker.join();
    EXPECT_EQ(phase.load(), 2);
    EXPECT_EQ(first, 0);
    std::thread late([&] { second = window->SendMessage(WM_PROGRESS_STEP, 1, 0); });
    late.join();
    EXPECT_EQ(second, 0);
    // The queued wake-up finds nothing to run once the window is gone.
    window.reset();
    PumpFor(20);
    EXPECT_EQ(handler.messages, 0);
}

}  // namespace
}  // namespace quorvane
