#include "session/GuiCommandLine.h"

#include "platform/PathUtil.h"
#include "platform/StringTable.h"
#include "session/StartupCommand.h"

namespace quorvane {

namespace {

enum Key { kHelp, kVersion, kFromDesktop };

struct GuiTables {
    OptionSpec options[3];
    DocEntry exitCodes[2];
    DocEntry environment[3];
    ProgramDoc doc;
};

// The texts come from the string table, so the tables are made on first use.
const GuiTables& Tables() {
    static const GuiTables tables = [] {
        GuiTables t{
            {
                {"--from-desktop", nullptr, nullptr, 0, LoadString(11662), nullptr, kFromDesktop},
                {"--version", nullptr, nullptr, 0, LoadString(11614), nullptr, kVersion},
                {"--help", nullptr, nullptr, 0, LoadString(11663), nullptr, kHelp},
            },
            {
                {"0", LoadString(11664)},
                {"1", LoadString(11665)},
            },
            {
                {"QUORVANE_PORTS", LoadString(11667)},
                {"QUORVANE_LOCAL_ADDRESS", LoadString(11646)},
                {"QUORVANE_TRACE", LoadString(11666)},
            },
            {},
        };
        t.doc = ProgramDoc{"quorvane", LoadString(11660), LoadString(11661), "[WORKSHEET.uws]",
                           {},         t.options,         t.exitCodes,       t.environment};
        return t;
    }();
    return tables;
}

}  // namespace

const ProgramDoc& GuiProgramDoc() {
    return Tables().doc;
}

GuiCommandLine GuiCommandLine::Parse(const std::vector<std::string>& args) {
    GuiCommandLine line;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        optionsEnded = optionsEnded || arg == "--";
        const OptionSpec* option = nullptr;
        for (const OptionSpec& candidate : Tables().options) {
            if (!optionsEnded && arg == candidate.name) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            line.rest.push_back(arg);
        } else if (option->key == kHelp) {
            line.help = true;
        } else if (option->key == kVersion) {
            line.version = true;
        } else {
            line.fromDesktop = true;
        }
    }
    return line;
}

std::string WorksheetDirectory(const std::vector<std::string>& args,
                               const std::string& currentDirectory) {
    const StartupCommand command = StartupCommand::Parse(args);
    if (!command.IsOpenFile()) {
        return {};
    }
    return DirectoryOf(FullPathIn(currentDirectory, command.fileName));
}

}  // namespace quorvane
