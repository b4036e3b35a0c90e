#include "platform/CMessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/LoopWindow.h"
#include "protocol/OwnerTimers.h"
#include "support/RecordingEvents.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// Generous bound for anything that should happen "soon": a passing test never comes near it.
constexpr int kSoonMs = 10000;

// A worker thread whose end the owner can wait for while running its loop.
class Worker {
public:
    explicit Worker(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              // The flag is raised after the body has returned, so Finished() being true means
              // that everything the body wrote is complete.
              body();
              finished_ = true;
          }) {}
    ~Worker() {
        // RunLoopUntilFinished and Join leave the thread unjoinable, and joining it again would
        // throw. A std::thread destroyed while still joinable would end the process.
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Finished() const { return finished_; }
    // Runs loop until the worker has ended, then joins it; false if it did not end in time.
    bool RunLoopUntilFinished(CMessageLoop& loop) {
        // The predicate is evaluated by the loop's owner while the body may be blocked in Invoke.
        // Joining without running the loop would deadlock such a body, because its work could not
        // execute.
        bool ended = loop.RunUntil([this] { return Finished(); }, kSoonMs);
        thread_.join();
        return ended;
    }
    void Join() { thread_.join(); }

private:
    // Declared before thread_, because members are initialized in declaration order and the new
    // thread may set the flag at once.
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Waits (bounded) until flag is set, without running any loop.
bool WaitFor(const std::atomic<bool>& flag) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kSoonMs);
    // Polls in steps of one millisecond against a steady clock, so a change of the system time
    // cannot stretch or cut the wait.
    while (!flag && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reads the flag once more, so a flag set just as the time ran out still counts as success.
    return flag;
}

TEST(MessageLoopTest, InvokesFromWorkersRunOnTheLoopThreadInOrder) {
    CMessageLoop loop;
    constexpr int kWorkers = 3;
    constexpr int kCalls = 50;
    // Touched only on the loop thread; the sanitizer would see any other access.
    std::vector<std::vector<int>> seen(kWorkers);
    int offLoopThread = 0;
    // One element per worker. Different threads may write different elements of a vector of int
    // without a lock, as long as nothing resizes it.
    std::vector<int> wrongResults(kWorkers, 0);
    std::vector<std::unique_ptr<Worker>> workers;
    std::atomic<int> finished{0};
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(std::make_unique<Worker>([&, w] {
            for (int i = 0; i < kCalls; ++i) {
                // Invoke blocks the worker until the loop has run the function, which makes
                // capturing locals by reference valid and keeps each worker's calls in order.
                // Calls of different workers may interleave, so the order is checked per worker.
                intptr_t result = loop.Invoke([&, w, i]() -> intptr_t {
                    offLoopThread += loop.IsLoopThread() ? 0 : 1;
                    seen[static_cast<size_t>(w)].push_back(i);
                    // The value identifies worker and call: worker 2 with i = 49 returns 2050. The
                    // smallest value is 1, so a result of 0, which Invoke gives for work it did
                    // not run, counts as wrong.
                    return w * 1000 + i + 1;
                });
                wrongResults[static_cast<size_t>(w)] += result == w * 1000 + i + 1 ? 0 : 1;
            }
            ++finished;
        }));
    }
    // The owner has to run the loop here, since all 150 calls are executed by it.
    ASSERT_TRUE(loop.RunUntil([&] { return finished == kWorkers; }, kSoonMs));
    // Joins the threads through their destructors before wrongResults is read below.
    workers.clear();
    EXPECT_EQ(offLoopThread, 0);
    std::vector<int> inOrder;
    for (int i = 0; i < kCalls; ++i) {
        inOrder.push_back(i);
    }
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(seen[static_cast<size_t>(w)], inOrder) << "worker " << w;
        EXPECT_EQ(wrongResults[static_cast<size_t>(w)], 0) << "worker " << w;
    }
}

