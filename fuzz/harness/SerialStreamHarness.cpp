#include <memory>

#include "harness/Harnesses.h"
#include "link/CSerialLink.h"
#include "support/AreaChecks.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/LinkRig.h"

namespace quorvane::fuzz {

namespace {

using StreamRig = LinkRig<CSerialLink>;

}  // namespace

// Input: address length, expected packet number (2 bytes), then chunks as FuzzInput::Piece
// reads them.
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
}

}  // namespace quorvane::fuzz
