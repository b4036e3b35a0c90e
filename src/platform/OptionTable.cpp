#include "platform/OptionTable.h"

#include <algorithm>

#include "platform/VersionStrings.h"

namespace quorvane {

namespace {

// Descriptions start in this column unless the option is longer.
constexpr size_t kHelpColumn = 26;
// Lines of the help fit a terminal of 80 columns.
constexpr size_t kHelpWidth = 79;

bool Belongs(const OptionSpec& option, const CommandSpec* command) {
    return command == nullptr ? option.commands == 0 : (option.commands & command->bit) != 0;
}

std::string OptionTerm(const OptionSpec& option) {
    std::string term = option.shortName != nullptr
                           ? std::string(option.shortName) + ", " + option.name
                           : option.name;
    if (option.valueName != nullptr) {
        term += std::string(" ") + option.valueName;
    }
    return term;
}

std::string OptionText(const OptionSpec& option) {
    std::string text = option.description;
    if (option.defaultText != nullptr) {
        text += std::string(" (default: ") + option.defaultText + ")";
    }
    return text;
}

// text from column indent, wrapped at the help's width; lead is what goes before its first
// line (indent wide; blanks when empty). Words go on while they fit; a longer word gets a line
// of its own.
void AppendWrapped(std::string* out, const std::string& text, size_t indent,
                   const std::string& lead = {}) {
    const std::string margin(indent, ' ');
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.size();
        if (indent + (end - start) > kHelpWidth) {
            const size_t limit = start + (kHelpWidth - indent);
            const size_t blank = text.rfind(' ', limit);
            end = blank != std::string::npos && blank > start ? blank : text.find(' ', limit);
            if (end == std::string::npos) {
                end = text.size();
            }
        }
        *out += (first && !lead.empty() ? lead : margin) + text.substr(start, end - start) + "\n";
        first = false;
        start = end < text.size() ? end + 1 : end;
    }
    if (first) {
        *out += lead + "\n";
    }
}

void AppendColumns(std::string* out, const std::string& term, const std::string& text) {
    std::string line = "  " + term;
    if (line.size() + 2 > kHelpColumn) {
        *out += line + "\n";
        line.clear();
    }
    line.resize(kHelpColumn, ' ');
    AppendWrapped(out, text, kHelpColumn, line);
}

std::string Synopsis(const ProgramDoc& doc, const CommandSpec& command) {
    std::string line = std::string(doc.program) + " [OPTION]... " + command.name;
    if (command.arguments != nullptr && command.arguments[0] != '\0') {
        line += std::string(" ") + command.arguments;
    }
    return line + " [OPTION]...";
}

// Text as roff shows it literally: backslashes and hyphens escaped, and no line that begins
// with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

void AppendManOption(std::string* out, const OptionSpec& option) {
    *out += ".TP\n.B " + Roff(option.shortName != nullptr
                                  ? std::string(option.shortName) + ", " + option.name
                                  : std::string(option.name));
    if (option.valueName != nullptr) {
        *out += std::string(" \\fI") + Roff(option.valueName) + "\\fR";
    }
    *out += "\n" + Roff(OptionText(option)) + "\n";
}

void AppendManEntries(std::string* out, const char* heading, std::span<const DocEntry> entries) {
    if (entries.empty()) {
        return;
    }
    *out += std::string(".SH ") + heading + "\n";
    for (const DocEntry& entry : entries) {
        *out += ".TP\n.B " + Roff(entry.term) + "\n" + Roff(entry.text) + "\n";
    }
}

}  // namespace

OptionError TakeOption(std::span<const OptionSpec> options, const std::vector<std::string>& args,
                       size_t* i, TakenOption* taken) {
    const std::string& arg = args[*i];
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    taken->name = arg.substr(0, equals);
    taken->value.clear();
    taken->spec = nullptr;
    for (const OptionSpec& option : options) {
        if (taken->name == option.name ||
            (option.shortName != nullptr && taken->name == option.shortName)) {
            taken->spec = &option;
            break;
        }
    }
    if (taken->spec == nullptr) {
        return OptionError::Unknown;
    }
    if (equals != std::string::npos) {
        if (taken->spec->valueName == nullptr) {
            return OptionError::TakesNoValue;
        }
        taken->value = arg.substr(equals + 1);
    } else if (taken->spec->valueName != nullptr) {
        if (*i + 1 >= args.size()) {
            return OptionError::NeedsValue;
        }
        taken->value = args[++*i];
    }
    return OptionError::None;
}

