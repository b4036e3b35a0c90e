// The quorvane-cli binary end to end: its output streams, its exit codes and its log, against
// simulated devices on pseudo-terminals and on loopback UDP.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/CSerialPort.h"
#include "link/SerialLineSettings.h"
#include "sim/SimDevice.h"
#include "sim/SimSerialEndpoint.h"
#include "sim/SimUdpEndpoint.h"
#include "support/ChildProcess.h"
#include "support/DatagramSocket.h"
#include "support/ParsedSimConfig.h"
#include "support/PortAt.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/TextLines.h"
#include "support/UfdBuilder.h"

namespace quorvane {
namespace {

// No run of the tool here takes more than a few seconds; one that is still running after this
// is killed and fails its test.
constexpr int kRunTimeoutMs = 30000;
// Kept apart from 1, which the tests below expect when a well-formed command ran without success:
// no device found, port not opened, choice or warning declined. A script can so tell a mistyped
// command line from a device that did not answer.
constexpr int kExitUsage = 64;
// Relative on purpose: the tests join it to a scratch directory, either to plant old content
// before a run or to look at what the run left.
constexpr const char* kLogName = "Vantorillog.txt";

// The output's lines; a last line without its end shows as such.
std::vector<std::string> Lines(const std::string& text) {
    // The tests compare the whole vector with ==, so a surplus, missing or reordered line fails
    // just as a wrong one does.
    return test::SplitLines(text, "\n");
}

// The name a lock file's holder is shown by: the program name the kernel keeps for it.
std::string OwnProgramName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Writes text to an existing or new file at path.
bool WriteText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// F_OK asks only whether the path resolves, not whether the file can be read. The callers use it
// to show that no log was created, so an empty log still counts as existing.
bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

using CliResult = test::ProcessResult;
using CliEnv = test::ChildProcess::Env;

// One run of quorvane-cli to its end in workDir.
CliResult RunCli(const std::vector<std::string>& args, const CliEnv& env,
                 const std::string& workDir) {
    // The binary's path is a macro set by the build. As each call is a new process, runs share
    // nothing but what lies in workDir, the ports they name and the simulated devices behind them.
    return test::RunProcess(QUORVANE_CLI_PATH, args, env, workDir, kRunTimeoutMs);
}

// A simulated device on a pseudo-terminal of its own.
struct SerialDevice {
    explicit SerialDevice(const std::string& description)
        : device(test::ParsedSimConfig(description)), endpoint(&device) {
        std::string error;
        // EXPECT_TRUE and not ASSERT_TRUE, because the ASSERT macros return from the enclosing
        // function with a void expression, which a constructor does not allow. A failed start is
        // recorded and the test goes on.
        EXPECT_TRUE(endpoint.Start(&error)) << error;
    }
    // Declared before the endpoint, which holds a pointer to it: members are built in this order
    // and destroyed in reverse, so the device exists for as long as the endpoint may use it.
    SimDevice device;
    SimSerialEndpoint endpoint;
};

// A simulated device on loopback UDP.
struct UdpDevice {
    UdpDevice(const std::string& description, const std::string& address, int port)
        : device(test::ParsedSimConfig(description)), endpoint(&device, address, port) {
        std::string error;
        EXPECT_TRUE(endpoint.Start(&error)) << error;
    }
    // Has to stay above the endpoint for the same reason as in SerialDevice: the endpoint keeps
    // its address. Tests also read this member after a run to see whether the device was chosen.
    SimDevice device;
    SimUdpEndpoint endpoint;
};

// Without a mid entry the row shows the module ID as 000. V12R034 is displayed as "Ver 1.2.034":
// the first digit after V, the second, then the three after R. The upgrade version appears nowhere
// in the row. The closing newline matters, since the warning test appends further sections to this
// text.
constexpr const char* kSingleModule = R"(
[device]
name=Bench unit
kind=0
[module]
model=QV-100
hardware=IOB
version=V12R034
upgrade_version=U01R000
cpu=M68K
)";

// Three modules over two module-ID packets, one without a hardware module string.
constexpr const char* kRack = R"(
[device]
name=Rack A
kind=2
address_length=2
ids_per_packet=2
[module]
mid=1-1
model=QV-100
hardware=IOB
version=V12R034
cpu=M68K
[module]
mid=1-2
model=QV-200
version=V20R101
cpu=ARM7
[module]
mid=3-7
model=QV-300
hardware=PWR
version=V31R200
cpu=PIC18
)";

// What kRack must come out as, with tabs between the columns. Both halves of a module ID are
// padded to three digits, so mid=3-7 gives 003-007, and V31R200 gives "Ver 3.1.200". QV-200 has no
// hardware entry and therefore no parentheses.
const std::vector<std::string> kRackRows = {
    "QV-100 (IOB)\t001-001\tVer 1.2.034\tM68K",
    "QV-200\t001-002\tVer 2.0.101\tARM7",
    "QV-300 (PWR)\t003-007\tVer 3.1.200\tPIC18",
};

// The first status line of a search whose port did open; the Ctrl-C test also waits for it as the
// sign that the search is under way.
constexpr const char* kSearching = "> Searching for devices ...";

// ---------------------------------------------------------------------------------------------
// ports

