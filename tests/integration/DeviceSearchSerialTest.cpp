/*
 * Runs the device search against a simulated device on a serial line and checks both ends of the
 * exchange. A device description goes to the rig, Search fills the device, module and information
 * tables, and the tests compare these with the description, the status lines shown to the owner
 * and the requests the device heard. Table rows cover one module, several modules and several
 * modules with faults. Further tests cover names that look like a reply, and the probe of a single
 * port. Serve has to succeed before a search or probe starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/CDeviceSearch.h"
#include "protocol/FrameType.h"
#include "support/SerialSearch.h"

namespace quorvane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

const char* const kSearching = "> Searching for devices ...";

// No mid or address_length is given here; the test expects a 1-byte address with the value 0 for
// the module.
const char* const kSingle =
    "[device]\nname=Pump Station\nkind=0\n"
    "[module]\nmodel=QV-PUMP-CTRL\nhardware=PMP\nversion=V02R113\n"
    "upgrade_version=V02R200\ncpu=H8S2329\n";

// Five modules reported two at a time, on a line that echoes every request.
const char* const kRack =
    "[device]\nname=Rack B\nkind=2\naddress_length=2\nids_per_packet=2\necho=1\n"
    "[module]\nmid=1-1\nmodel=QV-200\nhardware=CPU\nversion=V01R000\nupgrade_version=V01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=1-2\nmodel=QV-210\nhardware=IOB\nversion=V01R001\nupgrade_version=V01R000\n"
    "cpu=ARM\n"
    "[module]\nmid=2-1\nmodel=QV-220\nversion=V03R000\nupgrade_version=V03R000\ncpu=AVR\n"
    "[module]\nmid=2-2\nmodel=QV-230\nhardware=ANA\nversion=V01R100\nupgrade_version=V01R000\n"
    "cpu=AVR\n"
    "[module]\nmid=3-1\nmodel=ABCDEFGHIJKLMNOP\nhardware=FULLHWM\nversion=V09R999\n"
    "upgrade_version=V09R000\ncpu=CPU8BITS\n";

// The same rack with a faulty moment in each exchange.
const char* const kFaults =
    "[script choose_master]\nstatus=0x21\n"
    "[script module_ids]\nwrong_packet=1\n"
    "[script device_info]\ncorrupt_checksum=1\n"
    "[script device_info]\nwrong_module=1\n";

struct ModuleRow {
    Bytes mid;
    const char* model;
    const char* hardware;
    // The digits after V are split by a dot and those after R follow: V02R113 in the description
    // becomes "Ver 0.2.113".
    const char* version;  // as VersionText shows it
    const char* cpu;
};

struct SerialCase {
    const char* name;
    std::string description;
    // Address length in bytes, which is also how many bytes of each mid are compared.
    int L;
    // Empty for an exchange without faults; otherwise one line for each faulty moment, in the
    // order they occur.
    Lines lines;  // after the searching line
    std::vector<ModuleRow> modules;
    std::vector<uint8_t> requestTypes;  // every request the device heard, in order
};

// Shared by the rows with and without faults, since the retries must lead to the same result. The
// order is that of the description, and the third module has an empty hardware text because kRack
// gives it none.
const std::vector<ModuleRow> kRackModules = {
    {{1, 1}, "QV-200", "CPU", "Ver 0.1.000", "ARM"},
    {{1, 2}, "QV-210", "IOB", "Ver 0.1.001", "ARM"},
    {{2, 1}, "QV-220", "", "Ver 0.3.000", "AVR"},
    {{2, 2}, "QV-230", "ANA", "Ver 0.1.100", "AVR"},
    {{3, 1}, "ABCDEFGHIJKLMNOP", "FULLHWM", "Ver 0.9.999", "CPU8BITS"},
};

constexpr uint8_t EN = REQ_ENUMERATE;
constexpr uint8_t CM = REQ_CHOOSE_MASTER;
constexpr uint8_t MI = REQ_GET_MODULE_IDS;
constexpr uint8_t DI = REQ_GET_DEVICE_INFO;

// The request lists follow from the rack: five modules at two per packet take three MI requests (2
// + 2 + 1), then each module takes one DI. With faults, every faulty reply costs one repeat: two
// CM, four MI, and seven DI for the two bad device information replies.
const std::vector<SerialCase> kCases = {
    {"SingleModule",
     kSingle,
     1,
     {},
     {{{0}, "QV-PUMP-CTRL", "PMP", "Ver 0.2.113", "H8S2329"}},
     {EN, EN, EN, CM, DI}},
    {"MultiModule", kRack, 2, {}, kRackModules, {EN, EN, EN, CM, MI, MI, MI, DI, DI, DI, DI, DI}},
    {"MultiModuleWithFaults",
     std::string(kRack) + kFaults,
     2,
     {"> Device not ready", "> Packet Get Module ID number error",
      "> Invalid Get Device Information Request checksum",
      "> MID Get Device Information Request mismatch"},
     kRackModules,
     {EN, EN, EN, CM, CM, MI, MI, MI, MI, DI, DI, DI, DI, DI, DI, DI}},
};

class DeviceSearchSerialTest : public ::testing::TestWithParam<SerialCase>,
                               protected SerialSearch {};

TEST_P(DeviceSearchSerialTest, FindsAndIdentifiesTheDevice) {
    const SerialCase& c = GetParam();
    // A fatal failure inside a called function only leaves that function; the macro makes it end
    // the test as well, so no search runs without a device.
    ASSERT_NO_FATAL_FAILURE(rig.Serve(c.description));
    ASSERT_EQ(Search(), 1);

    Lines expectedLines = {kSearching};
    expectedLines.insert(expectedLines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(owner.StatusLines(), expectedLines);
    EXPECT_TRUE(rig.Device().IsChosen());
    EXPECT_EQ(search.GetSelected(), 0);
    ASSERT_EQ(devices.count, 1);
    EXPECT_STREQ(devices[0].name, rig.Device().Config().name.c_str());
    EXPECT_EQ(rig.Link().AddressLength(), c.L);

    // Both counts are asserted, not just expected, because the loop below indexes the two tables
    // by the rows of the case.
    ASSERT_EQ(modules.count, static_cast<int>(c.modules.size()));
    ASSERT_EQ(infos.count, static_cast<int>(c.modules.size()));
    for (size_t i = 0; i < c.modules.size(); ++i) {
        const ModuleRow& row = c.modules[i];
        const ModuleInfo& info = infos[static_cast<int>(i)];
        // Only the first L bytes of the stored address are meaningful for the case, so a vector is
        // built from just those: two bytes for the rack, one for the single module.
        EXPECT_EQ(Bytes(modules[static_cast<int>(i)].mid, modules[static_cast<int>(i)].mid + c.L),
                  row.mid)
            << "module " << i;
        EXPECT_EQ(Bytes(info.mid, info.mid + c.L), row.mid) << "module " << i;
        EXPECT_STREQ(info.model, row.model) << "module " << i;
        EXPECT_STREQ(info.hwModule, row.hardware) << "module " << i;
        EXPECT_EQ(info.VersionText(), row.version) << "module " << i;
        EXPECT_STREQ(info.cpuType, row.cpu) << "module " << i;
        EXPECT_STREQ(info.deviceName, devices[0].name);
        EXPECT_EQ(info.addressLength, c.L);
    }

    std::vector<uint8_t> heard;
    for (const SimReceivedFrame& frame : rig.Device().Received()) {
        EXPECT_TRUE(frame.checksumOk);
        // The third byte of a request frame is its type, the value the REQ_ constants hold.
        heard.push_back(frame.bytes[2]);
    }
    // Comparing the whole sequence catches a missing retry, a superfluous request and a wrong
    // order alike.
    EXPECT_EQ(heard, c.requestTypes);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceSearchSerialTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SerialCase>& p) {
                             return std::string(p.param.name);
                         });

// Used with TEST_F only, so no parameter is set and GetParam must not be called in these tests.
class DeviceSearchSerialMagicTest : public DeviceSearchSerialTest {};

// "QV 900" is the whole connect reply 51 56 20 39 30 30 once L = 1: inside a model name it is
// read by the first search, inside the device name by the search after it.
TEST_F(DeviceSearchSerialMagicTest, ANameHoldingAWholeReplyIsFoundAndIdentifiedEverySearch) {
    ASSERT_NO_FATAL_FAILURE(rig.Serve(
        "[device]\nname=QV 900\nkind=0\n"
        "[module]\nmodel=QV 900\nhardware=QV 900\nversion=V01R000\nupgrade_version=V01R000\n"
        "cpu=QV 900\n"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("search " + std::to_string(round));
        // Drops the lines of the previous round; otherwise the second round would see the
        // searching line twice.
        owner.Clear();
        ASSERT_EQ(Search(), 1);
        EXPECT_EQ(owner.StatusLines(), Lines{kSearching});
        ASSERT_EQ(devices.count, 1);
        EXPECT_STREQ(devices[0].name, "QV 900");
        ASSERT_EQ(infos.count, 1);
        EXPECT_STREQ(infos[0].model, "QV 900");
        EXPECT_STREQ(infos[0].hwModule, "QV 900");
        EXPECT_STREQ(infos[0].cpuType, "QV 900");
    }
}

class DeviceSearchSerialProbeTest : public DeviceSearchSerialTest {};

// A probe works on the link and reply area directly, without Search and its tables, and returns 1
// for a port with an answering device.
TEST_F(DeviceSearchSerialProbeTest, ProbeFindsTheDeviceOnItsPort) {
    ASSERT_NO_FATAL_FAILURE(rig.Serve(kSingle));
    EXPECT_EQ(search.ProbeSerialPort(&rig.Link(), &rig.Area()), 1);
    EXPECT_EQ(rig.Device().ReceivedCount(), 1u)
        << "one Enumerate is enough for an answering device";
}

TEST_F(DeviceSearchSerialProbeTest, ProbeFindsNothingOnASilentPort) {
    ASSERT_NO_FATAL_FAILURE(
        rig.Serve(std::string(kSingle) + "[script enumerate]\nsilent=1\ntimes=0\n"));
    EXPECT_EQ(search.ProbeSerialPort(&rig.Link(), &rig.Area()), 0);
    // An unanswered probe gives up after five requests, while the answered one above stops at its
    // first.
    EXPECT_EQ(rig.Device().ReceivedCount(), 5u);
    // The script is still in force here, so the full search finds nothing either. The owner's
    // lines were not cleared in between: the two expected below are all there are, which also
    // shows that the probe adds none of its own.
    ASSERT_EQ(Search(), 0);
    EXPECT_EQ(owner.StatusLines(), (Lines{kSearching, "> No device attached to the serial port"}));
}

}  // namespace
}  // namespace quorvane::test
