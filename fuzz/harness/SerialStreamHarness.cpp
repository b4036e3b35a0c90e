#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "harness/Harnesses.h"
#include "link/CSerialLink.h"
#include "protocol/Requests.h"
#include "support/AreaChecks.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/LinkRig.h"

namespace quorvane::fuzz {

namespace {

using StreamRig = LinkRig<CSerialLink>;

// The longest stream of replies built from one input; enough for a full buffer and more.
constexpr size_t kStreamLimit = 6000;

std::vector<uint8_t> Padded(FuzzInput& input, size_t count) {
    std::vector<uint8_t> bytes = input.Take(count);
    bytes.resize(count, 0x00);
    return bytes;
}

// One reply as a device sends it: any type this link files, the length its type gives at L,
// a right checksum, and every other byte from the input.
Frame ValidReply(FuzzInput& input, int addressLength) {
    static constexpr std::array<uint8_t, 13> kTypes = {
        RPL_STATUS,         RPL_MODULE_IDS,   RPL_DEVICE_INFO, RPL_CONNECT,  RPL_CONFIRM,
        RPL_UPGRADE_HEADER, RPL_UPGRADE_CODE, RPL_DISCONNECT,  RPL_ALL_DONE, RPL_WARNING,
        RPL_NOTIFY,         RPL_DELAY_NOTIFY, RPL_ENUMERATE};
    const uint8_t type = kTypes[input.Byte() % kTypes.size()];
    const size_t l = static_cast<size_t>(addressLength);
    FrameBuilder frame(type);
    auto add = [&frame](const std::vector<uint8_t>& bytes) {
        frame.Add(bytes.data(), static_cast<int>(bytes.size()));
    };
    switch (type) {
        case RPL_STATUS:
            add(Padded(input, 1));
            break;
        case RPL_MODULE_IDS: {
            // Only as many addresses as the assembly buffer holds with the frame around them.
            const int maxCount = (CSerialLink::kAssemblyCapacity - 8) / addressLength;
            const int count = input.Word() % (maxCount + 1);
            add(Padded(input, 1));
            frame.Add(static_cast<uint8_t>(count >> 8)).Add(static_cast<uint8_t>(count & 0xFF));
            add(Padded(input, static_cast<size_t>(count) * l + 1));
            break;
        }
        case RPL_DEVICE_INFO:
            add(Padded(input, l + 45));
            break;
        case RPL_UPGRADE_CODE:
            add(Padded(input, l + 3));
            break;
        case RPL_WARNING:
        case RPL_DELAY_NOTIFY: {
            add(Padded(input, l + 1));
            const uint8_t n = input.Byte();
            frame.Add(n);
            add(Padded(input, n));
            break;
        }
        case RPL_NOTIFY: {
            add(Padded(input, l + 1));
            const uint8_t n = input.Byte();
            frame.Add(n);
            add(Padded(input, static_cast<size_t>(n) + 1));
            break;
        }
        case RPL_ENUMERATE:
            add(Padded(input, 28));
            break;
        default:  // the status replies of the upgrade exchanges
            add(Padded(input, l + 1));
            break;
    }
    return frame.Finish();
}

// What the link must hold once the given replies have all arrived: the latest of each slot, and
// the records in order of arrival, each once, up to the table's size.
struct Expected {
    std::array<std::optional<Frame>, kReplySlotCount> slots;
    std::vector<Frame> records;

