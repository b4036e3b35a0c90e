// quorvane-bench-transfer: how close a whole firmware transfer comes to what the line allows.
//
// Serial: the simulated device paces its side at 115200 baud 8N1 with no turnaround of its own,
// so that each code packet costs at least its request and its reply on the line: B + L + 6 and
// L + 7 bytes, B / (B + 2L + 13) of the line's byte rate being code. The ratio printed is the
// code throughput of the transfer against that bound.
//
// UDP on loopback: code packets per second of a whole transfer to a simulated device, against a
// minimal request/reply loop with blocking sockets that exchanges datagrams of the same sizes,
// measured in the same run. The ratio is the transfer's rate against the loop's.
//
// Each transfer is the Standard road of the utility (worksheet, Load & Test, search, pairing,
// upgrade) through a session, as quorvane-cli run drives it; only the code packets are timed,
// as the device receives them. Run it inside a network namespace of its own (unshare -n, lo up).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/FrameTrace.h"
#include "platform/CMessageLoop.h"
#include "platform/LoopWindow.h"
#include "platform/WindowHandler.h"
#include "protocol/FrameType.h"
#include "session/CStandardRoad.h"
#include "session/CUpgradeSession.h"
#include "session/SessionView.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimUdpEndpoint.h"
#include "sim/SimUpgradeFile.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLineBaud = 115200.0;
constexpr double kBitsPerCharacter = 10.0;  // 8N1: start, 8 data, stop
constexpr const char* kDeviceAddress = "127.0.0.2";
constexpr const char* kLoopAddress = "127.0.0.4";
// A bound on every wait of a run, so that a broken build cannot hang the benchmark.
constexpr int kRunLimitMs = 300000;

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

// The owner of the road's workers on the benchmark's main thread.
class RoadOwner : public WindowHandler {
public:
    void SetRoad(CStandardRoad* road) { road_ = road; }
    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
        return road_ != nullptr ? road_->HandleWorkerMessage(msg, wParam, lParam) : 0;
    }
    BoxResult OnMessageBox(const std::string&, const std::string&, BoxStyle style) override {
        return style.buttons == BoxButtons::YesNo ? BoxResult::Yes : BoxResult::Ok;
    }
    MasterChoice OnSelectMaster(const std::vector<std::string>&) override { return {true, 0}; }
    void OnTimer(int) override {}

private:
    CStandardRoad* road_ = nullptr;
};

struct Case {
    bool serial;
    int blockSizeByte;  // B = 16 x this
    int addressLength;  // L
    int packets;
};

