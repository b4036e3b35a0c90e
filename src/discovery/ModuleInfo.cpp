#include "discovery/ModuleInfo.h"

#include <cstdio>

#include "platform/ShownText.h"

namespace quorvane {

std::string ModuleInfo::ModelText() const {
    if (hwModule[0] == '\0') {
        return ShownText(model);
    }
    return ShownText(model) + " (" + ShownText(hwModule) + ")";
}

std::string ModuleInfo::VersionText() const {
    char text[32];
    std::snprintf(text, sizeof text, "Ver %c.%c.%c%c%c", fwVersion[1], fwVersion[2], fwRelease[1],
                  fwRelease[2], fwRelease[3]);
    return ShownText(text);
}

}  // namespace quorvane
