#pragma once

#include <string>

namespace quorvane::bench {

// The files of a benchmark's simulated rack: its device description and an upgrade file that
// quorvane-devsim makes for it.
class RackFiles {
public:
    // A rack of modules alike but for their module ids; a single module has none (a device of
    // one module).
    static std::string Description(int modules);
    // Writes text to a new or existing file at path.
    static bool WriteText(const std::string& path, const std::string& text);
    // An upgrade file for the rack described at description, codeBytes of code in 1024-byte
    // blocks (16 MiB stays within the 16-bit packet number), made in dir by devsim; its path, or
    // empty with *error saying why.
    static std::string MakeUpgradeFile(const std::string& devsim, const std::string& description,
                                       const std::string& dir, int codeBytes, std::string* error);
};

}  // namespace quorvane::bench
