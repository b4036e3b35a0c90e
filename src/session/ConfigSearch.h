#pragma once

#include <string>
#include <vector>

namespace quorvane {

// Where "Quorvane.ini" is looked for, in order: beside the program, the current directory,
// then the places a Linux desktop keeps configuration ($XDG_CONFIG_HOME/quorvane, each of
// $XDG_CONFIG_DIRS + /quorvane, the build's system configuration directory, /etc/quorvane),
// then the directories of PATH. So the menu entry, started in the home directory, finds the
// file that the package installs.
class ConfigSearch {
public:
    // The directories, from the environment as it is now; empty and relative entries of the
    // variables are skipped (a relative one would depend on where the program was started),
    // and each directory is listed once.
    static std::vector<std::string> Directories(const std::string& programDirectory,
                                                const std::string& currentDirectory);
    // The full path of the first "Quorvane.ini" in directories that is a file; empty for none.
    static std::string Find(const std::vector<std::string>& directories);
    // The directories joined by ':' for a message.
    static std::string Describe(const std::vector<std::string>& directories);
};

}  // namespace quorvane