TEST(MessageLoopTest, InvokeOnTheLoopThreadRunsAtOnce) {
    CMessageLoop loop;
    // Not running the loop: a call that waited for it would never return.
    EXPECT_EQ(loop.Invoke([] { return intptr_t{5}; }), 5);
    // From work the loop runs, including work a worker invoked: nested calls run directly.
    intptr_t nested = 0;
    // The worker's outer call is queued to the loop thread, and the inner one is then made on that
    // thread and returns 9 directly, giving 9 + 1 = 10. If the inner call were queued as well, it
    // would wait for a loop that is still busy with the outer one.
    Worker worker(
        [&] { nested = loop.Invoke([&] { return loop.Invoke([] { return intptr_t{9}; }) + 1; }); });
    ASSERT_TRUE(worker.RunLoopUntilFinished(loop));
    EXPECT_EQ(nested, 10);
    // An empty function is answered with 0 instead of being called.
    EXPECT_EQ(loop.Invoke(nullptr), 0);
}

TEST(MessageLoopTest, PostQueuesWithoutWaiting) {
    CMessageLoop loop;
    std::vector<int> order;
    // The worker ends before the loop runs at all, so Post cannot have waited for it.
    Worker worker([&] {
        for (int i = 1; i <= 3; ++i) {
            // i is captured by value because the function runs after the for loop and even the
            // worker have ended. order is captured by reference and outlives the run of the loop.
            loop.Post([&order, i] { order.push_back(i); });
        }
    });
    worker.Join();
    EXPECT_TRUE(order.empty());
    // The predicate reads order on the same thread that appends to it, so the vector needs no
    // lock.
    ASSERT_TRUE(loop.RunUntil([&] { return order.size() == 3; }, kSoonMs));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(loop.Post(nullptr));
}

TEST(MessageLoopTest, RunEndsOnQuitAndRunUntilOnItsTimeout) {
    CMessageLoop loop;
    const Clock::time_point start = Clock::now();
    // The predicate never holds, so the time limit alone ends this run, and false reports that.
    // The next line checks that it did not give up before the 60 ms were over.
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 60));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));

    bool ranBeforeQuit = false;
    // The three posts are queued before Run starts and taken in that order: the first runs, the
    // second quits, and the third must be dropped although it was already in the queue.
    loop.Post([&] { ranBeforeQuit = true; });
    loop.Post([&] { loop.Quit(); });
    loop.Post([] { ADD_FAILURE() << "work queued behind Quit ran"; });
    // Run takes no time limit; the posted Quit is what lets it return.
    loop.Run();
    EXPECT_TRUE(ranBeforeQuit);
    EXPECT_TRUE(loop.IsQuit());
}

TEST(MessageLoopTest, OnlyTheOwnerThreadRunsTheLoop) {
    CMessageLoop loop;
    bool ran = false;
    loop.Post([&] { ran = true; });
    // Starts as true so that the expected false must come from the call in the other thread.
    bool otherResult = true;
    // A thread that did not construct the loop is refused: RunUntil returns false and takes
    // nothing from the queue.
    std::thread other([&] { otherResult = loop.RunUntil([] { return false; }, 50); });
    other.join();
    EXPECT_FALSE(otherResult);
    EXPECT_FALSE(ran);
    // The work posted at the start is still queued after the refused attempt, and the owner can
    // run it now.
    EXPECT_TRUE(loop.RunUntil([&] { return ran; }, kSoonMs));
}

TEST(MessageLoopTest, TimersFireOnTheLoopThreadUntilKilled) {
    CMessageLoop loop;
    int fired = 0;
    int offLoopThread = 0;
    // Started from a worker, as the upgrade job starts the blink timer.
    Worker starter([&] {
        loop.SetTimer(1, 10, [&] {
            ++fired;
            offLoopThread += loop.IsLoopThread() ? 0 : 1;
        });
    });
    starter.Join();
    // Compares with >= because more than one tick may have been handled before the predicate is
    // looked at again.
    ASSERT_TRUE(loop.RunUntil([&] { return fired >= 3; }, kSoonMs));
    EXPECT_EQ(offLoopThread, 0);
    loop.KillTimer(1);
    // Timer callbacks and this read share the loop thread, so no tick can slip in between
    // KillTimer and the copy.
    const int afterKill = fired;
    // 100 ms is ten periods of the killed timer, enough for a surviving one to show itself.
    loop.ProcessFor(100);
    EXPECT_EQ(fired, afterKill);
    loop.KillTimer(1);   // again: harmless
    loop.KillTimer(77);  // never started: harmless
}

