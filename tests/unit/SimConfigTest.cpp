#include "sim/SimConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

const char* const kGoodFile =
    "# a rack of two modules\r\n"
    "[device]\n"
    "name = Rack A\n"
    "kind=2\n"
    "address_length=2\n"
    "protocol=0x28\n"
    "net_flags=1\n"
    "echo=1\n"
    "pace=1\n"
    "baud=9600\n"
    "ids_per_packet=1\n"
    "answer_from_device_port=1\n"
    "broadcast_until_assigned=0\n"
    "spoof_from=127.0.0.9\n"
    "\n"
    "[module]\n"
    "mid=1-1\n"
    "model=QV-100\n"
    "hardware=IOB\n"
    "version=V12R000\n"
    "upgrade_version=U01R000\n"
    "cpu=M68K\n"
    "[module]\n"
    "mid=1-2\n"
    "model=0123456789ABCDEF\n"
    "; scripted answers\n"
    "[script connect]\n"
    "status=0x21\n"
    "delay_ms=250\n"
    "[script connect]\n"
    "status=0\n"
    "times=0\n"
    "[script notify]\n"
    "text=first\n"
    "text=second\\x00hidden\n"
    "text=back\\\\slash\n"
    "[script notify]\n"
    "text=a\n"
    "last=1\n"
    "text=b\n"
    "[script delay_notify]\n"
    "round=0x84 Erasing flash\n"
    "round=0\n"
    "[script warning]\n"
    "style=2\n"
    "text=Really?\n"
    "[script code]\n"
    "wrong_packet=1\n"
    "corrupt_checksum=1\n"
    "silent=0\n"
    "[script device_info]\n"
    "wrong_module=1\n"
    "silent=1\n";

TEST(SimConfigTest, ReadsEveryKeyOfAGoodFile) {
    SimConfig config;
    std::string error;
    ASSERT_TRUE(SimConfig::Parse(kGoodFile, &config, &error)) << error;

    EXPECT_EQ(config.name, "Rack A");
    EXPECT_EQ(config.kind, 2);
    EXPECT_EQ(config.addressLength, 2);
    EXPECT_EQ(config.AddressLength(), 2);
    EXPECT_EQ(config.protocol, 0x28);
    EXPECT_EQ(config.netFlags, 1);
    EXPECT_TRUE(config.echo);
    EXPECT_TRUE(config.pace);
    EXPECT_EQ(config.baud, 9600);
    EXPECT_EQ(config.idsPerPacket, 1);
    EXPECT_TRUE(config.answerFromDevicePort);
    EXPECT_FALSE(config.broadcastUntilAssigned);
    EXPECT_EQ(config.spoofFrom, "127.0.0.9");

    ASSERT_EQ(config.modules.size(), 2u);
    const SimModule& first = config.modules[0];
    EXPECT_EQ(first.midLength, 2);
    EXPECT_EQ(first.mid[0], 1);
    EXPECT_EQ(first.mid[1], 1);
    EXPECT_EQ(first.model, "QV-100");
    EXPECT_EQ(first.hardware, "IOB");
    EXPECT_EQ(first.version, "V12R000");
    EXPECT_EQ(first.upgradeVersion, "U01R000");
    EXPECT_EQ(first.cpu, "M68K");
    EXPECT_EQ(config.modules[1].mid[1], 2);
    EXPECT_EQ(config.modules[1].model, "0123456789ABCDEF");
    EXPECT_EQ(config.modules[1].line, 23);

    ASSERT_EQ(config.rules.size(), 8u);
    const SimRule& busy = config.rules[0];
    EXPECT_EQ(busy.request, SimRequest::Connect);
    EXPECT_TRUE(busy.hasStatus);
    EXPECT_EQ(busy.status, 0x21);
    EXPECT_EQ(busy.delayMs, 250);
    EXPECT_EQ(busy.times, 1);
    EXPECT_EQ(busy.line, 27);
    EXPECT_EQ(config.rules[1].times, 0);

    // Texts: escapes decoded; times defaults to the number of texts; without explicit flags
    // only the final text is the last one.
    const SimRule& notify = config.rules[2];
    ASSERT_EQ(notify.entries.size(), 3u);
    EXPECT_EQ(notify.times, 3);
    EXPECT_EQ(notify.entries[0].text, "first");
    EXPECT_EQ(notify.entries[1].text, std::string("second\0hidden", 13));
    EXPECT_EQ(notify.entries[2].text, "back\\slash");
    EXPECT_EQ(notify.entries[0].value, 0);
    EXPECT_EQ(notify.entries[1].value, 0);
    EXPECT_EQ(notify.entries[2].value, 1);
    // Explicit flags are kept as written.
    const SimRule& flagged = config.rules[3];
    ASSERT_EQ(flagged.entries.size(), 2u);
    EXPECT_EQ(flagged.entries[0].value, 1);
    EXPECT_EQ(flagged.entries[1].value, 0);

    const SimRule& rounds = config.rules[4];
    ASSERT_EQ(rounds.entries.size(), 2u);
    EXPECT_EQ(rounds.entries[0].value, 0x84);
    EXPECT_EQ(rounds.entries[0].text, "Erasing flash");
    EXPECT_EQ(rounds.entries[1].value, 0);
    EXPECT_EQ(rounds.entries[1].text, "");

    const SimRule& warning = config.rules[5];
    EXPECT_EQ(warning.style, 2);
    ASSERT_EQ(warning.entries.size(), 1u);
    EXPECT_EQ(warning.entries[0].text, "Really?");

    const SimRule& code = config.rules[6];
    EXPECT_TRUE(code.wrongPacket);
    EXPECT_TRUE(code.corruptChecksum);
    EXPECT_FALSE(code.silent);
    EXPECT_FALSE(code.hasStatus);
    EXPECT_TRUE(config.rules[7].wrongModule);
    EXPECT_TRUE(config.rules[7].silent);
}

