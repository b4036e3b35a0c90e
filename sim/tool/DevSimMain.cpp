// quorvane-devsim: plays one device on a new pseudo-terminal and/or on UDP until it is told to
// stop.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/OptionTable.h"
#include "sim/DevSimOptions.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimUdpEndpoint.h"
#include "sim/SimUpgradeFile.h"

namespace {

// Exit codes tell a calling script why the run ended: kExitBadConfig stands for a device
// description that could not be parsed or loaded, kExitImageMismatch for a verdict that failed,
// kExitUsage for a bad command line. Files, the log and the endpoints share kExitFailure.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadConfig = 2;
constexpr int kExitImageMismatch = 3;
constexpr int kExitUsage = 64;

// The device played when no description is given.
constexpr const char* kDefaultConfig = R"([device]
name=Simulated device
kind=0
[module]
model=QV 900
hardware=SIM
version=V10R000
upgrade_version=U01R000
cpu=SIMCPU
)";

void PrintUsage(FILE* out) {
    std::fputs(quorvane::FormatHelp(quorvane::DevSimProgramDoc(), nullptr).c_str(), out);
    std::fputs("\n", out);
    std::fputs(quorvane::SimConfig::FormatHelp(), out);
}

// Returns the exit code so that main can report and leave in one statement.
int UsageError(const std::string& text) {
    std::fprintf(stderr, "quorvane-devsim: %s\nTry 'quorvane-devsim --help'.\n", text.c_str());
    return kExitUsage;
}

// Names are padded to four characters so that the bytes of a trace start in the same column. The
// return after the switch covers a value outside the enumerators.
const char* EventName(quorvane::SimTraceEvent event) {
    switch (event) {
        case quorvane::SimTraceEvent::Received:
            return "rx  ";
        case quorvane::SimTraceEvent::Echoed:
            return "echo";
        case quorvane::SimTraceEvent::Sent:
            return "tx  ";
        case quorvane::SimTraceEvent::Dropped:
            return "drop";
    }
    return "?   ";
}

// A decimal port number from 1 to 65535.
bool ParsePort(const char* text, int* port) {
    // strtol sets errno only on failure, so it is cleared first. "end == text" catches text
    // without digits and "*end" catches a tail, as in "80x". The output is written only on
    // success, so a refused value leaves the default port in place.
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 65535) {
        return false;
    }
    *port = static_cast<int>(value);
    return true;
}

// A decimal number from low to high.
bool ParseBounded(const char* text, long low, long high, long* number) {
    // Same checks as ParsePort, with both limits included in the range. The caller chooses limits
    // that fit the type it later casts the number to.
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *number = value;
    return true;
}

// The MID chain of a module as the utility writes it: "%03d" bytes joined by '-'.
std::string MidText(const quorvane::SimModule& module, int length) {
    // Bytes 1, 0 and 23 with length 3 give "001-000-023"; length 0 gives an empty text. The caller
    // must not pass more than module.mid holds.
    std::string text;
    for (int i = 0; i < length; ++i) {
        char part[8];
        std::snprintf(part, sizeof part, i == 0 ? "%03d" : "-%03d", module.mid[i]);
        text += part;
    }
    return text;
}

// --make-ufd: one file per kind of module, in description order.
int MakeUpgradeFiles(const quorvane::SimConfig& config, const std::string& dir,
                     const quorvane::SimUpgradeFileLayout& layout) {
    // Paths already written in this run. Modules that map to the same file name share one file,
    // made from the first of them in the description.
    std::vector<std::string> written;
    for (const quorvane::SimModule& module : config.modules) {
        const std::string path = dir + "/" + quorvane::UpgradeFileNameFor(module);
        bool done = false;
        for (const std::string& earlier : written) {
            done = done || earlier == path;
        }
        if (done) {
            continue;
        }
        const std::vector<uint8_t> file = quorvane::MakeUpgradeFile(module, layout);
        // An empty result means that the layout could not be turned into a file, and nothing is
        // written then. errno is consulted only when the write itself failed. Files finished
        // before the failure stay on disk.
        if (file.empty() || !quorvane::WriteWholeFile(path, file)) {
            std::fprintf(stderr, "quorvane-devsim: cannot write %s: %s\n", path.c_str(),
                         file.empty() ? "bad file settings" : std::strerror(errno));
            return kExitFailure;
        }
        written.push_back(path);
        // Printed only after the file is written, so standard output lists just the files that
        // were made.
        std::printf("%s\n", path.c_str());
    }
    return kExitOk;
}

