#pragma once

// A files-layer header that reaches up into the session: the layer check must stop the build.
#include "files/MatchEntry.h"
#include "session/CUpgradeSession.h"