std::string FormatUsage(const ProgramDoc& doc, const CommandSpec* command) {
    std::string out = "Usage:\n";
    if (command != nullptr) {
        return out + "  " + Synopsis(doc, *command) + "\n";
    }
    for (const CommandSpec& entry : doc.commands) {
        out += "  " + Synopsis(doc, entry) + "\n";
    }
    if (doc.commands.empty()) {
        out += std::string("  ") + doc.program + " [OPTION]..." +
               (doc.arguments[0] != '\0' ? std::string(" ") + doc.arguments : "") + "\n";
    }
    return out;
}

std::string FormatHelp(const ProgramDoc& doc, const CommandSpec* command) {
    std::string out = FormatUsage(doc, command) + "\n";
    if (command != nullptr) {
        out += std::string(command->description) + ".\n\nOptions:\n";
    } else if (!doc.commands.empty()) {
        out += std::string(doc.program) + ": " + doc.summary + ".\n\nCommands:\n";
        for (const CommandSpec& entry : doc.commands) {
            AppendColumns(&out, entry.name, entry.description);
        }
        out += "\n'" + std::string(doc.program) +
               " COMMAND --help' lists the options of COMMAND.\n\nOptions of every command:\n";
    } else {
        out += std::string(doc.program) + ": " + doc.summary + ".\n\n";
        AppendWrapped(&out, doc.description, 0);
        out += "\nOptions:\n";
    }
    for (const OptionSpec& option : doc.options) {
        if (Belongs(option, command)) {
            AppendColumns(&out, OptionTerm(option), OptionText(option));
        }
    }
    if (command != nullptr) {
        out += "\nOptions of every command:\n";
        for (const OptionSpec& option : doc.options) {
            if (option.commands == 0) {
                AppendColumns(&out, OptionTerm(option), OptionText(option));
            }
        }
    }
    if (!doc.exitCodes.empty()) {
        out += "\nExit status:\n";
        for (const DocEntry& entry : doc.exitCodes) {
            AppendColumns(&out, entry.term, entry.text);
        }
    }
    if (!doc.environment.empty()) {
        out += "\nEnvironment:\n";
        for (const DocEntry& entry : doc.environment) {
            AppendColumns(&out, entry.term, entry.text);
        }
    }
    return out;
}

std::string FormatManPage(const ProgramDoc& doc, const std::string& version) {
    std::string upper = doc.program;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    std::string out = ".TH " + Roff(upper) + " 1 \"\" \"Quorvane " + Roff(version) +
                      "\" \"User Commands\"\n.SH NAME\n" + Roff(doc.program) + " \\- " +
                      Roff(doc.summary) + "\n.SH SYNOPSIS\n";
    if (doc.commands.empty()) {
        out += ".B " + Roff(doc.program) + "\n[\\fIOPTION\\fR]... " + Roff(doc.arguments) + "\n";
    }
    for (const CommandSpec& command : doc.commands) {
        const std::string arguments = command.arguments != nullptr ? command.arguments : "";
        out += ".br\n.B " + Roff(doc.program) + "\n[\\fIOPTION\\fR]... \\fB" + Roff(command.name) +
               "\\fR " + (arguments.empty() ? "" : Roff(arguments) + " ") + "[\\fIOPTION\\fR]...\n";
    }
    out += ".SH DESCRIPTION\n" + Roff(doc.description) + "\n.SH OPTIONS\n";
    for (const OptionSpec& option : doc.options) {
        if (option.commands == 0) {
            AppendManOption(&out, option);
        }
    }
    for (const CommandSpec& command : doc.commands) {
        out += ".SS " + Roff(command.name) + "\n" + Roff(command.description) + "\n";
        for (const OptionSpec& option : doc.options) {
            if (Belongs(option, &command)) {
                AppendManOption(&out, option);
            }
        }
    }
    AppendManEntries(&out, "EXIT STATUS", doc.exitCodes);
    AppendManEntries(&out, "ENVIRONMENT", doc.environment);
    return out;
}

std::string VersionLine(const char* program) {
    std::string version = "unknown";
    QueryVersionString("ProductVersion", &version);
    return std::string(program) + " " + version + "\n";
}

}  // namespace quorvane
