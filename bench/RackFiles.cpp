/*
 * Produces the inputs of a simulated rack: description text, files on disk, and an upgrade file
 * that a devsim child builds from the description. MakeUpgradeFile expects the description to be
 * written already, since it passes on only its path.
 */
#include "RackFiles.h"

#include <cstdio>

#include "BenchChild.h"

namespace quorvane::bench {

std::string RackFiles::Description(int modules) {
    std::string text = "[device]\nname=Bench rack\n";
    if (modules > 1) {
        text += "kind=2\naddress_length=2\n";
    }
    for (int i = 1; i <= modules; ++i) {
        text += "[module]\n";
        if (modules > 1) {
            // Ids count from 1, so three modules get 1-1, 1-2 and 1-3.
            text += "mid=1-" + std::to_string(i) + "\n";
        }
        text += "model=QV-BENCH\nhardware=B1\nversion=V10R000\nupgrade_version=U01R000\n";
    }
    return text;
}

bool RackFiles::WriteText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may fail only at fclose, so its result counts; calling it first closes the
    // file after a short write too.
    return std::fclose(file) == 0 && written;
}

std::string RackFiles::MakeUpgradeFile(const std::string& devsim, const std::string& description,
                                       const std::string& dir, int codeBytes, std::string* error) {
    BenchChild maker;
    std::string written;
    // The path is returned only if the maker also exits with 0.
    if (!maker.Start(devsim,
                     {"--config", description, "--make-ufd", dir, "--ufd-block", "64", "--ufd-code",
                      std::to_string(codeBytes)},
                     error) ||
        !maker.ReadLine(&written, BenchChild::kStartMs) || maker.Wait(BenchChild::kStartMs) != 0) {
        *error = "quorvane-devsim --make-ufd failed " + *error;
        return {};
    }
    return written;
}

}  // namespace quorvane::bench