    void Add(const Frame& reply, int addressLength, int expectedPacket) {
        if (reply[2] == RPL_ENUMERATE) {
            if (records.size() < kMaxEnumerateRecords &&
                std::find(records.begin(), records.end(), reply) == records.end()) {
                records.push_back(reply);
            }
            return;
        }
        const size_t at = static_cast<size_t>(addressLength) + 3;
        if (reply[2] == RPL_UPGRADE_CODE && (reply[at] << 8 | reply[at + 1]) != expectedPacket) {
            return;  // refused: a reply to another packet
        }
        ReplySlot slot = ReplySlot::Status;
        FUZZ_CHECK(SlotOfType(reply[2], &slot));
        slots[static_cast<size_t>(slot)] = reply;
    }
};

void CheckFiledAsSent(StreamRig& rig, const Expected& expected, int pending) {
    FUZZ_CHECK(rig.link.AssembledCount() == pending);
    std::lock_guard<std::mutex> guard(rig.area.lock);
    for (int s = 0; s < kReplySlotCount; ++s) {
        const ReplySlotData& slot = rig.area.Slot(static_cast<ReplySlot>(s));
        const std::optional<Frame>& want = expected.slots[static_cast<size_t>(s)];
        FUZZ_CHECK(slot.fresh == want.has_value());
        if (want) {
            FUZZ_CHECK(slot.length == static_cast<int>(want->size()));
            FUZZ_CHECK(std::equal(want->begin(), want->end(), slot.bytes.begin()));
        }
    }
    FUZZ_CHECK(rig.area.count == static_cast<int>(expected.records.size()));
    for (size_t i = 0; i < expected.records.size(); ++i) {
        FUZZ_CHECK(std::equal(expected.records[i].begin(), expected.records[i].end(),
                              rig.area.records[i].begin()));
    }
}

// A stream made only of replies as devices send them, whatever their payloads hold, cut into
// reads of any sizes, is filed exactly as sent: no reply lost, none filed that was not sent, no
// byte of an unfinished reply dropped. The input gives the replies; its bytes read again from
// the start give the sizes of the reads.
void CheckValidStream(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int addressLength = 1 + input.Byte() % 6;
    const int expectedPacket = input.Word();
    std::vector<Frame> replies;
    size_t streamLength = 0;
    while (!input.Empty() && streamLength < kStreamLimit) {
        replies.push_back(ValidReply(input, addressLength));
        streamLength += replies.back().size();
    }
    std::vector<uint8_t> stream;
    for (const Frame& reply : replies) {
        stream.insert(stream.end(), reply.begin(), reply.end());
    }

    StreamRig rig(addressLength, expectedPacket);
    Expected expected;
    size_t whole = 0;     // replies complete in what was fed
    size_t complete = 0;  // bytes of those replies
    size_t fed = 0;
    for (size_t read = 0; fed < stream.size(); ++read) {
        const size_t cut = size == 0 ? 1 : 1 + data[read % size];
        const size_t piece = std::min(cut, stream.size() - fed);
        rig.link.OnReceive(stream.data() + fed, static_cast<int>(piece));
        fed += piece;
        while (whole < replies.size() && complete + replies[whole].size() <= fed) {
            complete += replies[whole].size();
            expected.Add(replies[whole], addressLength, expectedPacket);
            ++whole;
        }
        CheckFiledAsSent(rig, expected, static_cast<int>(fed - complete));
    }
}

}  // namespace

// Input: address length, expected packet number (2 bytes), then chunks as FuzzInput::Piece
// reads them. The same input then builds a stream of well-formed replies (CheckValidStream).
void RunSerialStream(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int addressLength = input.Byte();
    const int expectedPacket = input.Word();
    auto chunked = std::make_unique<StreamRig>(addressLength, expectedPacket);
    auto bytewise = std::make_unique<StreamRig>(addressLength, expectedPacket);

    while (!input.Empty()) {
        const std::vector<uint8_t> chunk = input.Piece(SIZE_MAX);
        chunked->link.OnReceive(chunk.data(), static_cast<int>(chunk.size()));
        FUZZ_CHECK(chunked->link.AssembledCount() >= 0 &&
                   chunked->link.AssembledCount() <= CSerialLink::kAssemblyCapacity);
        for (uint8_t byte : chunk) {
            bytewise->link.OnReceive(&byte, 1);
        }
        CheckArea(chunked->link, chunked->area);
    }
    // A frame is filed by its bytes alone, never by how the line cut them into reads.
    FUZZ_CHECK(chunked->link.AssembledCount() == bytewise->link.AssembledCount());
    CheckSameArea(chunked->area, bytewise->area);
    // The line falling silent ends what was unfinished in both alike.
    chunked->link.OnIdle();
    bytewise->link.OnIdle();
    FUZZ_CHECK(chunked->link.AssembledCount() < 3);
    CheckArea(chunked->link, chunked->area);
    CheckSameArea(chunked->area, bytewise->area);

    CheckValidStream(data, size);
}

}  // namespace quorvane::fuzz
