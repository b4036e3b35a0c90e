// The fault soak: many upgrades of simulated single- and multi-module devices, over the serial
// link and over UDP, through the Standard road (worksheet, Load & Test, serial detection, search,
// automatic pairing, upgrade job) while the simulator loses, corrupts, duplicates, delays and
// reorders its replies, puts noise on the serial line and answers with device statuses.
//
// Every module of every upgrade ends in exactly one of two ways: the utility reports its success
// and the simulator's image equals the file's code, or the utility reports its failure. A run
// that goes on past the bound its time-outs and retry counts give fails the test.
//
// Environment: QUORVANE_SOAK=1 runs it (tools/run-tests.sh --soak sets it; without it the test
// skips, so that a plain ctest stays short), QUORVANE_SOAK_UPGRADES (default 40),
// QUORVANE_SOAK_SEED (default: from the clock; printed, so that a run can be repeated),
// QUORVANE_SOAK_PORT (UDP device port, default 20922, away from the other tests' port).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/MatchEntry.h"
#include "platform/CMessageLoop.h"
#include "platform/LoopWindow.h"
#include "protocol/Timeout.h"
#include "session/CStandardRoad.h"
#include "session/CUpgradeSession.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimUdpEndpoint.h"
#include "sim/SimUpgradeFile.h"
#include "support/PtyPair.h"
#include "support/RecordingView.h"
#include "support/RoadDriver.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return static_cast<int>(fallback);
    }
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// One simulated device of an upgrade and the code packets of each of its modules' files.
struct SoakDevice {
    SimConfig config;
    std::vector<int> packets;
};

// One upgrade of the soak, drawn from its seed: one device, or on UDP now and then two, of
// which the first to answer becomes the master.
struct SoakPlan {
    uint32_t seed = 0;
    bool serial = true;
    bool storm = false;
    std::vector<SoakDevice> devices;
    int retryCount = 2;
    int retryInterval = 20;
    int declinePermille = 0;  // device warnings the user declines
};

const int kIntervals[] = {10, 20, 50};

SoakPlan DrawPlan(uint32_t seed) {
    std::mt19937 random(seed);
    auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    SoakPlan plan;
    plan.seed = seed;
    plan.serial = seed % 2 == 0;
    plan.retryCount = uniform(1, 3);
    plan.retryInterval = kIntervals[uniform(0, 2)];
    plan.declinePermille = uniform(0, 1) * 200;
    // One upgrade in four is a storm: faults four times as often, and retry counts as low as 0,
    // so that failures are common and their reporting is soaked too.
    const int scale = uniform(0, 3) == 0 ? 4 : 1;
    plan.storm = scale > 1;
    if (plan.storm) {
        plan.retryCount = uniform(0, 2);
    }

    const int deviceCount = !plan.serial && uniform(0, 2) == 0 ? 2 : 1;
    for (int n = 0; n < deviceCount; ++n) {
        SoakDevice device;
        SimConfig& d = device.config;
        d.name = "Soak " + std::to_string(seed) + (n == 0 ? "" : " B");
        const int modules = uniform(0, 2) == 0 ? 1 : uniform(2, 4);
        d.kind = modules == 1 ? 0 : 2;
        d.addressLength = static_cast<uint8_t>(modules == 1 ? 1 : uniform(1, 3));
        // Retry scheme 0, 1 or 2 in bits 6-7 and any completion policy in bits 3-4.
        d.protocol = static_cast<uint8_t>((uniform(0, 2) << 6) | (uniform(0, 3) << 3));
        d.idsPerPacket = uniform(0, 2);
        // Some serial adapters echo every request back before the device's answer.
        d.echo = plan.serial && uniform(0, 2) == 0;
        for (int m = 0; m < modules; ++m) {
            SimModule module;
            for (int i = 0; i < d.AddressLength(); ++i) {
                module.mid[i] = static_cast<uint8_t>(modules == 1                 ? 0
                                                     : i + 1 == d.AddressLength() ? m + 1
                                                                                  : 1);
            }
            module.midLength = d.AddressLength();
            // Models of their own per device, so that each file fits one device's module only.
            module.model = "SK-" + std::to_string(n) + std::to_string(m);
            module.hardware = "H" + std::to_string(m);
            module.version = "V10R000";
            module.upgradeVersion = "U01R000";
            module.cpu = "SOAK";
            d.modules.push_back(module);
            device.packets.push_back(uniform(0, 12));
        }
        SimFaultConfig& f = d.faults;
        f.seed = seed * 2 + static_cast<uint32_t>(n);
        f.drop = scale * uniform(0, 60);
        f.corrupt = scale * uniform(0, 60);
        f.duplicate = scale * uniform(0, 60);
        f.delay = scale * uniform(0, 60);
        // Up to three first time-outs late, so that late replies meet later requests.
        f.delayMaxMs = 3 * plan.retryInterval;
        f.reorder = scale * uniform(0, 40);
        f.noise = plan.serial ? scale * uniform(0, 80) : 0;
        f.noiseMaxBytes = 24;
        f.status = scale * uniform(0, 80);
        f.statusBudget = 2;
        plan.devices.push_back(std::move(device));
    }
    return plan;
}