TEST(MessageLoopTest, TimerRestartReplacesAndSelfKillStops) {
    CMessageLoop loop;
    int first = 0;
    int second = 0;
    int once = 0;
    loop.SetTimer(1, 10, [&] { ++first; });
    // Reusing id 1 replaces the earlier callback. The loop has not run yet, so the first one has
    // had no chance to fire and its count must stay 0.
    loop.SetTimer(1, 10, [&] { ++second; });
    // The callback kills its own timer while it is executing, so the loop has to cope with a timer
    // that disappears during its tick. With a period of 5 ms it would come due again before the
    // other timer's third tick at about 30 ms, which makes once == 1 a real check.
    loop.SetTimer(2, 5, [&] {
        ++once;
        loop.KillTimer(2);
    });
    ASSERT_TRUE(loop.RunUntil([&] { return second >= 3; }, kSoonMs));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(once, 1);
}

TEST(MessageLoopTest, InvokeAfterQuitReturnsZeroWithoutRunning) {
    CMessageLoop loop;
    loop.Quit();
    bool ran = false;
    // Starts at -1 so that a 0 can be told apart from a result that was never assigned.
    intptr_t result = -1;
    Worker worker([&] {
        result = loop.Invoke([&] {
            ran = true;
            return intptr_t{3};
        });
    });
    // The loop is not running, so this join returns only if Invoke gives up at once instead of
    // waiting for its turn.
    worker.Join();
    EXPECT_EQ(result, 0);
    // The owner's direct path obeys Quit too: even on the loop thread the function is not run and
    // the result is 0.
    EXPECT_EQ(loop.Invoke([&] {
        ran = true;
        return intptr_t{3};
    }),
              0);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(loop.Post([&] { ran = true; }));
    // A timer started after Quit must not fire in either of the two runs that follow.
    loop.SetTimer(1, 1, [&] { ran = true; });
    loop.Run();  // returns at once
    EXPECT_FALSE(loop.RunUntil([] { return false; }, kSoonMs));
    EXPECT_FALSE(ran);
}

TEST(MessageLoopTest, QuitReleasesAPendingInvoke) {
    CMessageLoop loop;
    std::atomic<bool> aboutToInvoke{false};
    std::atomic<bool> ran{false};
    intptr_t result = -1;
    Worker worker([&] {
        aboutToInvoke = true;
        result = loop.Invoke([&] {
            ran = true;
            return intptr_t{4};
        });
    });
    // The owner is busy elsewhere and never runs the loop again, then goes away.
    ASSERT_TRUE(WaitFor(aboutToInvoke));
    // The flag is raised just before Invoke, so the pause gives the worker time to be blocked
    // inside it. Should the worker be slower, its call comes after Quit and gives the same 0, so
    // the outcome does not depend on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loop.Quit();
    // Returns only once Quit has woken the waiting caller, as nobody runs the loop in this test.
    worker.Join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
}

TEST(MessageLoopTest, DestructionReleasesPendingInvokes) {
    auto loop = std::make_unique<CMessageLoop>();
    // The workers hold the loop itself, not the owner's pointer that reset() overwrites.
    CMessageLoop* shared = loop.get();
    std::atomic<int> aboutToInvoke{0};
    std::vector<intptr_t> results(3, -1);
    std::vector<std::unique_ptr<Worker>> workers;
    for (size_t i = 0; i < results.size(); ++i) {
        workers.push_back(std::make_unique<Worker>([&, i] {
            ++aboutToInvoke;
            results[i] = shared->Invoke([] { return intptr_t{1}; });
        }));
    }
    while (aboutToInvoke < 3) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Destroying the loop has to wake all three waiting callers with 0. The join in
    // workers.clear() would otherwise block, and a function that had run would leave a 1 in
    // results.
    loop.reset();
    workers.clear();
    EXPECT_EQ(results, (std::vector<intptr_t>{0, 0, 0}));
}

