#include "link/SerialAccessHint.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kHintJoinGroup = 10610;
constexpr int kHintAskAdministrator = 10611;

// The name of group gid; empty when the system has none for it.
std::string GroupName(gid_t gid) {
    long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->gr_name == nullptr) {
        return {};
    }
    return found->gr_name;
}

// Whether this process already has gid among its groups: joining it again would not help.
bool IsMemberOf(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string SerialAccessHint(const std::string& devicePath) {
    struct stat info {};
    const bool groupMayUse = stat(devicePath.c_str(), &info) == 0 &&
                             (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // Joining the superuser's group is no advice to give, nor a group the user is already in.
    const std::string group = groupMayUse && info.st_gid != 0 && !IsMemberOf(info.st_gid)
                                  ? GroupName(info.st_gid)
                                  : std::string();
    if (group.empty()) {
        return FormatText(LoadString(kHintAskAdministrator), devicePath.c_str());
    }
    return FormatText(LoadString(kHintJoinGroup), devicePath.c_str(), group.c_str(), group.c_str());
}

}  // namespace quorvane
