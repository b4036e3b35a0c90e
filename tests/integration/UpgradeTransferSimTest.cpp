#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "files/FileRecord.h"
#include "protocol/FrameType.h"
#include "support/FakeWindow.h"
#include "support/SimSerialRig.h"
#include "support/TestWorker.h"
#include "support/UfdBuilder.h"
#include "upgrade/CUpgradeExchanges.h"

namespace quorvane::test {
namespace {

using Lines = std::vector<std::string>;

constexpr int kL = 2;
constexpr int kPackets = 5;

// The two modules differ only in address and hardware name, so data sent to the wrong one shows up
// in the other's image.
const char* const kDevice =
    "[device]\nname=Rack A\nkind=2\naddress_length=2\n"
    "[module]\nmid=1-1\nmodel=QV-100\nhardware=IOA\nversion=V12R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=1-2\nmodel=QV-100\nhardware=IOB\nversion=V12R000\nupgrade_version=U01R000\n"
    "cpu=ARM\n";

struct TransferCase {
    const char* name;
    const char* script;  // appended to the device description
    // The requests the device received, in order: CT, CC, HD (header), C<packet>, DT.
    std::string requests;
    Lines lines;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

// A fault without "times" spoils one reply, so the repeat gets through (C0 C0 C1). With times=2
// both attempts fail, and CC comes before the third C0.
const std::vector<TransferCase> kCases = {
    {"WholeTransfer", "", "CT HD C0 C1 C2 C3 C4 DT", {}},
    // Both attempts of the first code exchange go unanswered: a Confirmation follows at once
    // and the same packet is sent again.
    {"SilentCodeReplyIsRecovered",
     "[script code]\nsilent=1\ntimes=2\n",
     "CT HD C0 C0 CC C0 C1 C2 C3 C4 DT",
     {}},
    {"SilentHeaderReplyIsRecovered",
     "[script header]\nsilent=1\ntimes=2\n",
     "CT HD HD CC HD C0 C1 C2 C3 C4 DT",
     {}},
    // The link lets only the expected packet's reply through, so an answer for another packet
    // is never seen: the exchange goes unanswered and recovers.
    {"ReplyForAnotherPacketNeverArrives",
     "[script code]\nwrong_packet=1\ntimes=2\n",
     "CT HD C0 C0 CC C0 C1 C2 C3 C4 DT",
     {}},
    {"CorruptCodeReplyIsRepeated",
     "[script code]\ncorrupt_checksum=1\n",
     "CT HD C0 C0 C1 C2 C3 C4 DT",
     {"> Invalid Upgrade Code Request checksum"}},
    {"DeviceNotReadyOnce",
     "[script code]\nstatus=0x21\n",
     "CT HD C0 C0 C1 C2 C3 C4 DT",
     {"> Device not ready"}},
};

std::string Describe(const Frame& frame) {
    switch (frame[2]) {
        case REQ_CONNECT:
            return "CT";
        case REQ_CONFIRM:
            return "CC";
        case REQ_UPGRADE_HEADER:
            return "HD";
        case REQ_UPGRADE_CODE:
            // The packet number follows the address, high byte first: with a two-byte address it
            // is bytes 5 and 6, so 01 02 would read as C258.
            return "C" + std::to_string((frame[3 + kL] << 8) | frame[4 + kL]);
        case REQ_DISCONNECT:
            return "DT";
        // An unexpected request stays visible as "?" and makes the comparison fail, rather than
        // being dropped.
        default:
            return "?";
    }
}

ModuleInfo Module(uint8_t last, const char* hardware) {
    ModuleInfo module;
    std::strcpy(module.model, "QV-100");
    std::strcpy(module.hwModule, hardware);
    module.mid[0] = 1;
    module.mid[1] = last;
    module.addressLength = kL;
    return module;
}

class UpgradeTransferSimTest : public ::testing::TestWithParam<TransferCase> {
protected:
    // Must run before any exchange, since the link, tables and limits in params are set only here.
    void Serve(const std::string& description) {
        ASSERT_NO_FATAL_FAILURE(rig.Serve(description, 38400, kL));

        // The order of adding fixes the indexes: IOB becomes module 1, the one the test upgrades,
        // as in the device description.
        modules.Add(Module(1, "IOA"));
        modules.Add(Module(2, "IOB"));
        // Five blocks of 16 bytes and 7 bytes that no packet carries.
        fileBytes = UfdBuilder().CodeSize(kPackets * 16 + 7).Bytes();
        FileRecord file;
        file.name = "io.ufd";
        file.contents = fileBytes;
        file.size = static_cast<int32_t>(fileBytes.size());
        file.state = FilePassed;
        files.Add(file);

        params.ownerWindow = &owner;
        params.serialLink = &rig.Link();
        params.useSerial = true;
        params.kind = 2;
        params.replyTimeoutMs = 200;
        // One retry makes two attempts per exchange, which is why the scripts use times=2 to
        // exhaust them.
        params.retryCount = 1;
        params.files = &files;
        params.modules = &modules;
        params.matches = &matches;
    }

    // Declared first, so that the exchanges and their worker go before the link and the simulator.
    SimSerialRig rig;
    FakeWindow owner;
    TestWorker worker{&owner};
    FileTable files;
    ModuleTable modules;
    MatchTable matches;
    std::vector<uint8_t> fileBytes;
    UpgradeJobParams params;
    // Stays below worker and params, because members are initialised in declaration order and this
    // one is built from both.
    CUpgradeExchanges exchanges{worker, params, [this] { return worker.IsCancelled(); }};
};

TEST_P(UpgradeTransferSimTest, ModuleReceivesTheFileExactly) {
    const TransferCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Serve(std::string(kDevice) + c.script));

    EXPECT_TRUE(exchanges.ConnectionRequest(1));
    EXPECT_TRUE(exchanges.UpgradeHeader(1, 0));
    EXPECT_TRUE(exchanges.UpgradeCode(1, 0));
    EXPECT_TRUE(exchanges.Disconnect(1));

    std::string requests;
    for (const SimReceivedFrame& frame : rig.Device().Received()) {
        EXPECT_TRUE(frame.checksumOk);
        // Every request concerns the second module.
        EXPECT_EQ(frame.bytes[3], 1);
        EXPECT_EQ(frame.bytes[4], 2);
        requests += (requests.empty() ? "" : " ") + Describe(frame.bytes);
    }
    EXPECT_EQ(requests, c.requests);
    EXPECT_TRUE(rig.Device().Image(1).Matches(fileBytes));
    EXPECT_FALSE(rig.Device().Image(0).HasHeader());
    EXPECT_EQ(owner.LoggedLines(), c.lines);
    EXPECT_EQ(owner.CountOf(EventKind::ProgressStep), kPackets);
    EXPECT_EQ(rig.Link().ExpectedPacketNumber(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpgradeTransferSimTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TransferCase>& p) {
                             // GoogleTest needs these names to be unique and free of spaces and
                             // punctuation.
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace quorvane::test