TEST(SimConfigTest, EmptyTextGivesTheDefaults) {
    SimConfig config;
    config.name = "changed";
    std::string error;
    ASSERT_TRUE(SimConfig::Parse("", &config, &error)) << error;
    EXPECT_EQ(config.name, "Simulated device");
    EXPECT_EQ(config.kind, 0);
    EXPECT_EQ(config.AddressLength(), 1);
    EXPECT_FALSE(config.echo);
    // The datagram side is as unkind as the field.
    EXPECT_FALSE(config.answerFromDevicePort);
    EXPECT_TRUE(config.broadcastUntilAssigned);
    EXPECT_EQ(config.spoofFrom, "");
    // A device takes a new address silently, as many in the field do.
    EXPECT_FALSE(config.announceAddress);
    EXPECT_TRUE(config.modules.empty());
    EXPECT_TRUE(config.rules.empty());
}

TEST(SimConfigTest, AnnouncingANewAddressIsAskedFor) {
    SimConfig config;
    std::string error;
    ASSERT_TRUE(SimConfig::Parse("[device]\nannounce_address=1\n", &config, &error)) << error;
    EXPECT_TRUE(config.announceAddress);
    EXPECT_FALSE(SimConfig::Parse("[device]\nannounce_address=2\n", &config, &error));
}

TEST(SimConfigTest, SingleModuleAnswersAtAddressZeroWhateverItAnnounces) {
    // A single-module device uses address length 1, whatever its byte 28 says.
    SimConfig config;
    std::string error;
    ASSERT_TRUE(SimConfig::Parse("[device]\nkind=1\naddress_length=0\n[module]\nmodel=X\n", &config,
                                 &error))
        << error;
    // The field keeps the 0 from the file, while AddressLength() gives the length in use, 1. The
    // error table below refuses the same address_length=0 for kind=3, so the range check depends
    // on the kind.
    EXPECT_EQ(config.addressLength, 0);
    EXPECT_EQ(config.AddressLength(), 1);
    ASSERT_EQ(config.modules.size(), 1u);
    EXPECT_EQ(config.modules[0].midLength, 1);
    EXPECT_EQ(config.modules[0].mid[0], 0);
}

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

// count copies of line, one after the other.
std::string Repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

std::string Modules(int count) {
    std::string text = "[device]\nkind=2\n";
    for (int i = 0; i < count; ++i) {
        text += "[module]\nmid=" + std::to_string(i % 256) + "\n";
    }
    return text;
}

struct BoundCase {
    const char* what;
    std::string text;
};

