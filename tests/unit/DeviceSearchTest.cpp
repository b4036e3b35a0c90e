#include "discovery/CDeviceSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/FrameType.h"
#include "protocol/ReplyArea.h"
#include "protocol/Requests.h"
#include "protocol/Timeout.h"
#include "support/FakeWindow.h"
#include "support/ScriptedLink.h"
#include "support/SearchDone.h"

namespace quorvane::test {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Action = ScriptedLink::Action;

// Differs from the 20822 the test devices send from, so a request sent to the wrong one of the two
// ports shows up in the target checks.
constexpr int kConfiguredPort = 20999;
// An upper bound that keeps a polling loop from hanging; a passing test leaves the loop much
// sooner.
constexpr int kDoneWaitMs = 60000;

const char* const kSearching = "> Searching for devices ...";
const char* const kNoSerialDevice = "> No device attached to the serial port";
const char* const kNoNetworkDevice = "> No device connected to the network";
const char* const kNoDeviceInfo = "> No device information found";

// A scripted link that can also file a reply with its sender, as the datagram link does.
class SenderLink : public ScriptedLink {
public:
    // The sender is what the search later stores as the device's address and port, so tests of
    // unicast targets depend on it being passed along with the bytes.
    bool InjectFrom(const Frame& reply, const ReplySender& sender) {
        return FileReply(reply.data(), static_cast<int>(reply.size()), &sender);
    }
};

// An aggregate whose first member is the address, so TestModule{{3, 7}} is a module at the
// two-byte address 3, 7 with the default texts. The seven-character versions split into a version
// part of three characters and a release part of four.
struct TestModule {
    Bytes mid;
    std::string model = "Model";
    std::string hardware = "HW";
    std::string version = "V12R000";
    std::string upgrade = "V12R000";
    std::string cpu = "CPU";
};

struct TestDevice {
    std::string name = "Device";
    uint8_t kind = 0;
    uint8_t addressLength = 1;
    uint8_t protocol = 0;
    uint8_t netFlags = 0;
    ReplySender sender{"127.0.0.5", 20822};
    std::vector<TestModule> modules{TestModule{{0}}};
    int idsPerPacket = 0;  // 0: all in one packet

    // Number of address bytes on the wire. Kinds 0 and 1 use one byte whatever addressLength
    // announces, so a device of kind 1 that announces 4 still gives 1 here.
    int L() const { return kind <= 1 ? 1 : addressLength; }
};

// A master of count modules with L = 1, addresses 1 to count (wrapping past 255).
TestDevice MasterOf(int count, int idsPerPacket = 0) {
    // With idsPerPacket left at 0 the module addresses go out in a single packet; a smaller number
    // makes the search ask for several.
    TestDevice device;
    device.name = "Rack";
    device.kind = 2;
    device.addressLength = 1;
    device.idsPerPacket = idsPerPacket;
    device.modules.clear();
    for (int i = 0; i < count; ++i) {
        device.modules.push_back(TestModule{{static_cast<uint8_t>(i + 1)}});
    }
    return device;
}

// The four single bytes after the name must keep this order: kind, address length, protocol,
// network flags. They steer what the search does next, from asking for module addresses to
// choosing broadcast or unicast.
Frame EnumerateReply(const TestDevice& device) {
    return FrameBuilder(RPL_ENUMERATE)
        .AddText(device.name.c_str(), kDeviceNameWidth)
        .Add(device.kind)
        .Add(device.addressLength)
        .Add(device.protocol)
        .Add(device.netFlags)
        .Finish();
}

Frame StatusReply(uint8_t status) {
    return FrameBuilder(RPL_STATUS).Add(status).Finish();
}

// The count travels high byte first, so 300 addresses are announced as 0x01, 0x2C. It is taken
// from mids and thus fits the content; a reply whose count is wrong has to be made with CutShort.
// A last of 1 ends the list, 0 makes the search ask for the next sequence number.
Frame ModuleIdsReply(uint8_t sequence, const std::vector<Bytes>& mids, uint8_t last) {
    FrameBuilder builder(RPL_MODULE_IDS);
    builder.Add(sequence)
        .Add(static_cast<uint8_t>(mids.size() >> 8))
        .Add(static_cast<uint8_t>(mids.size()));
    for (const Bytes& mid : mids) {
        builder.Add(mid.data(), static_cast<int>(mid.size()));
    }
    return builder.Add(last).Finish();
}

// The address is a parameter of its own and module.mid is not read, so the two can be made to
// differ. The text fields take 16 + 7 + 7 + 7 + 8 = 45 bytes, which gives a frame of 50 bytes for
// a one-byte address.
Frame DeviceInfoReply(const Bytes& mid, const TestModule& module) {
    return FrameBuilder(RPL_DEVICE_INFO)
        .Add(mid.data(), static_cast<int>(mid.size()))
        .AddText(module.model.c_str(), 16)
        .AddText(module.hardware.c_str(), 7)
        .AddText(module.version.c_str(), 7)
        .AddText(module.upgrade.c_str(), 7)
        .AddText(module.cpu.c_str(), 8)
        .Finish();
}

// Adding 1 changes the byte in any case, since 255 wraps to 0. The frame must not be empty.
Frame WithBadChecksum(Frame frame) {
    frame.back() = static_cast<uint8_t>(frame.back() + 1);
    return frame;
}

// The frame with its last n bytes before the checksum dropped and a checksum that fits what
// is left: well formed but shorter than its type needs.
Frame CutShort(const Frame& frame, size_t n) {
    // A module list of three one-byte addresses has 11 bytes; with n = 2, 11 - 1 - 2 = 8 are kept
    // and the new checksum makes 9. A frame too short to give up n bytes keeps nothing but a
    // checksum of 0.
    const size_t kept = frame.size() > n ? frame.size() - 1 - n : 0;
    Frame cut(frame.begin(), frame.begin() + static_cast<long>(kept));
    unsigned sum = 0;
    for (uint8_t byte : cut) {
        sum += byte;
    }
    cut.push_back(static_cast<uint8_t>(sum));
    return cut;
}

// The checksum as the device computes it, written out here rather than taken from the code
// under test.
uint8_t SumOf(const Bytes& bytes) {
    // The sum covers the two header bytes and the type as well, and the cast keeps its low eight
    // bits. Call it before the checksum itself is appended.
    unsigned sum = 0;
    for (uint8_t byte : bytes) {
        sum += byte;
    }
    return static_cast<uint8_t>(sum);
}

Lines Repeat(const std::string& line, int times) {
    return Lines(static_cast<size_t>(times), line);
}

Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Names a case of a table after its name field.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    // gtest builds the test's name from this, so a case name must be unique within its suite and
    // consist of letters, digits or underscores.
    return param.param.name;
}

