// quorvane-bench-checksum: how fast Load & Test checks an upgrade file of 64 MiB.
//
// Figures over one buffer that holds a valid upgrade file, round by round, the passes taking
// turns within each round so that they meet the same load:
// - memchr for a byte that is not in the buffer: the C library's own vectorised pass, the
//   fastest plain read of the memory there is;
// - a vectorised sum of the buffer's 64-bit words (compiled, as the checksum is, at the build
//   type's level, and checked to vectorise there);
// - WordChecksum over the same buffer, the work of the test itself;
// - Load & Test: the whole test of the file written to a temporary directory (open, header
//   check, read from the page cache, checksum), for the wall-clock time a user waits.
// The ratio of each round is the checksum's throughput against the faster of the two plain
// passes of that round; min / median / max over the rounds.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include "ScratchDir.h"
#include "Spread.h"

#include "files/FileRecord.h"
#include "files/UpgradeFile.h"
#include "sim/SimUpgradeFile.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = size_t{64} << 20;
constexpr int kRounds = 9;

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

// The 64-bit words summed sixteen bytes at a time in four independent vector registers. Written
// with the compiler's vector types because g++ -O2 leaves a plain loop of 64-bit adds scalar.
uint64_t VectorSum(const std::vector<uint8_t>& buffer) {
    using Lanes = uint64_t __attribute__((vector_size(16)));
    constexpr size_t kStep = 4 * sizeof(Lanes);
    Lanes sums[4] = {};
    const size_t steps = buffer.size() / kStep;
    for (size_t step = 0; step < steps; ++step) {
        for (int k = 0; k < 4; ++k) {
            Lanes lanes;
            std::memcpy(&lanes, buffer.data() + step * kStep + k * sizeof(Lanes), sizeof lanes);
            sums[k] += lanes;
        }
    }
    const Lanes total = sums[0] + sums[1] + sums[2] + sums[3];
    return total[0] + total[1];
}

// A byte that MakeFile leaves out of the buffer, so that memchr reads all of it.
uint8_t AbsentByte(std::vector<uint8_t>* file) {
    bool seen[256] = {};
    for (const uint8_t byte : *file) {
        seen[byte] = true;
    }
    for (int value = 0; value < 256; ++value) {
        if (!seen[value]) {
            return static_cast<uint8_t>(value);
        }
    }
    return 0;
}

double MiBPerSecond(Clock::time_point start, Clock::time_point end, size_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) /
           std::chrono::duration<double>(end - start).count();
}

int Main() {
    std::vector<uint8_t> file = MakeFile();
    // Random bytes hold every value: one is taken out of the file (the checksum set again, and
    // a code byte changed while the checksum itself holds it) so that memchr reads it all.
    for (size_t i = 4; i + 2 < file.size(); ++i) {
        if (file[i] == 0xA5) {
            file[i] = 0xA4;
        }
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
        const uint16_t sum = WordChecksum(file.data(), static_cast<int>((file.size() - 2) / 2));
        file[file.size() - 2] = static_cast<uint8_t>(sum >> 8);
        file[file.size() - 1] = static_cast<uint8_t>(sum & 0xFF);
        if (file[file.size() - 2] != 0xA5 && file[file.size() - 1] != 0xA5) {
            break;
        }
        file[64] = static_cast<uint8_t>(file[64] == 0x00 ? 0x01 : 0x00);
    }
    const uint8_t absent = AbsentByte(&file);
    if (std::memchr(file.data(), absent, file.size()) != nullptr) {
        std::fprintf(stderr, "no byte value is absent from the buffer\n");
        return 1;
    }

    const bench::ScratchDir scratch;
    if (!scratch.Made()) {
        return 1;
    }
    FileRecord record;
    record.name = "bench.ufd";
    record.path = scratch.Path() + "/bench.ufd";
    bool allPassed = WriteWholeFile(record.path, file);

    volatile uint64_t sink = 0;
    std::vector<double> scan;
    std::vector<double> vectorSum;
    std::vector<double> checksum;
    std::vector<double> ratio;
    std::vector<double> test;
    std::vector<double> testMs;
    const int words = static_cast<int>((file.size() - 2) / 2);
    for (int round = 0; round < kRounds; ++round) {
        const Clock::time_point t0 = Clock::now();
        sink = sink + (std::memchr(file.data(), absent, file.size()) == nullptr ? 1 : 2);
        const Clock::time_point t1 = Clock::now();
        sink = sink + VectorSum(file);
        const Clock::time_point t2 = Clock::now();
        sink = sink + WordChecksum(file.data(), words);
        const Clock::time_point t3 = Clock::now();
        record.state = FileLoaded;
        record.ReleaseContents();
        allPassed = TestFile(record).result == FileTestResult::Passed && allPassed;
        const Clock::time_point t4 = Clock::now();
        scan.push_back(MiBPerSecond(t0, t1, kFileBytes));
        vectorSum.push_back(MiBPerSecond(t1, t2, kFileBytes));
        checksum.push_back(MiBPerSecond(t2, t3, kFileBytes));
        ratio.push_back(checksum.back() / std::max(scan.back(), vectorSum.back()));
        test.push_back(MiBPerSecond(t3, t4, kFileBytes));
        testMs.push_back(std::chrono::duration<double, std::milli>(t4 - t3).count());
    }
    if (!allPassed) {
        std::fprintf(stderr, "Load & Test did not pass the benchmark's file\n");
        return 1;
    }

    using bench::Spread;
    std::printf("Load & Test of a 64 MiB upgrade file, %d rounds, MiB/s (min / median / max)\n",
                kRounds);
    std::printf("memchr of an absent byte    %s\n", Spread::Of(scan).Text("%6.0f").c_str());
    std::printf("vectorised sum of the words %s\n", Spread::Of(vectorSum).Text("%6.0f").c_str());
    std::printf("WordChecksum of the buffer  %s\n", Spread::Of(checksum).Text("%6.0f").c_str());
    std::printf("ratio to the faster plain pass of its round  %s\n",
                Spread::Of(ratio).Text("%.2f").c_str());
    std::printf("whole Load & Test of file   %s  (%s ms)\n", Spread::Of(test).Text("%6.0f").c_str(),
                Spread::Of(testMs).Text("%.1f").c_str());
    return 0;
}

}  // namespace
}  // namespace quorvane

int main() {
    return quorvane::Main();
}
