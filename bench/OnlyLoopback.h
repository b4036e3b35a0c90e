#pragma once

#include <ifaddrs.h>

#include <cstring>
#include <string>

namespace quorvane::bench {

// True when the network namespace the benchmark runs in has no interface but lo, so that what
// the utility broadcasts cannot leave the machine; otherwise *other names one that is there.
inline bool OnlyLoopback(std::string* other) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        *other = "(the interfaces cannot be listed)";
        return false;
    }
    bool onlyLo = true;
    for (const ifaddrs* entry = list; entry != nullptr && onlyLo; entry = entry->ifa_next) {
        if (entry->ifa_name != nullptr && std::strcmp(entry->ifa_name, "lo") != 0) {
            *other = entry->ifa_name;
            onlyLo = false;
        }
    }
    freeifaddrs(list);
    return onlyLo;
}

}  // namespace quorvane::bench