// Failures show a case by its name rather than its bytes.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
// gtest finds this through the namespace of the case type. The constraint keeps it away from types
// without a name, such as ProgressCase, which fall back to gtest's own printing.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DeviceSearchFixture {
protected:
    DeviceSearchFixture() { link.SetReplyArea(&area); }

    // The answering devices: every one answers Enumerate; the master (by index) answers the
    // rest. Queued actions on the link still come first.
    void Answer(std::vector<TestDevice> answering, int master = 0) {
        // The responders capture this and read answering_ and master_ when a request goes out,
        // which happens while a search runs. Call Answer between searches, therefore, and pass as
        // master the index the search is going to choose: module requests are answered from that
        // device alone. With an empty list nothing gets past Enumerate, so index 0 is not used.
        answering_ = std::move(answering);
        master_ = master;
        link.SetResponder(REQ_ENUMERATE, [this](const Frame&) {
            // One request brings a reply from each device. They are filed one by one here, and
            // Silent() then tells the link to add no further reply of its own.
            for (const TestDevice& device : answering_) {
                link.InjectFrom(EnumerateReply(device), device.sender);
            }
            return ScriptedLink::Silent();
        });
        link.SetResponder(REQ_CHOOSE_MASTER,
                          [](const Frame&) { return ScriptedLink::Reply(StatusReply(0)); });
        link.SetResponder(REQ_GET_MODULE_IDS, [this](const Frame& request) {
            const TestDevice& device = answering_[static_cast<size_t>(master_)];
            const int count = static_cast<int>(device.modules.size());
            const int perPacket = device.idsPerPacket > 0 ? device.idsPerPacket : count;
            // Byte 3 of the request is the packet's sequence number. With five modules at two per
            // packet, numbers 0, 1 and 2 cover modules 0-1, 2-3 and 4; the third reaches end = 5
            // and is marked as the last. The clamp to count makes a number past the end give an
            // empty last packet rather than an index out of range.
            const int begin = std::min(request[3] * perPacket, count);
            const int end = std::min(begin + perPacket, count);
            std::vector<Bytes> mids;
            for (int i = begin; i < end; ++i) {
                mids.push_back(device.modules[static_cast<size_t>(i)].mid);
            }
            return ScriptedLink::Reply(ModuleIdsReply(request[3], mids, end >= count ? 1 : 0));
        });
        link.SetResponder(REQ_GET_DEVICE_INFO, [this](const Frame& request) {
            const TestDevice& device = answering_[static_cast<size_t>(master_)];
            // The module address follows the two header bytes and the type. An address that no
            // module has gets no reply, so to the search it looks like a time-out.
            const Bytes mid(request.begin() + 3, request.begin() + 3 + device.L());
            for (const TestModule& module : device.modules) {
                if (module.mid == mid) {
                    link.InjectFrom(DeviceInfoReply(mid, module), device.sender);
                }
            }
            return ScriptedLink::Silent();
        });
    }

    bool Start(bool useSerial = true, int timeoutMs = 10, int retries = 2, bool coded = false,
               const std::string& requestedAddress = "") {
        // Exactly one of the two link arguments is set, in step with useSerial. The same scripted
        // link plays both parts, so a test can run one script over either. The three tables are
        // filled by the search's thread; read them after Finish().
        return search.StartSearch(coded, &owner, useSerial ? &link : nullptr,
                                  useSerial ? nullptr : &link, kConfiguredPort, timeoutMs, retries,
                                  useSerial, requestedAddress, &devices, &modules, &infos);
    }

    // 1 when the search was complete, 0 when not, once the thread has ended; -1 when no
    // DiscoveryDone came.
    int Finish() { return AwaitSearchDone(search, owner); }

    // The status lines after the opening "Searching" line.
    Lines LinesAfterSearching() const {
        // The first line is removed only if it is the searching line, so a different opening stays
        // visible in the comparison.
        Lines lines = owner.StatusLines();
        if (!lines.empty() && lines.front() == kSearching) {
            lines.erase(lines.begin());
        }
        return lines;
    }

    // Unlike link.SentOfType, which gives the bare frames, this keeps the target and the time of
    // sending. Byte 2 is the request type; shorter frames are skipped before it is read.
    std::vector<ScriptedLink::SentFrame> SentOfType(uint8_t type) const {
        std::vector<ScriptedLink::SentFrame> frames;
        for (const ScriptedLink::SentFrame& sent : link.Sent()) {
            if (sent.bytes.size() >= 3 && sent.bytes[2] == type) {
                frames.push_back(sent);
            }
        }
        return frames;
    }

    int CountSent(uint8_t type) const { return static_cast<int>(SentOfType(type).size()); }

    // The steps of the first ProgressRange, and the steps sent between it and the next
    // ProgressRange (the final reset).
    void Progress(int* range, int* steps, bool* resetBeforeDone) const {
        *range = -1;
        *steps = 0;
        *resetBeforeDone = false;
        const std::vector<FakeWindow::Event> messages = owner.Events();
        bool counting = false;
        for (size_t i = 0; i < messages.size(); ++i) {
            const FakeWindow::Event& m = messages[i];
            if (m.kind == EventKind::ProgressRange) {
                if (!counting && *range == -1) {
                    *range = m.value;
                    counting = true;
                    continue;
                }
                counting = false;
                *resetBeforeDone = m.value == 0 && i + 2 == messages.size() &&
                                   messages[i + 1].kind == EventKind::DiscoveryDone;
            } else if (m.kind == EventKind::ProgressStep && counting) {
                ++*steps;
            }
        }
    }

    // Declared so that the search (joined first) goes before the tables, the owner and the
    // link, and the link (which joins its delayed filers) before the area it files into.
    ReplyArea area;
    SenderLink link;
    FakeWindow owner;
    DeviceTable devices;
    ModuleAddressTable modules;
    ModuleTable infos;
    CDeviceSearch search;

private:
    std::vector<TestDevice> answering_;
    int master_ = 0;
};

class DeviceSearchTest : public DeviceSearchFixture, public ::testing::Test {};

// ---- The search's plan: progress, the Enumerate requests, the wait ----

struct ProgressCase {
    // The wait for Enumerate replies is timeoutMs doubled once per retry, and each started 100 ms
    // of it is a step, on top of seven steps that do not depend on it. So 250 ms with one retry is
    // 500 ms and 5 + 7 = 12, while 30 ms with one retry is 60 ms and 1 + 7 = 8.
    int timeoutMs;
    int retries;
    int range;
};

class SearchProgressTest : public DeviceSearchFixture,
                           public ::testing::TestWithParam<ProgressCase> {};

TEST_P(SearchProgressTest, RangeCoversEveryStepOfAFullSearch) {
    const ProgressCase c = GetParam();
    Answer({TestDevice{}});
    ASSERT_TRUE(Start(true, c.timeoutMs, c.retries));
    ASSERT_EQ(Finish(), 1);

    int range = 0;
    int steps = 0;
    bool reset = false;
    Progress(&range, &steps, &reset);
    EXPECT_EQ(range, c.range);
    EXPECT_EQ(steps, c.range);
    EXPECT_TRUE(reset) << "the bar is reset just before EventKind::DiscoveryDone";
    EXPECT_EQ(owner.Events().front().kind, EventKind::ProgressRange);
    EXPECT_EQ(CountSent(REQ_ENUMERATE), 3);
}

INSTANTIATE_TEST_SUITE_P(Plans, SearchProgressTest,
                         ::testing::Values(ProgressCase{100, 3, 15},  // the defaults: 800 ms
                                           ProgressCase{100, 0, 8},   // 100 ms: one slice
                                           ProgressCase{30, 1, 8},    // 60 ms: a short slice
                                           ProgressCase{250, 1, 12},  // 500 ms
                                           ProgressCase{0, 3, 7}),    // no wait at all
                         [](const ::testing::TestParamInfo<ProgressCase>& entry) {
                             return "Timeout" + std::to_string(entry.param.timeoutMs) + "Retries" +
                                    std::to_string(entry.param.retries);
                         });

// The device answers each of the three Enumerate requests, so a count of 1 also shows that
// repeated replies do not become further entries. With one entry there is nothing to choose and
// the window is not asked.
TEST_F(DeviceSearchTest, OneDeviceIsChosenWithoutAQuestion) {
    TestDevice device;
    device.name = "Solo";
    device.modules[0].model = "Pump";
    Answer({device});
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);

    EXPECT_TRUE(owner.MasterLists().empty());
    EXPECT_EQ(search.GetSelected(), 0);
    EXPECT_FALSE(search.IsRunning());
    EXPECT_EQ(owner.StatusLines(), Lines{kSearching});
    EXPECT_TRUE(owner.LoggedLines().empty()) << "the searching line is not logged";
    ASSERT_EQ(devices.count, 1);
    EXPECT_STREQ(devices[0].name, "Solo");
    ASSERT_EQ(infos.count, 1);
    EXPECT_STREQ(infos[0].model, "Pump");
    EXPECT_STREQ(infos[0].deviceName, "Solo");
}

