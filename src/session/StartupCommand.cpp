/*
 * Sorts the command line into one file name and one print-or-DDE flag.
 */
#include "session/StartupCommand.h"

#include <strings.h>

namespace quorvane {

namespace {

bool IsPrintOrDdeSwitch(const std::string& name) {
    for (const char* known : {"p", "pt", "dde"}) {
        if (strcasecmp(name.c_str(), known) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

StartupCommand StartupCommand::Parse(const std::vector<std::string>& args) {
    StartupCommand command;
    bool switchesEnded = false;
    for (const std::string& arg : args) {
        if (!switchesEnded && arg == "--") {
            // After this, "-p" is taken as a name.
            switchesEnded = true;
        } else if (!switchesEnded && arg.size() > 1 && arg[0] == '-') {
            // Unknown switches are dropped without notice; a lone "-" is too short for a switch
            // and can become the file name.
            command.printOrDde = command.printOrDde || IsPrintOrDdeSwitch(arg.substr(1));
        } else if (command.fileName.empty() && !arg.empty()) {
            command.fileName = arg;
        }
    }
    return command;
}

}  // namespace quorvane
