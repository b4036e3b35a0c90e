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

#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimUdpEndpoint.h"
#include "sim/SimUpgradeFile.h"

namespace {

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
    std::fputs(
        "Usage: quorvane-devsim [--config FILE] [--serial] [--udp [--address A] [--port N]]\n"
        "                       [--print-path] [--log FILE] [--verbose] [--expect FILE]...\n"
        "       quorvane-devsim [--config FILE] --make-ufd DIR [--ufd-block BYTE]\n"
        "                       [--ufd-code BYTES]\n"
        "       quorvane-devsim --help\n"
        "Plays a device of the upgrade protocol on a new pseudo-terminal, on UDP, or on both,\n"
        "until SIGINT or SIGTERM. Point the utility at the terminal with\n"
        "QUORVANE_PORTS=COM1=<the printed path>.\n"
        "\n"
        "  --config FILE  the device description (format below); without it a single-module\n"
        "                 device named \"Simulated device\" with default answers\n"
        "  --serial       serve the device on a pseudo-terminal (the default without --udp)\n"
        "  --udp          serve the device on UDP: it hears broadcasts to 255.255.255.255 and\n"
        "                 datagrams to its own address at the device port, and answers from its\n"
        "                 own address and that port. Its network mode (net_flags bits 0-1)\n"
        "                 decides what it listens to: 0 broadcasts and unicasts, 1 broadcasts\n"
        "                 until a Set IP Address request gives it an address (it then answers\n"
        "                 there too), 2 broadcasts only. Several devices can share a port: start\n"
        "                 one quorvane-devsim per device, each with its own --address. Meant for\n"
        "                 a network namespace of its own (unshare -n, with lo up)\n"
        "  --address A    the device's own IPv4 address (default 127.0.0.2; any 127.x.y.z works\n"
        "                 on lo). A new address from Set IP Address is taken when it can be\n"
        "                 bound (on lo: any 127.x.y.z), else the device stays where it is\n"
        "  --port N       the device port (default 20822)\n"
        "  --print-path   print only where the device is, for scripts: the terminal's path,\n"
        "                 then ADDRESS:PORT for UDP, one line each\n"
        "  --log FILE     append every frame received and sent to FILE (hex)\n"
        "  --verbose      print every frame received and sent on standard output (hex)\n"
        "  --expect FILE  an upgrade file that the modules it is made for (same model and\n"
        "                 hardware module string in its header) should receive; may be given\n"
        "                 several times. On stopping, one verdict line per module:\n"
        "                   verdict: module MID MODEL (HARDWARE): OK: the image equals FILE ...\n"
        "                 or FAILED: ... / not upgraded: ... / no file expected\n"
        "  --make-ufd DIR write, instead of playing the device, one valid upgrade file into DIR\n"
        "                 for each kind of module (model and hardware module string) of the\n"
        "                 description, named model_hardware.ufd, made for that module: its\n"
        "                 upgrade version, a firmware version one above the module's, code of\n"
        "                 its own; prints the paths written, one a line\n"
        "  --ufd-block BYTE  block size byte of the files written (default 4: 64-byte blocks)\n"
        "  --ufd-code BYTES  code bytes of each file (default 4120: 64 blocks and 24 bytes that\n"
        "                 a transfer never sends)\n"
        "  --fault-seed N seed of the description's [faults] (0 to 4294967295), so that the\n"
        "                 same description can go wrong in other ways run after run; on\n"
        "                 stopping, a device with faults prints how many of each it injected\n"
        "  --help         this text\n"
        "\n"
        "Notes about what the device does beyond answering (an address taken or refused, a\n"
        "unicast ignored by its network mode) go to standard error and the log.\n"
        "\n"
        "Exit status: 0 stopped by a signal (with --expect: and every module that a file is for\n"
        "has received it exactly) or files written, 1 the terminal or the UDP sockets could not\n"
        "be made, the log not opened, a file not read or written, 2 bad device description,\n"
        "3 with --expect: a module's image is not its file, 64 bad command line.\n"
        "\n",
        out);
    std::fputs(quorvane::SimConfig::FormatHelp(), out);
}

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
        if (file.empty() || !quorvane::WriteWholeFile(path, file)) {
            std::fprintf(stderr, "quorvane-devsim: cannot write %s: %s\n", path.c_str(),
                         file.empty() ? "bad file settings" : std::strerror(errno));
            return kExitFailure;
        }
        written.push_back(path);
        std::printf("%s\n", path.c_str());
    }
    return kExitOk;
}