TEST(MessageLoopTest, QuitDuringRunningWorkLetsItFinishFirst) {
    CMessageLoop loop;
    std::atomic<bool> workStarted{false};
    std::atomic<bool> quitCalled{false};
    std::atomic<bool> workFinished{false};
    bool finishedBeforeReturn = false;
    intptr_t result = -1;
    Worker worker([&] {
        // The two flags force the overlap: the work announces itself, the quitter then calls Quit,
        // and the work goes on only after Quit has returned. Quit must therefore not wait for
        // running work, and Invoke must not release its caller while that work still uses the
        // caller's variables.
        result = loop.Invoke([&]() -> intptr_t {
            workStarted = true;
            EXPECT_TRUE(WaitFor(quitCalled));
            // The caller's arguments must still be alive here.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            workFinished = true;
            return 7;
        });
        // Sampled right after Invoke returns. An early release would see false here, because the
        // work still sleeps for 20 ms before it sets the flag.
        finishedBeforeReturn = workFinished;
    });
    std::thread quitter([&] {
        EXPECT_TRUE(WaitFor(workStarted));
        loop.Quit();
        quitCalled = true;
    });
    loop.Run();
    quitter.join();
    worker.Join();
    EXPECT_TRUE(finishedBeforeReturn);
    // Work that had already started delivers its real result; the 0 is for work that never began.
    EXPECT_EQ(result, 7);
}

// Records every call it gets and whether it came on the loop thread.
class RecordingHandler : public WindowHandler, public test::RecordingEvents {
public:
    explicit RecordingHandler(CMessageLoop& loop) : loop_(loop) {}

    BoxResult OnMessageBox(const std::string& text, const std::string& caption,
                           BoxStyle style) override {
        Note();
        order.push_back("box");
        texts.push_back(text + "|" + caption);
        lastStyle = style;
        return boxAnswer;
    }
    MasterChoice OnSelectMaster(const std::vector<std::string>& names) override {
        Note();
        order.push_back("master");
        masterNames = names;
        return masterAnswer;
    }
    void OnTimer(int id) override {
        Note();
        timers.push_back(id);
    }

    int calls = 0;
    int offLoopThread = 0;
    std::vector<std::string> texts;
    BoxStyle lastStyle;
    std::vector<std::string> masterNames;
    std::vector<int> timers;
    // Events (as "step" or "event"), boxes and master choices in the order handled.
    std::vector<std::string> order;
    // Differs from the Ok that the test's own variable starts with, so seeing Retry proves that
    // the answer was passed back.
    BoxResult boxAnswer = BoxResult::Retry;
    MasterChoice masterAnswer{true, 2};

protected:
    void Record(std::string line) override {
        Note();
        order.push_back(line == "ProgressStep" ? "step" : "event");
        test::RecordingEvents::Record(std::move(line));
    }

private:
    // Called first by each handler method. The counters are plain integers, which is enough as
    // long as the calls arrive on the loop thread.
    void Note() {
        ++calls;
        offLoopThread += loop_.IsLoopThread() ? 0 : 1;
    }
    CMessageLoop& loop_;
};

