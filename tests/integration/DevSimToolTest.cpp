// quorvane-devsim's command line: its options written either way, its version, and a clear
// refusal of a bad value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

// Upper limit in milliseconds that RunDevSim passes along with every run of the tool.
constexpr int kRunTimeoutMs = 20000;

test::ProcessResult RunDevSim(const std::vector<std::string>& args, const std::string& dir) {
    return test::RunProcess(QUORVANE_DEVSIM_PATH, args, {}, dir, kRunTimeoutMs);
}

TEST(DevSimTool, ValuesAreTakenJoinedOrSeparate) {
    for (const bool joined : {true, false}) {
        // Each form gets a directory of its own, so the file read back below was written by this
        // run and not left behind by the other form.
        test::TempDir dir("quorvane-devsim");
        // Joined, the name and its value form one argument; separate, the value is the argument
        // that follows the name. Both forms must give the same output and file.
        const std::vector<std::string> args =
            joined ? std::vector<std::string>{"--make-ufd=" + dir.Path(), "--ufd-code=64"}
                   : std::vector<std::string>{"--make-ufd", dir.Path(), "--ufd-code", "64"};
        const test::ProcessResult result = RunDevSim(args, dir.Path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // The comparison is exact: the path of the written file and one newline are all that may
        // appear on standard output.
        EXPECT_EQ(result.out, dir.PathOf("qv_900_sim.ufd") + "\n") << joined;
        EXPECT_FALSE(dir.ReadFile("qv_900_sim.ufd").empty()) << joined;
    }
}

TEST(DevSimTool, VersionAndBadCommandLines) {
    test::TempDir dir("quorvane-devsim");
    const test::ProcessResult version = RunDevSim({"--version"}, dir.Path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("quorvane-devsim ") + QUORVANE_TEST_PROJECT_VERSION + "\n");

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // One row for each kind of refusal: a number below its range (0 for a port), one above it (256
    // for a block), a missing value, a value given to a plain switch, an unknown option and a
    // stray word.
    const Case cases[] = {
        {{"--port=0"}, "quorvane-devsim: --port 0: not a port from 1 to 65535"},
        {{"--ufd-block", "256"}, "quorvane-devsim: --ufd-block 256: not a number from 1 to 255"},
        {{"--config"}, "quorvane-devsim: option --config needs a value"},
        {{"--udp=yes"}, "quorvane-devsim: option --udp takes no value"},
        {{"--bogus"}, "quorvane-devsim: unknown option --bogus"},
        {{"stray"}, "quorvane-devsim: unexpected argument 'stray'"},
    };
    for (const Case& c : cases) {
        const test::ProcessResult result = RunDevSim(c.args, dir.Path());
        // The first argument labels a failure, so every row needs at least one.
        EXPECT_EQ(result.exitCode, 64) << c.args[0];
        EXPECT_EQ(result.err, c.message + "\nTry 'quorvane-devsim --help'.\n") << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
    }
}

}  // namespace
}  // namespace quorvane
