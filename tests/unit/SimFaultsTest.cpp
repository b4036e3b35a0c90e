/*
 * Runs simulated devices with a [faults] section and checks what that section does to their
 * replies. MakeDevice parses a fixed two-module rack plus the faults under test, Connect builds
 * the request, and Ask returns the replies that one Handle call produced. A chance of 1000 makes a
 * fault certain, so most checks need one request; the seeded runs use smaller chances over many
 * requests. Draws and counters live in the device, so a test that needs a fresh sequence makes a
 * new device. The last test exercises only the parser and its help text.
 */
#include "sim/SimFaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"

namespace quorvane {
namespace {

const char* const kRack =
    "[device]\nname=Rack\nkind=2\naddress_length=2\n[module]\nmid=1-1\n[module]\nmid=1-2\n";
const uint8_t kFirst[2] = {1, 1};

// The [faults] heading is always appended, so callers pass bare key lines, and an empty string
// gives an empty section with no faults asked for. A parse error is reported but does not stop the
// test, because EXPECT_TRUE is not fatal and a function returning a value cannot use ASSERT_TRUE.
std::unique_ptr<SimDevice> MakeDevice(const std::string& faults) {
    SimConfig config;
    std::string error;
    EXPECT_TRUE(SimConfig::Parse(std::string(kRack) + "[faults]\n" + faults, &config, &error))
        << error;
    return std::make_unique<SimDevice>(config);
}

// The address is module 1-1 or 1-2 of the rack. The second address byte comes back at index 4 of
// the reply, behind two magic bytes, the type and the first address byte, which is how the reorder
// check tells whose reply it sees.
Frame Connect(uint8_t second = 1) {
    const uint8_t address[2] = {1, second};
    return FrameBuilder(REQ_CONNECT).Add(address, 2).AddCode("CT").Finish();
}

std::vector<SimReply> Ask(SimDevice& device, const Frame& request) {
    std::vector<SimReply> replies;
    device.Handle(request.data(), static_cast<int>(request.size()), &replies);
    return replies;
}

// What a run of requests met, as text: per request its replies' status bytes (or "bad" for a
// frame whose checksum fails) and delays.
std::string Trace(SimDevice& device, int requests) {
    std::string out;
    for (int i = 0; i < requests; ++i) {
        // The bar is written even when no reply follows, so a dropped reply still leaves its mark
        // and two runs with drops at different requests give different text.
        out += "|";
        for (const SimReply& reply : Ask(device, Connect())) {
            const bool good =
                FrameChecksumOk(reply.frame.data(), static_cast<int>(reply.frame.size()));
            // Index 5 is the status byte: two magic bytes, the type and two address bytes come
            // before it. It is read only from a frame whose checksum holds, since a corrupted byte
            // could be the status itself.
            out += good ? std::to_string(reply.frame[5]) : std::string("bad");
            out += "@" + std::to_string(reply.delayMs) + " ";
        }
    }
    return out;
}

// Chances are counted in thousandths, so 100 is one in ten. The seed is left out for the callers
// to append.
const char* const kEverything =
    "drop=100\ncorrupt=100\nduplicate=100\ndelay=100\ndelay_max_ms=50\nreorder=100\n"
    "status=100\n";

TEST(SimFaultsTest, TheSameSeedGivesTheSameFaults) {
    const std::string first = Trace(*MakeDevice(std::string(kEverything) + "seed=7\n"), 300);
    EXPECT_EQ(Trace(*MakeDevice(std::string(kEverything) + "seed=7\n"), 300), first);
    // A different seed must give another trace, otherwise the equality above would also hold for a
    // device that ignored its seed.
    EXPECT_NE(Trace(*MakeDevice(std::string(kEverything) + "seed=8\n"), 300), first);
    auto device = MakeDevice(std::string(kEverything) + "seed=7\n");
    Trace(*device, 300);
    const SimFaultCounts counts = device->FaultCounts();
    // Each kind had its chance of one in ten over 300 requests.
    for (long count : {counts.drops, counts.corruptions, counts.duplicates, counts.delays,
                       counts.reorders, counts.statuses}) {
        // One in ten of 300 requests is about 30, and the bounds leave wide room around it. The
        // seed is fixed, so the outcome does not vary from run to run.
        EXPECT_GT(count, 10);
        EXPECT_LT(count, 60);
    }
}

TEST(SimFaultsTest, EachFaultDoesWhatItSays) {
    // The reply of a device without faults is the yardstick for the duplicate and corrupt checks
    // below.
    const Frame plain = Ask(*MakeDevice(""), Connect()).at(0).frame;

    EXPECT_TRUE(Ask(*MakeDevice("drop=1000\n"), Connect()).empty());

    std::vector<SimReply> twice = Ask(*MakeDevice("duplicate=1000\n"), Connect());
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].frame, plain);
    EXPECT_EQ(twice[1].frame, plain);