// The longest an upgrade may take, from its time-outs and retry counts. The exchanges differ in
// where they sleep and double their time-out; every one is taken at the worst of them: each
// attempt waits t and then sleeps t, and t doubles. With the retry count R an exchange makes R+1
// attempts, the first time-out t0, so it lasts at most 2 t0 (2^(R+1) - 1). A status asking for a
// restart (at most `statusBudget` of them, the simulator's budget for drawn statuses) gives up
// to R+1 more attempts, with t still doubling; the statuses' own exchanges (notify, delay-notify,
// warning) make R+1 attempts from the t they are handed. Counted exchanges:
//   search: the serial probe (5 x 200 ms), 3 Enumerate requests 100 ms apart and the wait of
//           t0 x 2^R, one Get Module IDs exchange per packet and one Get Device Information per
//           module;
//   job, per module and pass (two passes: the soak's owner says Yes to one retry question):
//           the Connection Request, R+1 header tries each with its exchange, a sleep of up to
//           t0 x 2^R and a Confirmation, R+1 tries of each code packet with its exchange and a
//           Confirmation, and two Disconnects (one after a failed transfer); All Upgrades Done.
// Scheduling and the simulator's own work get 20 ms per attempt and 10 s in all.
struct SoakBound {
    long long ms = 0;
    long long exchanges = 0;
};

long long Capped(long long t) {
    return std::min<long long>(t, kTimeoutCapMs);
}

SoakBound BoundOf(const SoakPlan& plan, const SoakDevice& device) {
    const long long t0 = plan.retryInterval;
    const int R = plan.retryCount;
    const int K = device.config.faults.statusBudget;
    const int M = static_cast<int>(device.config.modules.size());
    const int perPacket = device.config.idsPerPacket > 0 ? device.config.idsPerPacket : M;

    long long exchangeMs = 0;
    for (int a = 0; a <= R; ++a) {
        exchangeMs += 2 * Capped(t0 << a);
    }
    SoakBound bound;
    // Get Module IDs, Get Device Information, All Upgrades Done, and Choose Master when two
    // devices answer.
    bound.exchanges = (M + perPacket - 1) / perPacket + M + 1 + (plan.devices.size() > 1 ? 1 : 0);
    long long fixedMs = 5 * 200 + 3 * 100 + Capped(t0 << R);
    for (int m = 0; m < M; ++m) {
        const long long perPass =
            1 + (R + 1) * 2 + device.packets[static_cast<size_t>(m)] * (R + 1) * 2 + 2;
        bound.exchanges += 2 * perPass;
        for (int i = 0; i <= R; ++i) {
            fixedMs += 2 * Capped(t0 << i);
        }
    }
    // The restarts: K rounds of up to R+1 more attempts (Choose Master counts its attempts anew
    // from 0, the others from 1) with t doubling on; the statuses' exchanges, each from the
    // largest t an exchange can reach.
    const int longest = (R + 1) * (K + 1);
    long long restartMs = 0;
    for (int a = R + 1; a < longest; ++a) {
        restartMs += 2 * Capped(t0 << a);
    }
    long long handlingMs = 0;
    const long long tMax = Capped(t0 << longest);
    for (int a = 0; a <= R; ++a) {
        handlingMs += 2 * Capped(tMax << a);
    }
    const long long attempts = bound.exchanges * (R + 1) + K * (R + 1);
    bound.ms =
        bound.exchanges * exchangeMs + fixedMs + restartMs + K * handlingMs + attempts * 20 + 10000;
    return bound;
}

