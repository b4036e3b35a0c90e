/*
 * Tests how serial ports get their COM names, from a written list or from a scan of the system.
 * The first tests parse lists, then set one in the environment and read it back by listing, by
 * name lookup and by the open, next and close calls of the enumeration. Further tests fill a port
 * set by hand to reach names the parser would drop. The rest build a small sysfs and /dev in a
 * temporary directory and pass both roots to the scan functions, so the results do not depend on
 * the machine's own ports. Port lists are compared as flat strings.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/PortEnumeration.h"
#include "link/PortScan.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedPortsEnv;

// "COM1=/dev/a;COM3=/dev/b", the compact form the tables below compare against.
std::string Flatten(const std::vector<PortEntry>& ports) {
    std::string text;
    for (const PortEntry& port : ports) {
        text += (text.empty() ? "" : ";") + port.name + "=" + port.path;
    }
    return text;
}

// Used for two tables: a port list with its flattened result, and a port name with its device
// path.
struct ParseCase {
    const char* value;
    const char* expected;
};

// A bad entry is dropped alone and the others keep their place. Numbers run from 1 to 256 and lose
// leading zeros, so COM007 becomes COM7, and 99999999999 must be refused rather than wrap round.
// Names are put in upper case, so com1 repeats COM1, and of repeated names the first wins. Only
// the first equals sign separates name and path.
TEST(PortListParsing, TakesExactlyTheWellFormedEntriesInTheirOrder) {
    const ParseCase cases[] = {
        {"", ""},
        {"COM1=/dev/pts/7", "COM1=/dev/pts/7"},
        // The number is the entry's own, and the order is the written one.
        {"COM3=/dev/pts/4,COM1=/dev/ttyUSB0", "COM3=/dev/pts/4;COM1=/dev/ttyUSB0"},
        {"com2=/dev/x", "COM2=/dev/x"},
        {" COM1 = /dev/a , COM2=/dev/b ", "COM1=/dev/a;COM2=/dev/b"},
        {"COM256=/dev/a,COM257=/dev/b,COM0=/dev/c", "COM256=/dev/a"},
        {"COM007=/dev/a", "COM7=/dev/a"},
        {"COM1000=/dev/a,COM99999999999=/dev/b", ""},
        {"COM1,COM2=/dev/b", "COM2=/dev/b"},
        {"COM=/dev/a,COMX=/dev/b,LPT1=/dev/c,COM1a=/dev/d,COM-1=/dev/e,CO1=/dev/f", ""},
        {"COM1=,COM2= ,=/dev/a,,", ""},
        {"COM1=/dev/a,COM1=/dev/b,com1=/dev/c", "COM1=/dev/a"},
        {"COM4=/dev/a=b", "COM4=/dev/a=b"},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Flatten(ParsePortList(c.value)), c.expected) << "QUORVANE_PORTS=" << c.value;
    }
}

TEST(PortListParsing, SaysWhichEntriesAreLeftOutAndWhy) {
    struct Case {
        const char* value;
        std::vector<std::string> leftOut;  // the entries warned about, in order
        // Runs parallel to leftOut: true where the entry was dropped because its name came before,
        // false where it was malformed or out of range.
        std::vector<bool> duplicate;
    };
    const Case cases[] = {
        {"COM1=/dev/a,COM2=/dev/b", {}, {}},
        {"COM1=/dev/a,,", {}, {}},  // empty entries say nothing
        {"ttyUSB0,COM1=/dev/a", {"ttyUSB0"}, {false}},
        {"COM1=,COM0=/dev/a,COM300=/dev/b",
         {"COM1=", "COM0=/dev/a", "COM300=/dev/b"},
         {false, false, false}},
        {"COM1=/dev/a,com1=/dev/b,COM2=/dev/c", {"com1=/dev/b"}, {true}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        ParsePortList(c.value, &warnings);
        // Has to be an assertion, because the loop below indexes leftOut and duplicate by the
        // number of warnings.
        ASSERT_EQ(warnings.size(), c.leftOut.size()) << c.value;
        for (size_t i = 0; i < warnings.size(); ++i) {
            // The warning must quote the entry as it was written, so com1=/dev/b is looked for in
            // lower case although the parser compares names without regard to case.
            EXPECT_NE(warnings[i].find("\"" + c.leftOut[i] + "\""), std::string::npos)
                << warnings[i];
            // The word "again" is what tells a repeated name from a malformed entry, and it must
            // be absent from the other warnings.
            EXPECT_EQ(warnings[i].find("again") != std::string::npos, c.duplicate[i])
                << warnings[i];
        }
    }
}

// An empty list is still a list: there is no fall back to scanning the system. The enumeration
// opens normally, ends at once and leaves the caller's name as it was.
TEST(PortListFromEnvironment, SetButEmptyMeansNoPorts) {
    ScopedPortsEnv env("");
    EXPECT_TRUE(ListSerialPorts().empty());
    EXPECT_EQ(PortDevicePath("COM1"), "");
    PortClassSet* set = OpenPortClass();
    ASSERT_NE(set, nullptr);
    std::string name = "untouched";
    EXPECT_EQ(NextPortName(set, &name), 0);
    EXPECT_EQ(name, "untouched");
    // The calls report success as 1, and 0 stands for the end or a refused argument.
    EXPECT_EQ(ClosePortClass(set), 1);
}

TEST(PortListFromEnvironment, ComNamesMapToTheirPaths) {
    // The last entry has no equals sign and is dropped, without harm to the two before it.
    ScopedPortsEnv env("COM3=/dev/pts/4,COM1=/dev/ttyUSB0,bogus");
    EXPECT_EQ(Flatten(ListSerialPorts()), "COM3=/dev/pts/4;COM1=/dev/ttyUSB0");
    // The lookup ignores case and leading zeros, so COM03 finds COM3. The whole name must fit,
    // which is why COM3 with a colon behind it gives the empty path, just like a name that is not
    // listed.
    const ParseCase cases[] = {
        {"COM3", "/dev/pts/4"},  {"com3", "/dev/pts/4"}, {"Com1", "/dev/ttyUSB0"},
        {"COM03", "/dev/pts/4"}, {"COM2", ""},           {"COM", ""},
        {"COM3:", ""},           {"LPT3", ""},           {"", ""},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(PortDevicePath(c.value), c.expected) << c.value;
    }
}

TEST(PortListFromEnvironment, EnumerationYieldsTheListedNamesInOrder) {
    ScopedPortsEnv env("COM7=/dev/a,COM2=/dev/b");
    PortClassSet* set = OpenPortClass();
    ASSERT_NE(set, nullptr);
    std::vector<std::string> names;
    std::string name;
    // The bound of 10 ends the loop even if the enumeration never returned 0, so such an error
    // fails the comparison instead of hanging the run.
    for (int i = 0; i < 10 && NextPortName(set, &name) == 1; ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"COM7", "COM2"}));
    EXPECT_EQ(ClosePortClass(set), 1);
}

struct EnumerationCase {
    std::vector<std::string> names;  // the names in the set
    std::vector<std::string> yielded;
};

// Two rules differ here: a name without the COM prefix is passed over, while a COM name whose
// number is missing or outside 1 to 256 ends the enumeration. So COM1, LPT1, modem, com4 yields
// COM1 and com4, but COM1, COM0, COM2 yields only COM1. Names come back as they are spelled in the
// set.
TEST(PortEnumeration, SkipsOtherNamesAndStopsAtNumbersOutOfRange) {
    const EnumerationCase cases[] = {
        {{"COM1", "COM7"}, {"COM1", "COM7"}},
        {{"COM1", "LPT1", "modem", "com4"}, {"COM1", "com4"}},
        {{"COM1", "COM0", "COM2"}, {"COM1"}},
        {{"COM2", "COM300", "COM3"}, {"COM2"}},
        {{"COM256", "COM257"}, {"COM256"}},
        {{"COMX", "COM5"}, {}},
        {{}, {}},
    };
    for (const EnumerationCase& c : cases) {
        // Filled directly because ParsePortList would already have dropped names such as COM0 or
        // LPT1. The path plays no part in this test.
        PortClassSet set;
        for (const std::string& name : c.names) {
            set.ports.push_back({name, "/dev/null"});
        }
        std::vector<std::string> yielded;
        std::string name;
        for (int i = 0; i < 10 && NextPortName(&set, &name) == 1; ++i) {
            yielded.push_back(name);
        }
        EXPECT_EQ(yielded, c.yielded) << "first name: " << (c.names.empty() ? "" : c.names[0]);
        // Once ended, the enumeration stays ended.
        EXPECT_EQ(NextPortName(&set, &name), 0);
    }
}

// Each null argument is refused with 0, and a refusal must not move the position in the set, which
// the last call shows by still getting COM1.
TEST(PortEnumeration, RefusesMissingArguments) {
    PortClassSet set;
    set.ports.push_back({"COM1", "/dev/null"});
    std::string name;
    EXPECT_EQ(NextPortName(nullptr, &name), 0);
    EXPECT_EQ(NextPortName(&set, nullptr), 0);
    EXPECT_EQ(ClosePortClass(nullptr), 0);
    // The refused calls did not use up the entry.
    EXPECT_EQ(NextPortName(&set, &name), 1);
    EXPECT_EQ(name, "COM1");
}

// A sysfs tty class and a /dev made in a temporary directory.
class FakeDeviceTree : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a tree that was
    // not made. The device directory is made beforehand because the "device" links of AddTty point
    // to it.
    void SetUp() override {
        ASSERT_TRUE(tree_.IsMade());
        root_ = tree_.Path();
        ttyClass_ = root_ + "/sys/class/tty";
        devRoot_ = root_ + "/dev";
        fs::create_directories(ttyClass_);
        fs::create_directories(root_ + "/sys/devices/serial");
        fs::create_directories(devRoot_);
    }

    // A tty class entry; withDevice adds the "device" link, type (when not empty) the serial
    // core's port type attribute.
    void AddTty(const std::string& name, bool withDevice, const std::string& type = "") {
        const std::string dir = ttyClass_ + "/" + name;
        fs::create_directories(dir);
        if (withDevice) {
            // Each entry links to the same directory, which is enough for tests that only need the
            // link to exist. The USB test builds its own targets.
            fs::create_directory_symlink(root_ + "/sys/devices/serial", dir + "/device");
        }
        // With an empty type no file is written, which differs from a type of 0: the first leaves
        // the kind of UART unknown, the second says there is none.
        if (!type.empty()) {
            std::ofstream(dir + "/type") << type << "\n";
        }
    }
    // The active file holds console names separated by blanks. A second call replaces the first
    // list.
    void SetConsole(const std::string& active) {
        fs::create_directories(ttyClass_ + "/console");
        std::ofstream(ttyClass_ + "/console/active") << active << "\n";
    }
    // A character device node without mknod: a link to /dev/null, which stat follows.
    void AddCharDevice(const std::string& name) {
        fs::create_symlink("/dev/null", devRoot_ + "/" + name);
    }
    void AddPlainFile(const std::string& name) { std::ofstream(devRoot_ + "/" + name) << "x"; }

    // Builds the form Flatten gives, with the temporary /dev in front of each name, so {1,
    // "ttyS2"} becomes COM1= followed by that directory and /ttyS2.
    std::string Expect(const std::vector<std::pair<int, std::string>>& ports) const {
        std::string text;
        for (const auto& [number, name] : ports) {
            text += (text.empty() ? "" : ";") + ("COM" + std::to_string(number)) + "=" + devRoot_ +
                    "/" + name;
        }
        return text;
    }

    test::TempDir tree_{"quorvane-ports"};
    std::string root_;
    std::string ttyClass_;
    std::string devRoot_;
};

// The entries are added out of order on purpose of the sort: kinds come as ttyS, ttyUSB, ttyACM,
// rfcomm, ttyAMA, and within a kind the number counts, so ttyS2 stands before ttyS10.
TEST_F(FakeDeviceTree, SysfsScanOrdersByKindThenNumberAndSkipsWhatIsNoUsablePort) {
    AddTty("ttyS0", true, "4");  // carries the console
    AddTty("ttyS1", true, "0");  // fixed entry with no UART
    AddTty("ttyS10", true, "4");
    AddTty("ttyS2", true, "4");
    AddTty("ttyS3", false, "4");  // no device behind it
    AddTty("ttyUSB1", true);
    AddTty("ttyUSB0", true);
    AddTty("ttyACM0", true);
    AddTty("ttyAMA0", true, "1");
    AddTty("rfcomm0", true);
    // Virtual terminals, even with a device link.
    AddTty("tty", true);
    AddTty("tty0", true);
    AddTty("tty12", true);
    AddTty("ptmx", true);
    AddTty("console", true);
    SetConsole("tty0 ttyS0");

    // COM numbers are given after the skipping, without gaps: ttyS0, ttyS1 and ttyS3 fall out, so
    // ttyS2 is COM1. No node exists under the temporary /dev here, so the sysfs scan must not ask
    // for one.
    EXPECT_EQ(Flatten(ScanSysfsPorts(ttyClass_, devRoot_)), Expect({{1, "ttyS2"},
                                                                    {2, "ttyS10"},
                                                                    {3, "ttyUSB0"},
                                                                    {4, "ttyUSB1"},
                                                                    {5, "ttyACM0"},
                                                                    {6, "rfcomm0"},
                                                                    {7, "ttyAMA0"}}));
}

// The console list may name several ports, and each is left out whatever its kind or its place in
// the list.
TEST_F(FakeDeviceTree, SysfsScanSkipsEveryConsolePort) {
    AddTty("ttyS0", true, "4");
    AddTty("ttyUSB0", true);
    AddTty("ttyUSB1", true);
    SetConsole("ttyUSB0 ttyS0");
    EXPECT_EQ(Flatten(ScanSysfsPorts(ttyClass_, devRoot_)), Expect({{1, "ttyUSB1"}}));
}

// A missing type file must not be read as type 0, and a missing console file excludes nothing;
// otherwise ttyS0 would be lost here.
TEST_F(FakeDeviceTree, WithoutConsoleOrTypeEveryDevicePortIsListed) {
    AddTty("ttyS0", true);
    AddTty("ttyUSB0", true);
    EXPECT_EQ(Flatten(ScanSysfsPorts(ttyClass_, devRoot_)), Expect({{1, "ttyS0"}, {2, "ttyUSB0"}}));
}

TEST_F(FakeDeviceTree, FallbackGlobTakesCharacterDevicesWithTheSameExclusions) {
    AddCharDevice("ttyS0");  // the console
    AddPlainFile("ttyS1");   // no device node
    AddCharDevice("ttyS2");
    AddCharDevice("ttyS4");  // sysfs says no UART
    AddCharDevice("ttyUSB10");
    AddCharDevice("ttyUSB3");
    AddCharDevice("ttyACM0");
    AddCharDevice("tty5");
    AddCharDevice("ttySX");
    AddCharDevice("ttyAMA0");  // not one of the globbed kinds
    AddCharDevice("console");
    // Without a device link the sysfs scan passes this entry over and finds nothing, yet its type
    // of 0 must still keep ttyS4 out of the glob's result.
    AddTty("ttyS4", false, "0");
    SetConsole("ttyS0");

    EXPECT_TRUE(ScanSysfsPorts(ttyClass_, devRoot_).empty());
    const std::string expected =
        Expect({{1, "ttyS2"}, {2, "ttyUSB3"}, {3, "ttyUSB10"}, {4, "ttyACM0"}});
    EXPECT_EQ(Flatten(GlobDevicePorts(ttyClass_, devRoot_)), expected);
    // The combined scan has to return the glob's list here, because the sysfs scan came back
    // empty.
    EXPECT_EQ(Flatten(ScanSerialPorts(ttyClass_, devRoot_)), expected);
}

// The two sources are not merged: ttyS2 has a device node, but one port found through sysfs is
// enough to leave it out.
TEST_F(FakeDeviceTree, FallbackIsUsedOnlyWhenSysfsFindsNothing) {
    AddTty("ttyUSB0", true);
    AddCharDevice("ttyS2");
    EXPECT_EQ(Flatten(ScanSerialPorts(ttyClass_, devRoot_)), Expect({{1, "ttyUSB0"}}));
}

// The USB facts as sysfs lays them out: a ttyUSB port below its interface, a ttyACM port that
// is the interface, each below the USB device that carries the strings.
TEST_F(FakeDeviceTree, UsbFactsComeFromTheUsbDeviceAboveThePort) {
    const std::string usb = root_ + "/sys/devices/pci0/usb1";
    // An empty product or serial means that the file is not made at all, as for a device without
    // that string.
    const auto usbDevice = [&](const std::string& dir, const std::string& product,
                               const std::string& maker, const std::string& serial) {
        fs::create_directories(dir);
        std::ofstream(dir + "/idVendor") << "0403\n";
        if (!product.empty()) {
            std::ofstream(dir + "/product") << product << "\n";
        }
        std::ofstream(dir + "/manufacturer") << maker << "\n";
        if (!serial.empty()) {
            std::ofstream(dir + "/serial") << serial << "\n";
        }
    };
    // Makes the class entry and points its "device" link at deviceDir, where the search upwards
    // begins. The directories made here hold no USB files of their own. A plain file serves as the
    // node under /dev.
    const auto port = [&](const std::string& name, const std::string& deviceDir) {
        fs::create_directories(deviceDir);
        fs::create_directories(ttyClass_ + "/" + name);
        fs::create_directory_symlink(deviceDir, ttyClass_ + "/" + name + "/device");
        std::ofstream(devRoot_ + "/" + name) << "";
    };
    // The root hub has strings of its own: the nearest USB device is the one that counts.
    usbDevice(usb, "xHCI Host Controller", "Linux", "0000:00:14.0");
    usbDevice(usb + "/1-1", "USB Serial Cable", "Maker", "A1B2C3");
    // The link leads two levels below 1-1, through the interface directory. For ttyACM0 below it
    // leads to the interface itself, one level under its USB device, so the search cannot count on
    // a fixed depth.
    port("ttyUSB0", usb + "/1-1/1-1:1.0/ttyUSB0");
    // Has no product and no serial, and the facts must then stay empty instead of being filled
    // from the root hub above it.
    usbDevice(usb + "/1-2", "", "Other Maker", "");
    port("ttyACM0", usb + "/1-2/1-2:1.0");
    // Control characters in the strings must come back as visible text, a backslash, x and two hex
    // digits: the tab, byte 9, turns into \x09. Printed raw, the escape sequence in the product
    // could change the state of a terminal.
    usbDevice(usb + "/1-3", "Cable\x1b]0;owned\x07", "Tab\tMaker", "");
    port("ttyACM1", usb + "/1-3/1-3:1.0");
    // No USB device lies above this directory, so the port has no facts.
    port("ttyS0", root_ + "/sys/devices/serial");
    fs::create_directories(devRoot_ + "/serial/by-id");
    // A stable name is a link to the node, so ReadUsbFacts has to resolve it to ttyUSB0 before it
    // can find the class entry.
    fs::create_symlink(devRoot_ + "/ttyUSB0", devRoot_ + "/serial/by-id/usb-Maker-if00-port0");

    struct Case {
        std::string path;
        const char* product;
        const char* manufacturer;
        const char* serial;
    };
    // The last two rows have no entry in the tty class, one being a pseudo terminal and the other
    // a path that does not exist. Both must give three empty strings rather than an error.
    const Case cases[] = {
        {devRoot_ + "/ttyUSB0", "USB Serial Cable", "Maker", "A1B2C3"},
        {devRoot_ + "/serial/by-id/usb-Maker-if00-port0", "USB Serial Cable", "Maker", "A1B2C3"},
        {devRoot_ + "/ttyACM0", "", "Other Maker", ""},
        {devRoot_ + "/ttyACM1", "Cable\\x1b]0;owned\\x07", "Tab\\x09Maker", ""},
        {devRoot_ + "/ttyS0", "", "", ""},
        {"/dev/pts/4", "", "", ""},
        {devRoot_ + "/absent", "", "", ""},
    };
    for (const Case& c : cases) {
        const UsbPortFacts facts = ReadUsbFacts(ttyClass_, c.path);
        EXPECT_EQ(facts.product, c.product) << c.path;
        EXPECT_EQ(facts.manufacturer, c.manufacturer) << c.path;
        EXPECT_EQ(facts.serial, c.serial) << c.path;
    }
}

// Both directories are absent, so the sysfs scan and the glob must each take that as an empty
// result and not throw.
TEST_F(FakeDeviceTree, MissingRootsYieldNoPorts) {
    EXPECT_TRUE(ScanSerialPorts(root_ + "/absent", root_ + "/absent-dev").empty());
}

}  // namespace
}  // namespace quorvane