    // One byte differs, so the checksum no longer holds; the length stays.
    std::vector<SimReply> corrupt = Ask(*MakeDevice("corrupt=1000\n"), Connect());
    ASSERT_EQ(corrupt.size(), 1u);
    ASSERT_EQ(corrupt[0].frame.size(), plain.size());
    int differing = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        differing += corrupt[0].frame[i] != plain[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 1);
    EXPECT_FALSE(FrameChecksumOk(corrupt[0].frame.data(), static_cast<int>(plain.size())));

    for (int i = 0; i < 20; ++i) {
        // Each pass makes a new device with its own seed, so twenty separate first draws are
        // tested against the range. The lower bound is 1: a delayed reply is never one with a
        // delay of zero.
        std::vector<SimReply> late =
            Ask(*MakeDevice("delay=1000\ndelay_max_ms=30\nseed=" + std::to_string(i) + "\n"),
                Connect());
        ASSERT_EQ(late.size(), 1u);
        EXPECT_GE(late[0].delayMs, 1);
        EXPECT_LE(late[0].delayMs, 30);
    }

    // A held-back reply goes out behind the next request's own.
    auto device = MakeDevice("reorder=500\nseed=3\n");
    std::vector<std::vector<SimReply>> answers;
    for (uint8_t i = 0; i < 40; ++i) {
        // Requests alternate between the two modules, even ones asking 1-1 and odd ones 1-2, so
        // neighbouring requests can be told apart by the address in their replies.
        answers.push_back(Ask(*device, Connect(i % 2 == 0 ? 1 : 2)));
    }
    int heldBack = 0;
    // Request 0 has nothing before it that could have been held back, so the check starts at 1. In
    // each answer, entry 0 is the request's own reply and later entries are the late ones.
    for (size_t i = 1; i < answers.size(); ++i) {
        for (size_t r = 1; r < answers[i].size(); ++r) {
            // The reply behind this one's answers the request before it.
            EXPECT_EQ(answers[i][r].frame[4], i % 2 == 0 ? 2 : 1);
            ++heldBack;
        }
    }
    // Without this floor the loop above would pass even if no reply was ever held back.
    EXPECT_GT(heldBack, 5);

    Frame noise;
    auto noisy = MakeDevice("noise=1000\nnoise_max_bytes=5\n");
    int likeAReply = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(noisy->DrawNoise(&noise));
        EXPECT_GE(noise.size(), 1u);
        EXPECT_LE(noise.size(), 5u);
        // The size is tested first, because a burst may be a single byte and the magic could not
        // be read from it.
        likeAReply += noise.size() >= 3 && noise[0] == 'Q' && noise[1] == 'V' ? 1 : 0;
    }
    // Some bursts begin like a reply, so that the utility must resynchronise behind them.
    EXPECT_GT(likeAReply, 10);
    EXPECT_EQ(noisy->FaultCounts().noiseBursts, 200);
    EXPECT_FALSE(MakeDevice("")->DrawNoise(&noise));
    // The buffer still held the last burst of at least one byte, so an empty one shows that a draw
    // without noise clears it.
    EXPECT_TRUE(noise.empty());
}

