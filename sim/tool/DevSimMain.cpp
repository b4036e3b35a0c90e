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

#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimUdpEndpoint.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadConfig = 2;
constexpr int kExitUsage = 64;

// The device played when no description is given.
constexpr const char* kDefaultConfig = R"([device]
name=Simulated device
kind=0
[module]
model=QV-SIM
hardware=SIM
version=V10R000
upgrade_version=U01R000
cpu=SIMCPU
)";

void PrintUsage(FILE* out) {
    std::fputs(
        "Usage: quorvane-devsim [--config FILE] [--serial] [--udp [--address A] [--port N]]\n"
        "                       [--print-path] [--log FILE] [--verbose] [--help]\n"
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
        "  --help         this text\n"
        "\n"
        "Notes about what the device does beyond answering (an address taken or refused, a\n"
        "unicast ignored by its network mode) go to standard error and the log.\n"
        "\n"
        "Exit status: 0 stopped by a signal, 1 the terminal or the UDP sockets could not be\n"
        "made or the log not opened, 2 bad device description, 64 bad command line.\n"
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
    }
    if (log != nullptr) {
        std::fclose(log);
    }
    return kExitOk;
}