TEST(CliPorts, ListsEveryPortInOrderWithItsOccupancy) {
    test::TempDir dir;
    test::PtyPair first;
    test::PtyPair second;
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    // Listed in the order of the variable, not by number.
    const std::string ports =
        "COM3=" + first.SlavePath() + ",COM1=" + second.SlavePath() + ",COM2=/nonexistent/tty";
    const CliEnv env{{"QUORVANE_PORTS", ports}};

    CliResult idle = RunCli({"ports"}, env, dir.Path());
    EXPECT_EQ(idle.exitCode, 0);
    EXPECT_EQ(Lines(idle.out), (std::vector<std::string>{
                                   "COM3\t" + first.SlavePath() + "\tfree",
                                   "COM1\t" + second.SlavePath() + "\tfree",
                                   "COM2\t/nonexistent/tty\tbusy",
                               }));
    EXPECT_EQ(idle.err, "COM2: /nonexistent/tty: no such device\n");

    // COM1 held open exclusively, as another run of the tool would hold it.
    test::ScopedPortsEnv ownEnv(ports);
    CSerialPort holder;
    ASSERT_TRUE(test::OpenPortAt(holder, 0, 38400, PARITY_NONE, STOPBITS_ONE, 8));
    CliResult held = RunCli({"ports"}, env, dir.Path());
    EXPECT_EQ(held.exitCode, 0);
    EXPECT_EQ(Lines(held.out), (std::vector<std::string>{
                                   "COM3\t" + first.SlavePath() + "\tfree",
                                   "COM1\t" + second.SlavePath() + "\tbusy",
                                   "COM2\t/nonexistent/tty\tbusy",
                               }));
    // The holder wrote its lock file: standard error names it.
    EXPECT_EQ(held.err, "COM1: " + second.SlavePath() + " is busy with another program: " +
                            OwnProgramName() + " (pid " + std::to_string(getpid()) +
                            ")\nCOM2: /nonexistent/tty: no such device\n");

    // --verbose goes on with the USB facts, empty for pseudo-terminals; the columns stay.
    CliResult verbose = RunCli({"ports", "--verbose"}, env, dir.Path());
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_EQ(Lines(verbose.out), (std::vector<std::string>{
                                      "COM3\t" + first.SlavePath() + "\tfree\t\t\t",
                                      "COM1\t" + second.SlavePath() + "\tbusy\t\t\t",
                                      "COM2\t/nonexistent/tty\tbusy\t\t\t",
                                  }));
    EXPECT_EQ(verbose.err, held.err);
}

TEST(CliPorts, MalformedAndDuplicateEntriesAreLeftOutWithAWarning) {
    test::TempDir dir;
    test::PtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    const std::string ports = "COM1=" + pty.SlavePath() + ",ttyUSB0,COM9=,COM1=/dev/null,";
    CliResult result = RunCli({"ports"}, {{"QUORVANE_PORTS", ports}}, dir.Path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{"COM1\t" + pty.SlavePath() + "\tfree"}));
    // Once each, although the list is read for every port.
    EXPECT_EQ(result.err,
              "quorvane: QUORVANE_PORTS entry \"ttyUSB0\" is not COMn=PATH with n from 1 to 256; "
              "it is left out\n"
              "quorvane: QUORVANE_PORTS entry \"COM9=\" is not COMn=PATH with n from 1 to 256; it "
              "is left out\n"
              "quorvane: QUORVANE_PORTS entry \"COM1=/dev/null\" names COM1 again; it is left "
              "out\n");
}

