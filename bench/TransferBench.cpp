// quorvane-bench-transfer: how close a whole firmware transfer comes to what the link allows.
//
// Each round is one whole Standard road of the utility (worksheet, Load & Test, search,
// pairing, upgrade of one module) through a session, as quorvane-cli run drives it, against
// quorvane-devsim in a process of its own. The code packets are timed at the owner, from the
// progress step sent before the first code request to the one sent after the last code reply:
// exactly the packets' own exchanges.
//
// Serial: the simulator paces its side of the pseudo-terminal at 115200 baud 8N1, so that a
// code packet costs at least its request and its reply on the line: B + L + 6 and L + 7 bytes,
// B / (B + 2L + 13) of the line's byte rate being code. The ratio is the transfer's code
// throughput against that bound.
//
// UDP on loopback: every transfer round is followed by a round of a plain request/reply loop
// (blocking sockets, the same datagrams, as many packets) against the same simulated device,
// quorvane-devsim in a process of its own. Alternating the two lets both meet the same load; the
// ratio of each pair is printed, then min / median / max.
//
// CPU and context switches per packet come from getrusage over the benchmark process, which
// holds only the utility's threads (or only the loop's client) while a round is timed; the
// peer's CPU is read from /proc. Run it inside a network namespace of its own (unshare -n,
// lo up): the datagram link broadcasts on the device port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchChild.h"
#include "OnlyLoopback.h"
#include "ScratchDir.h"
#include "Spread.h"
#include "link/FrameTrace.h"
#include "platform/CMessageLoop.h"
#include "platform/ForwardingEvents.h"
#include "platform/LoopWindow.h"
#include "platform/WindowHandler.h"
#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "protocol/Requests.h"
#include "session/CStandardRoad.h"
#include "session/CUpgradeSession.h"
#include "session/SessionView.h"
#include "sim/SimConfig.h"
#include "sim/SimUpgradeFile.h"

namespace quorvane {
namespace {

using bench::BenchChild;
using bench::Spread;
using Clock = std::chrono::steady_clock;

constexpr double kLineBaud = 115200.0;
constexpr double kBitsPerCharacter = 10.0;  // 8N1: start, 8 data, stop
constexpr const char* kDeviceAddress = "127.0.0.2";
constexpr const char* kLoopAddress = "127.0.0.4";

// What the process has used so far: processor time and context switches of all its threads.
struct Usage {
    double cpuSeconds = 0.0;
    long switches = 0;

    static Usage Now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        Usage now;
        now.cpuSeconds =
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        now.switches = usage.ru_nvcsw + usage.ru_nivcsw;
        return now;
    }
};

// The session's view: nothing to show, every question answered Yes.
class QuietView : public SessionView {
public:
    void ShowStatusLine(const std::string& text) override { lastLine = text; }
    BoxResult ShowBox(const std::string&, const std::string&, BoxStyle style) override {
        return style.buttons == BoxButtons::YesNo ? BoxResult::Yes : BoxResult::Ok;
    }
    std::string ChooseWorksheet(const std::string&) override { return {}; }
    void RefreshFileList() override {}
    void RefreshModuleList() override {}
    void RefreshMatchList() override {}
    void SetProgressRange(int) override {}
    void StepProgress() override {}
    void UpdateControls() override {}

    std::string lastLine;
};

// The owner of the road's workers on the benchmark's main thread. During the upgrade it notes
// the time and the usage at each progress step: one before the connection, one after it, one
// before each code packet, one after the last code reply.
class RoadOwner : public WindowHandler, public ForwardingEvents {
public:
    void SetRoad(CStandardRoad* road) { ForwardTo(road); }
    void StartCounting(int packets) {
        counting_ = true;
        steps_ = 0;
        firstCodeStep_ = 2;
        afterCodeStep_ = 2 + packets;
    }
    void ProgressStep() override {
        if (counting_) {
            if (steps_ == firstCodeStep_) {
                start = Clock::now();
                startUsage = Usage::Now();
            } else if (steps_ == afterCodeStep_) {
                end = Clock::now();
                endUsage = Usage::Now();
            }
            ++steps_;
        }
        ForwardingEvents::ProgressStep();
    }
    BoxResult OnMessageBox(const std::string&, const std::string&, BoxStyle style) override {
        return style.buttons == BoxButtons::YesNo ? BoxResult::Yes : BoxResult::Ok;
    }
    MasterChoice OnSelectMaster(const std::vector<std::string>&) override { return {true, 0}; }
    void OnTimer(int) override {}
    int Steps() const { return steps_; }