struct Transfer {
    bool ok = false;
    int packets = 0;
    double seconds = 0.0;  // from the first code packet to the last, as the device got them
    // Mean per packet: from a code request's arrival to its reply's departure (the device, its
    // line time included), and from that departure to the next request's arrival (the utility).
    double deviceMs = 0.0;
    double utilityMs = 0.0;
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

// One whole Standard road to a simulated device; the code packets timed as they arrive.
Transfer RunTransfer(const Case& c, const std::string& dir) {
    Transfer result;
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
    // A packet of 1024 bytes takes 90 ms on the line, close to the default reply time-out of
    // 100 ms: on a loaded machine a late reply would be a time-out and a repeated packet, which
    // is not what is measured here. A longer time-out changes nothing while replies come in time.
    std::string sheet = c.serial ? "Port Setting=COM1\nBaud Rate=115.2K\nRetry Interval=500\n" : "";
    sheet += "Data File=bench.ufd\n";
    if (!WriteWholeFile(filePath, file) ||
        !WriteWholeFile(worksheet, std::vector<uint8_t>(sheet.begin(), sheet.end()))) {
        result.note = "cannot write the files in " + dir;
        return result;
    }

    std::mutex timesLock;
    std::vector<Clock::time_point> codeTimes;
    std::vector<Clock::time_point> replyTimes;
    codeTimes.reserve(static_cast<size_t>(c.packets));
    replyTimes.reserve(static_cast<size_t>(c.packets));
    auto trace = [&](SimTraceEvent event, const Frame& frame) {
        if (frame.size() < 3 || (frame[2] & 0x7F) != (REQ_UPGRADE_CODE & 0x7F)) {
            return;
        }
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> guard(timesLock);
        if (event == SimTraceEvent::Received && frame[2] == REQ_UPGRADE_CODE) {
            codeTimes.push_back(now);
        } else if (event == SimTraceEvent::Sent && frame[2] != REQ_UPGRADE_CODE) {
            replyTimes.push_back(now);
        }
    };
    SimDevice device(config);
    SimSerialEndpoint serial(&device);
    SimUdpEndpoint udp(&device, kDeviceAddress);
    if (c.serial) {
        serial.SetTrace(trace);
        if (!serial.Start(&error)) {
            result.note = "pseudo-terminal: " + error;
            return result;
        }
        setenv("QUORVANE_PORTS", ("COM1=" + serial.SlavePath()).c_str(), 1);
    } else {
        udp.SetTrace(trace);
        if (!udp.Start(&error)) {
            result.note = "UDP (run it inside unshare -n with lo up): " + error;
            return result;
        }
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
    loop.RunUntil([&] { return road->GetState() != CStandardRoad::State::Searching; }, kRunLimitMs);
    session->Search().Join();
    if (!road->StartUpgrade()) {
        result.note = "nothing to upgrade: " + view.lastLine;
        return result;
    }
    loop.RunUntil([&] { return !road->IsUpgrading(); }, kRunLimitMs);
    if (road->IsUpgrading()) {
        road->ConfirmCancel();
        loop.RunUntil([&] { return !road->IsUpgrading(); }, kRunLimitMs);
    }
    road->JoinJob();
    const bool matches = device.Image(0).Matches(file);
    serial.Stop();
    udp.Stop();

    std::lock_guard<std::mutex> guard(timesLock);
    result.packets = static_cast<int>(codeTimes.size());
    if (road->JobResult() != 0 || !matches || result.packets != c.packets) {
        result.note = "the transfer did not complete: job result " +
                      std::to_string(road->JobResult()) + ", " + std::to_string(result.packets) +
                      " packets, last line: " + view.lastLine;
        return result;
    }
    result.seconds = std::chrono::duration<double>(codeTimes.back() - codeTimes.front()).count();
    const size_t pairs = std::min(codeTimes.size(), replyTimes.size());
    for (size_t i = 0; i < pairs; ++i) {
        result.deviceMs +=
            std::chrono::duration<double, std::milli>(replyTimes[i] - codeTimes[i]).count();
        if (i + 1 < codeTimes.size()) {
            result.utilityMs +=
                std::chrono::duration<double, std::milli>(codeTimes[i + 1] - replyTimes[i]).count();
        }
    }
    if (pairs > 1) {
        result.deviceMs /= static_cast<double>(pairs);
        result.utilityMs /= static_cast<double>(pairs - 1);
    }
    result.ok = result.seconds > 0.0;
    return result;
}

// Round trips per second of a loop that sends a request of requestBytes and waits for a reply
// of replyBytes, with blocking sockets, against a thread that answers each request at once.
double MinimalLoopRate(int requestBytes, int replyBytes, int rounds, std::string* note) {
    const int server = socket(AF_INET, SOCK_DGRAM, 0);
    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in serverAddress{};
    serverAddress.sin_family = AF_INET;
    inet_pton(AF_INET, kLoopAddress, &serverAddress.sin_addr);
    sockaddr_in clientAddress = serverAddress;
    inet_pton(AF_INET, "127.0.0.1", &clientAddress.sin_addr);
    socklen_t length = sizeof serverAddress;
    timeval limit{5, 0};
    if (server < 0 || client < 0 ||
        bind(server, reinterpret_cast<sockaddr*>(&serverAddress), sizeof serverAddress) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&serverAddress), &length) != 0 ||
        bind(client, reinterpret_cast<sockaddr*>(&clientAddress), sizeof clientAddress) != 0 ||
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        *note = std::string("minimal loop sockets: ") + std::strerror(errno);
        if (server >= 0) {
            close(server);
        }
        if (client >= 0) {
            close(client);
        }
        return 0.0;
    }
    std::thread answering([&] {
        std::vector<uint8_t> request(static_cast<size_t>(requestBytes));
        std::vector<uint8_t> reply(static_cast<size_t>(replyBytes), 0x51);
        for (int i = 0; i < rounds; ++i) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            if (recvfrom(server, request.data(), request.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), &fromLength) <= 0) {
                return;
            }
            sendto(server, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
    });
    std::vector<uint8_t> request(static_cast<size_t>(requestBytes), 0x51);
    std::vector<uint8_t> reply(static_cast<size_t>(replyBytes));
    int completed = 0;
    const Clock::time_point start = Clock::now();
    for (; completed < rounds; ++completed) {
        if (sendto(client, request.data(), request.size(), 0,
                   reinterpret_cast<sockaddr*>(&serverAddress), sizeof serverAddress) < 0 ||
            recv(client, reply.data(), reply.size(), 0) <= 0) {
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    answering.join();
    close(server);
    close(client);
    if (completed < rounds) {
        *note = "the minimal loop lost a datagram";
        return 0.0;
    }
    return rounds / seconds;
}

// Microseconds per message that a worker thread sends to its owner through a LoopWindow while
// the owner's thread runs the loop: what each WM_PROGRESS_STEP of a code packet costs the job.
double OwnerRoundTripUs(int messages) {
    CMessageLoop loop;
    RoadOwner owner;
    LoopWindow window(loop, owner);
    bool finished = false;
    double seconds = 0.0;
    std::thread worker([&] {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < messages; ++i) {
            window.SendMessage(0, 0, 0);
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        loop.Post([&] { finished = true; });
    });
    loop.RunUntil([&] { return finished; }, kRunLimitMs);
    worker.join();
    return 1e6 * seconds / messages;
}

void PrintSerial(const Case& c, const Transfer& t) {
    const int B = c.blockSizeByte * 16;
    const int L = c.addressLength;
    const double lineBytes = kLineBaud / kBitsPerCharacter;
    const double bound = lineBytes * B / (B + 2.0 * L + 13.0);
    if (!t.ok) {
        std::printf("serial  B=%4d L=%d  FAILED: %s\n", B, L, t.note.c_str());
        return;
    }
    const double measured = (t.packets - 1) * static_cast<double>(B) / t.seconds;
    std::printf(
        "serial  B=%4d L=%d  %5d packets  code %8.1f B/s  bound %8.1f B/s  ratio %.3f  (per "
        "packet: line %.3f ms, device %.3f ms, utility %.3f ms)\n",
        B, L, t.packets, measured, bound, measured / bound,
        1000.0 * (B + 2.0 * L + 13.0) / lineBytes, t.deviceMs, t.utilityMs);
}

void PrintUdp(const Case& c, const Transfer& t) {
    const int B = c.blockSizeByte * 16;
    const int L = c.addressLength;
    if (!t.ok) {
        std::printf("udp     B=%4d L=%d  FAILED: %s\n", B, L, t.note.c_str());
        return;
    }
    std::string note;
    const double loop = MinimalLoopRate(B + L + 6, L + 7, t.packets, &note);
    const double measured = (t.packets - 1) / t.seconds;
    if (loop <= 0.0) {
        std::printf("udp     B=%4d L=%d  FAILED: %s\n", B, L, note.c_str());
        return;
    }
    std::printf(
        "udp     B=%4d L=%d  %5d packets  transfer %8.0f packets/s  minimal loop %8.0f "
        "packets/s  ratio %.3f  (per packet: device %.3f ms, utility %.3f ms)\n",
        B, L, t.packets, measured, loop, measured / loop, t.deviceMs, t.utilityMs);
}

int Main(int argc, char** argv) {
    // Each line as soon as it is measured, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool quick = false;
    bool runSerial = true;
    bool runUdp = true;
    bool usage = false;
    const char* trace = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
            trace = argv[++i];
        } else if (std::strcmp(argv[i], "--serial") == 0) {
            runUdp = false;
        } else if (std::strcmp(argv[i], "--udp") == 0) {
            runSerial = false;
        } else {
            usage = true;
        }
    }
    if (usage || (!runSerial && !runUdp)) {
        std::fprintf(stderr,
                     "Usage: quorvane-bench-transfer [--quick] [--serial | --udp] [--trace FILE]\n"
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
    // The datagram link binds to this address; the simulated device listens on 127.0.0.2.
    setenv("QUORVANE_LOCAL_ADDRESS", "127.0.0.1", 1);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const int scale = quick ? 4 : 1;
    const Case serialCases[] = {
        {true, 4, 1, 400 / scale},
        {true, 4, 2, 400 / scale},
        {true, 16, 2, 160 / scale},
        {true, 64, 2, 48 / scale},
    };
    const Case udpCases[] = {
        {false, 4, 1, 20000 / scale},
        {false, 16, 2, 20000 / scale},
        {false, 64, 2, 10000 / scale},
    };
    std::printf(
        "Firmware transfer, whole Standard road per line; code packets timed at the device\n");
    if (runSerial) {
        std::printf(
            "serial: 115200 baud 8N1 paced by the device, no device turnaround; bound = "
            "11520 B/s x B / (B + 2L + 13)\n");
        for (const Case& c : serialCases) {
            PrintSerial(c, RunTransfer(c, pattern));
        }
    }
    if (runUdp) {
        std::printf(
            "udp: loopback; minimal loop = blocking sendto/recv of the same datagram sizes\n");
        for (const Case& c : udpCases) {
            PrintUdp(c, RunTransfer(c, pattern));
        }
    }
    std::printf(
        "owner message round trip (a worker's SendMessage handled on the owner's loop): "
        "%.1f us\n",
        OwnerRoundTripUs(20000 / scale));
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
    return quorvane::Main(argc, argv);
}
