#pragma once

#include <string>
#include <vector>

#include "files/WorksheetSettings.h"

namespace quorvane {

enum class CliCommand { None, Help, Ports, Test, Search, Run };

// How questions are answered: on the terminal (or declined without one), or by --yes / --no.
enum class CliAnswer { Ask, Yes, No };

// The command line of quorvane-cli, checked: every value is one the command can use as it is.
struct CliOptions {
    CliCommand command = CliCommand::None;
    // Directory of the upgrade log; empty: the current directory.
    std::string logDir;
    // --trace FILE: where the frame trace goes; empty: no trace.
    std::string traceFile;

    // search: the link and its line, as a fresh Advanced dialog has them unless given.
    WorksheetSettings settings;
    // --serial COMn as typed ("COM3"); empty for Ethernet.
    std::string serialPortName;
    // --ip: the address for a device that needs one; empty: find a free one.
    std::string ipAddress;

    // search and run: --select N (-1 when not given) and --yes / --no.
    int selectIndex = -1;
    CliAnswer answer = CliAnswer::Ask;

    // run.
    bool wizard = false;
    bool noVersionCheck = false;

    // test: the upgrade files; run: the worksheet. Full paths: a relative name is joined to the
    // current directory, as the program's start-up does with its command-line worksheet.
    std::vector<std::string> files;
};

// Bounds of the numeric options.
inline constexpr int kMinDataBits = 5;
inline constexpr int kMaxDataBits = 8;
inline constexpr int kMaxRetryCount = 100;
inline constexpr int kMaxRetryIntervalMs = 3600 * 1000;
inline constexpr int kMaxSelectIndex = 199;

// Parses args (the arguments after the program name). False with the reason in error (a usage
// error: the caller shows it with the usage text and exits 64).
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error);

// The baud index of a --baud value: a rate of the worksheet table written as a number
// ("14400") or as a worksheet writes it ("14.4K", any letter case); -1 for anything else.
int BaudIndexOfOption(const std::string& value);

}  // namespace quorvane
