// quorvane-bench-checksum: how fast Load & Test checks an upgrade file of 64 MiB.
//
// Three figures over one buffer that holds a valid upgrade file:
// - read: a plain pass over the buffer that only loads every byte (64-bit words summed), the
//   memory's own pace on this machine;
// - checksum: WordChecksum over the same buffer, the work of the test itself;
// - Load & Test: the whole test of the file written to a temporary directory (open, header
//   check, read from the page cache, checksum), for the wall-clock time a user waits.
// Each is the best of several rounds, with the range of all rounds; the ratio is the checksum's
// throughput against the plain read's (goal: at least 0.5).

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/DialogStyle.h"
#include "files/FileRecord.h"
#include "files/StatusReporter.h"
#include "files/UpgradeFile.h"
#include "sim/SimUpgradeFile.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = size_t{64} << 20;
constexpr int kRounds = 9;

class SilentReporter : public StatusReporter {
public:
    void AppendStatusLine(bool, const std::string&) override {}
    BoxResult ShowBox(const std::string&, const std::string&, BoxStyle) override {
        return BoxResult::Ok;
    }
};

// The buffer as a valid upgrade file: random code, "KVOR", the largest block size (so that
// 64 MiB stays within the 16-bit packet number), right checksum.
std::vector<uint8_t> MakeFile() {
    std::vector<uint8_t> file(kFileBytes);
    std::mt19937_64 random(20261218);
    for (size_t i = 0; i + 8 <= file.size(); i += 8) {
        const uint64_t value = random();
        std::memcpy(file.data() + i, &value, sizeof value);
    }
    std::memcpy(file.data(), "KVOR", 4);
    file[kUfdBlockSizeOffset] = 255;
    const uint16_t sum = WordChecksum(file.data(), static_cast<int>((file.size() - 2) / 2));
    file[file.size() - 2] = static_cast<uint8_t>(sum >> 8);
    file[file.size() - 1] = static_cast<uint8_t>(sum & 0xFF);
    return file;
}

uint64_t PlainRead(const std::vector<uint8_t>& buffer) {
    uint64_t sum = 0;
    for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, buffer.data() + i, sizeof word);
        sum += word;
    }
    return sum;
}

struct Rounds {
    double best = 0.0;   // MiB/s of the fastest round
    double worst = 0.0;  // MiB/s of the slowest round
};

template <typename Work>
Rounds Measure(Work work) {
    Rounds rounds;
    for (int i = 0; i < kRounds; ++i) {
        const Clock::time_point start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double rate = static_cast<double>(kFileBytes) / (1024.0 * 1024.0) / seconds;
        rounds.best = i == 0 ? rate : std::max(rounds.best, rate);
        rounds.worst = i == 0 ? rate : std::min(rounds.worst, rate);
    }
    return rounds;
}

int Main() {
    const std::vector<uint8_t> file = MakeFile();
    volatile uint64_t sink = 0;
    const Rounds read = Measure([&] { sink = sink + PlainRead(file); });
    const Rounds checksum = Measure(
        [&] { sink = sink + WordChecksum(file.data(), static_cast<int>((file.size() - 2) / 2)); });

    std::string dir = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    FileRecord record;
    record.name = "bench.ufd";
    record.path = dir + "/bench.ufd";
    SilentReporter reporter;
    bool allPassed = WriteWholeFile(record.path, file);
    const Rounds test = Measure([&] {
        record.state = FileLoaded;
        record.ReleaseContents();
        allPassed =
            LoadAndTestFile(record, DialogStyle::Advanced, reporter) == FileTestResult::Passed &&
            allPassed;
    });
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!allPassed) {
        std::fprintf(stderr, "Load & Test did not pass the benchmark's file\n");
        return 1;
    }

    std::printf("Load & Test of a 64 MiB upgrade file, best (slowest) of %d rounds, MiB/s\n",
                kRounds);
    std::printf("plain read of the buffer   %8.0f (%.0f)\n", read.best, read.worst);
    std::printf("WordChecksum of the buffer %8.0f (%.0f)   ratio %.2f (%.2f)\n", checksum.best,
                checksum.worst, checksum.best / read.best, checksum.worst / read.worst);
    std::printf("whole Load & Test of file  %8.0f (%.0f)   %.1f ms\n", test.best, test.worst,
                1000.0 * static_cast<double>(kFileBytes) / (1024.0 * 1024.0) / test.best);
    return 0;
}

}  // namespace
}  // namespace quorvane

int main() {
    return quorvane::Main();
}