// Whichever device becomes the master, the upgrade stays within the larger of their bounds.
SoakBound BoundOf(const SoakPlan& plan) {
    SoakBound bound;
    for (const SoakDevice& device : plan.devices) {
        const SoakBound one = BoundOf(plan, device);
        if (one.ms > bound.ms) {
            bound = one;
        }
    }
    return bound;
}

// Aborts the process when an upgrade outlives its bound by far: the test's own time-out check
// cannot fire while the owner's thread is stuck.
class Watchdog {
public:
    Watchdog() : thread_([this] { Run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Arm(long long ms, uint32_t seed) {
        std::lock_guard<std::mutex> guard(mutex_);
        deadline_ = Clock::now() + std::chrono::milliseconds(ms);
        seed_ = seed;
        armed_ = true;
        changed_.notify_all();
    }
    void Disarm() {
        std::lock_guard<std::mutex> guard(mutex_);
        armed_ = false;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!armed_) {
                changed_.wait(lock);
                continue;
            }
            if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                Clock::now() >= deadline_) {
                std::fprintf(stderr, "soak: the upgrade of seed %u hangs past its bound\n", seed_);
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point deadline_{};
    uint32_t seed_ = 0;
    bool armed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The soak's answers: device warnings are accepted, or as the plan says some declined; the first
// retry question of a run is answered Yes and every later one No.
class SoakAnswers {
public:
    SoakAnswers(uint32_t seed, int declinePermille) : random_(seed), decline_(declinePermille) {}
    bool operator()(const std::string& text) {
        if (text.rfind("< ", 0) == 0) {
            ++warnings;
            return std::uniform_int_distribution<int>(0, 999)(random_) >= decline_;
        }
        if (text.find("again?") != std::string::npos) {
            const bool yes = !askedRetry_;
            askedRetry_ = true;
            return yes;
        }
        return true;
    }
    int warnings = 0;

private:
    std::mt19937 random_;
    int decline_;
    bool askedRetry_ = false;
};

struct SoakTotals {
    int upgrades = 0;
    int serialUpgrades = 0;
    int multiModule = 0;
    int twoDevices = 0;
    int storms = 0;
    int modules = 0;
    int modulesUpgraded = 0;
    int modulesFailed = 0;
    int searchesWithoutDevice = 0;
    int warnings = 0;
    long long longestMs = 0;
    long long tightestBoundMs = 0;
    SimFaultCounts faults;
};

void AddCounts(SimFaultCounts* total, const SimFaultCounts& c) {
    total->drops += c.drops;
    total->corruptions += c.corruptions;
    total->duplicates += c.duplicates;
    total->delays += c.delays;
    total->reorders += c.reorders;
    total->noiseBursts += c.noiseBursts;
    total->noiseBytes += c.noiseBytes;
    total->statuses += c.statuses;
}

std::string Tail(const std::vector<std::string>& lines, size_t count) {
    std::string out;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        out += "    " + lines[i] + "\n";
    }
    return out;
}

class FaultSoakTest : public ::testing::Test {
protected:
    // One upgrade from start to end; failures name the seed.
    void RunOne(const SoakPlan& plan, int udpPort, Watchdog& watchdog, SoakTotals* totals);
};

void FaultSoakTest::RunOne(const SoakPlan& plan, int udpPort, Watchdog& watchdog,
                           SoakTotals* totals) {
    SCOPED_TRACE("seed " + std::to_string(plan.seed) + (plan.serial ? " serial" : " udp"));
    const size_t D = plan.devices.size();

    // The files, one per module of every device, and the worksheet naming them.
    test::TempDir dir("quorvane-soak");
    ASSERT_TRUE(dir.IsMade());
    std::vector<std::vector<std::vector<uint8_t>>> files(D);
    std::string worksheet;
    if (plan.serial) {
        worksheet += "Port Setting=COM1\r\nBaud Rate=115.2K\r\n";
    }
    worksheet += "Retry Count=" + std::to_string(plan.retryCount) +
                 "\r\nRetry Interval=" + std::to_string(plan.retryInterval) + "\r\n";
    for (size_t n = 0; n < D; ++n) {
        const SoakDevice& device = plan.devices[n];
        for (size_t m = 0; m < device.config.modules.size(); ++m) {
            SimUpgradeFileLayout layout;
            layout.blockSizeByte = static_cast<uint8_t>(1 + (plan.seed + n) % 4);
            layout.codeBytes =
                device.packets[m] * layout.blockSizeByte * 16 + static_cast<int>(m % 3);
            files[n].push_back(MakeUpgradeFile(device.config.modules[m], layout));
            ASSERT_FALSE(files[n].back().empty());
            const std::string name = UpgradeFileNameFor(device.config.modules[m]);
            ASSERT_TRUE(dir.WriteFile(name, files[n].back()));
            worksheet += "Data File=" + dir.PathOf(name) + "\r\n";
        }
    }
    ASSERT_TRUE(dir.WriteFile("soak.uws", worksheet));

    // The devices, on a terminal of their own or on 127.0.0.2 and 127.0.0.3.
    std::vector<std::unique_ptr<SimDevice>> devices;
    std::vector<std::unique_ptr<SimUdpEndpoint>> udp;
    std::unique_ptr<SimSerialEndpoint> serial;
    std::unique_ptr<test::ScopedPortsEnv> ports;
    std::string error;
    for (size_t n = 0; n < D; ++n) {
        devices.push_back(std::make_unique<SimDevice>(plan.devices[n].config));
        if (plan.serial) {
            serial = std::make_unique<SimSerialEndpoint>(devices.back().get());
            ASSERT_TRUE(serial->Start(&error)) << error;
            ports = std::make_unique<test::ScopedPortsEnv>("COM1=" + serial->SlavePath());
        } else {
            udp.push_back(std::make_unique<SimUdpEndpoint>(
                devices.back().get(), "127.0.0." + std::to_string(2 + n), udpPort));
            ASSERT_TRUE(udp.back()->Start(&error)) << error;
        }
    }

    const SoakBound bound = BoundOf(plan);
    const Clock::time_point start = Clock::now();
    watchdog.Arm(bound.ms + 60000, plan.seed);
    std::vector<uint32_t> states;
    std::vector<int> moduleOfEntry;
    int master = -1;  // the device the search chose
    test::RecordingView view;
    SoakAnswers answers(plan.seed, plan.declinePermille);
    test::RoadOwner owner;
    owner.SetAnswer([&answers](const std::string& text) { return answers(text); });
    test::RoadOutcome outcome;
    {
        CMessageLoop loop;
        LoopWindow window(loop, owner);
        auto session = std::make_unique<CUpgradeSession>(DialogStyle::Standard, view);
        auto road = std::make_unique<CStandardRoad>(*session, window);
        owner.SetRoad(road.get());
        outcome = test::DriveStandardRoad(loop, *session, *road, dir.PathOf("soak.uws"), udpPort,
                                          static_cast<int>(std::min<long long>(bound.ms, 1 << 30)));
        if (session->Devices().Valid(road->MasterIndex())) {
            const std::string name = session->Devices()[road->MasterIndex()].name;
            for (size_t n = 0; n < D; ++n) {
                master = plan.devices[n].config.name == name ? static_cast<int>(n) : master;
            }
        }
        for (int e = 0; e < session->Matches().count && master >= 0; ++e) {
            const MatchEntry& entry = session->Matches()[e];
            states.push_back(entry.state);
            // The module by its address in the master's description.
            const SimConfig& config = plan.devices[static_cast<size_t>(master)].config;
            int simModule = -1;
            const ModuleInfo& info = session->Modules()[entry.moduleIndex];
            for (size_t m = 0; m < config.modules.size(); ++m) {
                if (std::memcmp(info.mid, config.modules[m].mid,
                                static_cast<size_t>(config.AddressLength())) == 0) {
                    simModule = static_cast<int>(m);
                }
            }
            moduleOfEntry.push_back(simModule);
        }
        owner.SetRoad(nullptr);
        road.reset();
        session.reset();
    }
    const long long spentMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    watchdog.Disarm();
    if (serial) {
        serial->Stop();
    }
    for (auto& endpoint : udp) {
        endpoint->Stop();
    }

    ++totals->upgrades;
    totals->serialUpgrades += plan.serial ? 1 : 0;
    totals->twoDevices += D > 1 ? 1 : 0;
    totals->storms += plan.storm ? 1 : 0;
    totals->warnings += answers.warnings;
    totals->longestMs = std::max(totals->longestMs, spentMs);
    if (totals->tightestBoundMs == 0 || bound.ms < totals->tightestBoundMs) {
        totals->tightestBoundMs = bound.ms;
    }
    for (const auto& device : devices) {
        AddCounts(&totals->faults, device->FaultCounts());
    }

    ASSERT_TRUE(outcome.inTime) << "ran past its bound of " << bound.ms << " ms\n"
                                << Tail(view.Lines(), 30);
    ASSERT_TRUE(outcome.searched) << Tail(view.Lines(), 30);
    // No firmware ever reaches a device that is not the master.
    for (size_t n = 0; n < D; ++n) {
        for (size_t m = 0;
             m < plan.devices[n].config.modules.size() && static_cast<int>(n) != master; ++m) {
            EXPECT_FALSE(devices[n]->Image(static_cast<int>(m)).HasHeader())
                << "device " << n << " module " << m;
        }
    }
    const int jobResult = outcome.jobResult;
    if (states.empty()) {
        // The search found no device or could not identify its modules: nothing was paired, and
        // the utility said so.
        ++totals->searchesWithoutDevice;
        EXPECT_EQ(jobResult, -1);
        EXPECT_FALSE(view.Lines().empty());
        return;
    }
    const SoakDevice& chosen = plan.devices[static_cast<size_t>(master)];
    const size_t M = chosen.config.modules.size();
    totals->multiModule += M > 1 ? 1 : 0;
    totals->modules += static_cast<int>(M);
    ASSERT_EQ(states.size(), M) << "every module is paired with its file\n"
                                << Tail(view.Lines(), 30);
    ASSERT_NE(jobResult, -1) << Tail(view.Lines(), 30);
    SimDevice& device = *devices[static_cast<size_t>(master)];
    int upgraded = 0;
    int failedCount = 0;
    for (size_t e = 0; e < states.size(); ++e) {
        const int m = moduleOfEntry[e];
        ASSERT_GE(m, 0);
        const bool reportedSuccess = owner.ReportedSucceeded(static_cast<int>(e));
        const bool reportedFailure = owner.ReportedFailed(static_cast<int>(e));
        std::string verdict;
        const bool imageRight = ImageVerdict(
            device.Image(m), files[static_cast<size_t>(master)][static_cast<size_t>(m)],
            "module " + std::to_string(m), &verdict);
        if (states[e] == RowSucceeded) {
            ++upgraded;
            EXPECT_TRUE(reportedSuccess) << "entry " << e;
            EXPECT_TRUE(imageRight) << "success reported over a wrong image: " << verdict << "\n"
                                    << Tail(view.Lines(), 40);
        } else {
            ++failedCount;
            EXPECT_EQ(states[e], static_cast<uint32_t>(RowFailed))
                << "entry " << e << " ended neither upgraded nor failed\n"
                << Tail(view.Lines(), 40);
            EXPECT_TRUE(reportedFailure) << "entry " << e;
        }
    }
    totals->modulesUpgraded += upgraded;
    totals->modulesFailed += failedCount;
    // The run's result agrees with its modules.
    if (failedCount > 0) {
        EXPECT_EQ(jobResult, 1);
    } else {
        EXPECT_EQ(jobResult, 0);
    }
}

TEST_F(FaultSoakTest, EveryUpgradeEndsUpgradedOrReportedFailed) {
    if (EnvInt("QUORVANE_SOAK", 0) != 1) {
        GTEST_SKIP() << "the soak runs with tools/run-tests.sh --soak, or QUORVANE_SOAK=1";
    }
    const int upgrades = EnvInt("QUORVANE_SOAK_UPGRADES", 40);
    const auto clockSeed =
        static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() % 1000000000);
    const auto baseSeed = static_cast<uint32_t>(EnvInt("QUORVANE_SOAK_SEED", clockSeed));
    const int udpPort = EnvInt("QUORVANE_SOAK_PORT", 20922);
    test::ScopedPortsEnv noPorts("");
    setenv("QUORVANE_LOCAL_ADDRESS", "127.0.0.1", 1);
    std::printf("soak: %d upgrades from seed %u (QUORVANE_SOAK_SEED=%u repeats them)\n", upgrades,
                baseSeed, baseSeed);

    Watchdog watchdog;
    SoakTotals totals;
    for (int i = 0; i < upgrades && !HasFatalFailure(); ++i) {
        const SoakPlan plan = DrawPlan(baseSeed + static_cast<uint32_t>(i));
        RunOne(plan, udpPort, watchdog, &totals);
        if (HasFailure()) {
            std::printf("soak: seed %u failed (QUORVANE_SOAK_SEED=%u QUORVANE_SOAK_UPGRADES=1)\n",
                        plan.seed, plan.seed);
            break;
        }
    }
    const SimFaultCounts& f = totals.faults;
    std::printf(
        "soak: %d upgrades (%d serial, %d UDP, %d of them with two devices; %d storms; %d "
        "multi-module masters), %d modules paired: %d upgraded, %d failed and reported; %d "
        "searches found no device\n"
        "soak: faults injected: %ld drops, %ld corruptions, %ld duplicates, %ld delays, %ld "
        "reorders, %ld noise bursts (%ld bytes), %ld device statuses; %d device warnings\n"
        "soak: longest upgrade %lld ms, tightest bound %lld ms\n",
        totals.upgrades, totals.serialUpgrades, totals.upgrades - totals.serialUpgrades,
        totals.twoDevices, totals.storms, totals.multiModule, totals.modules,
        totals.modulesUpgraded, totals.modulesFailed, totals.searchesWithoutDevice, f.drops,
        f.corruptions, f.duplicates, f.delays, f.reorders, f.noiseBursts, f.noiseBytes, f.statuses,
        totals.warnings, totals.longestMs, totals.tightestBoundMs);
    EXPECT_EQ(totals.upgrades, upgrades);
    // The faults are there to be survived: most modules still get their firmware.
    EXPECT_GT(totals.modulesUpgraded, totals.modules / 2);
}

}  // namespace
}  // namespace quorvane
