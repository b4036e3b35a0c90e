/*
 * Runs one whole device search on scripted answers and checks what it leaves behind. Three setting
 * bytes pick the link, retry count and user's choice, and the rig answers the search's requests.
 * The search fills three tables, while the rig's window records its messages and the log its
 * frames. After the join, the tables are checked against each other and the selected index, then
 * the Choose Master frames against the chosen device's name.
 */
#include <cstring>
#include <memory>

#include "discovery/CDeviceSearch.h"
#include "discovery/DiscoveryTables.h"
#include "harness/Harnesses.h"
#include "protocol/FrameType.h"
#include "support/FuzzCheck.h"
#include "support/WorkerRig.h"

namespace quorvane::fuzz {

namespace {

struct SearchTables {
    DeviceTable devices;
    ModuleAddressTable modules;
    ModuleTable moduleInfo;
};

template <size_t N>
bool Terminated(const char (&text)[N]) {
    // The search is bounded by N, so text without a terminator fails the check instead of being
    // read past its array.
    return std::memchr(text, '\0', N) != nullptr;
}

// The counts are checked first because the loops below index by them. A selected value of -1 means
// no device was chosen.
void CheckTables(const SearchTables& t, int selected, uintptr_t complete) {
    FUZZ_CHECK(t.devices.count >= 0 && t.devices.count <= kMaxEnumerateRecords);
    FUZZ_CHECK(t.modules.count >= 0 && t.modules.count <= ModuleAddressTable::kCapacity);
    // Identities may stop short of the addresses: 3 modules with 2 identities pass here, but not
    // when complete is 1.
    FUZZ_CHECK(t.moduleInfo.count >= 0 && t.moduleInfo.count <= t.modules.count);
    FUZZ_CHECK(selected >= -1 && selected < t.devices.count);
    for (int i = 0; i < t.devices.count; ++i) {
        FUZZ_CHECK(Terminated(t.devices[i].name));
    }
    for (int i = 0; i < t.moduleInfo.count; ++i) {
        const ModuleInfo& info = t.moduleInfo[i];
        FUZZ_CHECK(Terminated(info.deviceName) && Terminated(info.model) &&
                   Terminated(info.hwModule) && Terminated(info.fwVersion) &&
                   Terminated(info.fwRelease) && Terminated(info.upgradeVersion) &&
                   Terminated(info.upgradeRelease) && Terminated(info.cpuType));
        FUZZ_CHECK(info.addressLength >= 1 && info.addressLength <= kMaxAddressLength);
    }
    for (int k = 0; k < t.moduleInfo.count; ++k) {
        // The identity in row k is that of the module at address k.
        FUZZ_CHECK(std::memcmp(t.moduleInfo[k].mid, t.modules[k].mid, kMaxAddressLength) == 0);
    }
    if (complete == 1) {
        // Complete tables: a chosen device, and the identity of every module it reported.
        FUZZ_CHECK(selected >= 0);
        FUZZ_CHECK(t.modules.count >= 1 && t.moduleInfo.count == t.modules.count);
    }
}

// Choose Master Module goes to the chosen device only: it carries that device's name.
void CheckChooseRequests(const std::vector<Frame>& sent, const SearchTables& t, int selected) {
    for (const Frame& frame : sent) {
        if (frame[2] != REQ_CHOOSE_MASTER) {
            continue;
        }
        // Three bytes precede the name field and one follows it.
        FUZZ_CHECK(selected >= 0 && frame.size() == 3 + kDeviceNameWidth + 1);
        const char* name = t.devices[selected].name;
        const size_t length = std::strlen(name);
        FUZZ_CHECK(std::memcmp(frame.data() + 3, name, length) == 0);
        // The rest of the field must be zero: after a five-character name, that starts at
        // frame[8].
        for (size_t i = length; i < static_cast<size_t>(kDeviceNameWidth); ++i) {
            FUZZ_CHECK(frame[3 + i] == 0);
        }
    }
}

}  // namespace

// Settings: flags (bit 0 serial link, bit 1 coded messages, bits 2-3 retry count, bit 4 the
// master choice is OK), the chosen index (signed), the box answers.
void RunDeviceSearch(const uint8_t* data, size_t size, ReplySource* replies) {
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const bool useSerial = (flags & 0x01) != 0;
    const bool coded = (flags & 0x02) != 0;
    const int retries = (flags >> 2) & 3;
    const bool choiceOk = (flags & 0x10) != 0;
    // The signed cast lets the input try negative choices too: 0xFF becomes -1.
    const int choice = static_cast<int8_t>(input.Byte());
    const uint8_t boxes = input.Byte();

    auto rig = std::make_unique<WorkerRig>(input, replies);
    rig->QueueBoxAnswers(boxes);
    rig->window.QueueMasterChoice(MasterChoice{choiceOk, choice});
    // Declared outside the block below so that the tables outlive the search that holds pointers
    // to them.
    auto tables = std::make_unique<SearchTables>();
    {
        CDeviceSearch search;
        FUZZ_CHECK(search.StartSearch(coded, &rig->window, &rig->serial, &rig->udp,
                                      FuzzUdpLink::kDevicePort, 0, retries, useSerial, "",
                                      &tables->devices, &tables->modules, &tables->moduleInfo));
        // The tables and messages are read only after the join, when the search has finished with
        // them.
        search.Join();
        FUZZ_CHECK(!search.IsRunning());

        const auto messages = rig->window.Events();
        // The done message must come last and only once; its value tells whether the tables are
        // complete.
        FUZZ_CHECK(!messages.empty() && messages.back().kind == test::EventKind::DiscoveryDone);
        FUZZ_CHECK(rig->window.CountOf(test::EventKind::DiscoveryDone) == 1);
        const int complete = messages.back().value;
        FUZZ_CHECK(complete == 0 || complete == 1);
        TraceOwner(rig->window);
        // This goes first: the next check indexes by the selected device and calls strlen on its
        // name.
        CheckTables(*tables, search.GetSelected(), complete);
        CheckChooseRequests(rig->log.Sent(), *tables, search.GetSelected());
    }
}

}  // namespace quorvane::fuzz