TEST_F(DeviceSearchTest, TwoDevicesAreListedWithQuestionMarksForAnEmptyName) {
    TestDevice named;
    named.name = "Alpha";
    TestDevice unnamed;
    unnamed.name = "";
    unnamed.sender = {"127.0.0.6", 20822};
    Answer({named, unnamed}, 1);
    // The answer must be queued before the search starts, since the question comes from the
    // search's thread with no chance for the test to step in. True stands for a confirmed choice
    // and 1 is the index in the list.
    owner.QueueMasterChoice({true, 1});
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);

    const std::vector<Lines> lists = owner.MasterLists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], (Lines{"Alpha", "???"}));
    EXPECT_EQ(search.GetSelected(), 1);
    // The chosen device's own (empty) name goes out, not the placeholder.
    const std::vector<Frame> chosen = link.SentOfType(REQ_CHOOSE_MASTER);
    ASSERT_EQ(chosen.size(), 1u);
    // The name field takes bytes 3 to 26 of the request, 24 in all, and is filled with zeros here.
    EXPECT_EQ(Frame(chosen[0].begin() + 3, chosen[0].begin() + 27), Frame(24, 0));
}

// The 25 devices share one sender and differ in their names, so a device must not be dropped just
// because its sender is already known. Index 22 lies well inside the list, and the name in the
// request proves that the chosen entry was the one addressed.
TEST_F(DeviceSearchTest, EveryAnsweringDeviceIsOfferedAndAnyOfThemCanBeChosen) {
    std::vector<TestDevice> many;
    for (int i = 0; i < 25; ++i) {
        TestDevice device;
        device.name = "Unit " + std::to_string(i);
        many.push_back(device);
    }
    Answer(many, 22);
    owner.QueueMasterChoice({true, 22});
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);

    const std::vector<Lines> lists = owner.MasterLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 25u);
    EXPECT_EQ(lists[0][24], "Unit 24");
    EXPECT_EQ(search.GetSelected(), 22);
    EXPECT_EQ(devices.count, 25);
    const std::vector<Frame> chosen = link.SentOfType(REQ_CHOOSE_MASTER);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(std::string(chosen[0].begin() + 3, chosen[0].begin() + 10), "Unit 22");
}

// An expected selection of -1 means that no device is taken.
struct ChoiceCase {
    const char* name;
    MasterChoice choice;
    int selected;
};

class MasterChoiceTest : public DeviceSearchFixture, public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(MasterChoiceTest, OnlyAnIndexInTheListChoosesADevice) {
    const ChoiceCase c = GetParam();
    TestDevice first;
    first.name = "First";
    TestDevice second;
    second.name = "Second";
    // A refused choice expects -1, which is no index for the answering device; 0 serves instead,
    // as no request beyond Enumerate goes out then.
    Answer({first, second}, std::max(c.selected, 0));
    owner.QueueMasterChoice(c.choice);
    ASSERT_TRUE(Start());
    const int result = Finish();

    EXPECT_EQ(search.GetSelected(), c.selected);
    int range = 0;
    int steps = 0;
    bool reset = false;
    Progress(&range, &steps, &reset);
    EXPECT_TRUE(reset);
    if (c.selected == -1) {
        EXPECT_EQ(result, 0);
        // A refused or cancelled choice is reported with the same line as a search nobody
        // answered.
        EXPECT_EQ(LinesAfterSearching(), Lines{kNoSerialDevice});
        EXPECT_EQ(owner.LoggedLines(), Lines{kNoSerialDevice});
        EXPECT_EQ(CountSent(REQ_CHOOSE_MASTER), 0);
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(CountSent(REQ_CHOOSE_MASTER), 1);
    }
}

// The list has two entries, so 2 is the first index past its end. The remaining values make sure
// that the index is checked on both sides and that a confirmed choice with no valid index counts
// as none.
INSTANTIATE_TEST_SUITE_P(Choices, MasterChoiceTest,
                         ::testing::Values(ChoiceCase{"Cancel", {false, 0}, -1},
                                           ChoiceCase{"OkNone", {true, -1}, -1},
                                           ChoiceCase{"PastTheList", {true, 2}, -1},
                                           ChoiceCase{"FarPastTheList", {true, 19}, -1},
                                           ChoiceCase{"Negative", {true, -7}, -1},
                                           ChoiceCase{"Second", {true, 1}, 1}),
                         CaseName<ChoiceCase>);

struct NobodyCase {
    const char* name;
    bool useSerial;
    bool coded;
    const char* line;
};

class NobodyAnswersTest : public DeviceSearchFixture,
                          public ::testing::TestWithParam<NobodyCase> {};

TEST_P(NobodyAnswersTest, TheLineNamesTheLink) {
    const NobodyCase c = GetParam();
    // No Answer() came before, so the link has no responder and the requests go unanswered. Ten
    // milliseconds with one retry keep the wait at 20 ms.
    ASSERT_TRUE(Start(c.useSerial, 10, 1, c.coded));
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(owner.StatusLines(), (Lines{kSearching, c.line}));
    EXPECT_EQ(owner.LoggedLines(), Lines{c.line});
    EXPECT_EQ(search.GetSelected(), -1);
    EXPECT_EQ(devices.count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, NobodyAnswersTest,
    ::testing::Values(NobodyCase{"Serial", true, false, kNoSerialDevice},
                      NobodyCase{"Network", false, false, kNoNetworkDevice},
                      NobodyCase{"SerialCoded", true, true,
                                 "> No device attached to the serial port (code: 4101)"},
                      NobodyCase{"NetworkCoded", false, true,
                                 "> No device connected to the network (code: 4100)"}),
    CaseName<NobodyCase>);

TEST_F(DeviceSearchTest, CancelDuringTheWaitEndsWithoutAnotherLine) {
    Answer({TestDevice{}});
    ASSERT_TRUE(Start(true, 100, 5));  // a wait of 3.2 s
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDoneWaitMs);
    while (owner.CountOf(EventKind::ProgressStep) < 5 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    search.Cancel();
    EXPECT_EQ(Finish(), 0);

    EXPECT_EQ(owner.StatusLines(), Lines{kSearching});
    EXPECT_LT(owner.CountOf(EventKind::ProgressStep), 3 + 32);
    EXPECT_EQ(owner.Events().back().kind, EventKind::DiscoveryDone);
    EXPECT_EQ(CountSent(REQ_CHOOSE_MASTER), 0);
    EXPECT_TRUE(owner.MasterLists().empty());
}

// The wait is t x 2^retries: with the largest settings it saturates at the cap of one hour, so
// the progress plan holds 36000 slices of 100 ms and the fixed steps, never an overflowed count.
TEST_F(DeviceSearchTest, TheLargestSettingsGiveAWaitOfOneHourAtMost) {
    Answer({TestDevice{}});
    ASSERT_TRUE(Start(true, 5000, 2147483647));
    search.Cancel();
    EXPECT_EQ(Finish(), 0);
    const std::vector<FakeWindow::Event> messages = owner.Events();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().kind, EventKind::ProgressRange);
    EXPECT_EQ(messages.front().value, kTimeoutCapMs / 100 + 7);
}

TEST_F(DeviceSearchTest, CancelIsNoticedBeforeTheNextAttemptAndStaysQuietInCodedMode) {
    Answer({TestDevice{}});
    // Cancel is called here from within the sending of a request, when the search cannot end yet,
    // so it must return without waiting for the search's thread. Three retries would still be
    // open; the single request sent shows that none of them was used.
    link.SetResponder(REQ_CHOOSE_MASTER, [this](const Frame&) {
        search.Cancel();
        return ScriptedLink::Silent();
    });
    ASSERT_TRUE(Start(true, 10, 3, true));
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(CountSent(REQ_CHOOSE_MASTER), 1);
    EXPECT_EQ(CountSent(REQ_GET_DEVICE_INFO), 0);
    EXPECT_EQ(owner.StatusLines(), Lines{kSearching});
}