// A file named on the command line. The path is stored while options are parsed; bytes stays empty
// until main reads the file, before the device starts.
struct ExpectedFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The name of a path after its last '/'.
std::string BaseName(const std::string& path) {
    // "out/a.ufd" gives "a.ufd"; a path without a slash is returned whole.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One verdict line per module; true when every module that a file is for has received it.
bool PrintVerdicts(const quorvane::SimDevice& device, const std::vector<ExpectedFile>& expected) {
    const quorvane::SimConfig& config = device.Config();
    bool allMatch = true;
    // The index ties config.modules to device.Image, so both must keep the same module order.
    for (size_t i = 0; i < config.modules.size(); ++i) {
        const quorvane::SimModule& module = config.modules[i];
        std::string text = "no file expected";
        for (const ExpectedFile& file : expected) {
            // The first file that fits a module decides its verdict, and later ones for the same
            // module are not looked at. A module that no file fits keeps the text "no file
            // expected" and does not affect the result.
            if (quorvane::UpgradeFileIsFor(file.bytes, module)) {
                // ImageVerdict stands to the left of && so that it runs, and fills in the text,
                // even after an earlier module has failed. With the operands swapped, later
                // modules would be reported as if no file were expected.
                allMatch = quorvane::ImageVerdict(device.Image(static_cast<int>(i)), file.bytes,
                                                  BaseName(file.path), &text) &&
                           allMatch;
                break;
            }
        }
        std::printf("verdict: module %s %s (%s): %s\n",
                    MidText(module, device.AddressLength()).c_str(), module.model.c_str(),
                    module.hardware.c_str(), text.c_str());
    }
    std::fflush(stdout);
    return allMatch;
}

}  // namespace

