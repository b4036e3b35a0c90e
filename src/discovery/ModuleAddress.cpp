/*
 * Writes address bytes as three-digit groups, six at most whatever the length: bytes 1 and 12 give
 * "001-012", length 0 gives empty text.
 */
#include "discovery/ModuleAddress.h"

#include <cstdio>

namespace quorvane {

std::string MidText(const uint8_t* mid, int length) {
    std::string text;
    for (int i = 0; i < length && i < 6; ++i) {
        char part[8];
        std::snprintf(part, sizeof part, "%03d", mid[i]);
        if (i > 0) {
            text += '-';
        }
        text += part;
    }
    return text;
}

}  // namespace quorvane
