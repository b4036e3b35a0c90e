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

#include "protocol/OwnerTimers.h"
#include "support/GuiSupport.h"
#include "support/RecordingEvents.h"
#include "ui/QtWindow.h"

namespace quorvane {
namespace {

using test::PumpFor;
using test::PumpUntil;

constexpr int kLimitMs = 10000;

// Records on which thread each call ran and answers with fixed values.
class Handler : public WindowHandler, public test::RecordingEvents {
public:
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
    int messages = 0;
    int boxes = 0;
    int masters = 0;
    int lastTimer = 0;
    int ticks = 0;
    // "s" a progress step, "m" another event, "b" a box, in the order handled.
    std::string order;

protected:
    void Record(std::string line) override {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++messages;
        order += line == "ProgressStep" ? "s" : "m";
        test::RecordingEvents::Record(std::move(line));
    }
};

TEST(QtWindowTest, AWorkersCallsRunOnTheGuiThreadAndReturnTheirResults) {
    Handler handler;
    QtWindow window(handler);
    std::atomic<bool> done{false};
    BoxResult box = BoxResult::Ok;
    MasterChoice choice;
    std::thread worker([&] {
        // Every event with its arguments; the text lives only for its call.
        {
            const std::string line = "> Searching";
            window.StatusText(line, true);
        }
        window.ProgressRange(41);
        window.DiscoveryDone(true);
        window.ModuleBusy(3);
        window.ModuleSucceeded(4);
        window.ModuleFailed(5);
        window.ModuleIdle(6);
        window.UpgradeDone(1);
        box = window.MessageBox("q", "", BoxStyle{BoxButtons::YesNo, BoxIcon::None, 0});
        choice = window.SelectMaster({"a", "b", "c"});
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, kLimitMs));
    worker.join();
    EXPECT_TRUE(handler.onGuiThread);
    EXPECT_EQ(handler.events,
              (std::vector<std::string>{"StatusText 1 > Searching", "ProgressRange 41",
                                        "DiscoveryDone 1", "ModuleBusy 3", "ModuleSucceeded 4",
                                        "ModuleFailed 5", "ModuleIdle 6", "UpgradeDone 1"}));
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
        window.ProgressRange(1);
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
    window.ProgressStep();
    window.ModuleIdle(6);
    EXPECT_EQ(handler.events, (std::vector<std::string>{"ProgressStep", "ModuleIdle 6"}));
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
    std::thread worker([&] {
        yesNo = window.MessageBox("q", "", BoxStyle{BoxButtons::YesNo, BoxIcon::None, 0});
        retry = window.MessageBox("r", "", BoxStyle{BoxButtons::RetryCancel, BoxIcon::None, 0});
        choice = window.SelectMaster({"a", "b"});
        window.UpgradeDone(2);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, kLimitMs));
    worker.join();
    EXPECT_EQ(yesNo, BoxResult::No);
    EXPECT_EQ(retry, BoxResult::Cancel);
    EXPECT_FALSE(choice.ok);
    EXPECT_EQ(handler.boxes, 0);
    EXPECT_EQ(handler.masters, 0);
    EXPECT_EQ(handler.events, std::vector<std::string>{"UpgradeDone 2"});
}

TEST(QtWindowTest, ClosingReleasesAWaitingWorkerAndRefusesLaterCalls) {
    Handler handler;
    auto window = std::make_unique<QtWindow>(handler);
    std::atomic<int> phase{0};
    std::thread worker([&] {
        phase = 1;
        // The GUI thread does not pump: this call waits until the window closes.
        window->StatusText("> Waiting", true);
        phase = 2;
    });
    while (phase.load() != 1) {
        std::this_thread::yield();
    }
    QThread::msleep(20);
    window->Close();
    worker.join();
    EXPECT_EQ(phase.load(), 2);
    std::thread late([&] { window->UpgradeDone(0); });
    late.join();
    // The queued wake-up finds nothing to run once the window is gone.
    window.reset();
    PumpFor(20);
    EXPECT_EQ(handler.messages, 0);
}

}  // namespace
}  // namespace quorvane
