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

// Commands as bits, for the table of which option belongs where; 0 is every command.
constexpr unsigned kPorts = 1;
constexpr unsigned kTest = 2;
constexpr unsigned kSearch = 4;
constexpr unsigned kRun = 8;

enum Key {
    kLogDir,
    kQuiet,
    kTrace,
    kVersion,
    kHelp,
    kVerbose,
    kSerial,
    kEthernet,
    kIp,
    kPort,
    kBaud,
    kDataBits,
    kParity,
    kStopBits,
    kRetryCount,
    kRetryInterval,
    kSelect,
    kYes,
    kNo,
    kWizard,
    kNoVersionCheck,
};

// Digits only, no sign or blanks, within [low, high].
bool ReadNumber(const std::string& text, int low, int high, int* out) {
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
    if (value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool Number(const char* option, const std::string& value, int low, int high, int* out,
            std::string* error) {
    if (ReadNumber(value, low, high, out)) {
        return true;
    }
    *error = FormatText(LoadString(kMsgBadNumber), option, value.c_str(), low, high);
    return false;
}

bool ApplySerial(CliOptions& options, const std::string& value, std::string* error) {
    // The port list's own reading of a COM name, so that every name it lists can be given.
    const int number = ComNumber(value);
    if (number == 0) {
        *error = FormatText(LoadString(kMsgBadPortName), value.c_str());
        return false;
    }
    options.settings.useSerial = 1;
    options.settings.comPort = number - 1;
    options.serialPortName = "COM" + std::to_string(number);
    return true;
}

bool ApplyIp(CliOptions& options, const std::string& value, std::string* error) {
    // inet_pton takes exactly four decimal parts of 0 to 255, no other forms.
    in_addr address{};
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

bool ApplyRetryCount(CliOptions& options, const std::string& value, std::string* error) {
    return Number("--retry-count", value, kMinRetryCount, kMaxRetryCount,
                  &options.settings.retryCount, error);
}

bool ApplyRetryInterval(CliOptions& options, const std::string& value, std::string* error) {
    return Number("--retry-interval", value, kMinRetryIntervalMs, kMaxRetryIntervalMs,
                  &options.settings.retryInterval, error);
}

bool ApplySelect(CliOptions& options, const std::string& value, std::string* error) {
    return Number("--select", value, 0, kMaxSelectIndex, &options.selectIndex, error);
}

bool ApplyOption(int key, const std::string& value, CliOptions* options, std::string* error) {
    switch (key) {
        case kLogDir:
            options->logDir = value;
            return true;
        case kQuiet:
            options->quiet = true;
            return true;
        case kTrace:
            options->traceFile = value;
            return true;
        case kVerbose:
            options->verbose = true;
            return true;
        case kSerial:
            return ApplySerial(*options, value, error);
        case kEthernet:
            options->settings.useSerial = 0;
            return true;
        case kIp:
            return ApplyIp(*options, value, error);
        case kPort:
            return ApplyPort(*options, value, error);
        case kBaud:
            return ApplyBaud(*options, value, error);
        case kDataBits:
            return ApplyDataBits(*options, value, error);
        case kParity:
            return ApplyParity(*options, value, error);
        case kStopBits:
            return ApplyStopBits(*options, value, error);
        case kRetryCount:
            return ApplyRetryCount(*options, value, error);
        case kRetryInterval:
            return ApplyRetryInterval(*options, value, error);
        case kSelect:
            return ApplySelect(*options, value, error);
        case kYes:
            options->answer = CliAnswer::Yes;
            return true;
        case kNo:
            options->answer = CliAnswer::No;
            return true;
        case kWizard:
            options->wizard = true;
            return true;
        case kNoVersionCheck:
            options->noVersionCheck = true;
            return true;
        default:
            return true;
    }
}

// The texts come from the string table, so the tables are made on first use.
struct CliTables {
    CommandSpec commands[4];
    // --yes and --no are also taken by search: a device may put a warning question to the user
    // while it is being identified.
    OptionSpec options[21];
    DocEntry exitCodes[4];
    DocEntry environment[3];
    ProgramDoc doc;
};

const CliTables& Tables() {
    static const CliTables tables = [] {
        CliTables t{
            {
                {"ports", kPorts, "", LoadString(11602)},
                {"test", kTest, "FILE.ufd...", LoadString(11603)},
                {"search", kSearch, "", LoadString(11604)},
                {"run", kRun, "WORKSHEET.uws", LoadString(11605)},
            },
            {
                {"--log-dir", nullptr, "DIR", 0, LoadString(11610), LoadString(11611), kLogDir},
                {"--quiet", "-q", nullptr, 0, LoadString(11612), nullptr, kQuiet},
                {"--trace", nullptr, "FILE", 0, LoadString(11613), nullptr, kTrace},
                {"--version", nullptr, nullptr, 0, LoadString(11614), nullptr, kVersion},
                {"--help", "-h", nullptr, 0, LoadString(11615), nullptr, kHelp},
                {"--verbose", "-v", nullptr, kPorts, LoadString(11616), nullptr, kVerbose},
                {"--serial", nullptr, "COMn", kSearch, LoadString(11617), LoadString(11636),
                 kSerial},
                {"--ethernet", nullptr, nullptr, kSearch, LoadString(11618), nullptr, kEthernet},
                {"--ip", nullptr, "A.B.C.D", kSearch, LoadString(11620), LoadString(11621), kIp},
                {"--port", nullptr, "N", kSearch, LoadString(11622), "20822", kPort},
                {"--baud", nullptr, "RATE", kSearch, LoadString(11623), "38400", kBaud},
                {"--data-bits", nullptr, "N", kSearch, LoadString(11624), "8", kDataBits},
                {"--parity", nullptr, "NAME", kSearch, LoadString(11625), "none", kParity},
                {"--stop-bits", nullptr, "S", kSearch, LoadString(11626), "1", kStopBits},
                {"--retry-count", nullptr, "N", kSearch, LoadString(11627), "3", kRetryCount},
                {"--retry-interval", nullptr, "MS", kSearch, LoadString(11628), "100",
                 kRetryInterval},
                {"--select", nullptr, "N", kSearch | kRun, LoadString(11629), LoadString(11630),
                 kSelect},
                {"--yes", nullptr, nullptr, kSearch | kRun, LoadString(11631), LoadString(11633),
                 kYes},
                {"--no", nullptr, nullptr, kSearch | kRun, LoadString(11632), nullptr, kNo},
                {"--wizard", nullptr, nullptr, kRun, LoadString(11634), nullptr, kWizard},
                {"--no-version-check", nullptr, nullptr, kRun, LoadString(11635), nullptr,
                 kNoVersionCheck},
            },
            {
                {"0", LoadString(11640)},
                {"1", LoadString(11641)},
                {"2", LoadString(11642)},
                {"64", LoadString(11643)},
            },
            {
                {"QUORVANE_PORTS", LoadString(11645)},
                {"QUORVANE_LOCAL_ADDRESS", LoadString(11646)},
                {"QUORVANE_TRACE", LoadString(11647)},
            },
            {},
        };
        t.doc = ProgramDoc{"quorvane-cli", LoadString(11600), LoadString(11601), "",
                           t.commands,     t.options,         t.exitCodes,       t.environment};
        return t;
    }();
    return tables;
}

// Pairs of options of which at most one may be given.
constexpr const char* kExclusive[][2] = {
    {"--serial", "--ethernet"},
    {"--yes", "--no"},
};

// The option at args[*i] (before the command only the common ones); advances *i past a
// separate value.
bool TakeCliOption(const std::vector<std::string>& args, size_t* i, const CommandSpec* command,
                   std::set<std::string>* seen, CliOptions* options, std::string* error) {
    TakenOption taken;
    switch (TakeOption(Tables().doc.options, args, i, &taken)) {
        case OptionError::Unknown:
            *error = FormatText(LoadString(kMsgUnknownOption), taken.name.c_str());
            return false;
        case OptionError::NeedsValue:
            *error = FormatText(LoadString(kMsgNeedsValue), taken.name.c_str());
            return false;
        case OptionError::TakesNoValue:
            *error = FormatText(LoadString(kMsgTakesNoValue), taken.name.c_str());
            return false;
        case OptionError::None:
            break;
    }
    const OptionSpec& rule = *taken.spec;
    const char* name = rule.name;
    if (command == nullptr && rule.commands != 0) {
        *error = FormatText(LoadString(kMsgAfterCommand), name);
        return false;
    }
    if (command != nullptr && rule.commands != 0 && (rule.commands & command->bit) == 0) {
        *error = FormatText(LoadString(kMsgWrongCommand), name, command->name);
        return false;
    }
    if (!seen->insert(name).second) {
        *error = FormatText(LoadString(kMsgGivenTwice), name);
        return false;
    }
    return ApplyOption(rule.key, taken.value, options, error);
}

bool CheckExclusive(const std::set<std::string>& seen, std::string* error) {
    for (const auto& pair : kExclusive) {
        if (seen.count(pair[0]) != 0 && seen.count(pair[1]) != 0) {
            *error = FormatText(LoadString(kMsgExclusive), pair[0], pair[1]);
            return false;
        }
    }
    return true;
}

bool CheckArguments(const CommandSpec& command, const std::vector<std::string>& positional,
                    CliOptions* options, std::string* error) {
    switch (command.bit) {
        case kTest:
            if (positional.empty()) {
                *error = LoadString(kMsgTestNeedsFiles);
                return false;
            }
            break;
        case kRun:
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
        options->files.push_back(FullPathOf(name));
    }
    return true;
}

}  // namespace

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

const ProgramDoc& CliProgramDoc() {
    return Tables().doc;
}

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options,
                     std::string* error) {
    *options = CliOptions{};
    ResetWorksheetSettings(options->settings);
    std::set<std::string> seen;
    std::vector<std::string> positional;
    const CommandSpec* command = nullptr;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            options->command = CliCommand::Help;
            options->helpCommand = command;
            return true;
        }
        if (!optionsEnded && arg == "--version") {
            options->command = CliCommand::Version;
            return true;
        }
        if (command == nullptr && arg == "help") {
            // "help COMMAND" as well as "COMMAND --help".
            options->command = CliCommand::Help;
            for (const CommandSpec& candidate : Tables().commands) {
                if (i + 1 < args.size() && args[i + 1] == candidate.name) {
                    options->helpCommand = &candidate;
                }
            }
            return true;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (!TakeCliOption(args, &i, command, &seen, options, error)) {
                return false;
            }
        } else if (command == nullptr) {
            for (const CommandSpec& candidate : Tables().commands) {
                if (arg == candidate.name) {
                    command = &candidate;
                }
            }
            if (command == nullptr) {
                *error = FormatText(LoadString(kMsgUnknownCommand), arg.c_str());
                return false;
            }
            options->command = command->bit == kPorts    ? CliCommand::Ports
                               : command->bit == kTest   ? CliCommand::Test
                               : command->bit == kSearch ? CliCommand::Search
                                                         : CliCommand::Run;
        } else {
            positional.push_back(arg);
        }
    }
    if (command == nullptr) {
        *error = LoadString(kMsgNoCommand);
        return false;
    }
    return CheckExclusive(seen, error) && CheckArguments(*command, positional, options, error);
}

}  // namespace quorvane