TEST_F(DeviceSearchTest, AFailedEnumerateSendIsReportedAndTheSearchGoesOn) {
    Answer({TestDevice{}});
    // Queued actions are used up one per request, so the first Enumerate fails and the other two
    // reach the responder. The failed one is among the three counted below: it is not made up for
    // by an extra request.
    link.Queue(REQ_ENUMERATE, ScriptedLink::SendFailure());
    ASSERT_TRUE(Start());
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(owner.LoggedLines(), Lines{"> Send enumerate request failure"});
    EXPECT_EQ(CountSent(REQ_ENUMERATE), 3);
}

TEST_F(DeviceSearchTest, ANewSearchWaitsForTheRunningOneToEnd) {
    // Nobody answers and the wait is 3.2 s, which leaves ample time to try a second start while
    // this search is running.
    ASSERT_TRUE(Start(true, 100, 5));
    EXPECT_TRUE(search.IsRunning());
    EXPECT_FALSE(Start()) << "a second search while one runs";
    search.Cancel();
    EXPECT_EQ(Finish(), 0);
    EXPECT_FALSE(search.IsRunning());

    // Without this the closing message of the cancelled search would still be in the window, next
    // to that of the new one.
    owner.Clear();
    Answer({TestDevice{}});
    ASSERT_TRUE(Start());
    EXPECT_EQ(Finish(), 1);
}

// ---- Tables between searches ----

struct SecondSearchCase {
    const char* name;
    bool deviceAnswers;  // else nobody answers the second search
};

class SecondSearchTest : public DeviceSearchFixture,
                         public ::testing::TestWithParam<SecondSearchCase> {};

TEST_P(SecondSearchTest, AFailedSearchLeavesNoModulesOfTheLastOne) {
    // The first search must fill the tables, or the empty ones after the second would prove
    // nothing.
    Answer({MasterOf(3)});
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);
    ASSERT_EQ(infos.count, 3);

    owner.Clear();
    // Enumerate records left from the first search would otherwise let a device that is now silent
    // seem to answer.
    link.ClearEnumerate();
    if (GetParam().deviceAnswers) {
        // The device is found again but no longer tells its module information.
        link.SetResponder(REQ_GET_DEVICE_INFO, [](const Frame&) { return ScriptedLink::Silent(); });
    } else {
        Answer({});
    }
    ASSERT_TRUE(Start());
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(infos.count, 0);
    if (GetParam().deviceAnswers) {
        // The device was found and chosen before its information failed, so the selection stays;
        // only when nobody answers is it back at -1 and the device table empty.
        EXPECT_EQ(search.GetSelected(), 0);
        // Only the last line is compared, since the time-outs of the information requests are
        // reported before it.
        EXPECT_EQ(LinesAfterSearching().back(), kNoDeviceInfo);
    } else {
        EXPECT_EQ(devices.count, 0);
        EXPECT_EQ(modules.count, 0);
        EXPECT_EQ(search.GetSelected(), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SecondSearchTest,
                         ::testing::Values(SecondSearchCase{"NobodyAnswers", false},
                                           SecondSearchCase{"InformationFails", true}),
                         CaseName<SecondSearchCase>);

// ---- Choose Master Module ----

TEST_F(DeviceSearchTest, ChooseMasterSendsAFullWidthNameWithoutTerminator) {
    // 24 letters fill the name field exactly, leaving no room for a zero byte in it. The request
    // is then 3 + 24 + 1 = 28 bytes, and the stored name still has to end properly, which the
    // string comparison on the device table checks.
    TestDevice device;
    device.name = "ABCDEFGHIJKLMNOPQRSTUVWX";
    Answer({device});
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);

    Bytes expected = {0x51, 0x56, 0x80};
    for (char c : device.name) {
        expected.push_back(static_cast<uint8_t>(c));
    }
    expected.push_back(SumOf(expected));
    ASSERT_EQ(expected.size(), 28u);
    EXPECT_EQ(link.SentOfType(REQ_CHOOSE_MASTER), std::vector<Frame>{expected});
    EXPECT_STREQ(devices[0].name, "ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST_F(DeviceSearchTest, DeviceNotReadyIsAskedAgainAfterThePause) {
    Answer({TestDevice{}});
    // The queued reply answers the first request; the second falls through to the responder, which
    // accepts. One retry is just enough for this.
    link.QueueReply(StatusReply(0x21));
    ASSERT_TRUE(Start(true, 100, 1));
    ASSERT_EQ(Finish(), 1);

    const std::vector<ScriptedLink::SentFrame> sent = SentOfType(REQ_CHOOSE_MASTER);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, sent[1].bytes);
    EXPECT_GE(sent[1].at - sent[0].at, std::chrono::milliseconds(100));
    EXPECT_EQ(LinesAfterSearching(), Lines{"> Device not ready"});
}

// actions are used up one per request, after which the responder accepts. sends counts the
// requests including the first, so with two retries it can reach 3 at most unless the device asks
// for a restart.
struct ChooseCase {
    const char* name;
    std::vector<Action> actions;
    int retries;
    int sends;
    Lines lines;  // after the searching line
    int result;
};

class ChooseMasterReactionTest : public DeviceSearchFixture,
                                 public ::testing::TestWithParam<ChooseCase> {};

TEST_P(ChooseMasterReactionTest, EachReplyLeadsOnAsTabled) {
    const ChooseCase& c = GetParam();
    Answer({TestDevice{}});
    for (const Action& action : c.actions) {
        link.Queue(REQ_CHOOSE_MASTER, action);
    }
    ASSERT_TRUE(Start(true, 10, c.retries));
    EXPECT_EQ(Finish(), c.result);
    EXPECT_EQ(CountSent(REQ_CHOOSE_MASTER), c.sends);
    EXPECT_EQ(LinesAfterSearching(), c.lines);
    // Module information is asked for exactly when the device accepted; a search that fails at
    // this step must stop there.
    EXPECT_EQ(CountSent(REQ_GET_DEVICE_INFO) > 0, c.result == 1);
}

const std::string kChooseSendFailed =
    "> An error occurred when sending the Choose Master Module command";
const std::string kChooseTimeOut =
    "> An error occurred when waiting for the Choose Master Module reply from the device.";
const std::string kChooseChecksum = "> Invalid Choose Master Module Request checksum";

// A failed send, silence and a bad checksum each cost one attempt and add one line. Status 0x41
// ends the exchange despite two open retries, 0x21 uses one up, 0x0F repeats the request without
// using any, and a single reply of 0x01 is enough to go on.
INSTANTIATE_TEST_SUITE_P(
    Reactions, ChooseMasterReactionTest,
    ::testing::Values(
        ChooseCase{"SendFailure", {ScriptedLink::SendFailure()}, 2, 2, {kChooseSendFailed}, 1},
        ChooseCase{"Silence", {ScriptedLink::Silent()}, 2, 2, {kChooseTimeOut}, 1},
        ChooseCase{"BadChecksum",
                   {ScriptedLink::Reply(WithBadChecksum(StatusReply(0)))},
                   2,
                   2,
                   {kChooseChecksum},
                   1},
        // Four bytes that sum to 0: read as five, the missing checksum would seem to fit.
        ChooseCase{"CutShort",
                   {ScriptedLink::Reply(Frame{0x51, 0x56, 0x00, 0x59})},
                   2,
                   2,
                   {kChooseChecksum},
                   1},
        ChooseCase{"SilentThroughout",
                   {ScriptedLink::Silent(), ScriptedLink::Silent(), ScriptedLink::Silent()},
                   2,
                   3,
                   Repeat(kChooseTimeOut, 3),
                   0},
        // Non-recoverable: the handler reports the status, the exchange its reason.
        ChooseCase{"HeaderChecksumError",
                   {ScriptedLink::Reply(StatusReply(0x41))},
                   2,
                   1,
                   Repeat("> Header checksum error", 2),
                   0},
        // With no retries, only a restart earns a second attempt.
        ChooseCase{"RecoverableWithoutRetries",
                   {ScriptedLink::Reply(StatusReply(0x21))},
                   0,
                   1,
                   {"> Device not ready"},
                   0},
        ChooseCase{"RestartWithoutRetries", {ScriptedLink::Reply(StatusReply(0x0F))}, 0, 2, {}, 1},
        ChooseCase{"NotifyThenAccepted", {ScriptedLink::Reply(StatusReply(0x01))}, 0, 1, {}, 1}),
    CaseName<ChooseCase>);