TEST(CliPorts, EmptyPortListPrintsNothing) {
    test::TempDir dir;
    CliResult result = RunCli({"ports"}, {{"QUORVANE_PORTS", ""}}, dir.Path());
    // Having nothing to list counts as success, unlike a search that finds nothing, which exits
    // with 1.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// ---------------------------------------------------------------------------------------------
// usage errors

struct UsageCase {
    // What follows the program name; an empty vector runs the tool bare.
    std::vector<std::string> args;
    const char* message;  // the first line on standard error
};

TEST(CliUsage, BadCommandLinesExit64WithTheReasonAndTheUsage) {
    const UsageCase cases[] = {
        {{}, "quorvane-cli: no command given"},
        {{"frobnicate"}, "quorvane-cli: unknown command \"frobnicate\""},
        {{"ports", "extra"}, "quorvane-cli: unexpected argument \"extra\""},
        {{"ports", "--serial", "COM1"},
         "quorvane-cli: option --serial does not belong to the ports command"},
        {{"--serial", "COM1", "search"}, "quorvane-cli: option --serial must follow the command"},
        {{"search", "--bogus"}, "quorvane-cli: unknown option --bogus"},
        {{"search", "--baud"}, "quorvane-cli: option --baud needs a value"},
        {{"search", "--baud", "12345"}, "quorvane-cli: --baud 12345: not a rate of the table"},
        {{"search", "--baud", "38.4"}, "quorvane-cli: --baud 38.4: not a rate of the table"},
        {{"search", "--parity", "weird"},
         "quorvane-cli: --parity weird: not one of none, odd, even, mark, space"},
        {{"search", "--stop-bits", "3"}, "quorvane-cli: --stop-bits 3: not one of 1, 1.5, 2"},
        {{"search", "--data-bits", "9"}, "quorvane-cli: --data-bits 9: not a number from 5 to 8"},
        {{"search", "--data-bits", "4"}, "quorvane-cli: --data-bits 4: not a number from 5 to 8"},
        {{"search", "--select", "-1"}, "quorvane-cli: --select -1: not a number from 0 to 199"},
        {{"search", "--port", "0"}, "quorvane-cli: --port 0: not a number from 1 to 65535"},
        {{"search", "--port", "65536"}, "quorvane-cli: --port 65536: not a number from 1 to 65535"},
        {{"search", "--retry-count", "x"},
         "quorvane-cli: --retry-count x: not a number from 0 to 5"},
        {{"search", "--retry-count", "6"},
         "quorvane-cli: --retry-count 6: not a number from 0 to 5"},
        {{"search", "--retry-interval", "9"},
         "quorvane-cli: --retry-interval 9: not a number from 10 to 5000"},
        {{"search", "--retry-interval", "5001"},
         "quorvane-cli: --retry-interval 5001: not a number from 10 to 5000"},
        {{"search", "--ip", "1.2.3"},
         "quorvane-cli: --ip 1.2.3: not a dotted IPv4 address A.B.C.D"},
        {{"search", "--ip", "256.1.1.1"},
         "quorvane-cli: --ip 256.1.1.1: not a dotted IPv4 address A.B.C.D"},
        {{"search", "--serial", "COM0"},
         "quorvane-cli: --serial COM0: not a port name COM1 to COM256"},
        {{"search", "--serial", "/dev/ttyS0"},
         "quorvane-cli: --serial /dev/ttyS0: not a port name COM1 to COM256"},
        {{"search", "--serial", "COM1", "--ethernet"},
         "quorvane-cli: options --serial and --ethernet exclude each other"},
        {{"search", "--yes", "--no"}, "quorvane-cli: options --yes and --no exclude each other"},
        {{"search", "--select", "1", "--select=2"}, "quorvane-cli: option --select is given twice"},
        {{"search", "--ethernet=1"}, "quorvane-cli: option --ethernet takes no value"},
        {{"search", "--wizard"},
         "quorvane-cli: option --wizard does not belong to the search command"},
        {{"test"}, "quorvane-cli: test needs at least one upgrade file"},
        {{"run"}, "quorvane-cli: run needs exactly one worksheet"},
        {{"run", "a.uws", "b.uws"}, "quorvane-cli: run needs exactly one worksheet"},
    };
    test::TempDir dir;
    for (const UsageCase& c : cases) {
        std::string what = "args:";
        for (const std::string& a : c.args) {
            what += " [" + a + "]";
        }
        CliResult result = RunCli(c.args, {{"QUORVANE_PORTS", ""}}, dir.Path());
        EXPECT_EQ(result.exitCode, kExitUsage) << what;
        EXPECT_EQ(result.out, "") << what;
        const std::vector<std::string> err = Lines(result.err);
        ASSERT_GE(err.size(), 3u) << what;
        EXPECT_EQ(err[0], c.message) << what;
        EXPECT_EQ(err[2], "Usage:") << what;
        // A usage error does not get as far as the log.
        EXPECT_FALSE(Exists(dir.PathOf(kLogName))) << what;
    }
}

TEST(CliUsage, HelpPrintsTheUsageOnStandardOutput) {
    test::TempDir dir;
    // The last entry puts -h behind an otherwise complete search command: help wins, and no search
    // is started. No entry is empty, which the calls to args.back() below rely on.
    const std::vector<std::string> cases[] = {
        {"--help"}, {"help"}, {"search", "--serial", "COM1", "-h"}};
    for (const std::vector<std::string>& args : cases) {
        CliResult result = RunCli(args, {{"QUORVANE_PORTS", ""}}, dir.Path());
        EXPECT_EQ(result.exitCode, 0) << args.back();
        // front() on an empty vector is undefined, so output has to be present before its first
        // line is looked at.
        ASSERT_FALSE(result.out.empty()) << args.back();
        EXPECT_EQ(Lines(result.out).front(), "Usage:") << args.back();
        // Requested help is a normal result and goes to standard output with exit code 0, whereas
        // the usage shown after a mistake goes to standard error with 64.
        EXPECT_EQ(result.err, "") << args.back();
        EXPECT_FALSE(Exists(dir.PathOf(kLogName))) << args.back();
    }
}

// ---------------------------------------------------------------------------------------------
// the serial line the options ask for, read back from the terminal the tool configured

struct LineCase {
    std::vector<std::string> options;
    // In bits per second, as read back from the terminal, whichever spelling the option used: both
    // "14.4K" and "115200" are accepted, and the former must give 14400.
    unsigned baud;
    bool oddParity;  // a pseudo-terminal keeps the parity kind, though not parity enable
    // Stick parity fixes the parity bit. Together with oddParity it means mark, without it space,
    // which is how the MARK and space cases differ.
    bool stickParity;
    // Also true for 1.5 stop bits, which the tool replaces by 2 while printing the note.
    bool twoStopBits;
    bool note;  // the 1.5 stop bits note is shown
};

TEST(CliSerialLine, OptionsSetTheLineOfThePort) {
    // The first entry gives no options and so pins the defaults, starting with 38400 baud. Even
    // parity sets neither parity flag and therefore expects the same two values as no parity.
    // Names are taken in either case: "MARK" and "space", "14.4K" and "56k".
    const LineCase cases[] = {
        {{}, 38400, false, false, false, false},
        {{"--baud", "14.4K", "--parity", "odd", "--stop-bits", "1"},
         14400,
         true,
         false,
         false,
         false},
        {{"--baud", "115200", "--parity", "MARK", "--stop-bits", "2"},
         115200,
         true,
         true,
         true,
         false},
        {{"--baud", "56k", "--parity", "space", "--stop-bits", "1.5"},
         56000,
         false,
         true,
         true,
         true},
        {{"--baud", "300", "--parity", "even", "--data-bits", "7"},
         300,
         false,
         false,
         false,
         false},
    };
    test::TempDir dir;
    for (const LineCase& c : cases) {
        std::string what = "options:";
        for (const std::string& o : c.options) {
            what += " " + o;
        }
        // A new terminal for each case, so that settings left by the case before cannot pass for
        // those of this run.
        test::PtyPair pty;
        ASSERT_TRUE(pty.IsOpen());
        // Held open by the test, so that the line stays as the tool left it.
        const int slave = pty.OpenSlave();
        ASSERT_GE(slave, 0);
        // With a retry count of 0 the search gives up early; the line is set by then, and waiting
        // longer for an answer would add nothing.
        std::vector<std::string> args{"search", "--serial", "COM1", "--retry-count", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult result =
            RunCli(args, {{"QUORVANE_PORTS", "COM1=" + pty.SlavePath()}}, dir.Path());
        EXPECT_EQ(result.exitCode, 1) << what;  // nobody answers

        LineSettings line;
        // Reads through the descriptor opened before the run, after the tool has exited. Success
        // is asserted first, because line has no meaningful content otherwise.
        ASSERT_TRUE(ReadLineSettings(slave, &line)) << what;
        EXPECT_EQ(line.outputBaud, c.baud) << what;
        EXPECT_EQ(line.oddParity, c.oddParity) << what;
        EXPECT_EQ(line.stickParity, c.stickParity) << what;
        EXPECT_EQ(line.twoStopBits, c.twoStopBits) << what;
        // Built in the order of printing: the stop bits note comes ahead of the searching line, as
        // the port is set up before the first request goes out.
        std::vector<std::string> expected;
        if (c.note) {
            expected.push_back("> COM1 has no 1.5 stop bits on this system; 2 stop bits are used");
        }
        expected.push_back(kSearching);
        expected.push_back("> No device attached to the serial port");
        EXPECT_EQ(Lines(result.out), expected) << what;
    }
}

// ---------------------------------------------------------------------------------------------
// search over the serial link

TEST(CliSerialSearch, SingleModuleDeviceGivesItsRow) {
    test::TempDir dir;
    SerialDevice sim(kSingleModule);
    // The constructor of SerialDevice has already started the endpoint, so its terminal path can
    // be handed to the tool at once.
    CliResult result = RunCli({"search", "--serial", "COM1"},
                              {{"QUORVANE_PORTS", "COM1=" + sim.endpoint.SlavePath()}}, dir.Path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                     kSearching,
                                     "QV-100 (IOB)\t000\tVer 1.2.034\tM68K",
                                 }));
    EXPECT_EQ(result.err, "");
}