TEST(LoopWindowTest, WorkerCallsReachTheHandlerOnTheLoopThread) {
    CMessageLoop loop;
    RecordingHandler handler(loop);
    LoopWindow window(loop, handler);
    BoxResult box = BoxResult::Ok;
    MasterChoice choice;
    Worker worker([&] {
        // Every event with its arguments; the text lives only for its call.
        {
            const std::string line = "> Searching";
            window.StatusText(line, true);
        }
        window.StatusText("> Not logged", false);
        window.ProgressRange(17);
        window.DiscoveryDone(true);
        window.DiscoveryDone(false);
        window.ModuleBusy(3);
        window.ModuleSucceeded(4);
        window.ModuleFailed(5);
        window.ModuleIdle(6);
        window.UpgradeDone(2);
        box = window.MessageBox("Continue?", "Warning",
                                BoxStyle{BoxButtons::RetryCancel, BoxIcon::Warning, 1});
        choice = window.SelectMaster({"Alpha : 001", "Beta : 002", "Gamma : 003"});
    });
    ASSERT_TRUE(worker.RunLoopUntilFinished(loop));
    EXPECT_EQ(handler.offLoopThread, 0);
    EXPECT_EQ(box, BoxResult::Retry);
    EXPECT_TRUE(choice.ok);
    EXPECT_EQ(choice.index, 2);
    EXPECT_EQ(handler.events,
              (std::vector<std::string>{"StatusText 1 > Searching", "StatusText 0 > Not logged",
                                        "ProgressRange 17", "DiscoveryDone 1", "DiscoveryDone 0",
                                        "ModuleBusy 3", "ModuleSucceeded 4", "ModuleFailed 5",
                                        "ModuleIdle 6", "UpgradeDone 2"}));
    EXPECT_EQ(handler.texts, (std::vector<std::string>{"Continue?|Warning"}));
    EXPECT_EQ(handler.lastStyle.buttons, BoxButtons::RetryCancel);
    EXPECT_EQ(handler.lastStyle.icon, BoxIcon::Warning);
    EXPECT_EQ(handler.lastStyle.defaultButton, 1);
    EXPECT_EQ(handler.masterNames,
              (std::vector<std::string>{"Alpha : 001", "Beta : 002", "Gamma : 003"}));
}

TEST(LoopWindowTest, OwnerThreadCallsRunTheHandlerDirectly) {
    CMessageLoop loop;
    RecordingHandler handler(loop);
    LoopWindow window(loop, handler);
    handler.masterAnswer = MasterChoice{true, -1};
    // As the serial probe does on the owner's thread, without the loop running.
    window.ProgressStep();
    window.StatusText("> Probing", false);
    EXPECT_EQ(window.SelectMaster({"Only : 001"}).index, -1);
    EXPECT_EQ(handler.calls, 3);
    EXPECT_EQ(handler.events, (std::vector<std::string>{"ProgressStep", "StatusText 0 > Probing"}));
}

TEST(LoopWindowTest, ProgressStepsCostTheWorkerNoWaitAndKeepTheirPlace) {
    CMessageLoop loop;
    RecordingHandler handler(loop);
    LoopWindow window(loop, handler);
    constexpr int kFreeSteps = 500;
    std::atomic<bool> stepped{false};
    Worker worker([&] {
        for (int i = 0; i < kFreeSteps; ++i) {
            window.ProgressStep();
        }
        stepped = true;
        window.StatusText("> Upgrading", false);
        window.ProgressStep();
        window.ProgressStep();
        window.MessageBox("Go on?", "", BoxStyle{BoxButtons::YesNo, BoxIcon::None, 0});
        window.ProgressStep();
        window.SelectMaster({"Only : 001"});
        window.ProgressStep();
        window.ProgressStep();
        window.ProgressStep();
    });
    // Nobody runs the loop yet: a step that waited for it would never come back.
    EXPECT_TRUE(WaitFor(stepped));
    EXPECT_TRUE(handler.order.empty());
    ASSERT_TRUE(worker.RunLoopUntilFinished(loop));
    // The last steps reach the handler with the hand-over the worker posted.
    const auto steps = [&] {
        return std::count(handler.events.begin(), handler.events.end(), "ProgressStep");
    };
    ASSERT_TRUE(loop.RunUntil([&] { return steps() == kFreeSteps + 6; }, kSoonMs));
    std::vector<std::string> expected(kFreeSteps, "step");
    for (const char* call :
         {"event", "step", "step", "box", "step", "master", "step", "step", "step"}) {
        expected.emplace_back(call);
    }
    EXPECT_EQ(handler.order, expected);
    EXPECT_EQ(handler.offLoopThread, 0);
    // Nothing is handed over twice.
    loop.ProcessFor(2 * CMessageLoop::kIdleCheckMs);
    EXPECT_EQ(steps(), kFreeSteps + 6);
}