// ---- Where requests go on the datagram link ----

struct TargetCase {
    // The three flags give the expected way of each request type: choosing the master, asking for
    // the module addresses and asking for the module information.
    const char* name;
    uint8_t netFlags;
    uint8_t protocol;
    bool chooseBroadcast;
    bool idsBroadcast;
    bool infoBroadcast;
};

class NetworkTargetTest : public DeviceSearchFixture,
                          public ::testing::TestWithParam<TargetCase> {};

TEST_P(NetworkTargetTest, ModeAndProtocolPickBroadcastOrTheDevice) {
    const TargetCase& c = GetParam();
    TestDevice device = MasterOf(2);
    device.netFlags = c.netFlags;
    device.protocol = c.protocol;
    // It answers from another port than the one it hears on, as devices in the field do.
    device.sender = {"127.0.0.9", 40001};
    Answer({device});
    ASSERT_TRUE(Start(false));
    ASSERT_EQ(Finish(), 1);

    ASSERT_EQ(devices.count, 1);
    EXPECT_EQ(devices[0].address, "127.0.0.9");
    EXPECT_EQ(devices[0].port, 40001);
    for (const ScriptedLink::SentFrame& sent : SentOfType(REQ_ENUMERATE)) {
        EXPECT_TRUE(sent.target.broadcast);
        EXPECT_EQ(sent.target.port, kConfiguredPort);
    }
    // Every request goes to the configured port, broadcast or not.
    for (const ScriptedLink::SentFrame& sent : SentOfType(REQ_CHOOSE_MASTER)) {
        EXPECT_EQ(sent.target.broadcast, c.chooseBroadcast);
        EXPECT_EQ(sent.target.port, kConfiguredPort);
        if (!c.chooseBroadcast) {
            EXPECT_EQ(sent.target.host, "127.0.0.9");
        }
    }
    const auto checkModuleTarget = [](const ScriptedLink::SentFrame& sent, bool broadcast) {
        EXPECT_EQ(sent.target.broadcast, broadcast);
        EXPECT_EQ(sent.target.port, kConfiguredPort);
        if (!broadcast) {
            EXPECT_EQ(sent.target.host, "127.0.0.9");
        }
    };
    ASSERT_EQ(CountSent(REQ_GET_MODULE_IDS), 1);
    checkModuleTarget(SentOfType(REQ_GET_MODULE_IDS)[0], c.idsBroadcast);
    ASSERT_EQ(CountSent(REQ_GET_DEVICE_INFO), 2);
    for (const ScriptedLink::SentFrame& sent : SentOfType(REQ_GET_DEVICE_INFO)) {
        checkModuleTarget(sent, c.infoBroadcast);
    }
    ASSERT_EQ(infos.count, 2);
    EXPECT_EQ(infos[1].address, "127.0.0.9");
    EXPECT_EQ(infos[1].port, 40001);
    EXPECT_EQ(CountSent(REQ_SET_IP), 0) << "only a device without an address is given one";
}

// Bit 0x02 of the flags turns everything to broadcast. Protocol 1 does so for the information
// requests alone. The third case sets the other flag bits and protocol 0x21, whose lowest bit is
// set as well: it stays unicast, so the protocol is compared as a whole and not tested for a bit.
INSTANTIATE_TEST_SUITE_P(
    Modes, NetworkTargetTest,
    ::testing::Values(TargetCase{"Unicast", 0x00, 0, false, false, false},
                      TargetCase{"UnicastInformationByBroadcast", 0x00, 1, false, false, true},
                      TargetCase{"UnicastOtherProtocolBits", 0xFC, 0x21, false, false, false},
                      TargetCase{"BroadcastOnly", 0x02, 0, true, true, true},
                      TargetCase{"BroadcastOnlyProtocolOne", 0x02, 1, true, true, true}),
    CaseName<TargetCase>);

TEST_F(DeviceSearchTest, ADeviceWithoutAnAddressIsChosenByBroadcast) {
    TestDevice device;
    // Bit 0x01 marks a device that has no address yet. Bit 0x02 is clear, so the broadcast seen
    // below is due to the missing address and not to the broadcast mode.
    device.netFlags = 0x01;
    Answer({device});
    // A typed address that cannot be given keeps whatever assigns addresses off the network.
    ASSERT_TRUE(Start(false, 10, 2, false, "0.0.0.0"));
    EXPECT_EQ(Finish(), 0);
    const std::vector<ScriptedLink::SentFrame> sent = SentOfType(REQ_CHOOSE_MASTER);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].target.broadcast);
    EXPECT_EQ(sent[0].target.port, kConfiguredPort);
    // Without a usable address the search ends after the master was chosen, before any module
    // request.
    EXPECT_EQ(CountSent(REQ_GET_MODULE_IDS) + CountSent(REQ_GET_DEVICE_INFO), 0);
}

TEST_F(DeviceSearchTest, TheSerialLinkNeverAssignsAnAddress) {
    TestDevice device;
    // The flag would lead to an address being assigned on the network; the search has to look at
    // the link before it looks at the flag.
    device.netFlags = 0x01;  // meaningless on a serial line
    Answer({device});
    ASSERT_TRUE(Start(true));
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(CountSent(REQ_SET_IP), 0);
}

// ---- Module list ----

TEST_F(DeviceSearchTest, ModuleIdsFromThreePacketsAreJoinedInOrder) {
    TestDevice device;
    device.name = "Rack";
    device.kind = 2;
    device.addressLength = 2;
    // Five addresses at two per packet take three packets of 2, 2 and 1, so the last one is only
    // partly filled.
    device.idsPerPacket = 2;
    device.modules = {TestModule{{1, 1}}, TestModule{{1, 2}}, TestModule{{2, 1}},
                      TestModule{{3, 1}}, TestModule{{3, 2}}};
    Answer({device});
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);

    const std::vector<Frame> requests = link.SentOfType(REQ_GET_MODULE_IDS);
    ASSERT_EQ(requests.size(), 3u);
    for (uint8_t sequence = 0; sequence < 3; ++sequence) {
        // Header, request type 0x82, the sequence number and the letters MI, then the checksum.
        // The sequence number starts at 0 and goes up by one for each packet.
        Bytes expected = {0x51, 0x56, 0x82, sequence, 'M', 'I'};
        expected.push_back(SumOf(expected));
        EXPECT_EQ(requests[sequence], expected);
    }
    ASSERT_EQ(modules.count, 5);
    ASSERT_EQ(infos.count, 5);
    for (int i = 0; i < 5; ++i) {
        const Bytes& mid = device.modules[static_cast<size_t>(i)].mid;
        // Two bytes are compared because the address length is 2. The information table must keep
        // the same order as the address table.
        EXPECT_EQ(Bytes(modules[i].mid, modules[i].mid + 2), mid) << "module " << i;
        EXPECT_EQ(Bytes(infos[i].mid, infos[i].mid + 2), mid) << "module " << i;
        EXPECT_EQ(infos[i].addressLength, 2);
        EXPECT_EQ(infos[i].deviceKind, 2);
    }
    EXPECT_EQ(link.AddressLength(), 2) << "the link checks replies with the device's L";
}

