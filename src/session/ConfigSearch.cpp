#include "session/ConfigSearch.h"

#include <algorithm>
#include <cstdlib>

#include "platform/PathUtil.h"
#include "platform/ProgramPath.h"
#include "session/DownloadLinks.h"

namespace quorvane {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void Add(std::vector<std::string>* directories, const std::string& directory) {
    if (directory.empty() || !IsAbsolutePath(directory)) {
        return;
    }
    if (std::find(directories->begin(), directories->end(), directory) == directories->end()) {
        directories->push_back(directory);
    }
}

// Each ':'-separated entry of list, with suffix appended to it.
void AddEach(std::vector<std::string>* directories, const std::string& list,
             const std::string& suffix) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::string entry = list.substr(start, end - start);
        if (IsAbsolutePath(entry)) {
            Add(directories, suffix.empty() ? entry : JoinPath(entry, suffix));
        }
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> ConfigSearch::Directories(const std::string& programDirectory,
                                                   const std::string& currentDirectory) {
    std::vector<std::string> directories;
    Add(&directories, programDirectory);
    Add(&directories, currentDirectory);
    std::string configHome = Variable("XDG_CONFIG_HOME");
    if (!IsAbsolutePath(configHome)) {
        const std::string home = Variable("HOME");
        configHome = IsAbsolutePath(home) ? JoinPath(home, ".config") : "";
    }
    if (!configHome.empty()) {
        Add(&directories, JoinPath(configHome, "quorvane"));
    }
    std::string configDirs = Variable("XDG_CONFIG_DIRS");
    if (configDirs.empty()) {
        configDirs = "/etc/xdg";
    }
    AddEach(&directories, configDirs, "quorvane");
    Add(&directories, SystemConfigDirectory());
    Add(&directories, "/etc/quorvane");
    AddEach(&directories, Variable("PATH"), "");
    return directories;
}

std::string ConfigSearch::Find(const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        const std::string path = JoinPath(directory, kConfigFileName);
        if (FileExists(path)) {
            return path;
        }
    }
    return {};
}

std::string ConfigSearch::Describe(const std::vector<std::string>& directories) {
    std::string text;
    for (const std::string& directory : directories) {
        text += (text.empty() ? "" : ":") + directory;
    }
    return text;
}

}  // namespace quorvane