TEST(LoopWindowTest, StepsPendingWhenTheWindowGoesAreDroppedUntouched) {
    CMessageLoop loop;
    RecordingHandler handler(loop);
    auto window = std::make_unique<LoopWindow>(loop, handler);
    std::thread worker([&] { window->ProgressStep(); });
    worker.join();
    window.reset();
    // The hand-over the step posted still runs, on a window that is gone.
    loop.ProcessFor(2 * CMessageLoop::kIdleCheckMs);
    EXPECT_EQ(handler.calls, 0);
}

TEST(LoopWindowTest, WindowTimersCallOnTimerUntilKilled) {
    CMessageLoop loop;
    RecordingHandler handler(loop);
    LoopWindow window(loop, handler);
    Worker starter([&] { window.SetTimer(TIMER_BLINK, 10); });
    ASSERT_TRUE(starter.RunLoopUntilFinished(loop));
    ASSERT_TRUE(loop.RunUntil([&] { return handler.timers.size() >= 3; }, kSoonMs));
    // The timer is also stopped from a worker, with the loop running so that the request can be
    // handled there.
    Worker stopper([&] { window.KillTimer(TIMER_BLINK); });
    ASSERT_TRUE(stopper.RunLoopUntilFinished(loop));
    const size_t afterKill = handler.timers.size();
    loop.ProcessFor(100);
    EXPECT_EQ(handler.timers.size(), afterKill);
    // Every recorded tick must carry the id the timer was started with.
    EXPECT_EQ(handler.timers, std::vector<int>(afterKill, TIMER_BLINK));
    EXPECT_EQ(handler.offLoopThread, 0);
}

TEST(LoopWindowTest, DestroyedWindowLeavesNoTimerBehind) {
    CMessageLoop loop;
    RecordingHandler handler(loop);
    auto window = std::make_unique<LoopWindow>(loop, handler);
    window->SetTimer(TIMER_CLOSE_WAIT, 5);
    // At least one tick has to arrive first, which shows that the timer was live when the window
    // is destroyed.
    ASSERT_TRUE(loop.RunUntil([&] { return !handler.timers.empty(); }, kSoonMs));
    // Loop and handler both outlive the window, so the 100 ms run below would give a leftover 5 ms
    // timer about twenty chances to fire.
    window.reset();
    const size_t afterDestruction = handler.timers.size();
    loop.ProcessFor(100);
    EXPECT_EQ(handler.timers.size(), afterDestruction);
}

TEST(LoopWindowTest, GoneOwnerGivesSafeAnswers) {
    CMessageLoop loop;
    RecordingHandler handler(loop);
    handler.boxAnswer = BoxResult::Yes;
    LoopWindow window(loop, handler);
    loop.Quit();
    struct Case {
        BoxButtons buttons;
        BoxResult answer;
    };
    const Case cases[] = {
        {BoxButtons::Ok, BoxResult::Ok},
        {BoxButtons::OkCancel, BoxResult::Cancel},
        {BoxButtons::YesNo, BoxResult::No},
        {BoxButtons::RetryCancel, BoxResult::Cancel},
    };
    std::vector<BoxResult> answers;
    MasterChoice choice{true, 0};
    Worker worker([&] {
        for (const Case& c : cases) {
            answers.push_back(window.MessageBox("Continue?", "", BoxStyle{c.buttons}));
        }
        window.StatusText("> Unseen", true);
        window.UpgradeDone(0);
        choice = window.SelectMaster({"A : 001"});
        window.SetTimer(TIMER_BLINK, 10);
    });
    worker.Join();
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], cases[i].answer) << i;
    }
    EXPECT_FALSE(choice.ok);
    EXPECT_EQ(handler.calls, 0);
}

}  // namespace
}  // namespace quorvane
