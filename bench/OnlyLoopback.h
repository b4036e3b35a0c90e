#pragma once

#include <ifaddrs.h>

#include <cstdio>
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

// OnlyLoopback, and when there is another interface, the message that says how to run the
// benchmark instead.
inline bool RequireOnlyLoopback() {
    std::string other;
    if (OnlyLoopback(&other)) {
        return true;
    }
    std::fprintf(stderr,
                 "This network namespace has the interface %s: the UDP part broadcasts, so run it "
                 "inside one of its own: unshare -rn sh -c 'ip link set lo up; ...'\n",
                 other.c_str());
    return false;
}

}  // namespace quorvane::bench
