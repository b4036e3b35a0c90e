#pragma once

#include "session/CUpgradeSession.h"
#include "upgrade/UpgradeJobParams.h"

namespace quorvane {

class Window;

// The parameters of an upgrade run over a session's settings, links and tables, with the master
// device at masterIndex (a valid index of the session's device table) naming the device's kind,
// protocol byte and network flags. Every dialog starts its job with these; only the message
// style and the version check differ.
UpgradeJobParams SessionJobParams(CUpgradeSession& session, Window& owner, int masterIndex,
                                  bool codedMessages, bool skipVersionCheck);

}  // namespace quorvane