TEST(CliSerialSearch, MultiModuleDeviceGivesOneRowPerModuleInTableOrder) {
    test::TempDir dir;
    SerialDevice sim(kRack);
    // Another port first: COMn names the port, not the n-th entry of the list.
    test::PtyPair other;
    // The rack is second in the list but named COM4, and it is asked for as "com4", so this also
    // covers the port name in lower case.
    const std::string ports = "COM1=" + other.SlavePath() + ",COM4=" + sim.endpoint.SlavePath();
    CliResult result =
        RunCli({"search", "--serial", "com4"}, {{"QUORVANE_PORTS", ports}}, dir.Path());
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> expected{kSearching};
    expected.insert(expected.end(), kRackRows.begin(), kRackRows.end());
    EXPECT_EQ(Lines(result.out), expected);
    EXPECT_EQ(result.err, "");
}

TEST(CliSerialSearch, NobodyAnsweringEndsWithTheNoDeviceLineAndExit1) {
    test::TempDir dir;
    test::PtyPair silent;
    CliResult result = RunCli({"search", "--serial", "COM1"},
                              {{"QUORVANE_PORTS", "COM1=" + silent.SlavePath()}}, dir.Path());
    // The default retries are left in force here, so the search runs through its full waiting plan
    // before it reports that nobody answered.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                     kSearching,
                                     "> No device attached to the serial port",
                                 }));
    EXPECT_EQ(result.err, "");
}

TEST(CliSerialSearch, PortThatDoesNotOpenShowsTheBoxAndExits1) {
    test::TempDir dir;
    test::PtyPair held;
    const std::string ports = "COM1=" + held.SlavePath() + ",COM2=/nonexistent/tty";
    test::ScopedPortsEnv ownEnv(ports);
    CSerialPort holder;
    ASSERT_TRUE(test::OpenPortAt(holder, 0, 38400, PARITY_NONE, STOPBITS_ONE, 8));
    const struct {
        const char* port;
        const char* box;
        std::string line;  // after the box, why
    } cases[] = {
        {"COM1", "Device COM1 open failure\n\n",
         "> " + held.SlavePath() + " is busy with another program: " + OwnProgramName() + " (pid " +
             std::to_string(getpid()) + ")"},
        {"COM2", "Device COM2 open failure\n\n", "> /nonexistent/tty: no such device"},
        {"COM7", "Device COM7 open failure\n\n", "> COM7 is not in the port list"},
    };
    for (const auto& c : cases) {
        CliResult result =
            RunCli({"search", "--serial", c.port}, {{"QUORVANE_PORTS", ports}}, dir.Path());
        EXPECT_EQ(result.exitCode, 1) << c.port;
        EXPECT_EQ(result.out, c.line + "\n") << c.port;
        EXPECT_EQ(result.err, c.box) << c.port;
    }
}

// A device's texts are shown, never obeyed: a notify text that tries to end its line and forge
// the tool's own, and to retitle the terminal, stays one visible "< " line on the screen and in
// the log; a line end in a model name does not split its row.
TEST(CliSerialSearch, DeviceTextsWithControlCharactersStayOneVisibleLine) {
    test::TempDir dir;
    SerialDevice sim(R"(
[device]
name=Bench unit
kind=0
[module]
model=QV-1\x0a00
hardware=IOB
version=V12R034
upgrade_version=U01R000
cpu=M\x1b[2J68K
[script choose_master]
status=0x01
[script notify]
text=Erasing\x0d\x0a> Firmware upgrade: OK\x1b]0;owned\x07\x9b
)");
    CliResult result = RunCli({"search", "--serial", "COM1"},
                              {{"QUORVANE_PORTS", "COM1=" + sim.endpoint.SlavePath()}}, dir.Path());
    const std::string notify = "< Erasing\\x0d\\x0a> Firmware upgrade: OK\\x1b]0;owned\\x07\\x9b";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{kSearching, notify,
                                        "QV-1\\x0a00 (IOB)\t000\tVer 1.2.034\tM\\x1b[2J68K"}));
    EXPECT_EQ(dir.ReadFile(kLogName), notify + "\r\n");
}

// A device that puts a warning question while it is being chosen: the answer decides whether
// the search goes on.
struct WarningCase {
    // Text for the style entry of the script, which selects the pair of answers: 0 gives Yes/No, 1
    // OK/Cancel and 2 Retry/Cancel.
    const char* style;
    std::vector<std::string> options;
    // True when the search should go on to the module row with exit code 0; false when it should
    // stop with the warning error and exit code 1.
    bool accepted;
    // The tool prints the answer it took behind the possible ones, so this line shows which button
    // was pressed even though nobody typed anything.
    const char* answerLine;
};

