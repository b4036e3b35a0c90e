// quorvane-manpage PROGRAM FILE: writes PROGRAM's manual page in roff, made from the same
// tables that parse its options and print its --help.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/CliOptions.h"
#include "platform/OptionTable.h"
#include "platform/VersionStrings.h"
#include "session/GuiCommandLine.h"
#include "sim/DevSimOptions.h"

// Picks a program's documentation by name, formats it with the product version and writes the page
// to the named file. Returns 64 for a wrong argument count or unknown program, 1 when the file
// can't be opened or fully written, otherwise 0.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: quorvane-manpage quorvane|quorvane-cli|quorvane-devsim FILE\n", stderr);
        return 64;
    }
    const std::string program = argv[1];
    // The match is exact and case-sensitive; any other name gives null.
    const quorvane::ProgramDoc* doc = program == "quorvane"          ? &quorvane::GuiProgramDoc()
                                      : program == "quorvane-cli"    ? &quorvane::CliProgramDoc()
                                      : program == "quorvane-devsim" ? &quorvane::DevSimProgramDoc()
                                                                     : nullptr;
    if (doc == nullptr) {
        std::fprintf(stderr, "quorvane-manpage: no manual page for %s\n", argv[1]);
        return 64;
    }
    std::string version = "unknown";
    quorvane::QueryVersionString("ProductVersion", &version);
    const std::string page = quorvane::FormatManPage(*doc, version);
    // Opened only once the page is complete, because "w" empties an existing file at once.
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "quorvane-manpage: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    const bool written = std::fputs(page.c_str(), out) >= 0;
    // fclose stands first so it runs even after a failed fputs; buffered text may fail only when
    // flushed here.
    return std::fclose(out) == 0 && written ? 0 : 1;
}