struct ExpectedFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The name of a path after its last '/'.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One verdict line per module; true when every module that a file is for has received it.
bool PrintVerdicts(const quorvane::SimDevice& device, const std::vector<ExpectedFile>& expected) {
    const quorvane::SimConfig& config = device.Config();
    bool allMatch = true;
    for (size_t i = 0; i < config.modules.size(); ++i) {
        const quorvane::SimModule& module = config.modules[i];
        std::string text = "no file expected";
        for (const ExpectedFile& file : expected) {
            if (quorvane::UpgradeFileIsFor(file.bytes, module)) {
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

int main(int argc, char** argv) {
    std::string configPath;
    std::string logPath;
    std::string address = "127.0.0.2";
    int port = quorvane::SimUdpEndpoint::kDefaultPort;
    bool printPath = false;
    bool verbose = false;
    bool serial = false;
    bool udp = false;
    std::string makeUfdDir;
    quorvane::SimUpgradeFileLayout ufdSpec;
    std::vector<ExpectedFile> expected;
    long number = 0;
    bool faultSeedGiven = false;
    long faultSeed = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            PrintUsage(stdout);
            return kExitOk;
        }
        if ((std::strcmp(arg, "--config") == 0 || std::strcmp(arg, "--log") == 0) && i + 1 < argc) {
            (arg[2] == 'c' ? configPath : logPath) = argv[++i];
        } else if (std::strcmp(arg, "--serial") == 0) {
            serial = true;
        } else if (std::strcmp(arg, "--udp") == 0) {
            udp = true;
        } else if (std::strcmp(arg, "--address") == 0 && i + 1 < argc) {
            address = argv[++i];
        } else if (std::strcmp(arg, "--port") == 0 && i + 1 < argc &&
                   ParsePort(argv[i + 1], &port)) {
            ++i;
        } else if (std::strcmp(arg, "--make-ufd") == 0 && i + 1 < argc) {
            makeUfdDir = argv[++i];
        } else if (std::strcmp(arg, "--ufd-block") == 0 && i + 1 < argc &&
                   ParseBounded(argv[i + 1], 1, 255, &number)) {
            ufdSpec.blockSizeByte = static_cast<uint8_t>(number);
            ++i;
        } else if (std::strcmp(arg, "--ufd-code") == 0 && i + 1 < argc &&
                   ParseBounded(argv[i + 1], 0, quorvane::kSimMaxGeneratedCode, &number)) {
            ufdSpec.codeBytes = static_cast<int>(number);
            ++i;
        } else if (std::strcmp(arg, "--fault-seed") == 0 && i + 1 < argc &&
                   ParseBounded(argv[i + 1], 0, 0xFFFFFFFFL, &faultSeed)) {
            faultSeedGiven = true;
            ++i;
        } else if (std::strcmp(arg, "--expect") == 0 && i + 1 < argc) {
            expected.push_back({argv[++i], {}});
        } else if (std::strcmp(arg, "--print-path") == 0) {
            printPath = true;
        } else if (std::strcmp(arg, "--verbose") == 0 || std::strcmp(arg, "-v") == 0) {
            verbose = true;
        } else {
            std::fprintf(stderr, "quorvane-devsim: %s '%s'\n",
                         std::strncmp(arg, "--", 2) == 0 ? "bad or incomplete option"
                                                         : "unexpected argument",
                         arg);
            std::fputs("Try 'quorvane-devsim --help'.\n", stderr);
            return kExitUsage;
        }
    }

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
    if (faultSeedGiven) {
        config.faults.seed = static_cast<uint64_t>(faultSeed);
    }
    if (!makeUfdDir.empty()) {
        return MakeUpgradeFiles(config, makeUfdDir, ufdSpec);
    }
    for (ExpectedFile& file : expected) {
        if (!quorvane::ReadWholeFile(file.path, &file.bytes)) {
            std::fprintf(stderr, "quorvane-devsim: cannot read %s: %s\n", file.path.c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
    }

    FILE* log = nullptr;
    if (!logPath.empty()) {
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    quorvane::SimDevice device(config);
    quorvane::SimSerialEndpoint serialEndpoint(&device);
    quorvane::SimUdpEndpoint udpEndpoint(&device, address, port);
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
    if (verbose || log != nullptr) {
        auto trace = [&](quorvane::SimTraceEvent event, const quorvane::Frame& frame) {
            std::string line = stamp() + EventName(event);
            char hex[4];
            for (uint8_t byte : frame) {
                std::snprintf(hex, sizeof hex, " %02x", byte);
                line += hex;
            }
            line += '\n';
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
    udpEndpoint.SetNote([&](const std::string& text) {
        const std::string line = stamp() + "note " + text + "\n";
        std::lock_guard<std::mutex> guard(outputLock);
        std::fputs(line.c_str(), stderr);
        if (log != nullptr) {
            std::fputs(line.c_str(), log);
            std::fflush(log);
        }
    });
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
            std::printf("udp: %s (network mode %d)\n", where.c_str(), config.netFlags & 3);
        }
        std::printf("device \"%s\", %zu module(s)", config.name.c_str(), config.modules.size());
        if (serial) {
            std::printf("; use: QUORVANE_PORTS=COM1=%s", serialEndpoint.SlavePath().c_str());
        }
        std::printf("\n");
    }
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    serialEndpoint.Stop();
    udpEndpoint.Stop();
    if (!printPath) {
        std::printf("stopped after %zu frame(s) received\n", device.ReceivedCount());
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
    if (!expected.empty() && !PrintVerdicts(device, expected)) {
        return kExitImageMismatch;
    }
    return kExitOk;
}