TEST(CliSerialSearch, WarningQuestionIsAnsweredByTheOptionsOrDeclined) {
    const WarningCase cases[] = {
        {"0", {"--yes"}, true, "[Yes/No]: Yes"},
        {"0", {"--no"}, false, "[Yes/No]: No"},
        // Standard input is no terminal: declined.
        {"0", {}, false, "[Yes/No]: No"},
        {"1", {"--yes"}, true, "[OK/Cancel]: OK"},
        {"2", {}, false, "[Retry/Cancel]: Cancel"},
    };
    test::TempDir dir;
    for (const WarningCase& c : cases) {
        const std::string what = std::string("style ") + c.style + " " +
                                 (c.options.empty() ? "(no answer)" : c.options[0]);
        // The script sections are added to the end of the single-module description, and the style
        // differs by case, so every case needs a simulated device of its own.
        SerialDevice sim(std::string(kSingleModule) +
                         "[script choose_master]\nstatus=0x10\n"
                         "[script warning]\ntext=Flash is worn. Continue?\nstyle=" +
                         c.style + "\n");
        std::vector<std::string> args{"search", "--serial", "COM1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult result =
            RunCli(args, {{"QUORVANE_PORTS", "COM1=" + sim.endpoint.SlavePath()}}, dir.Path());
        // Compared in full: the question marked with "<", the answer line and an empty line. A
        // question put twice would fail here.
        EXPECT_EQ(result.err, std::string("< Flash is worn. Continue?\n") + c.answerLine + "\n\n")
            << what;
        const std::vector<std::string> out = Lines(result.out);
        // front() and back() below need at least one line. Only the first and the last line are
        // compared, which leaves the status lines between them free to vary.
        ASSERT_FALSE(out.empty()) << what;
        EXPECT_EQ(out.front(), kSearching) << what;
        if (c.accepted) {
            EXPECT_EQ(result.exitCode, 0) << what;
            EXPECT_EQ(out.back(), "QV-100 (IOB)\t000\tVer 1.2.034\tM68K") << what;
        } else {
            EXPECT_EQ(result.exitCode, 1) << what;
            EXPECT_EQ(out.back(), "> Unknown warning error") << what;
        }
    }
}

TEST(CliSerialSearch, CtrlCDuringTheWaitCancelsTheSearch) {
    test::TempDir dir;
    test::PtyPair silent;
    // Used directly in place of RunCli, which returns only after the process has ended and so
    // gives no chance to send a signal midway.
    test::ChildProcess process;
    // A wait of 5000 ms doubled three times: far longer than the run's time-out.
    ASSERT_TRUE(process.Start(QUORVANE_CLI_PATH,
                              {"search", "--serial", "COM1", "--retry-interval", "5000"},
                              {{"QUORVANE_PORTS", "COM1=" + silent.SlavePath()}}, dir.Path()));
    // The signal must not go out earlier: before the tool has its own handling in place, SIGINT
    // would simply kill it, and neither the exit code nor the message below would appear.
    ASSERT_TRUE(process.WaitForOutput(kSearching, 10000));
    process.Signal(SIGINT);
    CliResult result = process.Finish(kRunTimeoutMs);
    // If the signal were ignored, the last wait alone would last 5000 * 8 = 40000 ms, beyond the
    // limit of 30000 ms, and the run would be killed and marked as timed out.
    EXPECT_FALSE(result.timedOut);
    // An ordinary exit code shows that the tool caught the signal and ended by itself.
    EXPECT_EQ(result.exitCode, 1);
    // A cancelled wait ends without a further status line.
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{kSearching}));
    EXPECT_EQ(result.err, "quorvane-cli: interrupted; cancelling the search\n");
}

// ---------------------------------------------------------------------------------------------
// search over the datagram link, in the test's network namespace on loopback

constexpr const char* kAlpha = R"(
[device]
name=Alpha
[module]
model=ALPHA-1
hardware=CPU
version=V10R001
cpu=SH2
)";

// Answers every Enumerate late, so that it is always the second of the list.
constexpr const char* kBeta = R"(
[device]
name=Beta
[module]
model=BETA-2
version=V22R002
cpu=ARM9
[script enumerate]
delay_ms=150
times=0
)";

// googletest builds a new fixture object for each test, so every test has its own directory and
// picks its own port. Devices must be started on port_ before Search is called, because Search
// returns only when the run is over.
class CliEthernetSearch : public ::testing::Test {
protected:
    // Adds the options after the port, so a test states only what it varies. Without --serial the
    // search takes the network, which is why most callers leave --ethernet out.
    CliResult Search(const std::vector<std::string>& options) {
        std::vector<std::string> args{"search", "--port", std::to_string(port_)};
        args.insert(args.end(), options.begin(), options.end());
        return RunCli(args, {{"QUORVANE_PORTS", ""}, {"QUORVANE_LOCAL_ADDRESS", "127.0.0.1"}},
                      dir_.Path());
    }

    test::TempDir dir_;
    // 0 means that no port was found. A member initializer cannot abort the test, so each test
    // checks the value first; 0 would also be refused by --port as a usage error.
    int port_ = test::FreeUdpPort();
};

TEST_F(CliEthernetSearch, OneDeviceIsChosenWithoutAQuestion) {
    ASSERT_NE(port_, 0);
    // Uses the same port the tool is told to search, on an address other than the tool's own
    // 127.0.0.1.
    UdpDevice alpha(kAlpha, "127.0.0.41", port_);
    CliResult result = Search({"--ethernet"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                     kSearching,
                                     "ALPHA-1 (CPU)\t000\tVer 1.0.001\tSH2",
                                 }));
    // An empty standard error proves that no selection list was printed: a single answer is taken
    // without one.
    EXPECT_EQ(result.err, "");
}