    Clock::time_point start;
    Clock::time_point end;
    Usage startUsage;
    Usage endUsage;

private:
    bool counting_ = false;
    int steps_ = 0;
    int firstCodeStep_ = 0;
    int afterCodeStep_ = 0;
};

struct Case {
    bool serial;
    int blockSizeByte;  // B = 16 x this
    int addressLength;  // L
    int packets;
};

// One timed round, of the transfer or of the plain loop.
struct Round {
    bool ok = false;
    double seconds = 0.0;
    double cpuSeconds = 0.0;  // this process
    long switches = 0;        // this process
    double peerCpuSeconds = -1.0;
    std::string note;
};

std::string DeviceDescription(const Case& c) {
    std::string text = "[device]\nname=Bench\n";
    if (c.addressLength > 1) {
        text += "kind=2\naddress_length=" + std::to_string(c.addressLength) + "\n";
    }
    if (c.serial) {
        text += "pace=1\n";
    }
    text += "[module]\n";
    if (c.addressLength > 1) {
        text += "mid=1";
        for (int i = 1; i < c.addressLength; ++i) {
            text += "-1";
        }
        text += "\n";
    }
    text += "model=QV-BENCH\nhardware=B1\nversion=V10R000\nupgrade_version=U01R000\n";
    return text;
}

// One whole Standard road to quorvane-devsim; the code packets timed at the owner.
Round RunTransfer(const Case& c, const std::string& dir) {
    Round result;
    SimConfig config;
    std::string error;
    if (!SimConfig::Parse(DeviceDescription(c), &config, &error)) {
        result.note = "device description: " + error;
        return result;
    }
    SimUpgradeFileLayout layout;
    layout.blockSizeByte = static_cast<uint8_t>(c.blockSizeByte);
    layout.codeBytes = c.blockSizeByte * 16 * c.packets;
    const std::vector<uint8_t> file = MakeUpgradeFile(config.modules[0], layout);
    const std::string filePath = dir + "/bench.ufd";
    const std::string worksheet = dir + "/bench.uws";
    const std::string description = dir + "/bench.ini";
    // A packet of 1024 bytes takes 90 ms on the line, close to the default reply time-out of
    // 100 ms: on a loaded machine a late reply would be a time-out and a repeated packet, which
    // is not what is measured here. A longer time-out changes nothing while replies come in time.
    std::string sheet = c.serial ? "Port Setting=COM1\nBaud Rate=115.2K\nRetry Interval=500\n" : "";
    sheet += "Data File=bench.ufd\n";
    const std::string text = DeviceDescription(c);
    if (!WriteWholeFile(filePath, file) ||
        !WriteWholeFile(worksheet, std::vector<uint8_t>(sheet.begin(), sheet.end())) ||
        !WriteWholeFile(description, std::vector<uint8_t>(text.begin(), text.end()))) {
        result.note = "cannot write the files in " + dir;
        return result;
    }
    BenchChild device;
    std::vector<std::string> args = {"--config", description, "--print-path", "--expect", filePath};
    if (c.serial) {
        args.push_back("--serial");
    } else {
        args.insert(args.end(), {"--udp", "--address", kDeviceAddress});
    }
    std::string where;
    if (!device.StartAndReadLine(QUORVANE_DEVSIM_PATH, args, &where, BenchChild::kStartMs,
                                 &error)) {
        result.note =
            "quorvane-devsim did not start (UDP: run it inside unshare -n with lo up) " + error;
        return result;
    }
    if (c.serial) {
        setenv("QUORVANE_PORTS", ("COM1=" + where).c_str(), 1);
    }

    CMessageLoop loop;
    RoadOwner owner;
    LoopWindow window(loop, owner);
    QuietView view;
    auto session = std::make_unique<CUpgradeSession>(DialogStyle::Standard, view);
    auto road = std::make_unique<CStandardRoad>(*session, window);
    owner.SetRoad(road.get());
    if (!road->Start(worksheet)) {
        result.note = "the road stopped before the search: " + view.lastLine;
        return result;
    }
    loop.RunUntil([&] { return road->GetState() != CStandardRoad::State::Searching; },
                  BenchChild::kRunLimitMs);
    session->JoinSearch();
    owner.StartCounting(c.packets);
    if (!road->StartUpgrade()) {
        result.note = "nothing to upgrade: " + view.lastLine;
        return result;
    }
    loop.RunUntil([&] { return !road->IsUpgrading(); }, BenchChild::kRunLimitMs);
    if (road->IsUpgrading()) {
        road->ConfirmCancel();
        loop.RunUntil([&] { return !road->IsUpgrading(); }, BenchChild::kRunLimitMs);
    }
    road->JoinJob();
    result.peerCpuSeconds = device.CpuSeconds();
    const int verdict = device.Stop();
    if (road->JobResult() != 0 || verdict != 0 || owner.Steps() != c.packets + 3) {
        result.note = "the transfer did not complete: job result " +
                      std::to_string(road->JobResult()) + ", device exit status " +
                      std::to_string(verdict) + ", " + std::to_string(owner.Steps()) +
                      " progress steps, last line: " + view.lastLine;
        return result;
    }
    result.seconds = std::chrono::duration<double>(owner.end - owner.start).count();
    result.cpuSeconds = owner.endUsage.cpuSeconds - owner.startUsage.cpuSeconds;
    result.switches = owner.endUsage.switches - owner.startUsage.switches;
    result.ok = result.seconds > 0.0;
    return result;
}

// A plain request/reply loop: Upgrade Code requests of c's sizes to the module, each built, sent
// and its reply awaited with blocking sockets, against quorvane-devsim in its own process, the
// same simulated device as the transfer's.
Round RunPlainLoop(const Case& c, const std::string& dir) {
    Round result;
    SimConfig config;
    std::string error;
    if (!SimConfig::Parse(DeviceDescription(c), &config, &error)) {
        result.note = "device description: " + error;
        return result;
    }
    const std::string description = dir + "/loop.ini";
    const std::string text = DeviceDescription(c);
    if (!WriteWholeFile(description, std::vector<uint8_t>(text.begin(), text.end()))) {
        result.note = "cannot write the files in " + dir;
        return result;
    }
    BenchChild device;
    std::string where;
    const int L = c.addressLength;
    if (!device.StartAndReadLine(
            QUORVANE_DEVSIM_PATH,
            {"--config", description, "--print-path", "--udp", "--address", kLoopAddress}, &where,
            BenchChild::kStartMs, &error)) {
        result.note = "quorvane-devsim did not start for the plain loop " + error;
        return result;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    inet_pton(AF_INET, kLoopAddress, &peer.sin_addr);
    peer.sin_port =
        htons(static_cast<uint16_t>(std::atoi(where.substr(where.find(':') + 1).c_str())));
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &own.sin_addr);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval limit{5, 0};
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        result.note = std::string("plain loop socket: ") + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return result;
    }
    const int B = c.blockSizeByte * 16;
    std::vector<uint8_t> block(static_cast<size_t>(B), 0x5A);
    const std::vector<uint8_t> address(config.modules[0].mid, config.modules[0].mid + L);
    std::vector<uint8_t> reply(static_cast<size_t>(L + 7 + 16));
    int completed = 0;
    const Usage before = Usage::Now();
    const Clock::time_point start = Clock::now();
    for (; completed < c.packets; ++completed) {
        const Frame request = FrameBuilder(REQ_UPGRADE_CODE)
                                  .Add(address.data(), L)
                                  .Add(static_cast<uint8_t>(completed >> 8))
                                  .Add(static_cast<uint8_t>(completed))
                                  .Add(block.data(), B)
                                  .Finish();
        if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                   sizeof peer) < 0) {
            break;
        }
        const ssize_t got = recv(fd, reply.data(), reply.size(), 0);
        if (got != L + 7 || reply[2] != RPL_UPGRADE_CODE ||
            !FrameChecksumOk(reply.data(), static_cast<int>(got))) {
            break;
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Usage after = Usage::Now();
    close(fd);
    result.peerCpuSeconds = device.CpuSeconds();
    device.Stop();
    if (completed < c.packets) {
        result.note =
            "the plain loop lost or refused a reply at packet " + std::to_string(completed);
        return result;
    }
    result.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
    result.switches = after.switches - before.switches;
    result.ok = result.seconds > 0.0;
    return result;
}

