// quorvane-bench-idle: what an open link that nothing talks to costs the machine.
//
// Each link keeps a receive thread that waits in poll() for at most 100 ms, so that it notices
// a close request; an idle open link therefore wakes about ten times a second. This opens the
// serial link on a pseudo-terminal of its own (nobody writes to it) and the datagram link on
// 127.0.0.1 (nobody sends to it), leaves each open and idle for a while, and prints the CPU
// time and the wake-ups of the link's threads per second, from /proc/self/task/*/schedstat (time
// on the CPU in nanoseconds) and the threads' voluntary context switches. Goal: under 1 ms of
// CPU per second. Run it inside a network namespace of its own (unshare -n, lo up).

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "link/CSerialLink.h"
#include "link/CUdpLink.h"
#include "link/PortEnumeration.h"
#include "link/SerialLine.h"

namespace quorvane {
namespace {

struct ThreadTimes {
    uint64_t cpuNs = 0;
    uint64_t wakeUps = 0;  // voluntary context switches: each wait that slept and woke
};

// Every thread of this process but the calling one, by thread id.
std::map<std::string, ThreadTimes> OtherThreads() {
    std::map<std::string, ThreadTimes> threads;
    const std::string self = std::to_string(gettid());
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return threads;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == self) {
            continue;
        }
        ThreadTimes times;
        std::ifstream schedstat("/proc/self/task/" + tid + "/schedstat");
        schedstat >> times.cpuNs;
        std::ifstream status("/proc/self/task/" + tid + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                times.wakeUps = std::stoull(line.substr(std::strlen("voluntary_ctxt_switches:")));
            }
        }
        threads[tid] = times;
    }
    closedir(dir);
    return threads;
}

// CPU milliseconds and wake-ups per second of the threads that exist over the whole interval.
void MeasureIdle(const char* name, int seconds) {
    const std::map<std::string, ThreadTimes> before = OtherThreads();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::map<std::string, ThreadTimes> after = OtherThreads();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpuNs = 0.0;
    double wakeUps = 0.0;
    int threads = 0;
    for (const auto& [tid, times] : after) {
        const auto then = before.find(tid);
        if (then == before.end()) {
            continue;
        }
        cpuNs += static_cast<double>(times.cpuNs - then->second.cpuNs);
        wakeUps += static_cast<double>(times.wakeUps - then->second.wakeUps);
        ++threads;
    }
    std::printf(
        "%-8s %d thread(s) over %.1f s: CPU %.3f ms per second, %.1f wake-ups per second, "
        "%.1f us per wake-up\n",
        name, threads, elapsed, cpuNs / 1e6 / elapsed, wakeUps / elapsed,
        wakeUps > 0.0 ? cpuNs / 1e3 / wakeUps : 0.0);
}

int Main(int argc, char** argv) {
    int seconds = 10;
    if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) {
        seconds = std::atoi(argv[2]);
    }
    if ((argc != 1 && argc != 3) || seconds <= 0 || seconds > 600) {
        std::fprintf(stderr, "Usage: quorvane-bench-idle [--seconds N]   (N from 1 to 600)\n");
        return 64;
    }
    // A pseudo-terminal of our own stands in for the port; its master stays open and silent.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        std::perror("pseudo-terminal");
        return 1;
    }
    setenv("QUORVANE_PORTS", (std::string("COM1=") + ptsname(master)).c_str(), 1);
    setenv("QUORVANE_LOCAL_ADDRESS", "127.0.0.1", 1);

    std::printf("Idle open links, measured for %d s each\n", seconds);
    {
        CSerialLink serial;
        if (!serial.Open(PortByName("COM1"), SerialLine{115200, 8, 0, 0})) {
            std::fprintf(stderr, "the serial link did not open on %s\n", ptsname(master));
            return 1;
        }
        MeasureIdle("serial", seconds);
        serial.Close();
    }
    {
        CUdpLink udp;
        if (!udp.Open()) {
            std::fprintf(stderr, "the datagram link did not open (run it inside unshare -n)\n");
            return 1;
        }
        MeasureIdle("udp", seconds);
        udp.Close();
    }
    close(master);
    return 0;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
    return quorvane::Main(argc, argv);
}