TEST_F(DeviceSearchTest, AStaleSequenceNumberIsRejectedAndTheSameRequestRepeated) {
    // One address per packet, so the responder answers sequence 1 with address 2 and marks it as
    // the last. That is the reply that finally completes the list after the two queued ones.
    TestDevice device = MasterOf(2, 1);
    Answer({device});
    link.QueueReply(ModuleIdsReply(0, {{1}}, 0));
    link.QueueReply(ModuleIdsReply(0, {{2}}, 0));  // answers the request for packet 1
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);

    const std::vector<Frame> requests = link.SentOfType(REQ_GET_MODULE_IDS);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0][3], 0);
    EXPECT_EQ(requests[1][3], 1);
    // The repeat asks for packet 1 again instead of going on to 2 or back to 0. The rejected
    // packet also carried address 2, so the count of 2 below shows that it was not stored.
    EXPECT_EQ(requests[2], requests[1]);
    EXPECT_EQ(LinesAfterSearching(), Lines{"> Packet Get Module ID number error"});
    ASSERT_EQ(modules.count, 2);
    EXPECT_EQ(modules[0].mid[0], 1);
    EXPECT_EQ(modules[1].mid[0], 2);
}

// announcedLength is what the device claims in its Enumerate reply; for these kinds it has no
// effect.
struct SingleCase {
    const char* name;
    uint8_t kind;
    uint8_t announcedLength;
};

class SingleModuleTest : public DeviceSearchFixture, public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleModuleTest, OneModuleAtAddressZeroWithoutAModuleIdRequest) {
    TestDevice device;
    device.kind = GetParam().kind;
    device.addressLength = GetParam().announcedLength;
    Answer({device});
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);

    EXPECT_EQ(CountSent(REQ_GET_MODULE_IDS), 0);
    ASSERT_EQ(modules.count, 1);
    // The full six bytes an address can have are zero, not just the one in use.
    EXPECT_EQ(Bytes(modules[0].mid, modules[0].mid + 6), Bytes(6, 0));
    // The stored length is set to 1 even if the device announced 4, or 9, which a device of kind 2
    // would be refused for.
    EXPECT_EQ(devices[0].addrLen, 1);
    EXPECT_EQ(link.AddressLength(), 1);
    Bytes request = {0x51, 0x56, 0x90, 0x00, 'D', 'I'};
    request.push_back(SumOf(request));
    EXPECT_EQ(link.SentOfType(REQ_GET_DEVICE_INFO), std::vector<Frame>{request});
    EXPECT_EQ(infos.count, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SingleModuleTest,
                         ::testing::Values(SingleCase{"Kind0", 0, 1}, SingleCase{"Kind1", 1, 1},
                                           SingleCase{"Kind1IgnoresItsLength", 1, 4},
                                           SingleCase{"Kind0IgnoresABadLength", 0, 9}),
                         CaseName<SingleCase>);

// The reaction is scripted by a function rather than a list of actions, because one case has to
// replace the responder to answer without end.
struct IdsCase {
    const char* name;
    std::function<void(SenderLink&)> script;
    int sends;
    Lines lines;
    int result;
};

class ModuleIdsReactionTest : public DeviceSearchFixture,
                              public ::testing::TestWithParam<IdsCase> {};

TEST_P(ModuleIdsReactionTest, EachReplyLeadsOnAsTabled) {
    const IdsCase& c = GetParam();
    Answer({MasterOf(2)});
    // Must come after Answer(), which would overwrite a responder set by the script.
    c.script(link);
    ASSERT_TRUE(Start(true, 10, 2));
    EXPECT_EQ(Finish(), c.result);
    EXPECT_EQ(CountSent(REQ_GET_MODULE_IDS), c.sends);
    EXPECT_EQ(LinesAfterSearching(), c.lines);
    EXPECT_LE(modules.count, ModuleAddressTable::kCapacity);
    // A list that could not be completed is not used in part: no module is asked for its
    // information.
    if (c.result == 0) {
        EXPECT_EQ(CountSent(REQ_GET_DEVICE_INFO), 0);
        EXPECT_EQ(infos.count, 0);
    }
}

const std::string kIdsTimeOut = "> Get Device Module ID Request Time out";
const std::string kIdsChecksum = "> Invalid Get Device Module ID Request checksum";

void QueueIds(SenderLink& link, std::vector<Action> actions) {
    for (Action& action : actions) {
        link.Queue(REQ_GET_MODULE_IDS, std::move(action));
    }
}

// One packet announcing count addresses of one byte.
Frame IdsOf(int count, uint8_t sequence = 0, uint8_t last = 1) {
    // Addresses count up from 0 and wrap past 255, so they repeat when 300 are asked for. That
    // does not matter where the number of addresses is what gets the reply refused.
    std::vector<Bytes> mids;
    for (int i = 0; i < count; ++i) {
        mids.push_back({static_cast<uint8_t>(i)});
    }
    return ModuleIdsReply(sequence, mids, last);
}

// A failed send ends this step at once, whereas choosing the master and asking for information try
// again after one. Contents that cannot be used, such as too few bytes or too many modules, also
// end it after one request; silence and bad checksums use up the retries.
INSTANTIATE_TEST_SUITE_P(
    Reactions, ModuleIdsReactionTest,
    ::testing::Values(
        IdsCase{"Silence",
                [](SenderLink& l) { QueueIds(l, {ScriptedLink::Silent()}); },
                2,
                {kIdsTimeOut},
                1},
        IdsCase{
            "BadChecksum",
            [](SenderLink& l) { QueueIds(l, {ScriptedLink::Reply(WithBadChecksum(IdsOf(2)))}); },
            2,
            {kIdsChecksum},
            1},
        IdsCase{"TooShortForItsFields",
                [](SenderLink& l) {
                    // The checksum fits, 0x51 + 0x56 + 0x02 + 0x00 = 0xA9, but the frame ends
                    // before the address count. It has to be refused for its length, which is
                    // reported with the checksum line.
                    QueueIds(l, {ScriptedLink::Reply(Frame{0x51, 0x56, 0x02, 0x00, 0xA9})});
                },
                2,
                {kIdsChecksum},
                1},
        IdsCase{"SendFailureEndsAtOnce",
                [](SenderLink& l) { QueueIds(l, {ScriptedLink::SendFailure()}); },
                1,
                {"> Send get device module ID request failure"},
                0},
        IdsCase{"SilentThroughout",
                [](SenderLink& l) {
                    // Three silences cover the first attempt and both retries; with fewer, the
                    // responder would answer.
                    QueueIds(l, {ScriptedLink::Silent(), ScriptedLink::Silent(),
                                 ScriptedLink::Silent()});
                },
                3, Repeat(kIdsTimeOut, 3), 0},
        IdsCase{"ShorterThanItsAddresses",
                [](SenderLink& l) { QueueIds(l, {ScriptedLink::Reply(CutShort(IdsOf(3), 2))}); },
                1,
                {"> Get Device Module ID reply too short for its 3 addresses (9 bytes)"},
                0},
        IdsCase{"MoreModulesThanTheTable",
                [](SenderLink& l) { QueueIds(l, {ScriptedLink::Reply(IdsOf(201))}); },
                1,
                {"> The device has more modules than the 200 that can be handled"},
                0},
        IdsCase{"NeverTheLastPacket",
                [](SenderLink& l) {
                    // Each packet has the sequence number asked for, no addresses and no last
                    // mark, so neither a mismatch nor a full table ends the exchange. The number
                    // is one byte, so after 0 to 255 there is no new one left and the search must
                    // give up.
                    l.SetResponder(REQ_GET_MODULE_IDS, [](const Frame& request) {
                        return ScriptedLink::Reply(IdsOf(0, request[3], 0));
                    });
                },
                256,
                {"> Get Device Module ID: no last packet among 256 packets"},
                0}),
    CaseName<IdsCase>);

