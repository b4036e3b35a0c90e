/*
 * Turns the command line into a CliOptions, or into a single error text. ParseCliOptions walks the
 * arguments from left to right, guided by two tables: one gives each command word a bit, the other
 * gives each option its value rule, the commands it belongs to and the function that checks and
 * stores its value. Option names seen on the way are collected for the check of exclusive pairs,
 * and positional arguments are set aside until the whole line has been read. The first error stops
 * the parse, while a request for help ends it successfully at once.
 */
#include "cli/CliOptions.h"

#include <arpa/inet.h>

#include <climits>
#include <cstring>
#include <set>

#include "link/PortScan.h"
#include "platform/PathUtil.h"
#include "platform/StringTable.h"

namespace quorvane {

namespace {

// String table numbers of the error texts. The arguments handed to FormatText have to match the
// placeholders of the stored text, so the two must change together.
constexpr int kMsgNoCommand = 9501;
constexpr int kMsgUnknownCommand = 9502;
constexpr int kMsgUnknownOption = 9503;
constexpr int kMsgNeedsValue = 9504;
constexpr int kMsgGivenTwice = 9505;
constexpr int kMsgWrongCommand = 9506;
constexpr int kMsgExclusive = 9507;
constexpr int kMsgTakesNoValue = 9508;
constexpr int kMsgUnexpectedArgument = 9509;
constexpr int kMsgTestNeedsFiles = 9510;
constexpr int kMsgRunNeedsWorksheet = 9511;
constexpr int kMsgBadBaud = 9512;
constexpr int kMsgBadParity = 9513;
constexpr int kMsgBadStopBits = 9514;
constexpr int kMsgBadNumber = 9515;
constexpr int kMsgBadAddress = 9516;
constexpr int kMsgBadPortName = 9517;
constexpr int kMsgAfterCommand = 9519;

// Commands as bits, for the table of which option belongs where.
constexpr unsigned kPorts = 1;
constexpr unsigned kTest = 2;
constexpr unsigned kSearch = 4;
constexpr unsigned kRun = 8;
// All bits together, 1 + 2 + 4 + 8 = 15. TakeOption also reads exactly this mask as "allowed
// before the command", so the bit of a new command has to be added here.
constexpr unsigned kAll = kPorts | kTest | kSearch | kRun;

// Ties the word on the command line to its enumerator and to the bit that is tested against
// OptionRule::commands. The word is compared exactly, including case.
struct CommandName {
    const char* name;
    CliCommand command;
    unsigned bit;
};
constexpr CommandName kCommands[] = {
    {"ports", CliCommand::Ports, kPorts},
    {"test", CliCommand::Test, kTest},
    {"search", CliCommand::Search, kSearch},
    {"run", CliCommand::Run, kRun},
};

// Digits only, no sign or blanks, within [low, high].
bool ReadNumber(const std::string& text, int low, int high, int* out) {
    // Ten digits are enough for INT_MAX, and they keep the sum below far from the limit of long
    // long. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // Compared while still a long long: "9999999999" gets this far and is refused here, before the
    // cast could change its value.
    if (value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// Adds the error text to ReadNumber, naming the option and the permitted range. On failure *out
// keeps its default.
bool Number(const char* option, const std::string& value, int low, int high, int* out,
            std::string* error) {
    if (ReadNumber(value, low, high, out)) {
        return true;
    }
    *error = FormatText(LoadString(kMsgBadNumber), option, value.c_str(), low, high);
    return false;
}

using Apply = bool (*)(CliOptions& options, const std::string& value, std::string* error);

// Stored as typed. Main checks that the directory exists, and only for commands that create a log;
// an empty value counts there as not given.
bool ApplyLogDir(CliOptions& options, const std::string& value, std::string*) {
    options.logDir = value;
    return true;
}

// The file is opened by Main after parsing has succeeded, so a mistake later on the line does not
// create a trace.
bool ApplyTrace(CliOptions& options, const std::string& value, std::string*) {
    options.traceFile = value;
    return true;
}

bool ApplySerial(CliOptions& options, const std::string& value, std::string* error) {
    // The port list's own reading of a COM name, so that every name it lists can be given.
    const int number = ComNumber(value);
    // Zero is ComNumber's answer for a name it does not accept, so valid numbers start at 1.
    if (number == 0) {
        *error = FormatText(LoadString(kMsgBadPortName), value.c_str());
        return false;
    }
    options.settings.useSerial = 1;
    // The setting counts from 0 while the name counts from 1: COM3 is stored as comPort 2 and
    // serialPortName "COM3". The name is rebuilt from the number, so it has one spelling however
    // it was typed.
    options.settings.comPort = number - 1;
    options.serialPortName = "COM" + std::to_string(number);
    return true;
}

// Writes the same field as --serial. The order of the two never matters, because CheckExclusive
// refuses a line that has both.
bool ApplyEthernet(CliOptions& options, const std::string&, std::string*) {
    options.settings.useSerial = 0;
    return true;
}

bool ApplyIp(CliOptions& options, const std::string& value, std::string* error) {
    // inet_pton takes exactly four decimal parts of 0 to 255, no other forms.
    in_addr address{};
    // The binary address is only a test of the text; what is stored is the text itself.
    if (inet_pton(AF_INET, value.c_str(), &address) != 1) {
        *error = FormatText(LoadString(kMsgBadAddress), value.c_str());
        return false;
    }
    options.ipAddress = value;
    return true;
}

bool ApplyPort(CliOptions& options, const std::string& value, std::string* error) {
    return Number("--port", value, 1, 65535, &options.settings.udpPort, error);
}

// The settings hold a position in the baud table, not the rate.
bool ApplyBaud(CliOptions& options, const std::string& value, std::string* error) {
    const int index = BaudIndexOfOption(value);
    if (index < 0) {
        *error = FormatText(LoadString(kMsgBadBaud), value.c_str());
        return false;
    }
    options.settings.baudIndex = index;
    return true;
}

bool ApplyDataBits(CliOptions& options, const std::string& value, std::string* error) {
    return Number("--data-bits", value, kMinDataBits, kMaxDataBits, &options.settings.dataBits,
                  error);
}

bool ApplyParity(CliOptions& options, const std::string& value, std::string* error) {
    const int index = FindParityIndex(value);
    if (index < 0) {
        *error = FormatText(LoadString(kMsgBadParity), value.c_str());
        return false;
    }
    options.settings.parityIndex = index;
    return true;
}

bool ApplyStopBits(CliOptions& options, const std::string& value, std::string* error) {
    // Compared as text, so "1.0" or "2.0" is refused.
    if (value == "1") {
        options.settings.stopBitsCode = kStopBitsOne;
    } else if (value == "1.5") {
        options.settings.stopBitsCode = kStopBitsOneAndHalf;
    } else if (value == "2") {
        options.settings.stopBitsCode = kStopBitsTwo;
    } else {
        *error = FormatText(LoadString(kMsgBadStopBits), value.c_str());
        return false;
    }
    return true;
}

// Zero retries is a valid choice, whereas the interval below must be at least 1.
bool ApplyRetryCount(CliOptions& options, const std::string& value, std::string* error) {
    return Number("--retry-count", value, 0, kMaxRetryCount, &options.settings.retryCount, error);
}

bool ApplyRetryInterval(CliOptions& options, const std::string& value, std::string* error) {
    return Number("--retry-interval", value, 1, kMaxRetryIntervalMs,
                  &options.settings.retryInterval, error);
}

bool ApplySelect(CliOptions& options, const std::string& value, std::string* error) {
    return Number("--select", value, 0, kMaxSelectIndex, &options.selectIndex, error);
}

bool ApplyYes(CliOptions& options, const std::string&, std::string*) {
    options.answer = CliAnswer::Yes;
    return true;
}

bool ApplyNo(CliOptions& options, const std::string&, std::string*) {
    options.answer = CliAnswer::No;
    return true;
}

bool ApplyWizard(CliOptions& options, const std::string&, std::string*) {
    options.wizard = true;
    return true;
}

bool ApplyNoVersionCheck(CliOptions& options, const std::string&, std::string*) {
    options.noVersionCheck = true;
    return true;
}

// One row per option. takesValue decides both whether "=value" is an error and whether the next
// argument is consumed; commands is a mask of command bits. apply gets an empty value from an
// option that takes none, and it must set the error text whenever it returns false.
struct OptionRule {
    const char* name;
    bool takesValue;
    unsigned commands;
    Apply apply;
};

// --yes and --no are also taken by search: a device may put a warning question to the user
// while it is being identified.
constexpr OptionRule kOptions[] = {
    {"--log-dir", true, kAll, ApplyLogDir},
    {"--trace", true, kAll, ApplyTrace},
    {"--serial", true, kSearch, ApplySerial},
    {"--ethernet", false, kSearch, ApplyEthernet},
    {"--ip", true, kSearch, ApplyIp},
    {"--port", true, kSearch, ApplyPort},
    {"--baud", true, kSearch, ApplyBaud},
    {"--data-bits", true, kSearch, ApplyDataBits},
    {"--parity", true, kSearch, ApplyParity},
    {"--stop-bits", true, kSearch, ApplyStopBits},
    {"--retry-count", true, kSearch, ApplyRetryCount},
    {"--retry-interval", true, kSearch, ApplyRetryInterval},
    {"--select", true, kSearch | kRun, ApplySelect},
    {"--yes", false, kSearch | kRun, ApplyYes},
    {"--no", false, kSearch | kRun, ApplyNo},
    {"--wizard", false, kRun, ApplyWizard},
    {"--no-version-check", false, kRun, ApplyNoVersionCheck},
};

// Pairs of options of which at most one may be given.
constexpr const char* kExclusive[][2] = {
    {"--serial", "--ethernet"},
    {"--yes", "--no"},
};

// Names must match in full, so an abbreviation is unknown. The result points into the constant
// table and stays valid.
const OptionRule* FindOption(const std::string& name) {
    for (const OptionRule& rule : kOptions) {
        if (name == rule.name) {
            return &rule;
        }
    }
    return nullptr;
}

// The option at args[*i], written "--name", "--name=value" or "--name value" (before the
// command only the common ones); advances *i past a separate value.
bool TakeOption(const std::vector<std::string>& args, size_t* i, const CommandName* command,
                std::set<std::string>* seen, CliOptions* options, std::string* error) {
    const std::string& arg = args[*i];
    // Only the first '=' splits: "--log-dir=a=b" has the value "a=b". Without one, find returns
    // npos and substr yields the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionRule* rule = FindOption(name);
    if (rule == nullptr) {
        *error = FormatText(LoadString(kMsgUnknownOption), name.c_str());
        return false;
    }
    // Before the command there is no bit to test, so only options that belong to every command are
    // accepted.
    if (command == nullptr && rule->commands != kAll) {
        *error = FormatText(LoadString(kMsgAfterCommand), name.c_str());
        return false;
    }
    // For example --wizard (8) with search (4) gives 8 & 4 = 0 and is refused, while --select (4 |
    // 8 = 12) with run gives 8 and passes.
    if (command != nullptr && (rule->commands & command->bit) == 0) {
        *error = FormatText(LoadString(kMsgWrongCommand), name.c_str(), command->name);
        return false;
    }
    // The name is recorded without its value, so "--ip=..." followed by "--ip ..." counts as given
    // twice, even with equal values.
    if (!seen->insert(name).second) {
        *error = FormatText(LoadString(kMsgGivenTwice), name.c_str());
        return false;
    }
    std::string value;
    if (equals != std::string::npos) {
        if (!rule->takesValue) {
            *error = FormatText(LoadString(kMsgTakesNoValue), name.c_str());
            return false;
        }
        value = arg.substr(equals + 1);
    } else if (rule->takesValue) {
        if (*i + 1 >= args.size()) {
            *error = FormatText(LoadString(kMsgNeedsValue), name.c_str());
            return false;
        }
        // The next argument is taken as it stands, even if it begins with '-'. Moving the caller's
        // index keeps the value from being parsed again as an argument of its own.
        value = args[++*i];
    }
    return rule->apply(*options, value, error);
}

// Works on the complete set of names, so it does not matter in which order a pair was given.
bool CheckExclusive(const std::set<std::string>& seen, std::string* error) {
    for (const auto& pair : kExclusive) {
        if (seen.count(pair[0]) != 0 && seen.count(pair[1]) != 0) {
            *error = FormatText(LoadString(kMsgExclusive), pair[0], pair[1]);
            return false;
        }
    }
    return true;
}

// test needs one or more files, run exactly one worksheet, and the other commands take none and
// return before files are stored.
bool CheckArguments(const CommandName& command, const std::vector<std::string>& positional,
                    CliOptions* options, std::string* error) {
    switch (command.command) {
        case CliCommand::Test:
            if (positional.empty()) {
                *error = LoadString(kMsgTestNeedsFiles);
                return false;
            }
            break;
        case CliCommand::Run:
            if (positional.size() != 1) {
                *error = LoadString(kMsgRunNeedsWorksheet);
                return false;
            }
            break;
        default:
            if (!positional.empty()) {
                *error = FormatText(LoadString(kMsgUnexpectedArgument), positional[0].c_str());
                return false;
            }
            return true;
    }
    for (const std::string& name : positional) {
        // Files keep the order of the command line; the commands receive the result of FullPathOf
        // and not the typed text.
        options->files.push_back(FullPathOf(name));
    }
    return true;
}

}  // namespace

// Tries the table's names first, then reads the value as a plain number and looks for an equal
// rate. Both ways must yield positions in the same table. Returns -1 when neither finds one.
int BaudIndexOfOption(const std::string& value) {
    const int byName = FindBaudIndex(value);
    if (byName >= 0) {
        return byName;
    }
    int rate = 0;
    if (!ReadNumber(value, 1, INT_MAX, &rate)) {
        return -1;
    }
    for (int i = 0; i < kBaudRateCount; ++i) {
        if (kBaudRates[i] == rate) {
            return i;
        }
    }
    return -1;
}

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options,
                     std::string* error) {
    *options = CliOptions{};
    // Defaults go in before any option is applied; done later, it would wipe out what the options
    // had set. After a failed parse *options may be partly filled and should not be used.
    ResetWorksheetSettings(options->settings);
    std::set<std::string> seen;
    std::vector<std::string> positional;
    const CommandName* command = nullptr;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The bare word "help" counts only while no command has been given: in "test help" it is a
        // file name. Help returns before the checks on pairs and arguments, so an incomplete line
        // can still ask for it.
        if ((!optionsEnded && (arg == "--help" || arg == "-h")) ||
            (command == nullptr && arg == "help")) {
            options->command = CliCommand::Help;
            return true;
        }
        // The first "--" makes everything after it positional, so "test -- -a" takes "-a" as a
        // file; a second "--" is an argument like any other. A lone "-" is not treated as an
        // option either.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (!TakeOption(args, &i, command, &seen, options, error)) {
                return false;
            }
        } else if (command == nullptr) {
            for (const CommandName& candidate : kCommands) {
                if (arg == candidate.name) {
                    // Points into the constant table, because the loop variable is a reference, so
                    // it stays valid after the loop.
                    command = &candidate;
                }
            }
            if (command == nullptr) {
                *error = FormatText(LoadString(kMsgUnknownCommand), arg.c_str());
                return false;
            }
            options->command = command->command;
        } else {
            positional.push_back(arg);
        }
    }
    // Reached with an empty line or with nothing but common options.
    if (command == nullptr) {
        *error = LoadString(kMsgNoCommand);
        return false;
    }
    // The pairs are checked first, so their message wins when the positional arguments are wrong
    // too.
    return CheckExclusive(seen, error) && CheckArguments(*command, positional, options, error);
}

}  // namespace quorvane
