#pragma once

#include "session/CUpgradeSession.h"

namespace quorvane::test {

// The session's own tables and datagram link, for a test that puts in place what a search or a
// worksheet would have filled; the product reaches them only through the session's operations.
class SessionTables {
public:
    static FileTable& Files(CUpgradeSession& session) { return session.files_; }
    static ModuleTable& Modules(CUpgradeSession& session) { return session.modules_; }
    static CUdpLink& UdpLink(CUpgradeSession& session) { return session.udpLink_; }
};

}  // namespace quorvane::test
