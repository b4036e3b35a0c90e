#include "platform/ProgramPath.h"

#include <unistd.h>

#include <climits>

#include "platform/PathUtil.h"

namespace quorvane {

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // A result that fills the buffer may have been cut short.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
        return {};
    }
    return std::string(path, static_cast<size_t>(n));
}

std::string ProgramDirectory() {
    return DirectoryOf(ProgramPath());
}

std::string InstalledDataDirectory() {
    return QUORVANE_DATADIR;
}

std::string SystemConfigDirectory() {
    return QUORVANE_SYSCONFDIR;
}

std::string BesideProgramOrIn(const std::string& path, const std::string& dataDirectory) {
    if (FileExists(path) || dataDirectory.empty()) {
        return path;
    }
    const std::string installed = JoinPath(dataDirectory, FileNameOf(path));
    return FileExists(installed) ? installed : path;
}

}  // namespace quorvane