struct SelectCase {
    std::vector<std::string> options;
    // 1 for a cancelled choice, even when an option caused it: "--select 2" is within the accepted
    // 0 to 199 and proves wrong only once the devices have answered.
    int exitCode;
    const char* lastLine;    // of standard output
    const char* choiceLine;  // after the list on standard error
    bool alphaChosen;        // a Choose Master Module request has reached the device so far
    // Accumulates over the cases in the same way as alphaChosen.
    bool betaChosen;
};

TEST_F(CliEthernetSearch, SelectChoosesAmongTwoDevices) {
    ASSERT_NE(port_, 0);
    UdpDevice alpha(kAlpha, "127.0.0.41", port_);
    UdpDevice beta(kBeta, "127.0.0.42", port_);
    // The order matters, as both devices outlive the loop and stay marked once chosen. After
    // "--select=1" only Beta is marked; "--select 0" then adds Alpha, so the last case expects
    // both. Moving a case means working out these flags again. With two devices the valid numbers
    // are 0 and 1, hence the refusal of 2.
    const SelectCase cases[] = {
        // Cancelled choices first: no device may be chosen by them.
        {{"--select", "2"},
         1,
         "> No device connected to the network",
         "--select 2: only 2 devices answered; the choice is cancelled",
         false,
         false},
        {{},
         1,
         "> No device connected to the network",
         "Standard input is not a terminal and --select is not given; the choice is cancelled",
         false,
         false},
        {{"--select=1"}, 0, "BETA-2\t000\tVer 2.2.002\tARM9", "Chosen by --select: 1", false, true},
        {{"--select", "0"},
         0,
         "ALPHA-1 (CPU)\t000\tVer 1.0.001\tSH2",
         "Chosen by --select: 0",
         true,
         true},
    };
    for (const SelectCase& c : cases) {
        const std::string what = c.options.empty() ? "(no --select)" : c.options.back();
        CliResult result = Search(c.options);
        EXPECT_EQ(result.exitCode, c.exitCode) << what;
        // Exactly two lines: the searching line and the outcome. The list and the choice go to
        // standard error, so standard output can be processed without them.
        EXPECT_EQ(Lines(result.out), (std::vector<std::string>{kSearching, c.lastLine})) << what;
        EXPECT_EQ(result.err, std::string("Select Master Device\n  0: Alpha\n  1: Beta\n") +
                                  c.choiceLine + "\n\n")
            << what;
        EXPECT_EQ(alpha.device.IsChosen(), c.alphaChosen) << what;
        EXPECT_EQ(beta.device.IsChosen(), c.betaChosen) << what;
    }
}

// At a terminal the choice is asked, and a progress bar runs on standard error.
TEST_F(CliEthernetSearch, ChoiceIsAskedOnTheTerminal) {
    ASSERT_NE(port_, 0);
    UdpDevice alpha(kAlpha, "127.0.0.41", port_);
    UdpDevice beta(kBeta, "127.0.0.42", port_);
    const struct {
        // In the first case 7 matches neither 0 nor 1, so the prompt comes back and takes the 1,
        // which is Beta.
        const char* typed;
        int exitCode;
        const char* lastLine;
    } cases[] = {
        // A number that is no entry is asked again.
        {"7\n1\n", 0, "BETA-2\t000\tVer 2.2.002\tARM9"},
        // Enter alone cancels.
        {"\n", 1, "> No device connected to the network"},
    };
    for (const auto& c : cases) {
        // A new terminal for each case, so that unread input or screen content of the previous one
        // cannot mix in.
        test::PtyPair terminal;
        ASSERT_TRUE(terminal.IsOpen());
        // Typed ahead: the terminal keeps the lines until the tool reads them.
        const std::string typed = c.typed;
        ASSERT_TRUE(terminal.WriteMaster(std::vector<uint8_t>(typed.begin(), typed.end())));
        test::ChildProcess process;
        // The last argument attaches the terminal, on which the tool reads the choice and writes
        // list, prompt and bar. Standard output is still captured separately and checked through
        // result.out.
        ASSERT_TRUE(process.Start(QUORVANE_CLI_PATH, {"search", "--port", std::to_string(port_)},
                                  {{"QUORVANE_PORTS", ""}, {"QUORVANE_LOCAL_ADDRESS", "127.0.0.1"}},
                                  dir_.Path(), terminal.SlavePath()));
        CliResult result = process.Finish(kRunTimeoutMs);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.typed;
        EXPECT_EQ(Lines(result.out), (std::vector<std::string>{kSearching, c.lastLine})) << c.typed;
        const std::vector<uint8_t> bytes = terminal.ReadMaster(65536, 500);
        const std::string screen(bytes.begin(), bytes.end());
        // The terminal turns each "\n" written to it into "\r\n", so the list is searched for with
        // both characters, unlike in the test above. It is a search and not a comparison because
        // the bar is drawn on the same screen.
        EXPECT_NE(screen.find("Select Master Device\r\n  0: Alpha\r\n  1: Beta\r\n"),
                  std::string::npos)
            << screen;
        EXPECT_NE(screen.find("Device number (Enter cancels): "), std::string::npos) << screen;
        // The bar of the default plan: 3 requests, 8 wait slices, then the identification steps.
        EXPECT_NE(screen.find("] 11/15"), std::string::npos) << screen;
        // The 3 requests and 8 slices make 11, and 4 identification steps bring the total to 15.
        // The first check wants the waiting part counted in full; this one, that the count does
        // not run past the total.
        EXPECT_EQ(screen.find("] 16/15"), std::string::npos) << screen;
    }
}

TEST_F(CliEthernetSearch, NobodyAnsweringEndsWithTheNetworkLine) {
    ASSERT_NE(port_, 0);
    // No device is started on the port, and a retry count of 0 keeps the wait for an answer short.
    CliResult result = Search({"--retry-count", "0"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{kSearching, "> No device connected to the network"}));
}

// ---------------------------------------------------------------------------------------------
// the upgrade log

