#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "files/MatchEntry.h"
#include "protocol/CProtocolWorker.h"
#include "upgrade/UpgradeJobParams.h"
#include "upgrade/UpgradeSteps.h"

namespace quorvane {

class Window;

// The upgrade job: writes the firmware of every paired module, one module after the other in
// the order the master device reported them, on a thread of its own. It reaches its owner only
// through Window (status lines, progress, per-module results, questions, TIMER_BLINK) and ends
// every run with UpgradeDone.
//
// The owner's side of the bargain:
// - The tables named by the parameters stay in place and unchanged until the run has ended;
//   the job writes only the state of the match entries, atomically, so the owner reads those
//   states through std::atomic_ref while a run is going on.
// - It keeps handling events while the run goes on; the job waits in each of them.
// - UpgradeDone is the run's last event. IsRunning() stays true while it is handled and
//   turns false as the thread's very last act. Join() waits for the thread: call it only after
//   the UpgradeDone handler has returned, or after Cancel() while the owner can still
//   handle the job's events. Start and the destructor join an ended thread themselves.
class CUpgradeJob : public CProtocolWorker {
public:
    // Values of JobResult(), sent with UpgradeDone.
    static constexpr int kResultUpgraded = 0;  // upgraded, no failure left
    static constexpr int kResultFailures = 1;  // failures remain (or a cancel cut the run short)
    static constexpr int kResultNothing = 2;   // nothing upgraded

    // Talks to the devices through CUpgradeExchanges.
    CUpgradeJob();
    // Drives the given steps instead (tests); they must outlive the job.
    explicit CUpgradeJob(UpgradeSteps& steps) : steps_(&steps) {}
    // Cancels a run that still goes on and joins its thread (the owner must still be able to
    // handle the job's messages then).
    ~CUpgradeJob() override;

    // Starts a run with these parameters and returns at once: true when its thread runs, false
    // when a run is still going on (nothing changed) or no thread could be started.
    bool Start(const UpgradeJobParams& params);
    // Takes the parameters as Start does, without a run: for an All Upgrades Done request made
    // on the caller's thread. False while a run is going on.
    bool Configure(const UpgradeJobParams& params);
    // All Upgrades Done on the caller's thread, with the parameters of the last Configure or
    // Start; the result changes nothing of the job's.
    bool AllUpgradesDone(int moduleIndex);

    // Pause holds the run at its next check point until Resume (the owner's cancel question).
    void Pause() { paused_.store(true); }
    void Resume() { paused_.store(false); }
    // Waits while paused; then true when a cancel is pending. The exchanges call it too.
    bool CheckPoint();

    bool IsRunning() const { return running_.load(); }
    // Waits for the run's thread to end (see the owner's side above); harmless without one.
    void Join();

    // 0 upgraded without failure, 1 failures remain, 2 nothing upgraded.
    int JobResult() const { return jobResult_.load(); }
    // Entries that succeeded in this run, plus those the user chose not to upgrade.
    int DoneCount() const { return doneCount_.load(); }

    // Status lines go to the owner as StatusText; without an owner they are dropped.
    void ReportStatus(bool logIt, const char* text) override;

private:
    // The step of an entry that failed.
    enum class Step { Connect, Header, Code, Disconnect };
    // How one entry ended.
    enum class Outcome { Succeeded, Failed, Declined, Cancelled };

    void TakeParams(const UpgradeJobParams& params);
    // The thread: one run, then its end messages.
    void Run();
    void BuildOrderedList();
    // The pass over the ordered list; false when a cancel ended it.
    bool Pass();
    // Scheme 0's passes over the entries that failed, while the user asks for them.
    void RetryPasses();
    // One entry from its progress range on; retryPass leaves out the range (the caller has sent
    // it) and the version check.
    Outcome UpgradeEntry(int entry, bool retryPass);
    // Steps 5 to 10 of an entry: Succeeded, Cancelled at one of its check points, or Failed
    // with the step that failed in failed (which may have failed because of a cancel).
    Outcome TransferEntry(int entry, Step* failed);
    // False when the file is not newer and the user declined; true to go on.
    bool VersionAccepted(int entry);
    void FailEntry(int entry);
    void ReportFailedStep(int entry, Step step);
    void ReportModuleLine(int entry, int shortId, int longId, int codedId);
    void EndRun();

    uint32_t LoadState(int entry);
    void StoreState(int entry, uint32_t state);
    void SetStateBits(int entry, uint32_t bits);
    void ClearStateBits(int entry, uint32_t bits);

    // The owner the events go to; none in some tests.
    Window* Owner() const;
    void ProgressStep();
    bool AskYesNo(const std::string& text);
    int ProgressSteps(int fileIndex) const;
    std::string DisplayName(int moduleIndex) const;
    int RetryScheme() const { return (params_.protoByte >> 6) & 3; }

    UpgradeJobParams params_;
    // The counts at the start of the run; the tables are read in place.
    int fileCount_ = 0;
    int upgradeOrderCount_ = 0;
    int moduleCount_ = 0;
    int matchCount_ = 0;

    std::unique_ptr<UpgradeSteps> ownedSteps_;
    UpgradeSteps* steps_ = nullptr;

    // As many match-entry indexes as the match table can hold, in upgrade order.
    int ordered_[kTableCapacity] = {};
    int orderedCount_ = 0;
    // The module of the entry visited last, for the completion step.
    int lastModule_ = 0;

    std::atomic<bool> paused_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> jobResult_{kResultNothing};
    std::atomic<int> doneCount_{0};
    std::thread thread_;
};

}  // namespace quorvane
