// quorvane-fuzz-replay TARGET PATH...: runs every file of the paths (files or folders) through
// the harness of one fuzz target, without libFuzzer. The test suite replays the seed corpus
// this way with its own compiler and sanitizers, so that each harness keeps building and every
// seed (and every finding that joined the corpus) keeps passing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/Harnesses.h"

namespace {

using Harness = void (*)(const uint8_t*, size_t);

struct Target {
    const char* name;
    Harness run;
};

void DeviceSearch(const uint8_t* d, size_t n) {
    quorvane::fuzz::RunDeviceSearch(d, n);
}
void DeviceStatus(const uint8_t* d, size_t n) {
    quorvane::fuzz::RunDeviceStatus(d, n);
}
void UpgradeExchanges(const uint8_t* d, size_t n) {
    quorvane::fuzz::RunUpgradeExchanges(d, n);
}
void UpgradeJob(const uint8_t* d, size_t n) {
    quorvane::fuzz::RunUpgradeJob(d, n);
}
void AddressAssignment(const uint8_t* d, size_t n) {
    quorvane::fuzz::RunAddressAssignment(d, n);
}

constexpr Target kTargets[] = {
    {"serial_stream", quorvane::fuzz::RunSerialStream},
    {"datagram", quorvane::fuzz::RunDatagram},
    {"device_search", DeviceSearch},
    {"device_status", DeviceStatus},
    {"upgrade_exchanges", UpgradeExchanges},
    {"upgrade_job", UpgradeJob},
    {"address_assignment", AddressAssignment},
    {"worksheet", quorvane::fuzz::RunWorksheet},
    {"upgrade_file", quorvane::fuzz::RunUpgradeFile},
    {"sim_request_parser", quorvane::fuzz::RunSimRequestParser},
    {"sim_config", quorvane::fuzz::RunSimConfig},
    {"download_links", quorvane::fuzz::RunDownloadLinks},
};

// The files of a path: itself, or a folder's regular files in name order.
std::vector<std::string> FilesOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {};
    }
    if (!S_ISDIR(info.st_mode)) {
        return {path};
    }
    std::vector<std::string> files;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string file = path + "/" + entry->d_name;
            if (entry->d_name[0] != '.' && stat(file.c_str(), &info) == 0 &&
                S_ISREG(info.st_mode)) {
                files.push_back(file);
            }
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quorvane-fuzz-replay TARGET PATH...\n");
        return 64;
    }
    const Target* target = nullptr;
    for (const Target& t : kTargets) {
        if (std::strcmp(t.name, argv[1]) == 0) {
            target = &t;
        }
    }
    if (target == nullptr) {
        std::fprintf(stderr, "quorvane-fuzz-replay: no target named %s\n", argv[1]);
        return 64;
    }
    int replayed = 0;
    for (int i = 2; i < argc; ++i) {
        for (const std::string& file : FilesOf(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
            target->run(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("%s: %d inputs replayed\n", target->name, replayed);
    // An empty corpus would make the replay test pass without testing anything.
    return replayed > 0 ? 0 : 1;
}
