#include "upgrade/CUpgradeJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/DiscoveryTables.h"
#include "files/FileRecord.h"
#include "files/MatchEntry.h"
#include "support/FakeWindow.h"
#include "upgrade/UpgradeSteps.h"

namespace quorvane::test {
namespace {

using Lines = std::vector<std::string>;

// The values are used as indexes, into the scripts of ScriptedSteps and into the call lists of the
// failed-step test, and they follow the order of the steps in a run. A new value needs a fifth
// script queue.
enum class Kind { Connect, Header, Code, Disconnect };

// The failure ids the scripted steps leave, as the exchanges leave theirs in coded style.
int FailureIdOf(Kind kind) {
    switch (kind) {
        case Kind::Connect:
            return 9601;
        case Kind::Header:
            return 9611;
        case Kind::Code:
            return 9621;
        case Kind::Disconnect:
            return 9631;
    }
    // Reached only with a value outside the enum.
    return 0;
}

// Stands in for the request exchanges: answers each step from a script (true once the script
// of its kind is used up), sends one progress step per code packet after a check point as the
// code transfer does, and records every call with the state of the module's first entry.
class ScriptedSteps : public UpgradeSteps {
public:
    // One recorded call. The text is a short step name, then the module index and, for header and
    // code, the file index: "HD 1 0" is the header of file 0 for module 1. The state stays 0 if no
    // entry names the module.
    struct Call {
        std::string text;
        uint32_t state = 0;
        bool cancelled = false;
    };

    // The job takes the steps in its constructor, so the steps exist first and get their pointers
    // here afterwards. It must run before the job makes its first call, as the pointers are used
    // without a check.
    void Attach(CUpgradeJob* job, Window* window, const FileTable* files, MatchTable* matches) {
        job_ = job;
        window_ = window;
        files_ = files;
        matches_ = matches;
    }
    void Script(Kind kind, std::vector<bool> results) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces an earlier script of the same kind and does not add to it. The lock is needed
        // because the job's thread takes results from the same queue.
        scripts_[static_cast<int>(kind)].assign(results.begin(), results.end());
    }
    // Runs on the job's thread after the progress step of each code packet.
    void OnPacket(std::function<void(int packet)> hook) { onPacket_ = std::move(hook); }
    // Runs on the job's thread at the start of every step call.
    void OnCall(std::function<void(Kind kind)> hook) { onCall_ = std::move(hook); }

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy made under the lock, so a test can look at the calls while a run is still going
        // on, as the pause test does.
        return calls_;
    }
    Lines CallTexts() const {
        Lines texts;
        for (const Call& call : Calls()) {
            texts.push_back(call.text);
        }
        return texts;
    }

