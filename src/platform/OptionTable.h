#pragma once

#include <span>
#include <string>
#include <vector>

namespace quorvane {

// One option of a program's command line. The same entry parses the option and describes it
// in --help and in the manual page, so that the two can never disagree.
struct OptionSpec {
    // "--name", and an optional short form ("-h"; nullptr for none).
    const char* name;
    const char* shortName;
    // The value's name in the help ("DIR"); nullptr for an option without a value.
    const char* valueName;
    // The commands (bits chosen by the program) that take the option; 0 for a program without
    // commands, and for options taken before any command.
    unsigned commands;
    // One line each; the default as the help shows it, or nullptr when there is none to show.
    const char* description;
    const char* defaultText;
    // The program's own key for the option.
    int key;
};

struct CommandSpec {
    const char* name;
    unsigned bit;
    // The arguments after the command's name in the synopsis ("FILE.ufd...") and one line of
    // what it does.
    const char* arguments;
    const char* description;
};

struct DocEntry {
    const char* term;
    const char* text;
};

// What a program's --help and manual page say, and the options it parses.
struct ProgramDoc {
    const char* program;
    // One line for the manual's NAME section, and a paragraph for DESCRIPTION.
    const char* summary;
    const char* description;
    // The arguments of a program without commands ("[WORKSHEET.uws]"); empty otherwise.
    const char* arguments;
    std::span<const CommandSpec> commands;
    std::span<const OptionSpec> options;
    std::span<const DocEntry> exitCodes;
    std::span<const DocEntry> environment;
};

enum class OptionError { None, Unknown, NeedsValue, TakesNoValue };

// The option at args[*i], written "--name", "--name=value", "--name value" or by its short
// form: its entry and value. Advances *i past a separate value. On an error, *name is the
// option as written up to any '='.
struct TakenOption {
    const OptionSpec* spec = nullptr;
    std::string name;
    std::string value;
};
OptionError TakeOption(std::span<const OptionSpec> options, const std::vector<std::string>& args,
                       size_t* i, TakenOption* taken);

// "Usage:" and one synopsis line per command (only command's when it is not nullptr).
std::string FormatUsage(const ProgramDoc& doc, const CommandSpec* command);

// --help: the synopsis, then every option (of command when it is not nullptr, else those of no
// command and, for a program with commands, the list of commands), with its description and
// default, then the exit codes and the environment.
std::string FormatHelp(const ProgramDoc& doc, const CommandSpec* command);

// The manual page in roff (man(7)), section 1: every command and every option.
std::string FormatManPage(const ProgramDoc& doc, const std::string& version);

// "name version" as --version prints it, with the product's version compiled in.
std::string VersionLine(const char* program);

}  // namespace quorvane