// Runs in a fixed order: options, description, then either upgrade files are made and the program
// ends, or the expected files and the log are opened, signals are blocked, the endpoints start and
// the thread waits. After a stop signal it stops the endpoints, reports and turns the verdicts
// into the exit code.
int main(int argc, char** argv) {
    std::string configPath;
    std::string logPath;
    // A loopback address, so UDP stays within this machine unless another address is given.
    std::string address = "127.0.0.2";
    int port = quorvane::SimUdpEndpoint::kDefaultPort;
    bool printPath = false;
    bool verbose = false;
    bool serial = false;
    bool udp = false;
    std::string makeUfdDir;
    quorvane::SimUpgradeFileLayout ufdSpec;
    std::vector<ExpectedFile> expected;
    // Scratch space for numbers that are range-checked as long before they are narrowed to a
    // layout field.
    long number = 0;
    bool faultSeedGiven = false;
    long faultSeed = 0;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].empty() || args[i][0] != '-') {
            return UsageError("unexpected argument '" + args[i] + "'");
        }
        quorvane::TakenOption taken;
        // All three error cases return, so the code after this switch can rely on taken.spec being
        // set.
        switch (quorvane::TakeOption(quorvane::DevSimProgramDoc().options, args, &i, &taken)) {
            case quorvane::OptionError::Unknown:
                return UsageError("unknown option " + taken.name);
            case quorvane::OptionError::NeedsValue:
                return UsageError("option " + taken.name + " needs a value");
            case quorvane::OptionError::TakesNoValue:
                return UsageError("option " + taken.name + " takes no value");
            case quorvane::OptionError::None:
                break;
        }
        const char* value = taken.value.c_str();
        const std::string badValue = std::string(taken.spec->name) + " " + taken.value + ": ";
        switch (taken.spec->key) {
            case quorvane::kDevSimHelp:
                // Help and version end the run at once: arguments after them are not examined,
                // while an error before them has already been reported.
                PrintUsage(stdout);
                return kExitOk;
            case quorvane::kDevSimVersion:
                std::fputs(quorvane::VersionLine("quorvane-devsim").c_str(), stdout);
                return kExitOk;
            case quorvane::kDevSimConfig:
                configPath = taken.value;
                break;
            case quorvane::kDevSimLog:
                logPath = taken.value;
                break;
            case quorvane::kDevSimSerial:
                serial = true;
                break;
            case quorvane::kDevSimUdp:
                udp = true;
                break;
            case quorvane::kDevSimAddress:
                address = taken.value;
                break;
            case quorvane::kDevSimPort:
                if (!ParsePort(value, &port)) {
                    return UsageError(badValue + "not a port from 1 to 65535");
                }
                break;
            case quorvane::kDevSimMakeUfd:
                makeUfdDir = taken.value;
                break;
            case quorvane::kDevSimUfdBlock:
                if (!ParseBounded(value, 1, 255, &number)) {
                    return UsageError(badValue + "not a number from 1 to 255");
                }
                // The range 1 to 255 was checked above, so the cast to a byte loses nothing.
                ufdSpec.blockSizeByte = static_cast<uint8_t>(number);
                break;
            case quorvane::kDevSimUfdCode:
                if (!ParseBounded(value, 0, quorvane::kSimMaxGeneratedCode, &number)) {
                    return UsageError(badValue + "not a number from 0 to " +
                                      std::to_string(quorvane::kSimMaxGeneratedCode));
                }
                ufdSpec.codeBytes = static_cast<int>(number);
                break;
            case quorvane::kDevSimFaultSeed:
                if (!ParseBounded(value, 0, 0xFFFFFFFFL, &faultSeed)) {
                    return UsageError(badValue + "not a number from 0 to 4294967295");
                }
                // A separate flag is needed because 0 is itself a valid seed and cannot mean "not
                // given".
                faultSeedGiven = true;
                break;
            case quorvane::kDevSimExpect:
                expected.push_back({taken.value, {}});
                break;
            case quorvane::kDevSimPrintPath:
                printPath = true;
                break;
            case quorvane::kDevSimVerbose:
                verbose = true;
                break;
            default:
                break;
        }
    }

    // At least one endpoint has to run. Without the UDP option the serial side is switched on; UDP
    // alone leaves it off, and both options together serve both.
    if (!udp) {
        serial = true;
    }

    quorvane::SimConfig config;
    std::string error;
    bool parsed = configPath.empty() ? quorvane::SimConfig::Parse(kDefaultConfig, &config, &error)
                                     : quorvane::SimConfig::Load(configPath, &config, &error);
    if (!parsed) {
        std::fprintf(stderr, "quorvane-devsim: %s\n", error.c_str());
        return kExitBadConfig;
    }
    // Replaces the seed from the description. It has to happen before the device is built from
    // config; the closing report prints the same value.
    if (faultSeedGiven) {
        config.faults.seed = static_cast<uint64_t>(faultSeed);
    }
    // Making files is a run of its own: no log is opened, no endpoint starts and the expected
    // files are not read.
    if (!makeUfdDir.empty()) {
        return MakeUpgradeFiles(config, makeUfdDir, ufdSpec);
    }
    // Read before anything is served, so that a wrong path fails at the start and not after a
    // whole upgrade has been played.
    for (ExpectedFile& file : expected) {
        if (!quorvane::ReadWholeFile(file.path, &file.bytes)) {
            std::fprintf(stderr, "quorvane-devsim: cannot read %s: %s\n", file.path.c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
    }

    FILE* log = nullptr;
    if (!logPath.empty()) {
        // Append mode keeps the traces of earlier runs. A null log means from here on that no log
        // was asked for.
        log = std::fopen(logPath.c_str(), "a");
        if (log == nullptr) {
            std::fprintf(stderr, "quorvane-devsim: %s: %s\n", logPath.c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
    }

    // The signals are taken by this thread alone, with sigwait; the endpoints' threads inherit
    // the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the endpoints start. A thread created earlier would keep the signals
    // unblocked, and one delivered there would end the process before the counts and verdicts are
    // printed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Both endpoints serve this one device. It is declared before them, so it is destroyed after
    // them and their pointers stay valid.
    quorvane::SimDevice device(config);
    quorvane::SimSerialEndpoint serialEndpoint(&device);
    quorvane::SimUdpEndpoint udpEndpoint(&device, address, port);
    // Trace times count from here. The steady clock keeps them from jumping when the system time
    // is changed.
    const auto started = std::chrono::steady_clock::now();
    // Both sides' threads write here.
    std::mutex outputLock;
    auto stamp = [&] {
        return std::to_string(
                   static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count())) +
               " ms ";
    };
    // Callbacks are installed before Start, so that the first frame is already traced. They refer
    // to locals of main, which is why the endpoints are stopped before main returns.
    if (verbose || log != nullptr) {
        auto trace = [&](quorvane::SimTraceEvent event, const quorvane::Frame& frame) {
            std::string line = stamp() + EventName(event);
            // Room for exactly a space, two hex digits and the terminating null.
            char hex[4];
            for (uint8_t byte : frame) {
                std::snprintf(hex, sizeof hex, " %02x", byte);
                line += hex;
            }
            line += '\n';
            // The line is complete before the lock is taken, so the lock covers just the writes
            // and keeps lines of the two threads from mixing. A line reads "1532 ms rx   05 01".
            std::lock_guard<std::mutex> guard(outputLock);
            if (verbose) {
                std::fputs(line.c_str(), stdout);
                std::fflush(stdout);
            }
            if (log != nullptr) {
                std::fputs(line.c_str(), log);
                std::fflush(log);
            }
        };
        serialEndpoint.SetTrace(trace);
        udpEndpoint.SetTrace(trace);
    }
    // Notes go to stderr whether or not tracing is on, which keeps standard output free for paths
    // and traces. They take the same lock because they share the log.
    udpEndpoint.SetNote([&](const std::string& text) {
        const std::string line = stamp() + "note " + text + "\n";
        std::lock_guard<std::mutex> guard(outputLock);
        std::fputs(line.c_str(), stderr);
        if (log != nullptr) {
            std::fputs(line.c_str(), log);
            std::fflush(log);
        }
    });
    // Used when an endpoint fails to start. The log is closed last because the callbacks write to
    // it. Stop is also called on an endpoint that was not started, so it has to accept that.
    auto stopAll = [&] {
        serialEndpoint.Stop();
        udpEndpoint.Stop();
        if (log != nullptr) {
            std::fclose(log);
        }
    };
    if (serial && !serialEndpoint.Start(&error)) {
        std::fprintf(stderr, "quorvane-devsim: cannot make the pseudo-terminal: %s\n",
                     error.c_str());
        stopAll();
        return kExitFailure;
    }
    if (udp && !udpEndpoint.Start(&error)) {
        std::fprintf(stderr, "quorvane-devsim: cannot serve UDP: %s\n", error.c_str());
        stopAll();
        return kExitFailure;
    }
    const std::string where = address + ":" + std::to_string(port);
    // For scripts: bare values without labels, the pseudo-terminal first and then address:port,
    // each on its own line.
    if (printPath) {
        if (serial) {
            std::printf("%s\n", serialEndpoint.SlavePath().c_str());
        }
        if (udp) {
            std::printf("%s\n", where.c_str());
        }
    } else {
        if (serial) {
            std::printf("serial: %s\n", serialEndpoint.SlavePath().c_str());
        }
        if (udp) {
            // The mode is the low two bits of netFlags; a value of 6 prints 2.
            std::printf("udp: %s (network mode %d)\n", where.c_str(), config.netFlags & 3);
        }
        std::printf("device \"%s\", %zu module(s)", config.name.c_str(), config.modules.size());
        if (serial) {
            std::printf("; use: QUORVANE_PORTS=COM1=%s", serialEndpoint.SlavePath().c_str());
        }
        std::printf("\n");
    }
    // Output to a pipe is buffered and the program is about to block, so without the flush a
    // waiting script would not get the path until the end.
    std::fflush(stdout);

    int signal = 0;
    // A stop signal that came in after the blocking is still pending and makes this return at
    // once. Both signals lead to the same orderly end.
    sigwait(&stopSignals, &signal);
    // The endpoints stop before the counts are read, the log is closed and the images are judged,
    // since their threads work on the same device and log.
    serialEndpoint.Stop();
    udpEndpoint.Stop();
    if (!printPath) {
        std::printf("stopped after %zu frame(s) received\n", device.ReceivedCount());
        // Printed only when the description asks for faults. The seed is included so that it can
        // be given again for another run.
        if (config.faults.Any()) {
            const quorvane::SimFaultCounts f = device.FaultCounts();
            std::printf(
                "faults (seed %llu): %ld dropped, %ld corrupted, %ld duplicated, %ld "
                "delayed, %ld reordered, %ld noise bursts (%ld bytes), %ld statuses\n",
                static_cast<unsigned long long>(config.faults.seed), f.drops, f.corruptions,
                f.duplicates, f.delays, f.reorders, f.noiseBursts, f.noiseBytes, f.statuses);
        }
    }
    if (log != nullptr) {
        std::fclose(log);
    }
    // Verdicts are printed even when only paths were asked for, but not without expected files.
    // They decide the exit code only after everything else has finished.
    if (!expected.empty() && !PrintVerdicts(device, expected)) {
        return kExitImageMismatch;
    }
    return kExitOk;
}
