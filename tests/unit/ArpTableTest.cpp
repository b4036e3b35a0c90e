/*
 * Runs ArpTable on text files laid out like the kernel's ARP listing instead of the live table. A
 * test writes the file, constructs a table on its path and compares the entries Read returns, in
 * order, with address and device pairs. Failure cases use a path that does not exist and a device
 * name that cannot be valid.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/ArpTable.h"
#include "support/TempDir.h"

namespace quorvane::test {
namespace {

// in_addr holds its value in network byte order, so ArpEntry::address must be in that order too.
// The static buffer of inet_ntoa is copied into the returned string at once.
std::string Dotted(uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    return inet_ntoa(in);
}

std::vector<std::string> Addresses(const std::vector<ArpEntry>& entries) {
    std::vector<std::string> addresses;
    for (const ArpEntry& entry : entries) {
        addresses.push_back(Dotted(entry.address) + "@" + entry.device);
    }
    return addresses;
}

const char* const kHeading =
    "IP address       HW type     Flags       HW address            Mask     Device\n";

// A table file of the test's own, removed afterwards.
class ArpTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.IsMade()); }
    void Write(const std::string& text) { ASSERT_TRUE(dir_.WriteFile("arp", text)); }

    // Declared before path_, whose initializer calls it.
    test::TempDir dir_{"qv-arp"};
    const std::string path_ = dir_.PathOf("arp");
};

TEST_F(ArpTableTest, ReadsEntriesSortedByAddressAsNumbers) {
    Write(std::string(kHeading) +
          "192.168.1.10     0x1         0x2         02:00:00:00:00:0a     *        eth0\n"
          "10.0.0.1         0x1         0x2         02:00:00:00:00:01     *        wlan0\n"
          "192.168.1.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
          "192.168.1.200    0x1         0x6         02:00:00:00:00:c8     *        eth1\n");
    ArpTable table(path_);
    std::vector<ArpEntry> entries;

    ASSERT_TRUE(table.Read(&entries));

    // As numbers .9 comes before .10, which sorting the texts would reverse. The entry with flags
    // 0 is kept.
    EXPECT_EQ(Addresses(entries),
              (std::vector<std::string>{"10.0.0.1@wlan0", "192.168.1.9@eth0", "192.168.1.10@eth0",
                                        "192.168.1.200@eth1"}));
    EXPECT_EQ(entries[1].flags, 0x0U);
    EXPECT_EQ(entries[3].flags, 0x6U);
    EXPECT_EQ(entries[3].hardwareAddress, "02:00:00:00:00:c8");
}

TEST_F(ArpTableTest, HeadingAloneIsTheNoDataCase) {
    for (const std::string& text : {std::string(kHeading), std::string()}) {
        Write(text);
        ArpTable table(path_);
        // Starts with one entry, so an empty result proves that Read clears the vector even when
        // it finds nothing to add.
        std::vector<ArpEntry> entries = {ArpEntry{}};

        EXPECT_TRUE(table.Read(&entries));
        EXPECT_TRUE(entries.empty());
    }
}

TEST_F(ArpTableTest, UnreadableTableIsAnErrorWithItsErrno) {
    ArpTable table(dir_.PathOf("missing"));
    std::vector<ArpEntry> entries;

    EXPECT_FALSE(table.Read(&entries));
    EXPECT_EQ(table.LastError(), ENOENT);
}

// In turn: an octet above 255, a missing device column, flags that are not hexadecimal and a blank
// line. The last row counts although no newline ends it.
TEST_F(ArpTableTest, LinesThatAreNoEntryAreLeftOut) {
    Write(std::string(kHeading) +
          "10.0.0.300       0x1         0x2         02:00:00:00:00:01     *        eth0\n"
          "10.0.0.2         0x1         0x2         02:00:00:00:00:02     *\n"
          "10.0.0.3         0x1         zz          02:00:00:00:00:03     *        eth0\n"
          "\n"
          "10.0.0.4         0x1         0x2         02:00:00:00:00:04     *        eth0");
    ArpTable table(path_);
    std::vector<ArpEntry> entries;

    ASSERT_TRUE(table.Read(&entries));

    EXPECT_EQ(Addresses(entries), (std::vector<std::string>{"10.0.0.4@eth0"}));
}

// A Linux interface name has at most 15 characters, so 40 cannot fit the request structure.
TEST_F(ArpTableTest, DeleteWithADeviceNameTooLongIsRefused) {
    ArpTable table(path_);
    in_addr address{};
    ASSERT_EQ(inet_pton(AF_INET, "10.0.0.1", &address), 1);

    EXPECT_FALSE(table.DeleteEntry(address.s_addr, std::string(40, 'x')));
}

}  // namespace
}  // namespace quorvane::test