TEST(SimConfigTest, AcceptsValuesAtTheirBounds) {
    // Several of these limits have a partner just above them in the error table: 24 and 25 name
    // bytes, 200 and 201 modules, 60000 and 60001 ms. In the escape case, 251 letters and the four
    // characters of the escape take 255 characters in the file but only 252 bytes once decoded.
    const BoundCase cases[] = {
        {"name of 24 bytes", "[device]\nname=" + Repeat('n', 24) + "\n"},
        {"address length 6", "[device]\nkind=2\naddress_length=6\n[module]\nmid=1-2-3-4-5-6\n"},
        {"200 modules", Modules(200)},
        {"notify text of 255 bytes", "[script notify]\ntext=" + Repeat('t', 255) + "\n"},
        {"escape at the end", "[script warning]\ntext=" + Repeat('t', 251) + "\\x41\n"},
        {"delay of 60000 ms", "[script connect]\ndelay_ms=60000\n"},
        {"64 rounds", "[script delay_notify]\n" + Repeated("round=1 r\n", 64)},
        {"model of 16, hardware of 7, cpu of 8",
         "[module]\nmodel=" + Repeat('m', 16) + "\nhardware=" + Repeat('h', 7) +
             "\ncpu=" + Repeat('c', 8) + "\nversion=" + Repeat('v', 7) + "\n"},
    };
    for (const BoundCase& c : cases) {
        SimConfig config;
        std::string error;
        EXPECT_TRUE(SimConfig::Parse(c.text, &config, &error)) << c.what << ": " << error;
    }
}

// One input that must be refused. The line is counted from 1, and mentions is a fragment to look
// for in the message, so the rest of the wording can change without breaking the test.
struct ErrorCase {
    const char* what;
    std::string text;
    int line;
    const char* mentions;
};

TEST(SimConfigTest, RefusesBadInputNamingTheLine) {
    const std::string tooManyModules = Modules(201);
    const std::string tooManyRules = Repeated("[script connect]\n", kSimMaxRules + 1);
    const ErrorCase cases[] = {
        {"key before any section", "name=x\n", 1, "outside of a section"},
        {"unknown section", "[device]\n[devices]\n", 2, "unknown section"},
        {"header without bracket", "[device\n", 1, "closing"},
        {"unknown request", "\n[script conect]\n", 2, "unknown request 'conect'"},
        {"unknown device key", "[device]\ncolour=red\n", 2, "unknown key 'colour'"},
        {"no '='", "[device]\nkind 2\n", 2, "key=value"},
        {"empty key", "[device]\n=2\n", 2, "missing key"},
        {"name of 25 bytes", "[device]\nname=" + Repeat('n', 25) + "\n", 2, "longer than 24"},
        {"kind above 255", "[device]\nkind=256\n", 2, "0 to 255"},
        {"kind not a number", "[device]\nkind=two\n", 2, "0 to 255"},
        {"negative byte", "[device]\nprotocol=-1\n", 2, "0 to 255"},
        {"bad hex", "[device]\nnet_flags=0x1G\n", 2, "0 to 255"},
        {"flag not 0 or 1", "[device]\necho=yes\n", 2, "0 or 1"},
        {"forger not a host", "[device]\nspoof_from=127.0.0\n", 2, "spoof_from"},
        {"forger at the broadcast address", "[device]\nspoof_from=255.255.255.255\n", 2,
         "spoof_from"},
        {"second device section", "[device]\n[module]\n[device]\n", 3, "second [device]"},
        {"duplicate key", "[device]\nkind=2\nkind=3\n", 3, "duplicate key 'kind'"},
        {"address length 7", "[device]\nkind=2\n\naddress_length=7\n", 4, "1 to 6"},
        {"address length 0", "[device]\nkind=3\naddress_length=0\n", 3, "1 to 6"},
        {"mid shorter than L", "[device]\nkind=2\naddress_length=2\n[module]\nmid=1\n", 4,
         "address length is 2"},
        {"mid of 7 bytes", "[module]\nmid=1-2-3-4-5-6-7\n", 2, "more than 6"},
        {"mid byte 256", "[module]\nmid=256\n", 2, "mid"},
        {"mid with empty part", "[device]\nkind=2\naddress_length=2\n[module]\nmid=1-\n", 5, "mid"},
        {"duplicate mid", "[device]\nkind=2\n[module]\nmid=4\n[module]\nmid=4\n", 5,
         "already used"},
        {"module without mid", "[device]\nkind=2\n[module]\nmodel=X\n", 3, "needs a mid"},
        {"two single modules", "[module]\n[module]\n", 2, "only one"},
        {"201 modules", tooManyModules, 2 + 2 * 200 + 1, "more than 200 modules"},
        {"too many rules", tooManyRules, kSimMaxRules + 1, "more than 256"},
        {"model of 17", "[module]\nmodel=" + Repeat('m', 17) + "\n", 2, "longer than 16"},
        {"version of 8", "[module]\nversion=V12R0000\n", 2, "longer than 7"},
        {"cpu of 9", "[module]\ncpu=" + Repeat('c', 9) + "\n", 2, "longer than 8"},
        {"status for notify", "[script notify]\nstatus=1\n", 2, "no meaning"},
        {"wrong_packet for connect", "[script connect]\nwrong_packet=1\n", 2, "no meaning"},
        {"wrong_module for enumerate", "[script enumerate]\nwrong_module=1\n", 2, "no meaning"},
        {"text for connect", "[script connect]\ntext=hi\n", 2, "no meaning"},
        {"round for notify", "[script notify]\nround=1 x\n", 2, "no meaning"},
        {"unknown script key", "[script code]\nstatuss=1\n", 2, "unknown key 'statuss'"},
        {"last before any text", "[script notify]\nlast=1\n", 2, "no text before"},
        {"text of 256 bytes", "[script notify]\ntext=" + Repeat('t', 256) + "\n", 2,
         "longer than 255"},
        {"escape makes it too long", "[script warning]\ntext=" + Repeat('t', 255) + "\\x41\n", 2,
         "longer than 255"},
        {"bad escape", "[script warning]\ntext=a\\qb\n", 2, "bad escape"},
        {"short hex escape", "[script warning]\ntext=a\\x4\n", 2, "bad escape"},
        {"round delay not a byte", "[script delay_notify]\nround=300 x\n", 2, "round delay"},
        {"delay above bound", "[script connect]\ndelay_ms=60001\n", 2, "0 to 60000"},
        {"times above bound", "[script connect]\ntimes=1000001\n", 2, "0 to 1000000"},
        {"too many texts", "[script notify]\n" + Repeated("text=x\n", kSimMaxEntries + 1),
         2 + kSimMaxEntries, "more than 64 texts"},
        {"line too long", "[device]\nname=" + Repeat('n', 1100) + "\n", 2, "longer than 1024"},
        {"huge number", "[device]\nbaud=99999999999999999999\n", 2, "50 to 4000000"},
    };
    for (const ErrorCase& c : cases) {
        SimConfig config;
        config.name = "untouched";
        std::string error;
        EXPECT_FALSE(SimConfig::Parse(c.text, &config, &error)) << c.what;
        const std::string prefix = "line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(config.name, "untouched") << c.what;
    }
}