    bool ConnectionRequest(int module) override {
        return Step(Kind::Connect, "CT " + std::to_string(module), module);
    }
    bool UpgradeHeader(int module, int file) override {
        return Step(Kind::Header, "HD " + std::to_string(module) + " " + std::to_string(file),
                    module);
    }
    bool UpgradeCode(int module, int file) override {
        Record("CODE " + std::to_string(module) + " " + std::to_string(file), module);
        if (onCall_) {
            onCall_(Kind::Code);
        }
        // The packet count from the file's bytes, independently of the job's own helper.
        const std::vector<uint8_t>& bytes = (*files_)[file].contents;
        const int blockSize = bytes[33] * 16;
        const int packets = (static_cast<int>(bytes.size()) - 66) / blockSize;
        for (int p = 0; p < packets; ++p) {
            if (job_->CheckPoint()) {
                return false;
            }
            window_->ProgressStep();
            if (onPacket_) {
                onPacket_(p);
            }
        }
        return Result(Kind::Code);
    }
    bool Disconnect(int module) override {
        return Step(Kind::Disconnect, "DT " + std::to_string(module), module);
    }
    bool AllUpgradesDone(int module) override {
        Record("AD " + std::to_string(module), module);
        return true;
    }
    void CompletionStep(int lastModule, int doneCount) override {
        Record("END " + std::to_string(lastModule) + " " + std::to_string(doneCount), lastModule);
    }

private:
    bool Step(Kind kind, const std::string& text, int module) {
        // Recorded before the hook runs, so the cancelled flag of a call tells how things stood on
        // entry and not what its own hook did.
        Record(text, module);
        if (onCall_) {
            onCall_(kind);
        }
        return Result(kind);
    }
    bool Result(Kind kind) {
        // Stays true once the script is used up, so a test needs to script a kind only up to its
        // last failure.
        bool result = true;
        {
            // Held just for the queue, so the job is not called with this lock taken.
            std::lock_guard<std::mutex> lock(mutex_);
            std::deque<bool>& script = scripts_[static_cast<int>(kind)];
            if (!script.empty()) {
                result = script.front();
                script.pop_front();
            }
        }
        if (!result) {
            // The id has to be left before false is returned, since the coded failure line quotes
            // it, as in "failed (code: 9601)".
            job_->RecordFailure(FailureIdOf(kind));
        }
        return result;
    }
    // Takes the state of the first entry with this module and stops there; a module matched twice
    // therefore shows its earlier entry, whichever of the two is being upgraded.
    void Record(const std::string& text, int module) {
        uint32_t state = 0;
        for (int i = 0; i < matches_->count; ++i) {
            if ((*matches_)[i].moduleIndex == module) {
                // Entry states are shared with the job's thread, so they are read with an atomic
                // load here as in Rig::State.
                state = std::atomic_ref<uint32_t>((*matches_)[i].state).load();
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({text, state, job_->IsCancelled()});
    }

    // None of these is owned. They point into the Rig that holds this object as well.
    CUpgradeJob* job_ = nullptr;
    Window* window_ = nullptr;
    const FileTable* files_ = nullptr;
    MatchTable* matches_ = nullptr;
    // Both hooks are set before a run and called on the job's thread without the lock, so a test
    // must not replace them while a run is on.
    std::function<void(int)> onPacket_;
    std::function<void(Kind)> onCall_;
    // Guards the scripts and the recorded calls. It is mutable so that the const readers can lock
    // it.
    mutable std::mutex mutex_;
    std::deque<bool> scripts_[4];
    std::vector<Call> calls_;
};

// Clears the whole field and copies at most N - 1 characters, so the text always ends in a NUL; a
// longer text is cut. N comes from the array itself, which is why a pointer cannot be passed.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The defaults describe a file that is newer than the default module, V12 against V11, so a run
// with both asks no version question. Tests fill the fields by position, so their order must stay
// as it is.
struct FileSetup {
    std::string name = "fw.ufd";
    std::string version = "V12";
    // Set to 1, it makes the release count in the version comparison and appear in the question.
    uint8_t releaseFlag = 0;
    std::string release = "R000";
    int size = 98;  // two 16-byte packets
    uint8_t blockSizeByte = 1;
};

// Filled by position too: {{2}, "QV-100", "IO8", "V13"} is address 2 with a version of its own.
struct ModuleSetup {
    std::vector<uint8_t> mid{1};
    std::string model = "QV-100";
    std::string hardware = "IO8";
    std::string version = "V11";
    std::string release = "R000";
};

// The session's tables, the owner and a job driving scripted steps. Large: make it with
// std::make_unique.
struct Rig {
    FileTable files;
    ModuleAddressTable order;
    ModuleTable modules;
    MatchTable matches;
    FakeWindow window;
    // Must stay above job, whose constructor takes it: members are built in the order of their
    // declaration. Destruction runs the other way, so the job goes before the steps, the window
    // and the tables it uses.
    ScriptedSteps steps;
    CUpgradeJob job{steps};
    UpgradeJobParams params;

    Rig() {
        // The parameters and the steps keep the addresses of this object's members, so a Rig must
        // not be copied or moved; the helpers hand it on by unique_ptr.
        params.ownerWindow = &window;
        params.files = &files;
        params.upgradeOrder = &order;
        params.modules = &modules;
        params.matches = &matches;
        params.protoByte = 0x80;  // single pass unless a test says otherwise
        steps.Attach(&job, &window, &files, &matches);
    }

    // Adds a file that counts as loaded and tested without touching the disk: the path leads
    // nowhere, and contents and size agree. Returns its index, which is the count after adding,
    // less one.
    int AddFile(const FileSetup& setup) {
        FileRecord file;
        file.name = setup.name;
        file.path = "/nowhere/" + setup.name;
        Put(file.fwVersion, setup.version);
        Put(file.fwRelease, setup.release);
        file.releaseFlag = setup.releaseFlag;
        file.size = setup.size;
        file.contents.assign(static_cast<size_t>(setup.size), 0x5A);
        // Byte 33 times 16 is the block size. The setup's size has to be at least 34 for this byte
        // to exist.
        file.contents[33] = setup.blockSizeByte;
        // The job leaves out entries whose file has not passed its test, so this state is what
        // makes the file usable.
        file.state = FilePassed;
        EXPECT_TRUE(files.Add(file));
        return files.count - 1;
    }
    // Adds the module and, unless told otherwise, its address to the upgrade order.
    int AddModule(const ModuleSetup& setup, bool inOrder = true) {
        ModuleInfo module;
        std::memcpy(module.mid, setup.mid.data(), setup.mid.size());
        // The address length follows the bytes given, so {1, 2} is a two-byte address that is
        // shown as 001-002.
        module.addressLength = static_cast<int>(setup.mid.size());
        Put(module.model, setup.model);
        Put(module.hwModule, setup.hardware);
        Put(module.fwVersion, setup.version);
        Put(module.fwRelease, setup.release);
        EXPECT_TRUE(modules.Add(module));
        if (inOrder) {
            AddOrder(setup.mid);
        }
        return modules.count - 1;
    }
    // More bytes than the module's address may be given: the order test adds 0xEE behind it, and
    // the job must still find the module.
    void AddOrder(const std::vector<uint8_t>& mid) {
        ModuleAddress address;
        std::memcpy(address.mid, mid.data(), mid.size());
        EXPECT_TRUE(order.Add(address));
    }
    // The indexes are not checked, so that a test can also add entries naming a module or a file
    // that does not exist.
    int Match(int file, int module) {
        EXPECT_TRUE(matches.Add(MatchEntry{file, module, RowMatched}));
        return matches.count - 1;
    }
    // One module with one file, matched: entry 0.
    void OneEntry(const FileSetup& file = {}, const ModuleSetup& module = {}) {
        // The two arguments may be evaluated in either order. That does no harm, as each one adds
        // to a table of its own.
        Match(AddFile(file), AddModule(module));
    }
    void Run() {
        // A fatal assertion leaves just this function: if Start fails, the calling test goes on
        // with its own checks.
        ASSERT_TRUE(job.Start(params));
        // Once the thread has ended, the window, the calls and the states no longer change and can
        // be compared.
        job.Join();
        EXPECT_FALSE(job.IsRunning());
    }
    uint32_t State(int entry) { return std::atomic_ref<uint32_t>(matches[entry].state).load(); }
    // The box texts, in order.
    Lines BoxTexts() const {
        Lines texts;
        for (const FakeWindow::Box& box : window.Boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }
};

std::unique_ptr<Rig> MakeRig() {
    return std::make_unique<Rig>();
}

// The owner's events as short texts.
Lines Describe(const std::vector<FakeWindow::Event>& messages) {
    // The events shown as their name and their number.
    static const std::map<EventKind, std::string> kNamed = {
        {EventKind::ProgressRange, "range"}, {EventKind::UpgradeDone, "done"},
        {EventKind::ModuleFailed, "failed"}, {EventKind::ModuleSucceeded, "succeeded"},
        {EventKind::ModuleBusy, "busy"},     {EventKind::ModuleIdle, "idle"},
    };
    Lines out;
    for (const FakeWindow::Event& m : messages) {
        const auto named = kNamed.find(m.kind);
        if (m.kind == EventKind::StatusText) {
            out.push_back("line " + m.text);
        } else if (m.kind == EventKind::ProgressStep) {
            out.push_back("step");
        } else if (named != kNamed.end()) {
            out.push_back(named->second + " " + std::to_string(m.value));
        } else {
            out.push_back("event " + std::to_string(static_cast<int>(m.kind)));
        }
    }
    return out;
}

// Only the events of one kind, described.
Lines Only(const std::vector<FakeWindow::Event>& messages, EventKind kind) {
    std::vector<FakeWindow::Event> picked;
    for (const FakeWindow::Event& m : messages) {
        if (m.kind == kind) {
            picked.push_back(m);
        }
    }
    return Describe(picked);
}

// Checks that every non-zero progress range is followed by exactly that many steps before the
// next range or the end; returns the ranges announced.
std::vector<int> CheckStepsFillRanges(const std::vector<FakeWindow::Event>& messages) {
    std::vector<int> ranges;
    int range = 0;
    int steps = 0;
    bool open = false;
    auto close = [&] {
        if (open) {
            EXPECT_EQ(steps, range) << "range " << ranges.size() - 1;
        }
        open = false;
    };
    for (const FakeWindow::Event& m : messages) {
        if (m.kind == EventKind::ProgressRange || m.kind == EventKind::UpgradeDone) {
            close();
            if (m.kind == EventKind::ProgressRange && m.value != 0) {
                range = m.value;
                ranges.push_back(range);
                steps = 0;
                open = true;
            }
        } else if (m.kind == EventKind::ProgressStep) {
            EXPECT_TRUE(open) << "a step outside any range";
            ++steps;
        }
    }
    close();
    return ranges;
}

// The name of the default module: model, hardware in brackets, and the address with three digits
// for each byte.
const char* const kLongName = "QV-100 (IO8) : 001";

// ---------------------------------------------------------------------------------------------
// Retry schemes from bits 6-7 of the protocol byte.

TEST(UpgradeJobSchemeTest, ProtocolByteBitsSixAndSevenChooseTheScheme) {
    struct Case {
        uint8_t protoByte;
        int scheme;
    };
    // Bits 3 to 5 set beside the scheme must not change it.
    const Case cases[] = {{0x00, 0}, {0x38, 0}, {0x40, 1}, {0x78, 1},
                          {0x80, 2}, {0xB8, 2}, {0xC0, 3}, {0xF8, 3}};
    // The scheme is the byte shifted right by six: 0x78 is 01111000 in binary, which gives 1, and
    // 0xF8 gives 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "protoByte 0x" << std::hex << int{c.protoByte});
        auto rig = MakeRig();
        rig->params.protoByte = c.protoByte;
        rig->params.skipVersionCheck = true;
        rig->OneEntry();
        // One failed connection is enough to tell the schemes apart: 0 asks after the pass, 1 asks
        // at once about this device, 2 asks nothing, and 3 never gets as far as a step.
        rig->steps.Script(Kind::Connect, {false});
        // Not used up by schemes 2 and 3, which show no box.
        rig->window.QueueBoxAnswer(BoxResult::No);
        rig->Run();

        const Lines boxes = rig->BoxTexts();
        switch (c.scheme) {
            case 0:
                EXPECT_EQ(boxes, Lines{"Try upgrading the failed modules again? (Yes/No)"});
                break;
            case 1:
                EXPECT_EQ(boxes, Lines{"Try to upgrade the failed device " +
                                       std::string(kLongName) + " again? (Yes/No)"});
                break;
            default:
                EXPECT_TRUE(boxes.empty());
                break;
        }
        // Scheme 3 leaves out the completion step as well, so not even an END is recorded.
        if (c.scheme == 3) {
            EXPECT_TRUE(rig->steps.Calls().empty());
        } else {
            EXPECT_EQ(rig->steps.CallTexts(), (Lines{"CT 0", "END 0 0"}));
            EXPECT_EQ(rig->State(0), RowFailed);
        }
        EXPECT_EQ(rig->job.JobResult(), c.scheme == 3 ? 2 : 1);
    }
}

TEST(UpgradeJobSchemeTest, SchemeThreeEndsVisiblyWithoutTimerOrRequest) {
    struct Case {
        bool coded;
        const char* line;
    };
    const Case cases[] = {
        {false, "> The device does not accept firmware upgrades from this utility"},
        {true, "> Upgrading: not accepted (code: 9650)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coded ? "coded" : "normal");
        auto rig = MakeRig();
        rig->params.protoByte = 0xC0;
        rig->params.codedMessages = c.coded;
        rig->OneEntry();
        rig->Run();
        EXPECT_EQ(Describe(rig->window.Events()), (Lines{std::string("line ") + c.line, "done 2"}));
        EXPECT_EQ(rig->window.LoggedLines().size(), 1u);
        EXPECT_TRUE(rig->window.TimerCalls().empty());
        EXPECT_TRUE(rig->steps.Calls().empty());
        EXPECT_EQ(rig->State(0), RowMatched);
        EXPECT_EQ(rig->job.JobResult(), 2);
        EXPECT_EQ(rig->job.DoneCount(), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// A run's messages, steps and progress.

TEST(UpgradeJobRunTest, OneModuleGoesThroughEveryStepInOrder) {
    auto rig = MakeRig();
    rig->params.protoByte = 0x00;
    // Module 1 is matched with file 1 at entry 0; module 0 and file 0 take no part, so that
    // every index in the messages tells which table it comes from.
    rig->AddFile({});
    rig->AddModule({{7}}, false);
    rig->Match(rig->AddFile({}), rig->AddModule({}));
    rig->Run();

    EXPECT_EQ(
        Describe(rig->window.Events()),
        (Lines{"range 5", "line > Module QV-100 (IO8) : 001 is upgrading ...", "busy 1", "step",
               "step", "step", "step", "step", "line > Module QV-100 (IO8) : 001 upgrade succeeded",
               "succeeded 0", "range 0", "done 0"}));
    EXPECT_EQ(rig->steps.CallTexts(), (Lines{"CT 1", "HD 1 1", "CODE 1 1", "DT 1", "END 1 1"}));
    EXPECT_EQ(rig->window.TimerCalls(), (Lines{"set:100:500", "kill:100"}));
    EXPECT_EQ(rig->window.LoggedLines().size(), 2u);
    // The entry is busy while it is upgraded.
    for (const ScriptedSteps::Call& call : rig->steps.Calls()) {
        if (call.text.rfind("END", 0) != 0) {
            EXPECT_EQ(call.state, RowMatched | RowBusy) << call.text;
        }
    }
    EXPECT_EQ(rig->State(0), RowSucceeded);
    EXPECT_EQ(rig->job.JobResult(), 0);
    EXPECT_EQ(rig->job.DoneCount(), 1);
    EXPECT_TRUE(rig->window.Boxes().empty());
}

TEST(UpgradeJobRunTest, ProgressRangeIsCodePacketsPlusThreeAndIsFilledExactly) {
    struct Case {
        int size;
        uint8_t blockSizeByte;
        int packets;  // (size - 66) / (byte x 16)
    };
    const Case cases[] = {
        {98, 1, 2},               // 66 + two whole blocks
        {66 + 15, 1, 0},          // less than one block: no packet
        {66, 1, 0},               // header and checksum only
        {66 + 48 + 7, 1, 3},      // the remainder is not sent
        {66 + 128, 4, 2},         // 64-byte blocks
        {66 + 4080 * 3, 255, 3},  // the largest block
        {66 + 16 * 300, 1, 300},
    };
    auto rig = MakeRig();
    rig->params.skipVersionCheck = true;
    std::vector<int> expected;
    for (const Case& c : cases) {
        const int file = rig->AddFile({"f.ufd", "V12", 0, "R000", c.size, c.blockSizeByte});
        const int module = rig->AddModule({{static_cast<uint8_t>(rig->modules.count + 1)}});
        rig->Match(file, module);
        expected.push_back(c.packets + 3);
    }
    rig->Run();
    EXPECT_EQ(CheckStepsFillRanges(rig->window.Events()), expected);
    EXPECT_EQ(rig->job.JobResult(), 0);
    EXPECT_EQ(rig->job.DoneCount(), static_cast<int>(std::size(cases)));
}

// ---------------------------------------------------------------------------------------------
// Status lines: normal and coded style, short and long names.

TEST(UpgradeJobLinesTest, ModuleLinesFollowTheDisplayNameRule) {
    struct Case {
        const char* what;
        bool coded;
        uint8_t kind;
        uint8_t protoByte;  // retry scheme 2 is added
        std::string hardware;
        std::vector<uint8_t> mid;
        const char* upgrading;
        const char* succeeded;
    };
    // The long name is model, hardware and address. Kinds 2 and 3 leave out the model unless bit 5
    // of the protocol byte is set, and a module without a hardware string shows its model alone.
    const Case cases[] = {
        {"long",
         false,
         0,
         0,
         "IO8",
         {1},
         "> Module QV-100 (IO8) : 001 is upgrading ...",
         "> Module QV-100 (IO8) : 001 upgrade succeeded"},
        {"kind 2: hardware only",
         false,
         2,
         0,
         "IO8",
         {1, 2},
         "> Module IO8 : 001-002 is upgrading ...",
         "> Module IO8 : 001-002 upgrade succeeded"},
        {"kind 3: hardware only",
         false,
         3,
         0,
         "IO8",
         {3, 10, 200},
         "> Module IO8 : 003-010-200 is upgrading ...",
         "> Module IO8 : 003-010-200 upgrade succeeded"},
        {"kind 2 with bit 5: long",
         false,
         2,
         0x20,
         "IO8",
         {1, 2},
         "> Module QV-100 (IO8) : 001-002 is upgrading ...",
         "> Module QV-100 (IO8) : 001-002 upgrade succeeded"},
        {"no hardware string: model",
         false,
         4,
         0,
         "",
         {9},
         "> Module QV-100 : 009 is upgrading ...",
         "> Module QV-100 : 009 upgrade succeeded"},
        {"coded long",
         true,
         0,
         0,
         "IO8",
         {1},
         "> Upgrading device QV-100 (IO8) : 001 ...",
         "> Upgrading device QV-100 (IO8) : 001: OK"},
        {"coded short",
         true,
         2,
         0,
         "IO8",
         {1, 2},
         "> Upgrading device IO8 : 001-002 ...",
         "> Upgrading device IO8 : 001-002: OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rig = MakeRig();
        rig->params.codedMessages = c.coded;
        rig->params.kind = c.kind;
        // 0x80 keeps scheme 2 for all cases, while the case itself may add bit 5 (0x20), which
        // brings back the long name for kind 2.
        rig->params.protoByte = static_cast<uint8_t>(0x80 | c.protoByte);
        ModuleSetup module;
        module.hardware = c.hardware;
        module.mid = c.mid;
        // The default file is newer than the default module, so no question comes between the two
        // lines.
        rig->OneEntry({}, module);
        rig->Run();
        EXPECT_EQ(rig->window.LoggedLines(), (Lines{c.upgrading, c.succeeded}));
    }
}

TEST(UpgradeJobLinesTest, FailedStepLineAndTheDisconnectThatFollows) {
    struct Case {
        Kind failing;
        bool coded;
        const char* line;
        bool disconnectAfter;
    };
    const Case cases[] = {
        {Kind::Connect, false, "> Connection Request with module QV-100 (IO8) : 001 failed", false},
        {Kind::Header, false, "> Upgrade file fw.ufd header for device QV-100 (IO8) : 001 failure",
         true},
        {Kind::Code, false, "> Upgrade file fw.ufd code for device QV-100 (IO8) : 001 failure",
         true},
        {Kind::Disconnect, false, "> Device QV-100 (IO8) : 001 Disconnect Request failure", false},
        {Kind::Connect, true, "> Upgrading device QV-100 (IO8) : 001: failed (code: 9601)", false},
        {Kind::Header, true, "> Upgrading device QV-100 (IO8) : 001: failed (code: 9611)", true},
        {Kind::Code, true, "> Upgrading device QV-100 (IO8) : 001: failed (code: 9621)", true},
        {Kind::Disconnect, true, "> Upgrading device QV-100 (IO8) : 001: failed (code: 9631)",
         false},
    };
    const Lines untilFailure[] = {
        {"CT 0"},
        {"CT 0", "HD 0 0"},
        {"CT 0", "HD 0 0", "CODE 0 0"},
        {"CT 0", "HD 0 0", "CODE 0 0", "DT 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (const uint8_t scheme : {uint8_t{0x00}, uint8_t{0x80}}) {
            SCOPED_TRACE(scheme == 0 ? "scheme 0, retry declined" : "scheme 2");
            auto rig = MakeRig();
            rig->params.codedMessages = c.coded;
            rig->params.protoByte = scheme;
            rig->OneEntry();
            rig->steps.Script(c.failing, {false});
            // The Disconnect after a failed transfer fails too: its result is ignored.
            rig->steps.Script(Kind::Disconnect, {false});
            rig->window.QueueBoxAnswer(BoxResult::No);
            rig->Run();

            const Lines logged = rig->window.LoggedLines();
            ASSERT_EQ(logged.size(), 2u);
            EXPECT_EQ(logged[1], c.line);
            Lines calls = untilFailure[static_cast<int>(c.failing)];
            if (c.disconnectAfter) {
                calls.push_back("DT 0");
            }
            calls.push_back("END 0 0");
            EXPECT_EQ(rig->steps.CallTexts(), calls);
            EXPECT_EQ(Only(rig->window.Events(), EventKind::ModuleFailed), Lines{"failed 0"});
            EXPECT_EQ(rig->State(0), RowFailed);
            EXPECT_EQ(rig->job.JobResult(), 1);
            EXPECT_EQ(rig->job.DoneCount(), 0);
            EXPECT_EQ(rig->window.Boxes().size(), scheme == 0 ? 1u : 0u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The version question.

TEST(UpgradeJobVersionTest, ComparesKeysAndAsksWithTheExactText) {
    struct Case {
        const char* what;
        bool coded;
        uint8_t kind;
        std::string hardware;
        FileSetup file;
        std::string moduleVersion;
        std::string moduleRelease;
        const char* question;  // nullptr: newer, nothing asked
    };
    // The file must be strictly newer, so equal versions are asked about. The version decides
    // first; the release counts only with the file's release flag set and is otherwise shown as
    // "---". V12 with R034 appears as 1.2.034. The comparison goes by byte value: 'V' is 0x56 and
    // 'v' is 0x76, so V12 is not newer than v12.
    const Case cases[] = {
        {"equal keys: asked",
         false,
         0,
         "IO8",
         {"fw.ufd", "V12"},
         "V12",
         "R034",
         "The firmware (Ver 1.2.---) is not newer than current firmware (Ver 1.2.034) \r\n"
         "in device QV-100 (IO8) : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"older: asked",
         false,
         0,
         "IO8",
         {"fw.ufd", "V11"},
         "V12",
         "R000",
         "The firmware (Ver 1.1.---) is not newer than current firmware (Ver 1.2.000) \r\n"
         "in device QV-100 (IO8) : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"newer: not asked", false, 0, "IO8", {"fw.ufd", "V13"}, "V12", "R999", nullptr},
        {"release flag clear: module release plays no part",
         false,
         0,
         "IO8",
         {"fw.ufd", "V12", 0, "R999"},
         "V12",
         "R001",
         "The firmware (Ver 1.2.---) is not newer than current firmware (Ver 1.2.001) \r\n"
         "in device QV-100 (IO8) : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"release set, newer release: not asked",
         false,
         0,
         "IO8",
         {"fw.ufd", "V12", 1, "R003"},
         "V12",
         "R002",
         nullptr},
        {"release set, equal: asked",
         false,
         0,
         "IO8",
         {"fw.ufd", "V12", 1, "R002"},
         "V12",
         "R002",
         "The firmware (Ver 1.2.002) is not newer than current firmware (Ver 1.2.002) \r\n"
         "in device QV-100 (IO8) : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"release set, older release: asked",
         false,
         0,
         "IO8",
         {"fw.ufd", "V12", 1, "R001"},
         "V12",
         "R010",
         "The firmware (Ver 1.2.001) is not newer than current firmware (Ver 1.2.010) \r\n"
         "in device QV-100 (IO8) : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"bytes, not letters: 'V' is below 'v'",
         false,
         0,
         "IO8",
         {"fw.ufd", "V12"},
         "v12",
         "R000",
         "The firmware (Ver 1.2.---) is not newer than current firmware (Ver 1.2.000) \r\n"
         "in device QV-100 (IO8) : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"bytes: 'v' is above 'V'", false, 0, "IO8", {"fw.ufd", "v12"}, "V12", "R000", nullptr},
        {"short form by kind",
         false,
         2,
         "IO8",
         {"fw.ufd", "V12"},
         "V12",
         "R000",
         "The firmware (Ver 1.2.---) is not newer than current firmware (Ver 1.2.000) \r\n"
         "in device IO8 : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"short form without hardware, release set",
         false,
         0,
         "",
         {"fw.ufd", "V12", 1, "R005"},
         "V12",
         "R005",
         "The firmware (Ver 1.2.005) is not newer than current firmware (Ver 1.2.005) \r\n"
         "in device QV-100 : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"long form, release set",
         false,
         0,
         "IO8",
         {"fw.ufd", "V10", 1, "R123"},
         "V12",
         "R000",
         "The firmware (Ver 1.0.123) is not newer than current firmware (Ver 1.2.000) \r\n"
         "in device QV-100 (IO8) : 001 \r\n\r\nContinue anyway? (Yes/No)\r\n "},
        {"coded",
         true,
         0,
         "IO8",
         {"fw.ufd", "V12"},
         "V12",
         "R007",
         "The firmware (Ver 1.2.---) is not newer than current firmware (Ver 1.2.007) \r\n"
         " in device QV-100 (IO8) : 001 \r\n\r\nContinue the upgrade? (Yes/No)\r\n "},
        {"coded short, release set",
         true,
         3,
         "IO8",
         {"fw.ufd", "V12", 1, "R004"},
         "V12",
         "R004",
         "The firmware (Ver 1.2.004) is not newer than current firmware (Ver 1.2.004) \r\n"
         " in device IO8 : 001 \r\n\r\nContinue the upgrade? (Yes/No)\r\n "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rig = MakeRig();
        rig->params.codedMessages = c.coded;
        rig->params.kind = c.kind;
        ModuleSetup module;
        module.hardware = c.hardware;
        module.version = c.moduleVersion;
        module.release = c.moduleRelease;
        rig->OneEntry(c.file, module);
        // Queued for the newer files too, where no box comes and the answer is left over.
        rig->window.QueueBoxAnswer(BoxResult::Yes);
        rig->Run();

        const std::vector<FakeWindow::Box> boxes = rig->window.Boxes();
        if (c.question == nullptr) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.question);
            EXPECT_EQ(boxes[0].caption, "Warning");
            EXPECT_EQ(boxes[0].style.buttons, BoxButtons::YesNo);
            EXPECT_EQ(boxes[0].style.icon, BoxIcon::Question);
            EXPECT_EQ(boxes[0].style.defaultButton, 1);  // No
        }
        // Newer, or agreed: the module is upgraded.
        EXPECT_EQ(rig->steps.CallTexts(), (Lines{"CT 0", "HD 0 0", "CODE 0 0", "DT 0", "END 0 1"}));
        EXPECT_EQ(rig->State(0), RowSucceeded);
    }
}

TEST(UpgradeJobVersionTest, DeclinedEntriesCountAsDoneAndKeepTheirState) {
    auto rig = MakeRig();
    rig->params.protoByte = 0x00;
    // Modules 0 and 1 are matched in reverse order, so that entry and module indexes differ.
    const int file = rig->AddFile({"fw.ufd", "V12"});
    const int m0 = rig->AddModule({{1}, "QV-100", "IO8", "V12"});
    const int m1 = rig->AddModule({{2}, "QV-100", "IO8", "V13"});
    rig->Match(file, m1);
    rig->Match(file, m0);
    rig->window.QueueBoxAnswer(BoxResult::No);
    rig->window.QueueBoxAnswer(BoxResult::No);
    rig->Run();

    const std::vector<FakeWindow::Event> messages = rig->window.Events();
    // Upgrade order: module 0 (entry 1), then module 1 (entry 0).
    EXPECT_EQ(Only(messages, EventKind::ModuleBusy), (Lines{"busy 0", "busy 1"}));
    EXPECT_EQ(Only(messages, EventKind::ModuleIdle), (Lines{"idle 1", "idle 0"}));
    EXPECT_EQ(rig->window.LoggedLines(), (Lines{"> Module QV-100 (IO8) : 001 is upgrading ...",
                                                "> Module QV-100 (IO8) : 001 upgrade canceled",
                                                "> Module QV-100 (IO8) : 002 is upgrading ...",
                                                "> Module QV-100 (IO8) : 002 upgrade canceled"}));
    EXPECT_EQ(rig->steps.CallTexts(), (Lines{"END 1 2"}));
    EXPECT_EQ(rig->State(0), RowMatched);
    EXPECT_EQ(rig->State(1), RowMatched);
    EXPECT_EQ(rig->job.DoneCount(), 2);
    // Nothing upgraded, nothing failed: no retry question either.
    EXPECT_EQ(rig->job.JobResult(), 2);
    EXPECT_EQ(rig->window.Boxes().size(), 2u);
    EXPECT_EQ(Only(messages, EventKind::UpgradeDone), Lines{"done 2"});
    // The declined module's range is not filled: it ends at its first step.
    EXPECT_EQ(rig->window.CountOf(EventKind::ProgressStep), 0);

    rig = MakeRig();
    rig->params.codedMessages = true;
    rig->OneEntry({"fw.ufd", "V12"}, {{1}, "QV-100", "IO8", "V12"});
    rig->window.QueueBoxAnswer(BoxResult::No);
    rig->Run();
    EXPECT_EQ(rig->window.LoggedLines(),
              (Lines{"> Upgrading device QV-100 (IO8) : 001 ...",
                     "> Upgrading device QV-100 (IO8) : 001: canceled"}));
}

TEST(UpgradeJobVersionTest, SkipVersionCheckAsksNothing) {
    auto rig = MakeRig();
    rig->params.skipVersionCheck = true;
    // V10 is older than the first module's V12 and equal to the second one's V10, so both entries
    // would be asked about without the flag.
    const int file = rig->AddFile({"fw.ufd", "V10"});
    rig->Match(file, rig->AddModule({{1}, "QV-100", "IO8", "V12"}));
    rig->Match(file, rig->AddModule({{2}, "QV-100", "IO8", "V10"}));
    rig->Run();
    EXPECT_TRUE(rig->window.Boxes().empty());
    EXPECT_EQ(rig->job.DoneCount(), 2);
    EXPECT_EQ(rig->job.JobResult(), 0);
}

TEST(UpgradeJobVersionTest, AnEarlierFailureSkipsTheQuestionOnlyInSchemeOne) {
    // An entry a failed run left RowFailed is started again (the Upgrade button once more).
    struct Case {
        uint8_t protoByte;
        bool asked;
    };
    const Case cases[] = {{0x00, true}, {0x40, false}, {0x80, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.protoByte));
        auto rig = MakeRig();
        rig->params.protoByte = c.protoByte;
        rig->OneEntry({"fw.ufd", "V10"}, {{1}, "QV-100", "IO8", "V12"});
        rig->matches[0].state = RowFailed;
        rig->window.QueueBoxAnswer(BoxResult::No);
        rig->Run();
        EXPECT_EQ(rig->window.Boxes().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(rig->State(0), c.asked ? RowFailed : RowSucceeded);
        EXPECT_EQ(rig->job.JobResult(), c.asked ? 2 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Retries.

TEST(UpgradeJobRetryTest, SchemeZeroRepeatsOnlyFailedEntriesWhileFailuresRemain) {
    auto rig = MakeRig();
    rig->params.protoByte = 0x00;
    // Three modules with an older file each: the question is answered Yes in the first pass
    // and must not come again in the retry passes.
    const int file = rig->AddFile({"fw.ufd", "V10"});
    for (uint8_t mid = 1; mid <= 3; ++mid) {
        rig->Match(file, rig->AddModule({{mid}, "QV-100", "IO8", "V12"}));
    }
    // Pass 1: module 0 fails its code, module 1 succeeds, module 2 fails to connect.
    // Retry 1: module 0 succeeds, module 2 fails its header. Retry 2: module 2 succeeds.
    rig->steps.Script(Kind::Connect, {true, true, false, true, true, true});
    rig->steps.Script(Kind::Code, {false});
    rig->steps.Script(Kind::Header, {true, true, true, false});
    for (int i = 0; i < 3; ++i) {
        rig->window.QueueBoxAnswer(BoxResult::Yes);
    }
    rig->window.QueueBoxAnswer(BoxResult::Yes);
    rig->window.QueueBoxAnswer(BoxResult::Yes);
    rig->Run();

    EXPECT_EQ(
        rig->steps.CallTexts(),
        (Lines{// pass
               "CT 0", "HD 0 0", "CODE 0 0", "DT 0", "CT 1", "HD 1 0", "CODE 1 0", "DT 1", "CT 2",
               // first retry: entries 0 and 2
               "CT 0", "HD 0 0", "CODE 0 0", "DT 0", "CT 2", "HD 2 0", "DT 2",
               // second retry: entry 2
               "CT 2", "HD 2 0", "CODE 2 0", "DT 2", "END 2 3"}));
    const Lines boxes = rig->BoxTexts();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[3], "Try upgrading the failed modules again? (Yes/No)");
    EXPECT_EQ(boxes[4], "Try upgrading the failed modules again? (Yes/No)");
    const FakeWindow::Box retryBox = rig->window.Boxes()[3];
    EXPECT_EQ(retryBox.caption, "");
    EXPECT_EQ(retryBox.style.buttons, BoxButtons::YesNo);
    EXPECT_EQ(retryBox.style.icon, BoxIcon::Warning);

    const std::vector<FakeWindow::Event> messages = rig->window.Events();
    // Every retry pass announces a range for each entry, also for the ones it skips.
    EXPECT_EQ(rig->window.CountOf(EventKind::ProgressRange), 3 + 3 + 3 + 1);
    EXPECT_EQ(Only(messages, EventKind::ModuleSucceeded),
              (Lines{"succeeded 1", "succeeded 0", "succeeded 2"}));
    EXPECT_EQ(Only(messages, EventKind::ModuleFailed), (Lines{"failed 0", "failed 2", "failed 2"}));
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(rig->State(e), RowSucceeded);
    }
    EXPECT_EQ(rig->job.DoneCount(), 3);
    EXPECT_EQ(rig->job.JobResult(), 0);
    EXPECT_EQ(Only(messages, EventKind::UpgradeDone), Lines{"done 0"});
}

// The retry scheme of protoByte, no version check, and modules 1 and 2 paired with one file.
std::unique_ptr<Rig> TwoModulesOfOneFileRig(uint8_t protoByte) {
    auto rig = MakeRig();
    rig->params.protoByte = protoByte;
    rig->params.skipVersionCheck = true;
    const int file = rig->AddFile({});
    rig->Match(file, rig->AddModule({{1}}));
    rig->Match(file, rig->AddModule({{2}}));
    return rig;
}

TEST(UpgradeJobRetryTest, SchemeZeroDeclinedRetryEndsWithFailures) {
    struct Case {
        bool coded;
        const char* question;
    };
    const Case cases[] = {{false, "Try upgrading the failed modules again? (Yes/No)"},
                          {true, "Try to upgrade the failed device(s) again? (Yes/No)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        auto rig = TwoModulesOfOneFileRig(0x00);
        rig->params.codedMessages = c.coded;
        // Module 0 connects and module 1 does not, so the run has one success and one failure, and
        // the failure decides the result.
        rig->steps.Script(Kind::Connect, {true, false});
        rig->window.QueueBoxAnswer(BoxResult::No);
        rig->Run();
        EXPECT_EQ(rig->BoxTexts(), Lines{c.question});
        EXPECT_EQ(rig->job.JobResult(), 1);
        EXPECT_EQ(rig->job.DoneCount(), 1);
        EXPECT_EQ(rig->steps.CallTexts().back(), "END 1 1");
    }
}

// Retry scheme 1 (protocol byte 0x40) and one entry whose file is older than its module, so
// that the version question is asked.
std::unique_ptr<Rig> SchemeOneRig() {
    auto rig = MakeRig();
    rig->params.protoByte = 0x40;
    // V10 against V12: not newer, so the first box in each of these tests is the version question
    // unless the check is skipped.
    rig->OneEntry({"fw.ufd", "V10"}, {{1}, "QV-100", "IO8", "V12"});
    return rig;
}

TEST(UpgradeJobRetryTest, SchemeOneRepeatsAFailedCodeTransferAtOnce) {
    auto rig = SchemeOneRig();
    rig->steps.Script(Kind::Code, {false});
    rig->window.QueueBoxAnswer(BoxResult::Yes);  // version question
    rig->window.QueueBoxAnswer(BoxResult::Yes);  // retry
    rig->Run();

    // No Disconnect before the repetition, and no second version question.
    EXPECT_EQ(rig->steps.CallTexts(), (Lines{"CT 0", "HD 0 0", "CODE 0 0", "CT 0", "HD 0 0",
                                             "CODE 0 0", "DT 0", "END 0 1"}));
    const std::vector<ScriptedSteps::Call> calls = rig->steps.Calls();
    EXPECT_EQ(calls[3].state, RowMatched | RowFailed | RowBusy);
    const std::vector<FakeWindow::Box> boxes = rig->window.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Try to upgrade the failed device QV-100 (IO8) : 001 again? (Yes/No)");
    EXPECT_EQ(boxes[1].caption, "");
    EXPECT_EQ(boxes[1].style.icon, BoxIcon::Warning);
    EXPECT_EQ(boxes[1].style.buttons, BoxButtons::YesNo);

    EXPECT_EQ(rig->State(0), RowSucceeded);
    EXPECT_EQ(rig->job.JobResult(), 0);
    EXPECT_EQ(rig->job.DoneCount(), 1);
    EXPECT_EQ(rig->window.CountOf(EventKind::ModuleFailed), 0);
    // The repetition starts again with its own range.
    EXPECT_EQ(Only(rig->window.Events(), EventKind::ProgressRange),
              (Lines{"range 5", "range 5", "range 0"}));
}

TEST(UpgradeJobRetryTest, SchemeOneRepeatsOtherFailuresWithTheVersionQuestion) {
    struct Case {
        Kind failing;
        Lines calls;
    };
    // Only a failed code transfer marks the entry as asked already.
    const Case cases[] = {
        {Kind::Connect, {"CT 0", "CT 0", "HD 0 0", "CODE 0 0", "DT 0", "END 0 1"}},
        {Kind::Header, {"CT 0", "HD 0 0", "CT 0", "HD 0 0", "CODE 0 0", "DT 0", "END 0 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls.size());
        auto rig = SchemeOneRig();
        rig->steps.Script(c.failing, {false});
        for (int i = 0; i < 3; ++i) {
            // Three answers in the order of the boxes: the version question is asked again here
            // because the entry does not carry the failed bit.
            rig->window.QueueBoxAnswer(BoxResult::Yes);  // version, retry, version
        }
        rig->Run();
        EXPECT_EQ(rig->steps.CallTexts(), c.calls);
        // A complete attempt and the END are the last five calls, so this is the "CT 0" that
        // starts the repetition: index 6 - 5 = 1 for a failed connection and 7 - 5 = 2 for a
        // failed header. No failed bit is set there.
        EXPECT_EQ(rig->steps.Calls()[c.calls.size() - 5].state, RowMatched | RowBusy);
        const Lines boxes = rig->BoxTexts();
        ASSERT_EQ(boxes.size(), 3u);
        // The same question word for word, before the first attempt and before the repetition.
        EXPECT_EQ(boxes[0], boxes[2]);
        EXPECT_EQ(boxes[1], "Try to upgrade the failed device QV-100 (IO8) : 001 again? (Yes/No)");
        EXPECT_EQ(rig->State(0), RowSucceeded);
    }

    // With skipVersionCheck only the retry is asked.
    auto rig = SchemeOneRig();
    rig->params.skipVersionCheck = true;
    rig->steps.Script(Kind::Connect, {false});
    rig->window.QueueBoxAnswer(BoxResult::Yes);
    rig->Run();
    EXPECT_EQ(rig->window.Boxes().size(), 1u);
    EXPECT_EQ(rig->State(0), RowSucceeded);
}

TEST(UpgradeJobRetryTest, SchemeOneDeclinedRetryDisconnectsAfterATransferAndFails) {
    struct Case {
        Kind failing;
        Lines calls;
    };
    // After a No, the Disconnect is sent if the connection had been made, so it is absent in the
    // connection case. The run then goes on with module 1.
    const Case cases[] = {
        {Kind::Connect, {"CT 0", "CT 1", "HD 1 0", "CODE 1 0", "DT 1", "END 1 1"}},
        {Kind::Header, {"CT 0", "HD 0 0", "DT 0", "CT 1", "HD 1 0", "CODE 1 0", "DT 1", "END 1 1"}},
        {Kind::Code,
         {"CT 0", "HD 0 0", "CODE 0 0", "DT 0", "CT 1", "HD 1 0", "CODE 1 0", "DT 1", "END 1 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls.size());
        auto rig = TwoModulesOfOneFileRig(0x40);
        // Only the first call of this kind fails, so module 1 goes through all its steps.
        rig->steps.Script(c.failing, {false});
        rig->window.QueueBoxAnswer(BoxResult::No);
        rig->Run();
        EXPECT_EQ(rig->steps.CallTexts(), c.calls);
        EXPECT_EQ(rig->State(0), RowFailed);
        EXPECT_EQ(rig->State(1), RowSucceeded);
        // Failures were offered during the pass; nothing is asked after it.
        EXPECT_EQ(rig->window.Boxes().size(), 1u);
        EXPECT_EQ(rig->job.JobResult(), 1);
    }
}

TEST(UpgradeJobRetryTest, SchemeTwoNeverOffersARetry) {
    auto rig = MakeRig();
    rig->params.protoByte = 0x80;
    rig->params.skipVersionCheck = true;
    const int file = rig->AddFile({});
    for (uint8_t mid = 1; mid <= 3; ++mid) {
        rig->Match(file, rig->AddModule({{mid}}));
    }
    rig->steps.Script(Kind::Connect, {false, true, false});
    rig->Run();
    EXPECT_TRUE(rig->window.Boxes().empty());
    EXPECT_EQ(Only(rig->window.Events(), EventKind::ModuleFailed), (Lines{"failed 0", "failed 2"}));
    // A success between failures does not hide them.
    EXPECT_EQ(rig->job.JobResult(), 1);
    EXPECT_EQ(rig->job.DoneCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Cancel and pause.

TEST(UpgradeJobCancelTest, CancelDuringTheCodeTransferEndsTheRunQuietly) {
    struct Case {
        const char* what;
        int cancelledEntry;  // upgrade-order position whose transfer is cancelled
        int result;
        Lines calls;
    };
    const Case cases[] = {
        {"before any entry ended", 0, 2, {"CT 0", "HD 0 0", "CODE 0 0", "END 0 0"}},
        {"after a success",
         1,
         1,
         {"CT 0", "HD 0 0", "CODE 0 0", "DT 0", "CT 1", "HD 1 0", "CODE 1 0", "END 1 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rig = MakeRig();
        rig->params.protoByte = 0x00;  // would ask for a retry after a failure
        rig->params.skipVersionCheck = true;
        const int file = rig->AddFile({"fw.ufd", "V12", 0, "R000", 66 + 16 * 4, 1});
        for (uint8_t mid = 1; mid <= 3; ++mid) {
            rig->Match(file, rig->AddModule({{mid}}));
        }
        int codeCalls = 0;
        rig->steps.OnCall([&](Kind kind) {
            if (kind == Kind::Code) {
                ++codeCalls;
            }
        });
        rig->steps.OnPacket([&](int packet) {
            if (codeCalls == c.cancelledEntry + 1 && packet == 1) {
                rig->job.Cancel();
            }
        });
        rig->Run();

        // No Disconnect for the cancelled module, no later module; the completion step comes
        // with the cancel pending (it sends nothing then).
        EXPECT_EQ(rig->steps.CallTexts(), c.calls);
        EXPECT_TRUE(rig->steps.Calls().back().cancelled);
        EXPECT_TRUE(rig->window.Boxes().empty());
        EXPECT_EQ(rig->window.CountOf(EventKind::ModuleFailed), 0);
        EXPECT_EQ(rig->State(c.cancelledEntry), RowMatched | RowBusy);
        const Lines described = Describe(rig->window.Events());
        ASSERT_GE(described.size(), 2u);
        EXPECT_EQ(described[described.size() - 2], "range 0");
        EXPECT_EQ(described.back(), "done " + std::to_string(c.result));
        EXPECT_EQ(rig->window.TimerCalls(), (Lines{"set:100:500", "kill:100"}));
        EXPECT_EQ(rig->job.JobResult(), c.result);
        // No failure line: the last line is the cancelled module's "is upgrading".
        EXPECT_EQ(rig->window.LoggedLines().back(), "> Module QV-100 (IO8) : 00" +
                                                        std::to_string(c.cancelledEntry + 1) +
                                                        " is upgrading ...");
    }
}

TEST(UpgradeJobCancelTest, AStepThatFailsBecauseOfACancelShowsNothing) {
    // The exchange notices the cancel itself and fails; the failure is not reported as one.
    for (const Kind failing : {Kind::Connect, Kind::Header, Kind::Disconnect}) {
        SCOPED_TRACE(static_cast<int>(failing));
        auto rig = MakeRig();
        // Scheme 1 would offer a repetition right after a failure, so the empty box list shows
        // that the cancel is looked at before that question.
        rig->params.protoByte = 0x40;
        rig->params.skipVersionCheck = true;
        rig->OneEntry();
        rig->steps.Script(failing, {false});
        // The hook runs before the scripted result is taken, so the cancel is already set when the
        // step returns false.
        rig->steps.OnCall([&](Kind kind) {
            if (kind == failing) {
                rig->job.Cancel();
            }
        });
        rig->Run();
        EXPECT_EQ(rig->window.LoggedLines(), Lines{"> Module QV-100 (IO8) : 001 is upgrading ..."});
        EXPECT_TRUE(rig->window.Boxes().empty());
        EXPECT_EQ(rig->steps.CallTexts().back(), "END 0 0");
        for (const std::string& call : rig->steps.CallTexts()) {
            // After a cancel the job sends no Disconnect of its own. "DT 0" may appear only when
            // Disconnect is the step that failed.
            EXPECT_TRUE(call != "DT 0" || failing == Kind::Disconnect) << call;
        }
        EXPECT_EQ(rig->job.JobResult(), 2);
    }
}

TEST(UpgradeJobCancelTest, PauseHoldsTheRunAtItsCheckPointUntilResume) {
    auto rig = MakeRig();
    rig->params.skipVersionCheck = true;
    rig->OneEntry();
    rig->job.Pause();
    ASSERT_TRUE(rig->job.Start(rig->params));
    EXPECT_FALSE(rig->job.Start(rig->params));  // one run at a time
    EXPECT_FALSE(rig->job.Configure(rig->params));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(rig->job.IsRunning());
    // Held before the first entry: the timer is set, nothing else has happened.
    EXPECT_TRUE(rig->steps.Calls().empty());
    EXPECT_TRUE(rig->window.Events().empty());
    rig->job.Resume();
    rig->job.Join();
    EXPECT_FALSE(rig->job.IsRunning());
    EXPECT_EQ(rig->job.JobResult(), 0);

    // A cancel while paused takes effect once the owner resumes.
    rig = MakeRig();
    rig->OneEntry();
    rig->job.Pause();
    ASSERT_TRUE(rig->job.Start(rig->params));
    rig->job.Cancel();
    rig->job.Resume();
    rig->job.Join();
    EXPECT_EQ(rig->steps.CallTexts(), Lines{"END 0 0"});
    EXPECT_EQ(Describe(rig->window.Events()), (Lines{"range 0", "done 2"}));
}

TEST(UpgradeJobCancelTest, AJobReusedAfterACancelRunsAgain) {
    auto rig = MakeRig();
    rig->params.skipVersionCheck = true;
    rig->OneEntry();
    // Held, cancelled and let go, the first run ends without touching the entry.
    rig->job.Pause();
    ASSERT_TRUE(rig->job.Start(rig->params));
    rig->job.Cancel();
    rig->job.Resume();
    rig->job.Join();
    // Still matched, so the second run can take the entry up again.
    EXPECT_EQ(rig->State(0), RowMatched);

    // Removes the messages of the cancelled run.
    rig->window.Clear();
    rig->Run();  // Start clears the cancel
    EXPECT_EQ(rig->State(0), RowSucceeded);
    EXPECT_EQ(rig->job.JobResult(), 0);
    EXPECT_EQ(rig->job.DoneCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// The ordered list.

TEST(UpgradeJobOrderTest, FollowsTheUpgradeOrderThenTheMatchOrder) {
    auto rig = MakeRig();
    rig->params.skipVersionCheck = true;
    rig->params.kind = 2;
    const int fileA = rig->AddFile({"a.ufd"});
    const int fileB = rig->AddFile({"b.ufd"});
    // Two-byte addresses; the order lists 1-3, 1-1, 1-2 with noise past the length.
    const int m11 = rig->AddModule({{1, 1}}, false);
    const int m12 = rig->AddModule({{1, 2}}, false);
    const int m13 = rig->AddModule({{1, 3}}, false);
    for (const uint8_t last : {uint8_t{3}, uint8_t{1}, uint8_t{2}}) {
        rig->AddOrder({1, last, 0xEE, 0xEE});
    }
    rig->Match(fileA, m11);  // entry 0
    rig->Match(fileA, m12);  // entry 1
    rig->Match(fileB, m11);  // entry 2: same module, later in the match list
    rig->Match(fileB, m13);  // entry 3
    rig->Run();
    EXPECT_EQ(Only(rig->window.Events(), EventKind::ModuleSucceeded),
              (Lines{"succeeded 3", "succeeded 0", "succeeded 2", "succeeded 1"}));
    EXPECT_EQ(rig->steps.CallTexts().back(), "END 1 4");
}

TEST(UpgradeJobOrderTest, AMatchedModuleMissingFromTheOrderIsNotVisited) {
    auto rig = MakeRig();
    rig->params.skipVersionCheck = true;
    const int file = rig->AddFile({});
    const int m0 = rig->AddModule({{1}});
    const int missing = rig->AddModule({{2}}, false);
    const int m2 = rig->AddModule({{3}});
    rig->Match(file, m0);
    rig->Match(file, missing);
    rig->Match(file, m2);
    rig->Run();
    EXPECT_EQ(Only(rig->window.Events(), EventKind::ModuleBusy), (Lines{"busy 0", "busy 2"}));
    EXPECT_EQ(rig->State(1), RowMatched);
    EXPECT_EQ(rig->job.DoneCount(), 2);
    EXPECT_EQ(rig->job.JobResult(), 0);
    EXPECT_EQ(rig->window.CountOf(EventKind::ProgressRange), 3);  // two modules and the reset
}

TEST(UpgradeJobOrderTest, EntriesNamingNoModuleOrNoTestedFileAreLeftOut) {
    auto rig = MakeRig();
    rig->params.skipVersionCheck = true;
    const int file = rig->AddFile({});
    const int untested = rig->AddFile({});
    rig->files[untested].state = FileLoaded;
    rig->files[untested].contents.clear();
    const int module = rig->AddModule({{1}});
    rig->Match(file, module);
    rig->Match(untested, module);
    rig->Match(file, 57);
    rig->Match(-1, module);
    rig->Run();
    EXPECT_EQ(Only(rig->window.Events(), EventKind::ModuleSucceeded), Lines{"succeeded 0"});
    EXPECT_EQ(rig->job.DoneCount(), 1);
}

TEST(UpgradeJobOrderTest, AFullMatchTableIsUpgradedOnceEach) {
    auto rig = MakeRig();
    rig->params.skipVersionCheck = true;
    const int file = rig->AddFile({"f.ufd", "V12", 0, "R000", 66, 1});
    for (int i = 0; i < kTableCapacity; ++i) {
        rig->Match(file, rig->AddModule(
                             {{static_cast<uint8_t>(i / 200 + 1), static_cast<uint8_t>(i % 200)}}));
    }
    ASSERT_TRUE(rig->matches.Full());
    rig->Run();
    const Lines succeeded = Only(rig->window.Events(), EventKind::ModuleSucceeded);
    ASSERT_EQ(succeeded.size(), static_cast<size_t>(kTableCapacity));
    for (int i = 0; i < kTableCapacity; ++i) {
        EXPECT_EQ(succeeded[static_cast<size_t>(i)], "succeeded " + std::to_string(i));
    }
    EXPECT_EQ(rig->job.DoneCount(), kTableCapacity);
    EXPECT_EQ(rig->steps.CallTexts().back(), "END 199 200");
}

// ---------------------------------------------------------------------------------------------
// Configure for the owner's own All Upgrades Done.

TEST(UpgradeJobLifecycleTest, ConfigureStartsNoRunAndServesAllUpgradesDone) {
    auto rig = MakeRig();
    rig->OneEntry();
    ASSERT_TRUE(rig->job.Configure(rig->params));
    EXPECT_FALSE(rig->job.IsRunning());
    EXPECT_TRUE(rig->job.AllUpgradesDone(0));
    EXPECT_EQ(rig->steps.CallTexts(), Lines{"AD 0"});
    EXPECT_TRUE(rig->window.Events().empty());
    EXPECT_TRUE(rig->window.TimerCalls().empty());
    EXPECT_EQ(rig->State(0), RowMatched);
}

}  // namespace
}  // namespace quorvane::test
