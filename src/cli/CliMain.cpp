// quorvane-cli: the command-line face of the upgrade utility (commands, options, output and
// exit codes as the tool's contract fixes them).

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/PortsCommand.h"
#include "cli/RunCommand.h"
#include "cli/SearchCommand.h"
#include "cli/TestCommand.h"
#include "link/FrameTrace.h"
#include "platform/OptionTable.h"
#include "platform/StringTable.h"
#include "session/UpgradeLog.h"

namespace quorvane {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 64;

constexpr int kMsgLogNotCreated = 9530;
constexpr int kMsgNoLogDir = 11650;
constexpr int kMsgTryHelp = 11651;
constexpr int kMsgWriteError = 11506;

int UsageError(const std::string& error) {
    std::fprintf(stderr, "%s\n\n%s%s\n", error.c_str(),
                 FormatUsage(CliProgramDoc(), nullptr).c_str(),
                 FormatText(LoadString(kMsgTryHelp), "quorvane-cli").c_str());
    return kExitUsage;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int Main(const std::vector<std::string>& args) {
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(args, &options, &error)) {
        return UsageError(error);
    }
    if (options.command == CliCommand::Help) {
        std::fputs(FormatHelp(CliProgramDoc(), options.helpCommand).c_str(), stdout);
        return 0;
    }
    if (options.command == CliCommand::Version) {
        std::fputs(VersionLine("quorvane-cli").c_str(), stdout);
        return 0;
    }

    // Before the log, so that a trace that cannot be written stops the tool before it touches
    // anything.
    if (!options.traceFile.empty()) {
        std::string traceError;
        if (!FrameTrace::Instance().Start(options.traceFile, &traceError)) {
            std::fprintf(stderr, "quorvane-cli: %s\n", traceError.c_str());
            return kExitFailure;
        }
    }

    // Listing the ports upgrades nothing, so it leaves the last upgrade's log as it is.
    // Every other start empties the log, as the program's start does; the tool itself says
    // when it could not, since a missing log is easily missed on a terminal.
    if (options.command == CliCommand::Ports) {
        Console console(stdout, stderr, 0, options.answer, options.selectIndex);
        return RunPortsCommand(console, options.verbose);
    }
    // A mistyped directory would otherwise lose the run's log without anyone noticing.
    if (!options.logDir.empty() && !IsDirectory(options.logDir)) {
        std::fprintf(stderr, "%s\n",
                     FormatText(LoadString(kMsgNoLogDir), options.logDir.c_str()).c_str());
        return kExitFailure;
    }
    std::string reason;
    if (!CreateLog(options.logDir, &reason)) {
        const std::string path = UpgradeLogPath(options.logDir);
        std::fprintf(
            stderr, "%s\n",
            FormatText(LoadString(kMsgLogNotCreated), path.c_str(), reason.c_str()).c_str());
    }

    Console console(stdout, stderr, 0, options.answer, options.selectIndex);
    if (options.quiet) {
        console.DisableProgress();
    }
    switch (options.command) {
        case CliCommand::Test:
            return RunTestCommand(options.files, console, options.logDir);
        case CliCommand::Search:
            return RunSearchCommand(options, console, options.logDir);
        case CliCommand::Run:
            return RunRunCommand(options, console, options.logDir);
        default:
            return kExitUsage;
    }
}

}  // namespace

// As the standard tools do: output that did not all arrive is a failure of the run, whatever
// else went well, so that "quorvane-cli ports > file" on a full disk is not taken for a list.
int EndOfOutput(int code) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    int error = Console::OutputError();
    if (flushed && error == 0) {
        return code;
    }
    if (error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    std::fprintf(stderr, "%s\n",
                 FormatText(LoadString(kMsgWriteError), std::strerror(error)).c_str());
    return 1;
}

}  // namespace quorvane

int main(int argc, char** argv) {
    // A reader of the output that goes away must not end the tool in the middle of a device
    // exchange: writes to it fail instead.
    signal(SIGPIPE, SIG_IGN);
    const int code = quorvane::Main(std::vector<std::string>(argv + 1, argv + argc));
    return quorvane::EndOfOutput(code);
}