TEST(CliLog, CommandsThatUpgradeNothingLeaveTheLogAlone) {
    // The last upgrade's log must survive a look at the ports, the help or the version.
    test::TempDir work;
    const std::vector<std::string> cases[] = {
        {"ports"}, {"ports", "--log-dir", "."}, {"--version"}, {"run", "--help"}, {"help"}};
    for (const std::vector<std::string>& args : cases) {
        ASSERT_TRUE(work.WriteFile(kLogName, "old line\r\n"));
        CliResult result = RunCli(args, {{"QUORVANE_PORTS", ""}}, work.Path());
        EXPECT_EQ(result.exitCode, 0) << args[0];
        EXPECT_EQ(work.ReadFile(kLogName), "old line\r\n") << args[0];
    }
    // Nor is one made where there was none.
    ASSERT_EQ(unlink(work.PathOf(kLogName).c_str()), 0);
    EXPECT_EQ(RunCli({"ports"}, {{"QUORVANE_PORTS", ""}}, work.Path()).exitCode, 0);
    EXPECT_FALSE(Exists(work.PathOf(kLogName)));
    // A missing log directory does not matter to a command that writes no log.
    CliResult missing = RunCli({"ports", "--log-dir", work.PathOf("absent")},
                               {{"QUORVANE_PORTS", ""}}, work.Path());
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.err, "");
}

TEST(CliLog, TestEmptiesTheLogInTheCurrentDirectoryOrLogDir) {
    test::TempDir work;
    test::TempDir other;
    ASSERT_TRUE(test::UfdBuilder().WriteTo(work.PathOf("a.ufd")));
    ASSERT_TRUE(work.WriteFile(kLogName, "old line\r\n"));
    ASSERT_TRUE(other.WriteFile(kLogName, "old line\r\n"));

    CliResult inWork = RunCli({"test", "a.ufd"}, {{"QUORVANE_PORTS", ""}}, work.Path());
    EXPECT_EQ(inWork.exitCode, 0);
    EXPECT_NE(work.ReadFile(kLogName).find("> File "), std::string::npos);
    EXPECT_EQ(work.ReadFile(kLogName).find("old line"), std::string::npos);
    EXPECT_EQ(other.ReadFile(kLogName), "old line\r\n");

    // Before or after the command.
    ASSERT_TRUE(work.WriteFile(kLogName, "old line\r\n"));
    for (const auto& args :
         {std::vector<std::string>{"--log-dir", other.Path(), "test", "a.ufd"},
          std::vector<std::string>{"test", "a.ufd", "--log-dir=" + other.Path()}}) {
        ASSERT_TRUE(other.WriteFile(kLogName, "old line\r\n"));
        CliResult elsewhere = RunCli(args, {{"QUORVANE_PORTS", ""}}, work.Path());
        EXPECT_EQ(elsewhere.exitCode, 0);
        EXPECT_EQ(other.ReadFile(kLogName).find("old line"), std::string::npos);
        EXPECT_EQ(work.ReadFile(kLogName), "old line\r\n");
    }
}

TEST(CliLog, MissingLogDirectoryIsAFailureOfTheCommandsThatLog) {
    // A mistyped directory must not let a run go ahead whose log then exists nowhere.
    test::TempDir work;
    ASSERT_TRUE(test::UfdBuilder().WriteTo(work.PathOf("a.ufd")));
    const std::string absent = work.PathOf("absent");
    const std::vector<std::string> cases[] = {
        {"test", "a.ufd", "--log-dir", absent},
        {"search", "--retry-count", "0", "--log-dir", absent},
        {"run", "ws.uws", "--log-dir", absent},
        // A file is no directory either.
        {"test", "a.ufd", "--log-dir", work.PathOf("a.ufd")},
    };
    for (const std::vector<std::string>& args : cases) {
        CliResult result = RunCli(args, {{"QUORVANE_PORTS", ""}}, work.Path());
        EXPECT_EQ(result.exitCode, 1) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_EQ(result.err, "quorvane-cli: --log-dir " + args.back() + ": no such directory\n")
            << args[0];
    }
    EXPECT_FALSE(Exists(work.PathOf(kLogName)));
}

TEST(CliLog, SearchLogsExactlyTheLoggedLinesWithCrLf) {
    test::TempDir dir;
    // Content from before the run must be gone afterwards, so the exact comparison below also
    // proves that the log was not appended to.
    ASSERT_TRUE(dir.WriteFile(kLogName, "from an earlier run\r\n"));
    test::PtyPair silent;
    CliResult failed = RunCli({"search", "--serial", "COM1", "--retry-count", "0"},
                              {{"QUORVANE_PORTS", "COM1=" + silent.SlavePath()}}, dir.Path());
    EXPECT_EQ(failed.exitCode, 1);
    // "Searching" is shown but not logged.
    EXPECT_EQ(dir.ReadFile(kLogName), "> No device attached to the serial port\r\n");

    // A successful search logs nothing of its own, and the rows are not log lines.
    SerialDevice sim(kSingleModule);
    // Runs in the same directory, where the failed search has just left a line. The empty log
    // afterwards therefore shows both that this start cleared it and that nothing was added.
    CliResult found = RunCli({"search", "--serial", "COM1"},
                             {{"QUORVANE_PORTS", "COM1=" + sim.endpoint.SlavePath()}}, dir.Path());
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(dir.ReadFile(kLogName), "");
}

// ---------------------------------------------------------------------------------------------
// the frame trace

