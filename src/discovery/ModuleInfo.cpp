/*
 * Builds a module's display texts from its character fields; the version text skips the first
 * character of both version and release, so "012" with "R345" gives "Ver 1.2.345".
 */
#include "discovery/ModuleInfo.h"

#include <cstdio>

namespace quorvane {

std::string ModuleInfo::ModelText() const {
    if (hwModule[0] == '\0') {
        return model;
    }
    return std::string(model) + " (" + hwModule + ")";
}

std::string ModuleInfo::VersionText() const {
    char text[32];
    std::snprintf(text, sizeof text, "Ver %c.%c.%c%c%c", fwVersion[1], fwVersion[2], fwRelease[1],
                  fwRelease[2], fwRelease[3]);
    return text;
}

}  // namespace quorvane
