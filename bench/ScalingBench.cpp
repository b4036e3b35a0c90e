// quorvane-bench-scaling: how an upgrade's time grows with the image and with the rack. Each
// row is one `quorvane-cli run --yes` (worksheet, Load & Test, search, pairing, upgrade of every
// module), timed from its start to its exit, against quorvane-devsim in a process of its own:
// one module with images of 1 KB to 16 MiB, then 1 KB images on racks of 1 to 200 modules, on
// the serial link (a pseudo-terminal, not paced: the utility's own cost, not a line's) and on
// UDP (loopback inside the namespace the benchmark is run in).

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "OnlyLoopback.h"
#include "RackFiles.h"
#include "ScratchDir.h"
#include "Spread.h"

namespace quorvane {
namespace {

using bench::BenchChild;
using bench::RackFiles;
using Clock = std::chrono::steady_clock;

// One table row: the link, the number of modules in the rack and the bytes of code in the image.
struct Row {
    bool serial;
    int modules;
    int codeBytes;
};

// Seconds of one run, or a negative value with *note saying why there is none.
double RunRow(const Row& row, const std::string& dir, std::string* note) {
    // Each run writes the description, upgrade file and worksheet anew, before the clock starts,
    // so making them is not part of the measured time.
    const std::string description = dir + "/rack.ini";
    if (!RackFiles::WriteText(description, RackFiles::Description(row.modules))) {
        *note = "cannot write " + description;
        return -1.0;
    }
    std::string error;
    const std::string written =
        RackFiles::MakeUpgradeFile(QUORVANE_DEVSIM_PATH, description, dir, row.codeBytes, &error);
    if (written.empty()) {
        *note = error;
        return -1.0;
    }
    // The worksheet names the file without its directory: "/tmp/x/a.ufd" becomes "a.ufd". Without
    // a slash, npos + 1 wraps to 0 and the whole text is kept.
    const std::string file = written.substr(written.rfind('/') + 1);
    const std::string sheet = (row.serial ? "Port Setting=COM1\nBaud Rate=115.2K\n" : "") +
                              std::string("Data File=") + file + "\n";
    if (!RackFiles::WriteText(dir + "/bench.uws", sheet)) {
        *note = "cannot write the worksheet";
        return -1.0;
    }
    // Declared before cli, so on an early return the destructors stop the utility first and the
    // device after it.
    BenchChild device;
    std::vector<std::string> args = {"--config", description, "--print-path", "--expect", written};
    if (row.serial) {
        args.push_back("--serial");
    } else {
        args.insert(args.end(), {"--udp", "--address", "127.0.0.2"});
    }
    std::string where;
    // Waiting for the device's first line makes sure it is up before the utility starts; on the
    // serial link that line is also the path COM1 is mapped to.
    if (!device.StartAndReadLine(QUORVANE_DEVSIM_PATH, args, &where, BenchChild::kStartMs,
                                 &error)) {
        *note = "quorvane-devsim did not start (UDP: run it inside unshare -n with lo up) " + error;
        return -1.0;
    }
    // The child gets this process's environment and working directory when it is spawned, so both
    // must be set before cli.Start; "bench.uws" is passed as a relative name.
    setenv("QUORVANE_PORTS", row.serial ? ("COM1=" + where).c_str() : "", 1);
    std::error_code ignored;
    std::filesystem::current_path(dir, ignored);
    BenchChild cli;
    const Clock::time_point start = Clock::now();
    if (!cli.Start(QUORVANE_CLI_PATH, {"run", "bench.uws", "--yes"}, &error)) {
        *note = error;
        return -1.0;
    }
    // The lines are thrown away but must be read, or a full pipe would block the utility and
    // stretch the time.
    const bool ended = cli.ReadToEnd(BenchChild::kRunLimitMs, [](const std::string&) {});
    // After a normal end the status is already saved and Wait returns at once; after the time
    // limit, 0 makes it go straight to Stop.
    const int status = cli.Wait(ended ? 5000 : 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The device's exit status counts as well: it has to leave with 0 after SIGTERM, as death by
    // the signal would give -1 and fail the run.
    const int verdict = device.Stop();
    if (!ended || status != 0 || verdict != 0) {
        *note = !ended ? "over the time limit"
                       : "quorvane-cli exit status " + std::to_string(status) +
                             ", device exit status " + std::to_string(verdict);
        return -1.0;
    }
    return seconds;
}

// The shifts drop any remainder, which the sizes used here do not have: 256 << 10 gives "256 KB"
// and 4 << 20 gives "4 MiB".
std::string SizeText(int bytes) {
    return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MiB"
                              : std::to_string(bytes >> 10) + " KB";
}

int Main(int argc, char** argv) {
    // Line buffering shows each finished row at once even when the output goes to a file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool runSerial = true;
    bool runUdp = true;
    bool quick = false;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serial") == 0) {
            runUdp = false;
        } else if (std::strcmp(argv[i], "--udp") == 0) {
            runSerial = false;
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc &&
                   std::atoi(argv[i + 1]) >= 1 && std::atoi(argv[i + 1]) <= 99) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "Usage: quorvane-bench-scaling [--quick] [--serial | --udp] [--rounds N]\n"
                         "Run it inside a network namespace of its own: unshare -n sh -c 'ip "
                         "link set lo up; quorvane-bench-scaling'\n");
            return 64;
        }
    }
    // Only the UDP part broadcasts, so a run with --serial alone needs no namespace of its own.
    if (runUdp && !bench::RequireOnlyLoopback()) {
        return 1;
    }
    setenv("QUORVANE_LOCAL_ADDRESS", "127.0.0.1", 1);
    const bench::ScratchDir scratch;
    if (!scratch.Made()) {
        return 1;
    }
    const std::string& dir = scratch.Path();
    const std::vector<int> sizes =
        quick ? std::vector<int>{1 << 10, 1 << 20}
              : std::vector<int>{1 << 10, 16 << 10, 256 << 10, 1 << 20, 4 << 20, 16 << 20};
    const std::vector<int> racks =
        quick ? std::vector<int>{1, 10} : std::vector<int>{1, 10, 50, 100, 200};
    std::vector<Row> rows;
    // For each link the 1 KB single-module row comes first, because the later rows are compared
    // with it. A full run has 6 sizes and 4 larger racks, 10 rows per link.
    for (const bool serial : {true, false}) {
        if (serial ? !runSerial : !runUdp) {
            continue;
        }
        for (const int size : sizes) {
            rows.push_back({serial, 1, size});
        }
        for (const int modules : racks) {
            // A rack of one module would repeat the 1 KB row of the sizes.
            if (modules > 1) {
                rows.push_back({serial, modules, 1 << 10});
            }
        }
    }
    std::printf(
        "Whole `quorvane-cli run --yes` against quorvane-devsim, wall-clock seconds, "
        "median of %d rounds (min / median / max)\n",
        rounds);
    // Every run pays the same search and start; the last columns leave out the smallest run's
    // time on that link (1 module, 1 KB), which holds it.
    std::printf(
        "| link | modules | image | seconds | median beyond the smallest run | ms per further "
        "module | MiB/s of further code |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    double smallest[2] = {-1.0, -1.0};
    bool allOk = true;
    for (const Row& row : rows) {
        std::string note;
        std::vector<double> times;
        // The first failed round sets note, which ends the rounds and marks the whole row as
        // failed, even if earlier rounds gave times.
        for (int r = 0; r < rounds && note.empty(); ++r) {
            const double one = RunRow(row, dir, &note);
            if (one >= 0.0) {
                times.push_back(one);
            }
        }
        const bench::Spread spread = bench::Spread::Of(times);
        const double seconds = note.empty() ? spread.median : -1.0;
        const char* link = row.serial ? "serial (pty)" : "udp";
        if (seconds < 0.0) {
            std::printf("| %s | %d | %s | FAILED: %s | | | |\n", link, row.modules,
                        SizeText(row.codeBytes).c_str(), note.c_str());
            allOk = false;
            continue;
        }
        // Index 0 holds the serial base and 1 the UDP base; a negative value means not set yet.
        // The row that sets it shows 0.000 beyond.
        double& base = smallest[row.serial ? 0 : 1];
        if (base < 0.0) {
            base = seconds;
        }
        const double beyond = seconds - base;
        std::string perModule = "";
        std::string rate = "";
        char text[48];
        // The base already holds one module, so the extra time is shared among the others: 19.9 s
        // beyond on 200 modules is 19900 / 199 = 100.00 ms each.
        if (row.modules > 1) {
            std::snprintf(text, sizeof text, "%.2f", 1000.0 * beyond / (row.modules - 1));
            perModule = text;
        } else if (row.codeBytes > (1 << 10) && beyond > 0.0) {
            // The base's 1 KB is taken off the code as its time is off the seconds: 4 MiB taking 2
            // s longer gives about 2.00 MiB/s. Requiring beyond > 0 avoids dividing by zero or
            // printing a negative rate when noise hides the difference.
            std::snprintf(
                text, sizeof text, "%.2f",
                static_cast<double>(row.codeBytes - (1 << 10)) / (1024.0 * 1024.0) / beyond);
            rate = text;
        }
        std::printf("| %s | %d | %s | %s | %.3f | %s | %s |\n", link, row.modules,
                    SizeText(row.codeBytes).c_str(), spread.Text("%.3f").c_str(), beyond,
                    perModule.c_str(), rate.c_str());
    }
    // A failed row does not stop the table, but it makes the exit status 1.
    return allOk ? 0 : 1;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
    return quorvane::Main(argc, argv);
}