TEST(CliTrace, TraceWritesTheSearchFramesAndARefusedFileStopsTheToolFirst) {
    test::TempDir dir;
    SerialDevice sim(kSingleModule);
    const CliEnv env = {{"QUORVANE_PORTS", "COM1=" + sim.endpoint.SlavePath()}};
    CliResult traced = RunCli({"--trace", dir.PathOf("frames.txt"), "search", "--serial", "COM1"},
                              env, dir.Path());
    EXPECT_EQ(traced.exitCode, 0);
    const std::vector<std::string> lines = Lines(dir.ReadFile("frames.txt"));
    ASSERT_FALSE(lines.empty());
    const std::string firstSent = "COM1 " + sim.endpoint.SlavePath() + " sent: 51 56 FF 45 4E 39";
    EXPECT_NE(lines[0].find(" ms " + firstSent), std::string::npos) << lines[0];
    const size_t sent =
        static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& l) {
            return l.find(" sent: ") != std::string::npos;
        }));
    // The tool's last frames may still be on their way through the terminal when it has ended;
    // the device hears them within moments.
    for (int i = 0; i < 200 && sim.device.Received().size() < sent; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(sim.device.Received().size(), sent);

    // A directory is no trace file: said before the log is touched, exit 1.
    ASSERT_TRUE(dir.WriteFile(kLogName, "old line\r\n"));
    CliResult refused =
        RunCli({"search", "--serial", "COM1", "--trace", dir.Path()}, env, dir.Path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "quorvane-cli: Trace file " + dir.Path() + " cannot be used: Is a directory\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(dir.ReadFile(kLogName), "old line\r\n");
}

struct PlantedLogCase {
    const char* what;
    // Puts something under the log's name in dir; victim is a file of the user's elsewhere.
    bool (*plant)(const std::string& log, const std::string& victim);
    const char* reason;
};

// In a shared folder anyone can put something under the log's name before the tool starts:
// the start must neither empty what a link points to nor wait on a FIFO, and it says why it
// runs without a log.
TEST(CliLog, WhatIsPlantedUnderTheLogsNameIsNeitherFollowedNorWaitedOn) {
    const PlantedLogCase cases[] = {
        {"a symbolic link to another file",
         [](const std::string& log, const std::string& victim) {
             return symlink(victim.c_str(), log.c_str()) == 0;
         },
         "it is a symbolic link, which is not followed"},
        {"a dangling symbolic link",
         [](const std::string& log, const std::string& victim) {
             return symlink((victim + ".new").c_str(), log.c_str()) == 0;
         },
         "it is a symbolic link, which is not followed"},
        {"a FIFO nobody reads",
         [](const std::string& log, const std::string&) { return mkfifo(log.c_str(), 0600) == 0; },
         "it is not a regular file"},
        {"a file of another user",
         [](const std::string& log, const std::string&) {
             return WriteText(log, "someone else's\r\n") &&
                    chown(log.c_str(), getuid() + 1, getgid()) == 0;
         },
         "it belongs to another user"},
    };
    for (const PlantedLogCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir shared;
        test::TempDir home;
        ASSERT_TRUE(home.WriteFile("precious", "keep me\n"));
        const std::string log = shared.PathOf(kLogName);
        if (!c.plant(log, home.PathOf("precious"))) {
            ASSERT_EQ(geteuid(), 0u) << "only another user's file may fail to be made";
            continue;
        }
        test::PtyPair silent;
        CliResult run = RunCli({"search", "--serial", "COM1", "--retry-count", "0"},
                               {{"QUORVANE_PORTS", "COM1=" + silent.SlavePath()}}, shared.Path());
        EXPECT_EQ(run.exitCode, 1) << "the search's own result";
        EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                      kSearching, "> No device attached to the serial port"}));
        EXPECT_EQ(run.err, std::string("quorvane-cli: cannot create the log ") + kLogName + ": " +
                               c.reason + "\n");
        EXPECT_EQ(home.ReadFile("precious"), "keep me\n");
        EXPECT_FALSE(Exists(home.PathOf("precious.new")));
    }
}

// A filesystem of its own, full, under dir: a mount namespace of this process (as root, or
// as root of a new user namespace) keeps the mount from anyone else. Empty when not possible.
std::string MountFullFilesystem(const std::string& dir) {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return "cannot make a mount namespace: " + std::string(std::strerror(errno));
        }
        const std::string uidMap = "0 " + std::to_string(uid) + " 1";
        const std::string gidMap = "0 " + std::to_string(gid) + " 1";
        if (!WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", uidMap) || !WriteText("/proc/self/gid_map", gidMap)) {
            return "cannot map the user into a user namespace";
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        return "cannot mount a small tmpfs: " + std::string(std::strerror(errno));
    }
    // Fill it; the log's inode still fits, its first block does not.
    const std::string filler = dir + "/filler";
    FILE* file = std::fopen(filler.c_str(), "w");
    if (file == nullptr) {
        return "cannot fill the tmpfs";
    }
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && std::fwrite(block.data(), 1, block.size(), file) == block.size();
         ++i) {
    }
    std::fclose(file);
    return {};
}

TEST(CliLog, AFullLogFilesystemIsSaidOnceAndTheExitFollowsTheRun) {
    test::TempDir work;
    test::TempDir logDir;
    const std::string why = MountFullFilesystem(logDir.Path());
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string log = logDir.PathOf(kLogName);
    CliResult run = RunCli({"test", "a.ufd", "b.ufd", "--log-dir", logDir.Path()},
                           {{"QUORVANE_PORTS", ""}}, work.Path());
    umount2(logDir.Path().c_str(), MNT_DETACH);
    EXPECT_EQ(run.exitCode, 1) << "the files' own result";
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{"> File a.ufd open error", "> File b.ufd open error"}));
    EXPECT_EQ(run.err, "quorvane-cli: cannot write the log " + log +
                           ": No space left on device; the rest of this run is not logged\n");
}

// ---------------------------------------------------------------------------------------------
// standard output

TEST(CliOutput, OutputThatCannotBeWrittenEndsWithExit1AndTheReason) {
    test::TempDir dir;
    test::PtyPair pty;
    const std::vector<std::vector<std::string>> commands = {{"ports"}, {"--help"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", QUORVANE_CLI_PATH};
        args.insert(args.end(), command.begin(), command.end());
        CliResult run =
            test::RunProcess("/bin/sh", args, {{"QUORVANE_PORTS", "COM1=" + pty.SlavePath()}},
                             dir.Path(), kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "quorvane-cli: write error: No space left on device\n");
    }
}

}  // namespace
}  // namespace quorvane