// Microseconds per event that a worker thread sends to its owner through a LoopWindow while
// the owner's thread runs the loop: what each progress step of a code packet cost the job when
// it was a round trip like the other events.
double OwnerRoundTripUs(int messages) {
    CMessageLoop loop;
    RoadOwner owner;
    LoopWindow window(loop, owner);
    bool finished = false;
    double seconds = 0.0;
    std::thread worker([&] {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < messages; ++i) {
            window.ModuleIdle(0);
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        loop.Post([&] { finished = true; });
    });
    loop.RunUntil([&] { return finished; }, BenchChild::kRunLimitMs);
    worker.join();
    return 1e6 * seconds / messages;
}

struct Figures {
    std::vector<double> ratio;
    std::vector<double> rate;
    std::vector<double> cpuUs;
    std::vector<double> switches;
    std::vector<double> peerCpuUs;
    std::vector<double> loopRate;
    std::vector<double> loopCpuUs;
    std::vector<double> loopSwitches;
    std::vector<double> loopPeerCpuUs;
    std::vector<double> cpuRatio;
};

// Rounds of one case; false when a round failed (its reason printed).
bool RunCase(const Case& c, int rounds, const std::string& dir) {
    const int B = c.blockSizeByte * 16;
    const int L = c.addressLength;
    const double lineBytes = kLineBaud / kBitsPerCharacter;
    const double bound = lineBytes * B / (B + 2.0 * L + 13.0);
    const double n = c.packets;
    Figures f;
    std::printf("%s B=%d L=%d, %d packets a round\n", c.serial ? "serial" : "udp", B, L, c.packets);
    for (int r = 1; r <= rounds; ++r) {
        const Round t = RunTransfer(c, dir);
        if (!t.ok) {
            std::printf("  round %d FAILED: %s\n", r, t.note.c_str());
            return false;
        }
        f.rate.push_back(n / t.seconds);
        f.cpuUs.push_back(1e6 * t.cpuSeconds / n);
        f.switches.push_back(static_cast<double>(t.switches) / n);
        f.peerCpuUs.push_back(1e6 * t.peerCpuSeconds / n);
        if (c.serial) {
            const double code = n * B / t.seconds;
            f.ratio.push_back(code / bound);
            std::printf(
                "  round %d  code %8.1f B/s  bound %8.1f B/s  ratio %.3f  cpu %6.1f us/packet  "
                "switches %5.2f/packet\n",
                r, code, bound, code / bound, f.cpuUs.back(), f.switches.back());
            continue;
        }
        const Round p = RunPlainLoop(c, dir);
        if (!p.ok) {
            std::printf("  round %d FAILED: %s\n", r, p.note.c_str());
            return false;
        }
        f.loopRate.push_back(n / p.seconds);
        f.loopCpuUs.push_back(1e6 * p.cpuSeconds / n);
        f.loopSwitches.push_back(static_cast<double>(p.switches) / n);
        f.loopPeerCpuUs.push_back(1e6 * p.peerCpuSeconds / n);
        f.ratio.push_back(f.rate.back() / f.loopRate.back());
        f.cpuRatio.push_back(f.cpuUs.back() / f.loopCpuUs.back());
        std::printf(
            "  round %d  transfer %7.0f packets/s  loop %7.0f packets/s  ratio %.3f  cpu %5.1f "
            "vs %5.1f us/packet  switches %4.2f vs %4.2f/packet\n",
            r, f.rate.back(), f.loopRate.back(), f.ratio.back(), f.cpuUs.back(), f.loopCpuUs.back(),
            f.switches.back(), f.loopSwitches.back());
    }
    const char* line = c.serial ? "serial" : "udp";
    std::printf("  %s B=%d: ratio (min / median / max) %s\n", line, B,
                Spread::Of(f.ratio).Text("%.3f").c_str());
    std::printf(
        "  %s B=%d: utility cpu us/packet %s; context switches/packet %s; device cpu "
        "us/packet %s\n",
        line, B, Spread::Of(f.cpuUs).Text("%.1f").c_str(),
        Spread::Of(f.switches).Text("%.2f").c_str(), Spread::Of(f.peerCpuUs).Text("%.1f").c_str());
    if (!c.serial) {
        std::printf(
            "  udp B=%d: plain loop cpu us/packet %s; context switches/packet %s; device cpu "
            "us/packet %s\n",
            B, Spread::Of(f.loopCpuUs).Text("%.1f").c_str(),
            Spread::Of(f.loopSwitches).Text("%.2f").c_str(),
            Spread::Of(f.loopPeerCpuUs).Text("%.1f").c_str());
        std::printf("  udp B=%d: cpu per packet, transfer / loop %s\n", B,
                    Spread::Of(f.cpuRatio).Text("%.2f").c_str());
    }
    return true;
}