// modules is the number the device has and perPacket how many it lists at a time.
struct CapacityCase {
    const char* name;
    int modules;
    int perPacket;
    int result;
};

class ModuleCapacityTest : public DeviceSearchFixture,
                           public ::testing::TestWithParam<CapacityCase> {};

TEST_P(ModuleCapacityTest, TheTablesHoldTwoHundredModules) {
    const CapacityCase& c = GetParam();
    Answer({MasterOf(c.modules, c.perPacket)});
    ASSERT_TRUE(Start());
    EXPECT_EQ(Finish(), c.result);
    EXPECT_LE(modules.count, ModuleAddressTable::kCapacity);
    if (c.result == 1) {
        EXPECT_EQ(modules.count, c.modules);
        EXPECT_EQ(infos.count, c.modules);
        // Addresses start at 1, so the entry at index 199 holds 200. It shows that the last place
        // in the table is really filled.
        EXPECT_EQ(infos[199].mid[0], static_cast<uint8_t>(200));
    } else {
        EXPECT_EQ(infos.count, 0);
        EXPECT_EQ(CountSent(REQ_GET_DEVICE_INFO), 0);
        EXPECT_EQ(owner.LoggedLines(),
                  Lines{"> The device has more modules than the 200 that can be handled"});
    }
}

// At 100 per packet, 201 modules come as 100, 100 and 1. No packet is too large by itself, so the
// limit has to be applied to the running total.
INSTANTIATE_TEST_SUITE_P(Sizes, ModuleCapacityTest,
                         ::testing::Values(CapacityCase{"Exactly200", 200, 100, 1},
                                           CapacityCase{"OneMoreInALaterPacket", 201, 100, 0}),
                         CaseName<CapacityCase>);

struct LengthCase {
    const char* name;
    uint8_t length;
};

class AddressLengthTest : public DeviceSearchFixture,
                          public ::testing::TestWithParam<LengthCase> {};

TEST_P(AddressLengthTest, ALengthNoAddressCanHaveIsRefused) {
    // MasterOf gives kind 2, for which the announced length counts; kinds 0 and 1 would ignore it.
    TestDevice device = MasterOf(1);
    device.name = "Odd";
    device.addressLength = GetParam().length;
    Answer({device});
    ASSERT_TRUE(Start());
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(LinesAfterSearching(),
              Lines{"> Device Odd announces a module address length of " +
                    std::to_string(GetParam().length) + "; it must be 1 to 6"});
    // The length is checked before the master is chosen, so the device gets no request beyond the
    // three searches.
    EXPECT_EQ(link.Sent().size(), 3u) << "nothing but the Enumerate requests";
}

INSTANTIATE_TEST_SUITE_P(Lengths, AddressLengthTest,
                         ::testing::Values(LengthCase{"Zero", 0}, LengthCase{"Seven", 7},
                                           LengthCase{"Large", 255}),
                         CaseName<LengthCase>);

// ---- Module information ----

TEST_F(DeviceSearchTest, TheInformationRequestCarriesTheModuleAddress) {
    TestDevice device;
    device.kind = 2;
    device.addressLength = 2;
    device.modules = {TestModule{{3, 7}}};
    Answer({device});
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);
    // The last byte is the low byte of the sum: 0x51 + 0x56 + 0x90 + 0x03 + 0x07 + 0x44 + 0x49 =
    // 0x1CE, hence 0xCE. The bytes 0x44 and 0x49 are the letters DI.
    const Frame expected = {0x51, 0x56, 0x90, 0x03, 0x07, 0x44, 0x49, 0xCE};
    EXPECT_EQ(link.SentOfType(REQ_GET_DEVICE_INFO), std::vector<Frame>{expected});
}

TEST_F(DeviceSearchTest, AnInformationReplyFromAnotherModuleIsRejected) {
    TestDevice device;
    device.kind = 2;
    device.addressLength = 2;
    device.modules = {TestModule{{3, 7}}};
    device.modules[0].model = "Right";
    // The address differs from the right one in its second byte only, so a comparison of the first
    // byte alone would accept this reply.
    TestModule other{{3, 8}};
    other.model = "Wrong";
    Answer({device});
    link.QueueReply(DeviceInfoReply({3, 8}, other));
    ASSERT_TRUE(Start(true, 100, 1));
    ASSERT_EQ(Finish(), 1);

    const std::vector<ScriptedLink::SentFrame> sent = SentOfType(REQ_GET_DEVICE_INFO);
    // One rejected reply and one repeat. The repeat reaches the responder, whose module is named
    // Right, so the model stored below tells which of the two replies was taken.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, sent[1].bytes);
    EXPECT_GE(sent[1].at - sent[0].at, std::chrono::milliseconds(100)) << "after the pause";
    EXPECT_EQ(LinesAfterSearching(), Lines{"> MID Get Device Information Request mismatch"});
    ASSERT_EQ(infos.count, 1);
    EXPECT_STREQ(infos[0].model, "Right");
}

struct InfoCase {
    const char* name;
    std::vector<Action> actions;
    int sends;
    Lines lines;
    int result;
};

class DeviceInfoReactionTest : public DeviceSearchFixture,
                               public ::testing::TestWithParam<InfoCase> {};

TEST_P(DeviceInfoReactionTest, EachReplyLeadsOnAsTabled) {
    const InfoCase& c = GetParam();
    // The default device has one module at the one-byte address 0, which the prepared replies must
    // carry to be accepted.
    Answer({TestDevice{}});
    for (const Action& action : c.actions) {
        link.Queue(REQ_GET_DEVICE_INFO, action);
    }
    ASSERT_TRUE(Start(true, 10, 2));
    EXPECT_EQ(Finish(), c.result);
    EXPECT_EQ(CountSent(REQ_GET_DEVICE_INFO), c.sends);
    EXPECT_EQ(LinesAfterSearching(), c.lines);
    // A module whose information never arrived must not leave an empty entry behind.
    EXPECT_EQ(infos.count, c.result == 1 ? 1 : 0);
}

// The complete, valid reply from which the damaged ones are made, so each of those has a single
// thing wrong with it.
const Frame kInfoOfModuleZero = DeviceInfoReply({0}, TestModule{{0}});
const std::string kInfoTimeOut = "> Get Device Information Request Time out";
const std::string kInfoChecksum = "> Invalid Get Device Information Request checksum";

// Here a failed send is retried like silence. Losing one byte gives 49 instead of 50 with a
// checksum that fits, and is reported as a checksum error. When the retries run out, a closing
// line follows the three time-outs.
INSTANTIATE_TEST_SUITE_P(
    Reactions, DeviceInfoReactionTest,
    ::testing::Values(InfoCase{"Silence", {ScriptedLink::Silent()}, 2, {kInfoTimeOut}, 1},
                      InfoCase{"BadChecksum",
                               {ScriptedLink::Reply(WithBadChecksum(kInfoOfModuleZero))},
                               2,
                               {kInfoChecksum},
                               1},
                      InfoCase{"CutShort",
                               {ScriptedLink::Reply(CutShort(kInfoOfModuleZero, 1))},
                               2,
                               {kInfoChecksum},
                               1},
                      InfoCase{"SendFailure",
                               {ScriptedLink::SendFailure()},
                               2,
                               {"> Send get device information failure"},
                               1},
                      InfoCase{"AnotherModule",
                               {ScriptedLink::Reply(DeviceInfoReply({9}, TestModule{{9}}))},
                               2,
                               {"> MID Get Device Information Request mismatch"},
                               1},
                      InfoCase{
                          "SilentThroughout",
                          {ScriptedLink::Silent(), ScriptedLink::Silent(), ScriptedLink::Silent()},
                          3,
                          Concat(Repeat(kInfoTimeOut, 3), {kNoDeviceInfo}),
                          0}),
    CaseName<InfoCase>);

