#pragma once

#include <string>
#include <vector>

namespace quorvane {

// The program's command line. Arguments that begin with "-" are switches ("/" begins a path
// here, not a switch); "--" makes every later argument a name. The first other argument is
// the file name, and a file name without a print ("-p", "-pt") or DDE ("-dde") switch makes
// the command an open-file command: the worksheet to work through.
struct StartupCommand {
    std::string fileName;
    bool printOrDde = false;

    bool IsOpenFile() const { return !fileName.empty() && !printOrDde; }

    // args without the program's own name.
    static StartupCommand Parse(const std::vector<std::string>& args);
};

}  // namespace quorvane
