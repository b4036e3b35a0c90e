#pragma once

#include "discovery/DeviceEntry.h"
#include "session/CUpgradeSession.h"
#include "upgrade/UpgradeJobParams.h"

namespace quorvane {

class Window;

// The parameters of an upgrade run over a session's links, settings and tables, outside the
// coded style: the job reports to owner and talks to the master device the search chose.
UpgradeJobParams SessionJobParams(CUpgradeSession& session, Window& owner, bool skipVersionCheck,
                                  const DeviceEntry& master);

}  // namespace quorvane
