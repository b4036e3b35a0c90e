#pragma once

// A files-layer header that uses only its own layer and the ones below: the check lets it pass.
#include "discovery/ModuleInfo.h"
#include "files/MatchEntry.h"
#include "platform/FixedTable.h"