TEST(SimFaultsTest, DrawnStatusesKeepTheirBudgetAndTheirMeaning) {
    auto device = MakeDevice("status=1000\nstatuses=0x21\nstatus_budget=2\n");
    // The budget of 2 is used up by the first two requests, after which the device answers with
    // its ordinary status 0x00 although the chance is still certain.
    for (int expected : {0x21, 0x21, 0x00, 0x00}) {
        EXPECT_EQ(Ask(*device, Connect()).at(0).frame[5], expected);
    }
    // Requests without a status byte are never given one.
    auto enumerating = MakeDevice("status=1000\n");
    const Frame enumerate = FrameBuilder(REQ_ENUMERATE).AddCode("EN").Finish();
    EXPECT_EQ(Ask(*enumerating, enumerate).size(), 1u);
    EXPECT_EQ(enumerating->FaultCounts().statuses, 0);

    // A status the utility goes on from (notify) stores the header; a refusal does not.
    Frame file(64 + 16 + 2, 0x5A);
    file[33] = 1;
    const Frame header =
        FrameBuilder(REQ_UPGRADE_HEADER).Add(kFirst, 2).Add(file.data(), 64).Finish();
    auto notifying = MakeDevice("status=1000\nstatuses=0x01\n");
    EXPECT_EQ(Ask(*notifying, header).at(0).frame[5], 0x01);
    // Image 0 belongs to module 1-1, the first one in the rack and the one that kFirst addresses.
    EXPECT_TRUE(notifying->Image(0).HasHeader());
    auto refusing = MakeDevice("status=1000\nstatuses=0x22\n");
    EXPECT_EQ(Ask(*refusing, header).at(0).frame[5], 0x22);
    EXPECT_FALSE(refusing->Image(0).HasHeader());

    // A scripted status is never replaced by a drawn one.
    SimConfig config;
    std::string error;
    ASSERT_TRUE(SimConfig::Parse(std::string(kRack) +
                                     "[script connect]\nstatus=0x41\n[faults]\nstatus=1000\n"
                                     "statuses=0x21\n",
                                 &config, &error))
        << error;
    // Both sources apply to this request: the script says 0x41 and the certain draw would say
    // 0x21, so the reply shows which one wins.
    SimDevice scripted(config);
    EXPECT_EQ(Ask(scripted, Connect()).at(0).frame[5], 0x41);
}

TEST(SimFaultsTest, TheFaultSectionIsCheckedLikeTheRest) {
    SimConfig config;
    std::string error;
    ASSERT_TRUE(
        SimConfig::Parse("[faults]\nseed=4294967295\ndrop=1\ncorrupt=2\nduplicate=3\n"
                         "delay=4\ndelay_max_ms=60000\nreorder=5\nnoise=6\n"
                         "noise_max_bytes=256\nstatus=7\nstatuses=0x10, 0x20\n"
                         "status_budget=9\n",
                         &config, &error))
        << error;
    const SimFaultConfig& f = config.faults;
    EXPECT_EQ(f.seed, 4294967295u);
    // Each chance is given a different digit and its own decimal place, so a value stored in the
    // wrong field changes the sum: drop 1 gives the ones, corrupt 2 gives 20, and status 7 gives
    // 7000000.
    EXPECT_EQ(f.drop + f.corrupt * 10 + f.duplicate * 100 + f.delay * 1000 + f.reorder * 10000 +
                  f.noise * 100000 + f.status * 1000000,
              7654321);
    EXPECT_EQ(f.delayMaxMs, 60000);
    EXPECT_EQ(f.noiseMaxBytes, 256);
    EXPECT_EQ(f.statuses, (std::vector<uint8_t>{0x10, 0x20}));
    EXPECT_EQ(f.statusBudget, 9);

    struct Bad {
        const char* text;
        const char* mentions;
    };
    // Several entries lie one step past a limit: 1001 for a chance, 257 for the burst length, 17
    // statuses in a list, and a seed one above the largest 32-bit value accepted above. The second
    // text must occur in the error, so the message has to say what was wrong.
    const Bad bad[] = {
        {"[faults]\ndrop=1001\n", "0 to 1000"},
        {"[faults]\nnoise_max_bytes=257\n", "1 to 256"},
        {"[faults]\nstatuses=0x01,,0x02\n", "statuses"},
        {"[faults]\nstatuses=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n", "more than 16"},
        {"[faults]\nseed=4294967296\n", "seed"},
        {"[faults]\nfoo=1\n", "unknown key 'foo'"},
        {"[faults]\ndrop=1\ndrop=2\n", "duplicate key"},
        {"[faults]\n[faults]\n", "second [faults]"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(SimConfig::Parse(b.text, &config, &error)) << b.text;
        EXPECT_NE(error.find(b.mentions), std::string::npos) << b.text << ": " << error;
    }
    const std::string help = SimConfig::FormatHelp();
    for (const char* key :
         {"[faults]", "seed=", "drop=", "corrupt=", "duplicate=", "delay=", "delay_max_ms=",
          "reorder=", "noise=", "noise_max_bytes=", "status=", "statuses=", "status_budget="}) {
        EXPECT_NE(help.find(key), std::string::npos) << key;
    }
}

}  // namespace
}  // namespace quorvane