int Main(int argc, char** argv) {
    // Each line as soon as it is measured, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool quick = false;
    bool runSerial = true;
    bool runUdp = true;
    bool usage = false;
    const char* trace = nullptr;
    int rounds = 9;
    int onlyBlock = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
            trace = argv[++i];
        } else if (std::strcmp(argv[i], "--serial") == 0) {
            runUdp = false;
        } else if (std::strcmp(argv[i], "--udp") == 0) {
            runSerial = false;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            usage = usage || rounds < 1 || rounds > 99;
        } else if (std::strcmp(argv[i], "--block") == 0 && i + 1 < argc) {
            onlyBlock = std::atoi(argv[++i]);
            usage = usage || (onlyBlock != 64 && onlyBlock != 256 && onlyBlock != 1024);
        } else {
            usage = true;
        }
    }
    if (usage || (!runSerial && !runUdp)) {
        std::fprintf(stderr,
                     "Usage: quorvane-bench-transfer [--quick] [--serial | --udp] [--rounds N] "
                     "[--block 64|256|1024] [--trace FILE]\n"
                     "Run it inside a network namespace of its own: unshare -n sh -c 'ip link "
                     "set lo up; quorvane-bench-transfer'\n");
        return 64;
    }
    // What the frame trace costs when on; off, the figures are those of every run.
    if (trace != nullptr) {
        std::string error;
        if (!FrameTrace::Instance().Start(trace, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("frame trace on, into %s\n", trace);
    }
    if (runUdp && !bench::RequireOnlyLoopback()) {
        return 1;
    }
    // The datagram link binds to this address; the simulated device listens on 127.0.0.2.
    setenv("QUORVANE_LOCAL_ADDRESS", "127.0.0.1", 1);
    const bench::ScratchDir scratch;
    if (!scratch.Made()) {
        return 1;
    }
    const int scale = quick ? 4 : 1;
    const Case cases[] = {
        {true, 4, 1, 300 / scale},    {true, 16, 2, 100 / scale},    {true, 64, 2, 32 / scale},
        {false, 4, 1, 10000 / scale}, {false, 16, 2, 10000 / scale}, {false, 64, 2, 5000 / scale},
    };
    std::printf(
        "Firmware transfer, whole Standard road per round against quorvane-devsim; %d "
        "rounds\n",
        rounds);
    bool allOk = true;
    for (const Case& c : cases) {
        if ((c.serial ? runSerial : runUdp) &&
            (onlyBlock == 0 || onlyBlock == 16 * c.blockSizeByte)) {
            allOk = RunCase(c, rounds, scratch.Path()) && allOk;
        }
    }
    std::printf(
        "owner event round trip (a worker's event handled on the owner's loop): "
        "%.1f us\n",
        OwnerRoundTripUs(20000 / scale));
    return allOk ? 0 : 1;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
    return quorvane::Main(argc, argv);
}