TEST(SimConfigTest, LoadNamesTheFileInItsErrors) {
    SimConfig config;
    std::string error;
    EXPECT_FALSE(SimConfig::Load("/nonexistent/quorvane-sim.cfg", &config, &error));
    EXPECT_NE(error.find("/nonexistent/quorvane-sim.cfg"), std::string::npos) << error;
}

TEST(SimConfigTest, HelpDescribesEveryRequestAndKey) {
    const std::string help = SimConfig::FormatHelp();
    for (const SimRequestInfo& info : kSimRequests) {
        EXPECT_NE(help.find(info.name), std::string::npos) << info.name;
    }
    for (const char* key : {"name=",
                            "kind=",
                            "address_length=",
                            "protocol=",
                            "net_flags=",
                            "echo=",
                            "pace=",
                            "announce_address=",
                            "baud=",
                            "ids_per_packet=",
                            "answer_from_device_port=",
                            "broadcast_until_assigned=",
                            "spoof_from=",
                            "mid=",
                            "model=",
                            "hardware=",
                            "version=",
                            "upgrade_version=",
                            "cpu=",
                            "times=",
                            "status=",
                            "silent=",
                            "corrupt_checksum=",
                            "wrong_module=",
                            "wrong_packet=",
                            "delay_ms=",
                            "text=",
                            "last=",
                            "style=",
                            "round="}) {
        EXPECT_NE(help.find(key), std::string::npos) << key;
    }
    // The example in the help is itself a valid description.
    const size_t example = help.find("  Example\n");
    ASSERT_NE(example, std::string::npos);
    SimConfig config;
    std::string error;
    EXPECT_TRUE(SimConfig::Parse(help.substr(example + 10), &config, &error)) << error;
    EXPECT_EQ(config.modules.size(), 1u);
    EXPECT_EQ(config.rules.size(), 2u);
}

}  // namespace
}  // namespace quorvane
