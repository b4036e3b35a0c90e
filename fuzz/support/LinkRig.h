#pragma once

#include "protocol/ReplyArea.h"

namespace quorvane::fuzz {

// A link that never opens its port or socket, with a reply store of its own, set up as a worker
// would leave it before a wait: the module-address length and the expected packet number.
template <class Link>
struct LinkRig {
    LinkRig(int addressLength, int expectedPacket) {
        link.SetReplyArea(&area);
        link.SetAddressLength(addressLength);
        link.SetExpectedPacketNumber(expectedPacket);
    }

    ReplyArea area;
    Link link;
};

}  // namespace quorvane::fuzz