TEST_F(DeviceSearchTest, ModuleTextsAreStoredUpToTheirWidthOrFirstNul) {
    TestDevice device;
    device.name = "Cabinet";
    device.kind = 3;
    device.addressLength = 1;
    TestModule full{{1}};
    // The field is filled to its last byte, so reading must stop at the field's width; otherwise
    // the hardware text that follows would run into the model.
    full.model = "ABCDEFGHIJKLMNOP";  // 16: no NUL on the wire
    full.hardware = "HWMOD07";
    full.version = "V12R345";
    full.upgrade = "V13R000";
    full.cpu = "CPU8BITS";
    TestModule plain{{2}};
    plain.model = "M";
    plain.hardware = "";
    device.modules = {full, plain, TestModule{{3}}};
    Answer({device});
    // Module 3's model field holds text after its first NUL.
    Frame raw = {0x51, 0x56, RPL_DEVICE_INFO, 3, 'A', 'B', 0, 'X', 'Y'};
    // Header and type, one address byte and 45 bytes of text make 49, with zeros after the
    // letters; the checksum is the fiftieth. The letters after the zero byte must not show up in
    // the stored model.
    raw.resize(3 + 1 + 45, 0);
    raw.push_back(SumOf(raw));
    link.SetResponder(REQ_GET_DEVICE_INFO, [&device, raw](const Frame& request) {
        if (request[3] == 3) {
            return ScriptedLink::Reply(raw);
        }
        // The addresses run from 1 to 3 in list order, so the address less one is the index.
        const TestModule& module = device.modules[static_cast<size_t>(request[3] - 1)];
        return ScriptedLink::Reply(DeviceInfoReply(module.mid, module));
    });
    ASSERT_TRUE(Start());
    ASSERT_EQ(Finish(), 1);

    ASSERT_EQ(infos.count, 3);
    EXPECT_STREQ(infos[0].deviceName, "Cabinet");
    EXPECT_STREQ(infos[0].model, "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(infos[0].hwModule, "HWMOD07");
    EXPECT_STREQ(infos[0].fwVersion, "V12");
    EXPECT_STREQ(infos[0].fwRelease, "R345");
    EXPECT_STREQ(infos[0].upgradeVersion, "V13");
    EXPECT_STREQ(infos[0].upgradeRelease, "R000");
    EXPECT_STREQ(infos[0].cpuType, "CPU8BITS");
    // V12 gives 1.2 and R345 gives 345, joined with a dot.
    EXPECT_EQ(infos[0].VersionText(), "Ver 1.2.345");
    EXPECT_EQ(infos[0].ModelText(), "ABCDEFGHIJKLMNOP (HWMOD07)");
    EXPECT_EQ(infos[0].deviceKind, 3);
    EXPECT_STREQ(infos[1].model, "M");
    EXPECT_STREQ(infos[1].hwModule, "");
    // With an empty hardware text the model stands alone, without parentheses.
    EXPECT_EQ(infos[1].ModelText(), "M");
    EXPECT_STREQ(infos[2].model, "AB");
}

// ---- Coded mode ----

struct CodedCase {
    // A single reaction to one request type, used for as long as the search keeps asking.
    const char* name;
    uint8_t requestType;
    Action action;
    std::string line;
};

class CodedFailureTest : public DeviceSearchFixture, public ::testing::TestWithParam<CodedCase> {};

TEST_P(CodedFailureTest, OneCodedLineNamesTheReason) {
    const CodedCase& c = GetParam();
    Answer({MasterOf(1)});
    // Replaces the responder instead of queueing, so the retry meets the same reaction as the
    // first attempt. The request types before this one are still answered normally, which lets the
    // search get as far as the step in question.
    link.SetResponder(c.requestType, [action = c.action](const Frame&) { return action; });
    ASSERT_TRUE(Start(true, 10, 1, true));
    EXPECT_EQ(Finish(), 0);
    // Two attempts may fail, yet there is one line: coded mode leaves out the line for each
    // attempt and reports the outcome once, in the window and in the log.
    EXPECT_EQ(owner.StatusLines(), (Lines{kSearching, c.line}));
    EXPECT_EQ(owner.LoggedLines(), Lines{c.line});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CodedFailureTest,
    ::testing::Values(
        CodedCase{"ChooseMasterSilent", REQ_CHOOSE_MASTER, ScriptedLink::Silent(),
                  "> Preparing firmware upgrade: failed (code: 4103)"},
        CodedCase{"ChooseMasterRefused", REQ_CHOOSE_MASTER, ScriptedLink::Reply(StatusReply(0x41)),
                  "> Preparing firmware upgrade: failed (code: 4610)"},
        CodedCase{"ModuleIdsUnsendable", REQ_GET_MODULE_IDS, ScriptedLink::SendFailure(),
                  "> Preparing firmware upgrade: failed (code: 4165)"},
        CodedCase{"ModuleIdsTooMany", REQ_GET_MODULE_IDS, ScriptedLink::Reply(IdsOf(300)),
                  "> Preparing firmware upgrade: failed (code: 9400)"},
        CodedCase{"DeviceInfoSilent", REQ_GET_DEVICE_INFO, ScriptedLink::Silent(),
                  "> Preparing firmware upgrade: failed (code: 4157)"}),
    CaseName<CodedCase>);

// ---- Serial auto-detection ----

TEST_F(DeviceSearchTest, ProbeStopsAtTheFirstAnswer) {
    Answer({TestDevice{}});
    // The first request goes unanswered and the second is answered. A count of 2 shows both that
    // the probe tries again and that it stops as soon as a device is found.
    link.Queue(REQ_ENUMERATE, ScriptedLink::Silent());
    EXPECT_EQ(search.ProbeSerialPort(&link, &area), 1);
    EXPECT_EQ(CountSent(REQ_ENUMERATE), 2);
}

TEST_F(DeviceSearchTest, ProbeGivesUpAfterFiveRequestsAndIgnoresOldRecords) {
    // A record left from an earlier port must not pass for an answer on this one.
    link.Inject(EnumerateReply(TestDevice{}));
    // Makes sure that the old record is really there before the probe; otherwise the result of 0
    // would not show that it was ignored.
    ASSERT_EQ(link.EnumerateCount(), 1);
    EXPECT_EQ(search.ProbeSerialPort(&link, &area), 0);
    EXPECT_EQ(CountSent(REQ_ENUMERATE), 5);
    EXPECT_EQ(link.EnumerateCount(), 0);
}

TEST_F(DeviceSearchTest, ProbeRunsAfterACancelledSearch) {
    // The cancel request must not carry over: a probe that still saw it would give up without
    // finding the device.
    ASSERT_TRUE(Start(true, 100, 5));
    search.Cancel();
    ASSERT_EQ(Finish(), 0);
    link.ClearEnumerate();
    // How many requests went out before the cancel took effect depends on timing, so the probe's
    // single request is counted from here.
    const int sentBefore = CountSent(REQ_ENUMERATE);
    Answer({TestDevice{}});
    EXPECT_EQ(search.ProbeSerialPort(&link, &area), 1);
    EXPECT_EQ(CountSent(REQ_ENUMERATE), sentBefore + 1);
}

}  // namespace
}  // namespace quorvane::test
