#include "upgrade/CUpgradeJob.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "discovery/ModuleAddress.h"
#include "discovery/ModuleNaming.h"
#include "files/UpgradeFile.h"
#include "platform/Sleep.h"
#include "platform/StringTable.h"
#include "platform/Window.h"
#include "protocol/OwnerTimers.h"
#include "upgrade/CUpgradeExchanges.h"

namespace quorvane {

namespace {

// String table ids. A Short text takes one name and the address, a Long one takes model, hardware
// name and address, and a Coded one takes the display name without the address. The Release
// variants also show the file's release characters.
constexpr int kMsgNotAccepted = 9650;
constexpr int kMsgNotAcceptedCoded = 9651;
constexpr int kMsgUpgradingShort = 9652;
constexpr int kMsgUpgradingLong = 9653;
constexpr int kMsgUpgradingCoded = 9654;
constexpr int kMsgCanceledShort = 9655;
constexpr int kMsgCanceledLong = 9656;
constexpr int kMsgCanceledCoded = 9657;
constexpr int kMsgSucceededShort = 9658;
constexpr int kMsgSucceededLong = 9659;
constexpr int kMsgSucceededCoded = 9660;
constexpr int kMsgConnectFailed = 9661;
constexpr int kMsgHeaderFailed = 9662;
constexpr int kMsgCodeFailed = 9663;
constexpr int kMsgDisconnectFailed = 9664;
constexpr int kMsgFailedCoded = 9665;
constexpr int kMsgRetryFailed = 9666;
constexpr int kMsgRetryFailedCoded = 9667;
constexpr int kMsgRetryDevice = 9668;
constexpr int kMsgWarningCaption = 9669;
constexpr int kMsgNotNewerShort = 9670;
constexpr int kMsgNotNewerShortRelease = 9671;
constexpr int kMsgNotNewerLong = 9672;
constexpr int kMsgNotNewerLongRelease = 9673;
constexpr int kMsgNotNewerCoded = 9674;
constexpr int kMsgNotNewerCodedRelease = 9675;

// Values that RetryScheme() takes from the top two bits of protoByte: 0x40 gives 1 and 0xC0 gives
// 3. The remaining value 2 (0x80) matches none of these, so such a run makes its single pass and
// asks no retry question.
constexpr int kRetrySchemeAfterPass = 0;
constexpr int kRetrySchemeAtOnce = 1;
constexpr int kRetrySchemeNone = 3;

constexpr int kPauseSliceMs = 10;
// Steps of a module besides its code packets: after the version check, after the Connection
// Request, after the code transfer.
constexpr int kStepsBesidesCode = 3;
// Both lengths count the leading character, which takes part in the comparison but is not shown in
// the question.
constexpr int kVersionKeyLength = 3;
constexpr int kReleaseKeyLength = 4;

// A fixed-width text field up to its first NUL, never past its width.
template <size_t N>
std::string Field(const char (&text)[N]) {
    // The last byte of the array is never counted: an 8-byte field without a NUL gives 7
    // characters.
    return std::string(text, strnlen(text, N - 1));
}

// A version character as the question shows it; a device pads short texts with NUL bytes,
// which would cut the question short.
int Shown(char c) {
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 becomes 233, not -23.
    return c == '\0' ? ' ' : static_cast<unsigned char>(c);
}

}  // namespace

// The exchanges keep a reference to params_, so whatever TakeParams stores later reaches them
// without building them again. The member order matters: params_ is constructed before
// ownedSteps_, and ownedSteps_ before steps_, which points into it.
CUpgradeJob::CUpgradeJob()
    : ownedSteps_(
          std::make_unique<CUpgradeExchanges>(*this, params_, [this] { return CheckPoint(); })),
      steps_(ownedSteps_.get()) {}

CUpgradeJob::~CUpgradeJob() {
    // Cancel has to come before Resume. A thread held in CheckPoint then wakes to a pending
    // cancel; the other way round it could go on to the next exchange first.
    Cancel();
    Resume();
    Join();
}

bool CUpgradeJob::Start(const UpgradeJobParams& params) {
    if (IsRunning()) {
        return false;
    }
    // The previous thread has sent its last message; it ends at once.
    Join();
    // Only safe to overwrite after the Join, because the run's thread reads params_ without a
    // lock.
    TakeParams(params);
    // A cancel left from the previous run would end this one at its first check point.
    ClearCancel();
    // Set before the thread exists, so that the caller sees IsRunning() at once and a very short
    // run cannot have its final false overwritten by a late true.
    running_.store(true);
    try {
        thread_ = std::thread(&CUpgradeJob::Run, this);
    } catch (const std::system_error&) {
        // std::thread throws when no thread can be started. Without this reset IsRunning() would
        // stay true and block later Start and Configure calls. The new parameters stay in place.
        running_.store(false);
        return false;
    }
    return true;
}

bool CUpgradeJob::Configure(const UpgradeJobParams& params) {
    if (IsRunning()) {
        return false;
    }
    Join();
    TakeParams(params);
    return true;
}

bool CUpgradeJob::AllUpgradesDone(int moduleIndex) {
    // While a run goes on, its thread uses steps_, so a request from the caller's thread is
    // refused instead of mixed in.
    if (IsRunning()) {
        return false;
    }
    return steps_->AllUpgradesDone(moduleIndex);
}

// Polls the pause flag every 10 ms. A cancel alone does not end the wait, since the loop looks at
// paused_ only; whoever cancels a paused run must also call Resume.
bool CUpgradeJob::CheckPoint() {
    while (paused_.load()) {
        SleepMs(kPauseSliceMs);
    }
    return IsCancelled();
}

void CUpgradeJob::Join() {
    // A thread that joins itself would deadlock, so a call from the run's own thread does nothing.
    // joinable() is false before the first Start and after an earlier Join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void CUpgradeJob::ReportStatus(bool logIt, const char* text) {
    if (Window* owner = Owner()) {
        owner->StatusText(text != nullptr ? text : "", logIt);
    }
}

void CUpgradeJob::TakeParams(const UpgradeJobParams& params) {
    params_ = params;
    SetCodedMessages(params.codedMessages);
    // A missing table counts as empty and a count outside the table is pulled into range, so -1
    // becomes 0 and one above the capacity becomes the capacity. The loops of a run rely on these
    // counts and so never touch a null table.
    auto countOf = [](const auto* table) {
        return table == nullptr ? 0 : std::clamp(table->count, 0, table->kCapacity);
    };
    fileCount_ = countOf(params.files);
    upgradeOrderCount_ = countOf(params.upgradeOrder);
    moduleCount_ = countOf(params.modules);
    matchCount_ = countOf(params.matches);
}

void CUpgradeJob::Run() {
    jobResult_.store(kResultNothing);
    doneCount_.store(0);
    orderedCount_ = 0;
    lastModule_ = 0;
    if (RetryScheme() == kRetrySchemeNone) {
        // The device takes no upgrade from us. The run still ends visibly, so that the owner
        // leaves its upgrading state.
        if (CodedMessages()) {
            RecordFailure(kMsgNotAccepted);
            ReportStatus(true,
                         FormatText(LoadString(kMsgNotAcceptedCoded), kMsgNotAccepted).c_str());
        } else {
            ReportStatus(true, LoadString(kMsgNotAccepted));
        }
        if (Window* owner = Owner()) {
            owner->UpgradeDone(kResultNothing);
        }
        running_.store(false);
        return;
    }
    if (params_.ownerWindow != nullptr) {
        params_.ownerWindow->SetTimer(TIMER_BLINK, kBlinkPeriodMs);
    }
    BuildOrderedList();
    if (Pass() && RetryScheme() == kRetrySchemeAfterPass) {
        RetryPasses();
    }
    EndRun();
}

// Fills ordered_ with indexes into the match table, following the order of the device addresses
// and, for one address, the order of the table. Pairs whose module address is not in the upgrade
// order are left out and keep their state.
void CUpgradeJob::BuildOrderedList() {
    orderedCount_ = 0;
    for (int k = 0; k < upgradeOrderCount_; ++k) {
        if (CheckPoint()) {
            // The list may be partial here; Pass stops at its own check point before it uses an
            // entry.
            return;
        }
        const ModuleAddress& address = (*params_.upgradeOrder)[k];
        // The bound on orderedCount_ protects ordered_, because an address listed twice appends
        // its pairs twice.
        for (int i = 0; i < matchCount_ && orderedCount_ < kTableCapacity; ++i) {
            const MatchEntry& entry = (*params_.matches)[i];
            // An entry that names no module or no tested file of the tables cannot be sent.
            if (entry.moduleIndex < 0 || entry.moduleIndex >= moduleCount_ || entry.fileIndex < 0 ||
                entry.fileIndex >= fileCount_ || !(*params_.files)[entry.fileIndex].IsTested()) {
                continue;
            }
            const ModuleInfo& module = (*params_.modules)[entry.moduleIndex];
            // A length of 0 would make memcmp compare nothing and match every address, so at least
            // one byte is compared, and at most six.
            const int length = std::clamp(module.addressLength, 1, 6);
            if (std::memcmp(module.mid, address.mid, static_cast<size_t>(length)) == 0) {
                ordered_[orderedCount_++] = i;
            }
        }
    }
}

// A failed or declined entry does not stop the pass; only a cancel does.
bool CUpgradeJob::Pass() {
    for (int n = 0; n < orderedCount_; ++n) {
        if (CheckPoint()) {
            return false;
        }
        const int entry = ordered_[n];
        // Set before the upgrade, so that an entry cut short by a cancel still counts as the one
        // visited last.
        lastModule_ = (*params_.matches)[entry].moduleIndex;
        if (UpgradeEntry(entry, false) == Outcome::Cancelled) {
            return false;
        }
    }
    return true;
}

void CUpgradeJob::RetryPasses() {
    while (!IsCancelled() && jobResult_.load() == kResultFailures) {
        if (!AskYesNo(LoadString(CodedMessages() ? kMsgRetryFailedCoded : kMsgRetryFailed))) {
            return;
        }
        jobResult_.store(kResultNothing);
        for (int n = 0; n < orderedCount_; ++n) {
            if (CheckPoint()) {
                return;
            }
            const int entry = ordered_[n];
            lastModule_ = (*params_.matches)[entry].moduleIndex;
            if (Window* owner = Owner()) {
                owner->ProgressRange(ProgressSteps((*params_.matches)[entry].fileIndex));
            }
            if (LoadState(entry) != RowFailed) {
                continue;
            }
            if (UpgradeEntry(entry, true) == Outcome::Cancelled) {
                return;
            }
        }
    }
}

CUpgradeJob::Outcome CUpgradeJob::UpgradeEntry(int entry, bool retryPass) {
    const int module = (*params_.matches)[entry].moduleIndex;
    const int file = (*params_.matches)[entry].fileIndex;
    // A link opened again since the search has forgotten its peer, and a device that hears
    // only broadcasts never gets the unicast that would name it: without this, anyone's
    // answer would pass for the module's.
    if (!params_.useSerial && params_.datagramLink != nullptr && params_.modules != nullptr &&
        params_.modules->Valid(module)) {
        params_.datagramLink->SetPeer((*params_.modules)[module].address);
    }
    for (;;) {
        if (!retryPass) {
            if (Window* owner = Owner()) {
                owner->ProgressRange(ProgressSteps(file));
            }
        }
        ReportModuleLine(entry, kMsgUpgradingShort, kMsgUpgradingLong, kMsgUpgradingCoded);
        SetStateBits(entry, RowBusy);
        if (Window* owner = Owner()) {
            owner->ModuleBusy(module);
        }

        // An entry repeated at once after a failed code transfer has been asked about already;
        // in the other schemes the bit is only what an earlier run left, and asks again.
        const bool askedAlready =
            RetryScheme() == kRetrySchemeAtOnce && (LoadState(entry) & RowFailed) != 0;
        if (!retryPass && !params_.skipVersionCheck && !askedAlready && !VersionAccepted(entry)) {
            ReportModuleLine(entry, kMsgCanceledShort, kMsgCanceledLong, kMsgCanceledCoded);
            if (Window* owner = Owner()) {
                owner->ModuleIdle(entry);
            }
            ClearStateBits(entry, RowBusy);
            ++doneCount_;
            return Outcome::Declined;
        }

        Step failed = Step::Connect;
        const Outcome outcome = TransferEntry(entry, &failed);
        if (outcome != Outcome::Failed) {
            return outcome;
        }
        // A step that failed because of a cancel ends the run without a word or a Disconnect.
        if (CheckPoint()) {
            return Outcome::Cancelled;
        }
        ReportFailedStep(entry, failed);
        const bool connected = failed == Step::Header || failed == Step::Code;
        if (RetryScheme() == kRetrySchemeAtOnce &&
            AskYesNo(FormatText(LoadString(kMsgRetryDevice), DisplayName(module).c_str()))) {
            if (failed == Step::Code) {
                SetStateBits(entry, RowFailed);
            }
            // No Disconnect first: the repetition starts over with its own Connection Request.
            if (CheckPoint()) {
                return Outcome::Cancelled;
            }
            continue;
        }
        if (connected) {
            // Lets the module leave its upgrade connection; it has failed either way.
            steps_->Disconnect(module);
        }
        FailEntry(entry);
        return Outcome::Failed;
    }
}

CUpgradeJob::Outcome CUpgradeJob::TransferEntry(int entry, Step* failed) {
    const int module = (*params_.matches)[entry].moduleIndex;
    const int file = (*params_.matches)[entry].fileIndex;

    ProgressStep();
    if (CheckPoint()) {
        return Outcome::Cancelled;
    }
    if (!steps_->ConnectionRequest(module)) {
        *failed = Step::Connect;
        return Outcome::Failed;
    }
    ProgressStep();
    if (CheckPoint()) {
        return Outcome::Cancelled;
    }
    if (!steps_->UpgradeHeader(module, file)) {
        *failed = Step::Header;
        return Outcome::Failed;
    }
    if (CheckPoint()) {
        return Outcome::Cancelled;
    }
    if (!steps_->UpgradeCode(module, file)) {
        *failed = Step::Code;
        return Outcome::Failed;
    }
    ProgressStep();
    if (CheckPoint()) {
        return Outcome::Cancelled;
    }
    if (!steps_->Disconnect(module)) {
        *failed = Step::Disconnect;
        return Outcome::Failed;
    }

    ++doneCount_;
    StoreState(entry, RowSucceeded);
    ReportModuleLine(entry, kMsgSucceededShort, kMsgSucceededLong, kMsgSucceededCoded);
    if (jobResult_.load() != kResultFailures) {
        jobResult_.store(kResultUpgraded);
    }
    if (Window* owner = Owner()) {
        owner->ModuleSucceeded(entry);
    }
    ClearStateBits(entry, RowBusy);
    return Outcome::Succeeded;
}

// Builds one byte key for the file and one for the module, version first and release behind it,
// and accepts without a question when the file's key is greater. Otherwise the owner's user
// decides.
bool CUpgradeJob::VersionAccepted(int entry) {
    const FileRecord& file = (*params_.files)[(*params_.matches)[entry].fileIndex];
    const ModuleInfo& module = (*params_.modules)[(*params_.matches)[entry].moduleIndex];
    const bool release = file.releaseFlag != 0;

    // The keys compare as bytes, letter case included, over the file key's length.
    uint8_t fileKey[kVersionKeyLength + kReleaseKeyLength];
    uint8_t moduleKey[kVersionKeyLength + kReleaseKeyLength];
    std::memcpy(fileKey, file.fwVersion, kVersionKeyLength);
    std::memcpy(moduleKey, module.fwVersion, kVersionKeyLength);
    std::memcpy(fileKey + kVersionKeyLength, file.fwRelease, kReleaseKeyLength);
    std::memcpy(moduleKey + kVersionKeyLength, module.fwRelease, kReleaseKeyLength);
    // Three bytes without the release flag, seven with it. With equal versions and releases that
    // differ only in a last byte of '1' against '0', the seven-byte key accepts the file at once,
    // while the three-byte key sees a tie and asks.
    const size_t keyLength = release ? sizeof fileKey : kVersionKeyLength;
    if (std::memcmp(fileKey, moduleKey, keyLength) > 0) {
        return true;
    }

    const int fMajor = Shown(file.fwVersion[1]);
    const int fMinor = Shown(file.fwVersion[2]);
    const int f1 = Shown(file.fwRelease[1]);
    const int f2 = Shown(file.fwRelease[2]);
    const int f3 = Shown(file.fwRelease[3]);
    const int mMajor = Shown(module.fwVersion[1]);
    const int mMinor = Shown(module.fwVersion[2]);
    const int m1 = Shown(module.fwRelease[1]);
    const int m2 = Shown(module.fwRelease[2]);
    const int m3 = Shown(module.fwRelease[3]);
    const std::string mid = MidText(module.mid, std::clamp(module.addressLength, 1, 6));
    const std::string model = Field(module.model);
    const std::string hw = Field(module.hwModule);

    std::string text;
    if (CodedMessages()) {
        const std::string name = ModuleDisplayName(module, params_.kind, params_.protoByte);
        text = release ? FormatText(LoadString(kMsgNotNewerCodedRelease), fMajor, fMinor, f1, f2,
                                    f3, mMajor, mMinor, m1, m2, m3, name.c_str())
                       : FormatText(LoadString(kMsgNotNewerCoded), fMajor, fMinor, mMajor, mMinor,
                                    m1, m2, m3, name.c_str());
    } else if (UsesShortNaming(params_.kind, params_.protoByte) || hw.empty()) {
        // With short naming the hardware name is used even when it is empty; otherwise this branch
        // is reached only because it is empty, and the model stands in.
        const std::string& name = UsesShortNaming(params_.kind, params_.protoByte) ? hw : model;
        text = release ? FormatText(LoadString(kMsgNotNewerShortRelease), fMajor, fMinor, f1, f2,
                                    f3, mMajor, mMinor, m1, m2, m3, name.c_str(), mid.c_str())
                       : FormatText(LoadString(kMsgNotNewerShort), fMajor, fMinor, mMajor, mMinor,
                                    m1, m2, m3, name.c_str(), mid.c_str());
    } else {
        text = release
                   ? FormatText(LoadString(kMsgNotNewerLongRelease), fMajor, fMinor, f1, f2, f3,
                                mMajor, mMinor, m1, m2, m3, model.c_str(), hw.c_str(), mid.c_str())
                   : FormatText(LoadString(kMsgNotNewerLong), fMajor, fMinor, mMajor, mMinor, m1,
                                m2, m3, model.c_str(), hw.c_str(), mid.c_str());
    }
    if (params_.ownerWindow == nullptr) {
        // With no owner there is nobody to agree, so a file that is not newer counts as declined
        // unless skipVersionCheck is set.
        return false;
    }
    const BoxResult answer = params_.ownerWindow->MessageBox(
        text, LoadString(kMsgWarningCaption), BoxStyle{BoxButtons::YesNo, BoxIcon::Question, 1});
    return answer == BoxResult::Yes;
}

void CUpgradeJob::FailEntry(int entry) {
    StoreState(entry, RowFailed);
    if (Window* owner = Owner()) {
        owner->ModuleFailed(entry);
    }
    jobResult_.store(kResultFailures);
    ClearStateBits(entry, RowBusy);
}

void CUpgradeJob::ReportFailedStep(int entry, Step step) {
    const int module = (*params_.matches)[entry].moduleIndex;
    const std::string name = DisplayName(module);
    if (CodedMessages()) {
        ReportStatus(
            true, FormatText(LoadString(kMsgFailedCoded), name.c_str(), LastMessageId()).c_str());
        return;
    }
    const std::string& fileName = (*params_.files)[(*params_.matches)[entry].fileIndex].name;
    std::string line;
    switch (step) {
        case Step::Connect:
            line = FormatText(LoadString(kMsgConnectFailed), name.c_str());
            break;
        case Step::Header:
            line = FormatText(LoadString(kMsgHeaderFailed), fileName.c_str(), name.c_str());
            break;
        case Step::Code:
            line = FormatText(LoadString(kMsgCodeFailed), fileName.c_str(), name.c_str());
            break;
        case Step::Disconnect:
            line = FormatText(LoadString(kMsgDisconnectFailed), name.c_str());
            break;
    }
    ReportStatus(true, line.c_str());
}

void CUpgradeJob::ReportModuleLine(int entry, int shortId, int longId, int codedId) {
    const ModuleInfo& module = (*params_.modules)[(*params_.matches)[entry].moduleIndex];
    std::string line;
    if (CodedMessages()) {
        line = FormatText(LoadString(codedId),
                          ModuleDisplayName(module, params_.kind, params_.protoByte).c_str());
    } else {
        const std::string mid = MidText(module.mid, std::clamp(module.addressLength, 1, 6));
        const std::string model = Field(module.model);
        const std::string hw = Field(module.hwModule);
        if (UsesShortNaming(params_.kind, params_.protoByte)) {
            line = FormatText(LoadString(shortId), hw.c_str(), mid.c_str());
        } else if (hw.empty()) {
            line = FormatText(LoadString(shortId), model.c_str(), mid.c_str());
        } else {
            line = FormatText(LoadString(longId), model.c_str(), hw.c_str(), mid.c_str());
        }
    }
    ReportStatus(true, line.c_str());
}

void CUpgradeJob::EndRun() {
    steps_->CompletionStep(lastModule_, doneCount_.load());
    // A cancel may have left a module half-written and later entries unvisited: such a run
    // never reads as a success.
    if (IsCancelled() && jobResult_.load() == kResultUpgraded) {
        jobResult_.store(kResultFailures);
    }
    if (params_.ownerWindow != nullptr) {
        params_.ownerWindow->KillTimer(TIMER_BLINK);
    }
    if (Window* owner = Owner()) {
        owner->ProgressRange(0);
    }
    if (Window* owner = Owner()) {
        owner->UpgradeDone(jobResult_.load());
    }
    running_.store(false);
}

// The state is a plain integer in the session's table, so this and the three methods below go
// through atomic_ref to avoid a data race with the owner's reads.
uint32_t CUpgradeJob::LoadState(int entry) {
    return std::atomic_ref<uint32_t>((*params_.matches)[entry].state).load();
}

void CUpgradeJob::StoreState(int entry, uint32_t state) {
    std::atomic_ref<uint32_t>((*params_.matches)[entry].state).store(state);
}

void CUpgradeJob::SetStateBits(int entry, uint32_t bits) {
    // Adds bits without touching the others, so a RowFailed set for a repetition survives RowBusy.
    std::atomic_ref<uint32_t>((*params_.matches)[entry].state).fetch_or(bits);
}

void CUpgradeJob::ClearStateBits(int entry, uint32_t bits) {
    std::atomic_ref<uint32_t>((*params_.matches)[entry].state).fetch_and(~bits);
}

Window* CUpgradeJob::Owner() const {
    return params_.ownerWindow;
}

void CUpgradeJob::ProgressStep() {
    if (params_.ownerWindow != nullptr) {
        params_.ownerWindow->ProgressStep();
    }
}

bool CUpgradeJob::AskYesNo(const std::string& text) {
    if (params_.ownerWindow == nullptr) {
        // Answering No without an owner ends the retry loops; a Yes would repeat a failing module
        // without end.
        return false;
    }
    return params_.ownerWindow->MessageBox(
               text, "", BoxStyle{BoxButtons::YesNo, BoxIcon::Warning, 0}) == BoxResult::Yes;
}

int CUpgradeJob::ProgressSteps(int fileIndex) const {
    return CodePacketCountOf((*params_.files)[fileIndex]) + kStepsBesidesCode;
}

std::string CUpgradeJob::DisplayName(int moduleIndex) const {
    return ModuleDisplayName((*params_.modules)[moduleIndex], params_.kind, params_.protoByte);
}

}  // namespace quorvane
