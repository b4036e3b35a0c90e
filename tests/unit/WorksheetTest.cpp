#include "files/Worksheet.h"

#include "support/WordedFileSteps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/WorksheetSettings.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"

namespace quorvane {
namespace {

using test::LoadWorksheet;
using test::ParseWorksheet;
using test::RecordingReporter;
using test::UfdBuilder;

// Every field of the settings in one line, so that a wrong field shows in the failure message.
std::string Describe(const WorksheetSettings& s) {
    // Leaves out worksheetFolder, worksheetPath and worksheetFileName, so two settings that differ
    // only in their origin compare equal here. Tests that care about the origin check those three
    // by themselves. A new setting must be added here too, or the comparisons will not notice it.
    return "useSerial=" + std::to_string(s.useSerial) + " comPort=" + std::to_string(s.comPort) +
           " baudIndex=" + std::to_string(s.baudIndex) + " dataBits=" + std::to_string(s.dataBits) +
           " parityIndex=" + std::to_string(s.parityIndex) +
           " stopBitsCode=" + std::to_string(s.stopBitsCode) +
           " retryCount=" + std::to_string(s.retryCount) +
           " retryInterval=" + std::to_string(s.retryInterval) +
           " protocolOther=" + std::to_string(s.protocolOther) +
           " udpPort=" + std::to_string(s.udpPort) + " showCpu=" + std::to_string(s.showCpu);
}

// Shows path, name, releases and check flag of a record, but not its state, size or contents; the
// test of worksheet lines checks these in a separate loop.
std::string Describe(const FileRecord& f) {
    return f.path + " | " + f.name + " | flag " + std::to_string(f.releaseFlag) + " | " +
           f.fwRelease + " " + f.upgradeRelease + " | check " +
           std::to_string(f.checkUpgradeVersion);
}

// Keeps the table's order, so comparing the result with a list of strings also checks the order in
// which the records were added.
std::vector<std::string> Describe(const FileTable& files) {
    std::vector<std::string> out;
    for (int i = 0; i < files.count; ++i) {
        out.push_back(Describe(files[i]));
    }
    return out;
}

// Replaces each occurrence of from, scanning left to right. The from text must not be empty, since
// an empty one is found at each position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        // Steps over the inserted text, so a replacement that contains the searched text is not
        // replaced again.
        at += to.size();
    }
    return text;
}

// Replaces whatever the file held before. The stream is closed when the function returns, so a
// test can load the path right after. A path that cannot be opened gives false, because the stream
// is then already in a failed state.
bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A temporary tree of upgrade files in a scratch directory:
//   ws/                 the worksheet folder
//   ws/a.ufd ws/b.ufd ws/c.ufd
//   ws/sub/a.ufd
//   ws/Firmware/Board.UFD ws/Data File
//   fw/abs.ufd
//   many/f000.ufd ... many/f201.ufd
// In texts, {root} stands for the tree's absolute path and {rootrel} for it without the
// leading '/' and written with backslashes (a name relative to the root directory).
class WorksheetTree : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so tests can rely on the folders
    // and files being there.
    void SetUp() override {
        ASSERT_TRUE(tree_.IsMade());
        root_ = tree_.Path();
        // The order counts: mkdir makes one level only, so "ws" has to come before "ws/sub" and
        // "ws/Firmware".
        for (const char* dir : {"ws", "ws/sub", "ws/Firmware", "fw", "many"}) {
            ASSERT_EQ(mkdir((root_ + "/" + dir).c_str(), 0755), 0) << dir;
        }
        // "Data File" has no extension and is named like a worksheet key: it is the file that a
        // bare "Data File" line leads to, where the key also serves as the value.
        for (const char* file : {"ws/a.ufd", "ws/b.ufd", "ws/c.ufd", "ws/sub/a.ufd",
                                 "ws/Firmware/Board.UFD", "ws/Data File", "fw/abs.ufd"}) {
            ASSERT_TRUE(UfdBuilder().WriteTo(root_ + "/" + file)) << file;
        }
    }

    // Files many/f000.ufd ... for the table-capacity cases.
    void MakeMany(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(UfdBuilder().WriteTo(root_ + "/many/" + ManyName(i)));
        }
    }
    // Zero-padded to three digits, so 7 gives "f007.ufd" and 200 gives "f200.ufd". The capacity
    // test builds its texts with the same function, which keeps them in step with the files on
    // disk.
    static std::string ManyName(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.ufd", i);
        return name;
    }

    // With a root of /tmp/x, "{root}/ws" becomes "/tmp/x/ws" and "{rootrel}\ws" becomes
    // "tmp\x\ws". Without its leading slash the second form counts as relative, unless the text
    // puts a backslash before it.
    std::string Expand(const std::string& text) const {
        std::string rel = Replace(root_.substr(1), "/", "\\");
        return Replace(Replace(text, "{rootrel}", rel), "{root}", root_);
    }
    std::vector<std::string> Expand(const std::vector<std::string>& texts) const {
        std::vector<std::string> out;
        for (const std::string& text : texts) {
            out.push_back(Expand(text));
        }
        return out;
    }
    std::string Folder() const { return root_ + "/ws"; }

    test::TempDir tree_{"qv-worksheet"};
    std::string root_;
};

// Builds an expected value by changing default settings, so a case names only the fields that its
// text should alter and the comparison still covers the others.
WorksheetSettings With(const std::function<void(WorksheetSettings&)>& change) {
    WorksheetSettings settings;
    change(settings);
    return settings;
}

const WorksheetSettings kDefaults;

// ---------------------------------------------------------------------------------------------
// Worksheet lines and what they give: settings, file records and messages.

struct LinesCase {
    const char* name;
    std::string text;
    WorksheetSettings settings;            // expected, from the defaults
    std::vector<std::string> files;        // Describe() of each record, {root} expanded
    // The recording reporter marks a message box with "box: " and an output line with "line: ", so
    // a row checks where a message goes as well as its words.
    std::vector<std::string> events = {};  // reporter events, {root} expanded
    DialogStyle style = DialogStyle::Advanced;
    bool result = true;
    // Entries that are not absolute are resolved against this folder. One row sets it to "/" to
    // check that a path without a leading slash still reaches the scratch tree.
    std::string folder = "{root}/ws";
};

TEST_F(WorksheetTree, LinesGiveTheirSettingsAndRecords) {
    const std::string a = "{root}/ws/a.ufd | a.ufd";
    const LinesCase cases[] = {
        {"port setting names are case-blind",
         "port setting = com3",
         With([](auto& s) {
             s.useSerial = 1;
             s.comPort = 2;
         }),
         {}},
        {"an unknown port selects Ethernet and keeps the port",
         "Port Setting=COM2\nPort Setting=COM5",
         With([](auto& s) { s.comPort = 1; }),
         {}},
        {"a line without '=' is key and value",
         "Port Setting=COM1\nPort Setting\nData File",
         kDefaults,
         {"{root}/ws/Data File | Data File | flag 0 | R000 R000 | check 1"}},
        {"baud rate only by its table name", "Baud Rate=115200", kDefaults, {}},
        {"baud rate 115.2K", "Baud Rate=115.2K", With([](auto& s) { s.baudIndex = 11; }), {}},
        {"baud rate name ignoring case",
         "baud rate=14.4k",
         With([](auto& s) { s.baudIndex = 7; }),
         {}},
        {"stop bits 2", "Stop Bits=2", With([](auto& s) { s.stopBitsCode = 2; }), {}},
        {"stop bits x", "Stop Bits=x", With([](auto& s) { s.stopBitsCode = 2; }), {}},
        {"stop bits 1.5 then 1", "Stop Bits=1.5\nStop Bits = 1", kDefaults, {}},
        {"stop bits 1.5", "Stop Bits=1.5", With([](auto& s) { s.stopBitsCode = 1; }), {}},
        {"parity by name, unknown keeps it",
         "Parity=odd\nParity=Bogus",
         With([](auto& s) { s.parityIndex = 2; }),
         {}},
        {"parity space", "PARITY=Space", With([](auto& s) { s.parityIndex = 4; }), {}},
        {"numbers read their leading digits",
         "Data Bits=7\nRetry Count=+5x\nRetry Interval= 20 ms\nOthers=0",
         With([](auto& s) {
             s.dataBits = 7;
             s.retryCount = 5;
             s.retryInterval = 20;
             s.showCpu = 0;
         }),
         {}},
        {"a number without digits is 0, a huge one saturates",
         "Retry Count=abc\nOthers=99999999999",
         With([](auto& s) {
             s.retryCount = 0;
             s.showCpu = 2147483647;
         }),
         {}},
        {"the ends of the ranges are taken",
         "Data Bits=5\nRetry Count=5\nRetry Interval=10\nRetry Interval=5000",
         With([](auto& s) {
             s.dataBits = 5;
             s.retryCount = 5;
             s.retryInterval = 5000;
         }),
         {}},

        // Numbers the settings cannot mean: the default, and a line that names the line.
        {"a negative retry count",
         "Retry Count=-1",
         kDefaults,
         {},
         {"line: > Worksheet line 1: Retry Count -1 is outside 0 to 5; 3 is used"}},
        {"a huge retry count, after a good one and blank lines",
         "Retry Count=2\n\n\r\nRetry Count=1000000",
         kDefaults,
         {},
         {"line: > Worksheet line 4: Retry Count 1000000 is outside 0 to 5; 3 is used"}},
        {"a retry interval of 0, one without digits, one too long",
         "Retry Interval=0\nRetry Interval=ms\nRetry Interval=99999999999",
         kDefaults,
         {},
         {"line: > Worksheet line 1: Retry Interval 0 is outside 10 to 5000; 100 is used",
          "line: > Worksheet line 2: Retry Interval 0 is outside 10 to 5000; 100 is used",
          "line: > Worksheet line 3: Retry Interval 2147483647 is outside 10 to 5000; 100 is "
          "used"}},
        {"data bits outside 5 to 8, in the wizard too",
         "data bits=4\nData Bits=9\nData Bits=-99999999999999999999999",
         kDefaults,
         {},
         {"line: > Worksheet line 1: Data Bits 4 is outside 5 to 8; 8 is used",
          "line: > Worksheet line 2: Data Bits 9 is outside 5 to 8; 8 is used",
          "line: > Worksheet line 3: Data Bits -2147483648 is outside 5 to 8; 8 is used"},
         DialogStyle::Wizard},
        {"a byte-order mark before the first line",
         "\xEF\xBB\xBFPort Setting=COM2\r\nData Bits=7",
         With([](auto& s) {
             s.useSerial = 1;
             s.comPort = 1;
             s.dataBits = 7;
         }),
         {}},
        {"network protocol",
         "Network Protocol=udp\nNetwork Protocol=TCP",
         With([](auto& s) { s.protocolOther = 1; }),
         {}},
        {"unknown keys, blank lines and sections are ignored",
         "[Upgrade]\n\n   \nComment=Port Setting=COM2\nPort Settings=COM2\n=COM2",
         kDefaults,
         {}},
        {"the later line wins",
         "Baud Rate=9600\nBaud Rate=2400\nPort Setting=COM4",
         With([](auto& s) {
             s.baudIndex = 4;
             s.useSerial = 1;
             s.comPort = 3;
         }),
         {}},
        {"CR LF reads as LF",
         "Port Setting=COM2\r\nBaud Rate=56K\r\nData File=a.ufd,1.05,2.10\r\n",
         With([](auto& s) {
             s.useSerial = 1;
             s.comPort = 1;
             s.baudIndex = 10;
         }),
         {a + " | flag 1 | R105 R210 | check 1"}},
        {"a carriage return anywhere is removed",
         "Baud\r Rate=96\r00\r",
         With([](auto& s) { s.baudIndex = 6; }),
         {}},
        {"a NUL byte ends the text",
         std::string("Port Setting=COM2\n\0\nPort Setting=COM3\n", 38),
         With([](auto& s) {
             s.useSerial = 1;
             s.comPort = 1;
         }),
         {}},
        {"no Port Setting is Ethernet",
         "Baud Rate=9600\nData File=a.ufd",
         With([](auto& s) { s.baudIndex = 6; }),
         {a + " | flag 0 | R000 R000 | check 1"}},

        // The three forms of a file entry.
        {"two releases",
         "Data File=a.ufd,1.05,2.10",
         kDefaults,
         {a + " | flag 1 | R105 R210 | check 1"}},
        {"two releases and check 0",
         "Data File=a.ufd,1.05,2.10,0",
         kDefaults,
         {a + " | flag 1 | R105 R210 | check 0"}},
        {"a check other than 0",
         "data file = a.ufd, 1.05 , 2.10 , 1",
         kDefaults,
         {a + " | flag 1 | R105 R210 | check 1"}},
        {"one comma gives no releases",
         "Data File=a.ufd,1.05",
         kDefaults,
         {a + " | flag 0 | R000 R000 | check 1"}},
        {"short releases are filled with '0'",
         "Data File=a.ufd,1,22",
         kDefaults,
         {a + " | flag 1 | R100 R200 | check 1"}},
        {"empty releases", "Data File=a.ufd,,", kDefaults, {a + " | flag 1 | R000 R000 | check 1"}},
        {"a short upgrade release picks from the check field",
         "Data File=a.ufd,1.05,2.1,0",
         kDefaults,
         {a + " | flag 1 | R105 R21, | check 0"}},

        // Paths.
        {"relative with backslash",
         "Data File=sub\\a.ufd",
         kDefaults,
         {"{root}/ws/sub/a.ufd | a.ufd | flag 0 | R000 R000 | check 1"}},
        {"absolute",
         "Data File={root}/fw/abs.ufd",
         kDefaults,
         {"{root}/fw/abs.ufd | abs.ufd | flag 0 | R000 R000 | check 1"}},
        {"a leading backslash is no drive letter",
         "Data File=\\sub\\a.ufd",
         kDefaults,
         {"{root}/ws/sub/a.ufd | a.ufd | flag 0 | R000 R000 | check 1"}},
        {"worksheet in the root directory",
         "Data File={rootrel}\\ws\\b.ufd",
         kDefaults,
         {"{root}/ws/b.ufd | b.ufd | flag 0 | R000 R000 | check 1"},
         {},
         DialogStyle::Advanced,
         true,
         "/"},
        {"letter case looked up by component",
         "Data File=FIRMWARE\\board.ufd,1.00,1.00",
         kDefaults,
         {"{root}/ws/Firmware/Board.UFD | Board.UFD | flag 1 | R100 R100 | check 1"}},

        // Duplicates compare the paths as written.
        {"the same path twice",
         "Data File=a.ufd\nData File=b.ufd\nData File=a.ufd,1.05,2.10",
         kDefaults,
         {a + " | flag 0 | R000 R000 | check 1",
          "{root}/ws/b.ufd | b.ufd | flag 0 | R000 R000 | check 1"},
         {"box: File {root}/ws/a.ufd is already in the file list"}},
        {"backslash and slash name the same path",
         "Data File=sub\\a.ufd\nData File=sub/a.ufd",
         kDefaults,
         {"{root}/ws/sub/a.ufd | a.ufd | flag 0 | R000 R000 | check 1"},
         {"box: File {root}/ws/sub/a.ufd is already in the file list"}},
        {"paths differing in case are both added",
         "Data File=a.ufd\nData File=A.ufd,1.05,2.10",
         kDefaults,
         {a + " | flag 0 | R000 R000 | check 1", a + " | flag 1 | R105 R210 | check 1"}},
        {"standard: duplicate reported, reading goes on",
         "Data File=a.ufd\nData File=a.ufd\nData File=b.ufd",
         kDefaults,
         {a + " | flag 0 | R000 R000 | check 1",
          "{root}/ws/b.ufd | b.ufd | flag 0 | R000 R000 | check 1"},
         {"box: File {root}/ws/a.ufd is already in the file list"},
         DialogStyle::Standard},
        {"wizard: duplicate coded",
         "Data File=a.ufd\nData File=a.ufd\nData File=b.ufd",
         kDefaults,
         {a + " | flag 0 | R000 R000 | check 1",
          "{root}/ws/b.ufd | b.ufd | flag 0 | R000 R000 | check 1"},
         {"line: > Loading & testing files error (code: 4868)"},
         DialogStyle::Wizard},

        // A file that does not open.
        {"advanced: a missing file is skipped",
         "Data File=missing.ufd\nData File=a.ufd\nPort Setting=COM2",
         With([](auto& s) {
             s.useSerial = 1;
             s.comPort = 1;
         }),
         {a + " | flag 0 | R000 R000 | check 1"},
         {"line: > File missing.ufd open error"}},
        {"standard: a missing file ends the reading",
         "Data File=missing.ufd\nData File=a.ufd\nPort Setting=COM2",
         kDefaults,
         {},
         {"box: File missing.ufd open error"},
         DialogStyle::Standard,
         false},
        {"wizard: a missing file ends the reading",
         "Data File=b.ufd\nData File=missing.ufd\nData File=a.ufd",
         kDefaults,
         {"{root}/ws/b.ufd | b.ufd | flag 0 | R000 R000 | check 1"},
         {"line: > Invalid file, please download a valid upgrade file and try again (code: 4882)"},
         DialogStyle::Wizard,
         false},
        {"a directory is no file",
         "Data File=sub\nData File=",
         kDefaults,
         {},
         {"line: > File sub open error", "line: > File ws open error"}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorksheetSettings settings;
        settings.worksheetFolder = Expand(c.folder);
        FileTable files;
        RecordingReporter reporter;
        EXPECT_EQ(ParseWorksheet(Expand(c.text), settings, files, c.style, reporter), c.result);
        EXPECT_EQ(Describe(settings), Describe(c.settings));
        EXPECT_EQ(Describe(files), Expand(c.files));
        EXPECT_EQ(reporter.Events(), Expand(c.events));
        EXPECT_EQ(reporter.LoggedTexts(), reporter.Texts()) << "every line goes to the log";
        for (int i = 0; i < files.count; ++i) {
            EXPECT_EQ(files[i].state, FileLoaded);
            EXPECT_EQ(files[i].size, static_cast<int32_t>(UfdBuilder().Bytes().size()));
            EXPECT_TRUE(files[i].contents.empty());
        }
    }
}

// Reading and the file entry apart from any file.
TEST(WorksheetText, DataFileValuesReachTheCallerInOrder) {
    WorksheetSettings settings;
    std::vector<std::string> values;
    EXPECT_TRUE(ReadWorksheetLines("Data File = x.ufd , 1 \nBaud Rate=300\nDATA FILE=y", settings,
                                   [&](std::string_view value) {
                                       // Makes a string of the view, which does not own its
                                       // characters.
                                       values.emplace_back(value);
                                       return true;
                                   }));
    // The ends of a value are trimmed, but the spaces around its comma are left for
    // ParseWorksheetFileEntry to deal with.
    EXPECT_EQ(values, (std::vector<std::string>{"x.ufd , 1", "y"}));
    EXPECT_EQ(settings.baudIndex, 1);

    // Stopping at a value leaves the later lines unread.
    WorksheetSettings stopped;
    // A callback that returns false ends the reading, and that false is passed on as the result.
    // ParseWorksheet shows the same outcome when a file entry fails in the standard or wizard
    // style.
    EXPECT_FALSE(ReadWorksheetLines("Data File=x\nBaud Rate=300", stopped,
                                    [](std::string_view) { return false; }));
    EXPECT_EQ(stopped.baudIndex, kDefaultBaudIndex);
}

TEST(WorksheetText, FileEntryKeepsFieldOneAsWritten) {
    // The value arrives trimmed at its ends; the space before the comma belongs to the name.
    const WorksheetFileEntry entry = ParseWorksheetFileEntry("a b.ufd ,1.05,2.10");
    EXPECT_EQ(entry.file, "a b.ufd ");
    // A release takes characters 0, 2 and 3 of its field, skipping the one where the point
    // belongs: "1.05" gives R105. Missing characters become '0', so "1" gives R100 and "22" gives
    // R200. The upgrade release is not cut off at the next comma, so "2.1,0" gives "R21,", as a
    // row of the table above expects.
    EXPECT_STREQ(entry.fwRelease, "R105");
    EXPECT_EQ(ParseWorksheetFileEntry("").file, "");
}

TEST(WorksheetText, EntryPaths) {
    EXPECT_EQ(WorksheetEntryPath("/ws", "sub\\a.ufd"), "/ws/sub/a.ufd");
    EXPECT_EQ(WorksheetEntryPath("/ws", "/fw\\a.ufd"), "/fw/a.ufd");
    EXPECT_EQ(WorksheetEntryPath("/ws", "\\fw\\a.ufd"), "/ws/fw/a.ufd");
    EXPECT_EQ(WorksheetEntryPath("/", "\\fw\\a.ufd"), "/fw/a.ufd");
    EXPECT_EQ(WorksheetEntryPath("", "\\fw\\a.ufd"), "fw/a.ufd");
    EXPECT_EQ(WorksheetEntryPath("/", "a.ufd"), "/a.ufd");
    EXPECT_EQ(WorksheetEntryPath("", "a.ufd"), "a.ufd");
    EXPECT_EQ(WorksheetEntryPath("ws", "a.ufd"), "ws/a.ufd");
}

TEST(WorksheetValues, TablesTranslateToLineSettings) {
    // Names and speeds run in parallel, and the position is the baudIndex kept in the settings.
    // Inserting an entry would shift the meaning of the indexes expected elsewhere in these tests.
    const char* names[] = {"110",  "300",   "600",   "1200",  "2400", "4800",
                           "9600", "14.4K", "19.2K", "38.4K", "56K",  "115.2K"};
    const int speeds[] = {110,  300,   600,   1200,  2400,  4800,
                          9600, 14400, 19200, 38400, 56000, 115200};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(FindBaudIndex(names[i]), i) << names[i];
        EXPECT_EQ(BaudRateOf(i), speeds[i]) << names[i];
    }
    EXPECT_EQ(BaudRateOf(kDefaultBaudIndex), 38400);
    // An index outside the table gives 0 rather than a speed, one past the end as well as below
    // zero.
    EXPECT_EQ(BaudRateOf(12), 0);
    EXPECT_EQ(BaudRateOf(-1), 0);
    // None, Even, Odd, Mark, Space as the serial line numbers them.
    const int parityCodes[] = {0, 2, 1, 3, 4};
    for (int i = 0; i < 5; ++i) {
        // Even and Odd change places between the two numberings: "Odd" is index 2 in the settings
        // but code 1 on the line, so the index cannot be used as the code.
        EXPECT_EQ(ParityCodeOf(i), parityCodes[i]) << i;
    }
    // Here -1 marks an invalid index, since 0 is already the code for None.
    EXPECT_EQ(ParityCodeOf(5), -1);
    EXPECT_EQ(FindParityIndex("MARK"), 3);
    EXPECT_EQ(FindPortSetting("com4"), 3);
    EXPECT_EQ(FindPortSetting("COM0"), -1);
    EXPECT_EQ(StopBitsCodeOf("1.5"), 1);
    // Only "1" and "1.5" have codes of their own; other text, even an empty value, counts as two
    // stop bits.
    EXPECT_EQ(StopBitsCodeOf(""), 2);
}

// Overwrites the fields by hand, resets, and compares with the defaults. The 0 in showCpu is
// expected to survive, as is the folder, which needs its own check because Describe leaves it out.
TEST(WorksheetValues, ResetKeepsShowCpuAndTheOrigin) {
    WorksheetSettings settings;
    settings.useSerial = 1;
    settings.comPort = 3;
    settings.baudIndex = 0;
    settings.dataBits = 5;
    settings.parityIndex = 4;
    settings.stopBitsCode = 2;
    settings.retryCount = 0;
    settings.retryInterval = 7;
    settings.protocolOther = 1;
    settings.udpPort = 1;
    settings.showCpu = 0;
    settings.worksheetFolder = "/ws";
    ResetWorksheetSettings(settings);
    EXPECT_EQ(Describe(settings), Describe(With([](auto& s) { s.showCpu = 0; })));
    EXPECT_EQ(settings.worksheetFolder, "/ws");
}

// ---------------------------------------------------------------------------------------------
// The file table's capacity.

TEST_F(WorksheetTree, The201stFileIsRefusedInEveryStyle) {
    // Two files too many rather than one: in the advanced style f201 is refused as well, yet the
    // row expects a single message.
    MakeMany(202);
    std::string text;
    for (int i = 0; i < 202; ++i) {
        text += "Data File={root}/many/" + ManyName(i) + "\n";
    }
    // A probe at the very end: it takes effect only if reading goes on after the refusal, which
    // useSerial then shows.
    text += "Port Setting=COM2\n";
    struct Case {
        DialogStyle style;
        bool result;
        std::vector<std::string> events;
        uint8_t useSerial;  // whether the line after the refused files was read
    };
    const Case cases[] = {
        {DialogStyle::Advanced,
         true,
         {"box: File f200.ufd was not added: the file list holds at most 200 files"},
         1},
        {DialogStyle::Standard,
         false,
         {"box: File f200.ufd was not added: the file list holds at most 200 files"},
         0},
        {DialogStyle::Wizard, false, {"line: > Loading & testing files error (code: 9200)"}, 0},
    };
    for (const Case& c : cases) {
        WorksheetSettings settings;
        FileTable files;
        RecordingReporter reporter;
        // The same text serves the three styles. Advanced drops the extra files, reads on and
        // succeeds; the other two stop at f200 and fail, but keep the 200 records already added.
        EXPECT_EQ(ParseWorksheet(Expand(text), settings, files, c.style, reporter), c.result);
        EXPECT_EQ(files.count, 200);
        EXPECT_EQ(files[199].name, "f199.ufd");
        EXPECT_EQ(reporter.Events(), c.events);
        EXPECT_EQ(settings.useSerial, c.useSerial);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading a worksheet file.

TEST_F(WorksheetTree, LoadReadsTheFileAndResetsBeforeParsing) {
    const std::string first = Folder() + "/first.uws";
    const std::string second = Folder() + "/second.uws";
    // Sets values that the second worksheet does not mention: COM3, 9600 baud and showCpu 0. Of
    // these only showCpu may still be there after the second load.
    ASSERT_TRUE(WriteText(first,
                          "Port Setting=COM3\r\nBaud Rate=9600\r\nOthers=0\r\n"
                          "Data File=a.ufd\r\nData File=b.ufd\r\n"));
    ASSERT_TRUE(WriteText(second, "Retry Count=1\r\nData File=sub\\a.ufd,1.05,2.10\r\n"));

    WorksheetSettings settings;
    FileTable files;
    RecordingReporter reporter;
    ASSERT_TRUE(LoadWorksheet(first, files, settings, DialogStyle::Standard, reporter));
    EXPECT_EQ(Describe(settings), Describe(With([](auto& s) {
                  s.useSerial = 1;
                  s.comPort = 2;
                  s.baudIndex = 6;
                  s.showCpu = 0;
              })));
    EXPECT_EQ(files.count, 2);
    EXPECT_EQ(settings.worksheetPath, first);
    EXPECT_EQ(settings.worksheetFolder, Folder());
    EXPECT_EQ(settings.worksheetFileName, "first.uws");

    // The second worksheet starts from the defaults (so it selects Ethernet), except showCpu,
    // and from an empty file table; the hooks run at their steps.
    std::vector<std::string> steps;
    // The lambdas look at the live objects when they are called, so the recorded numbers show
    // whether a hook runs before or after its change.
    WorksheetLoadSteps hooks;
    // Runs before the table is emptied: the count is still 2, the files of the first worksheet.
    hooks.emptyingFileTable = [&] { steps.push_back("empty:" + std::to_string(files.count)); };
    // Runs while the old settings are still in place, so it sees useSerial 1 from COM3 although
    // the second worksheet ends up with Ethernet.
    hooks.replacingSettings = [&] {
        steps.push_back("replace:" + std::to_string(settings.useSerial));
    };
    // Runs once the record is in the table, so the index can already be used to read it.
    hooks.fileAdded = [&](int index) { steps.push_back("added:" + files[index].name); };
    ASSERT_TRUE(LoadWorksheet(second, files, settings, DialogStyle::Advanced, reporter, hooks));
    EXPECT_EQ(Describe(settings), Describe(With([](auto& s) {
                  s.retryCount = 1;
                  s.showCpu = 0;
              })));
    EXPECT_EQ(Describe(files), Expand(std::vector<std::string>{
                                   "{root}/ws/sub/a.ufd | a.ufd | flag 1 | R105 R210 | check 1"}));
    EXPECT_EQ(steps, (std::vector<std::string>{"empty:2", "replace:1", "added:a.ufd"}));
    // Both loads share this reporter, so the check covers the first one too: a load that succeeds
    // without trouble reports nothing.
    EXPECT_TRUE(reporter.Events().empty());
}

TEST_F(WorksheetTree, LoadRemembersWhereTheWorksheetCameFrom) {
    // The wizard keeps only the folder; the others also the file name for the next choice.
    WorksheetSettings settings;
    settings.worksheetFileName = "earlier.uws";
    FileTable files;
    RecordingReporter reporter;
    // The file does not exist, so the load fails, yet the origin is stored all the same. For a
    // file directly under the root the folder is "/" and not an empty string.
    EXPECT_FALSE(LoadWorksheet("/absent.uws", files, settings, DialogStyle::Wizard, reporter));
    EXPECT_EQ(settings.worksheetFolder, "/");
    EXPECT_EQ(settings.worksheetFileName, "earlier.uws");
    EXPECT_FALSE(LoadWorksheet("/absent.uws", files, settings, DialogStyle::Advanced, reporter));
    EXPECT_EQ(settings.worksheetFileName, "absent.uws");
    EXPECT_EQ(settings.worksheetPath, "/absent.uws");
}

// Worksheets that are no worksheet: each style's message, and what the load leaves behind.
TEST_F(WorksheetTree, BadWorksheetFiles) {
    const std::string openFailure =
        "box: File x.uws open failure, please download a valid upgrade file and try again.";
    const std::string wizardOpen =
        "line: > Invalid file, please download a valid upgrade file and try again (code: 4864)";
    // Splits failures in two: if the worksheet cannot be opened or is too large, table and
    // settings stay as they were; once it has been read, both are replaced, however little the
    // text holds.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;  // creates path (ws/x.uws)
        DialogStyle style;
        bool result;
        std::vector<std::string> events;
        bool tableEmptied;
        uint8_t useSerial;  // after the load; the table starts with one file and COM2 selected
    };
    // Three megabytes, well below the size limit, so these rows test the handling of one very long
    // line and not the refusal of a large file.
    const std::string big = std::string(3 * 1024 * 1024, 'x');
    const Case cases[] = {
        {"missing, advanced",
         [](const std::string&) {},
         DialogStyle::Advanced,
         false,
         {openFailure},
         false,
         1},
        {"missing, standard",
         [](const std::string&) {},
         DialogStyle::Standard,
         false,
         {openFailure},
         false,
         1},
        {"missing, wizard",
         [](const std::string&) {},
         DialogStyle::Wizard,
         false,
         {wizardOpen},
         false,
         1},
        {"a directory",
         [](const std::string& p) { mkdir(p.c_str(), 0755); },
         DialogStyle::Advanced,
         false,
         {openFailure},
         false,
         1},
        {"a FIFO does not hang the open",
         [](const std::string& p) { mkfifo(p.c_str(), 0644); },
         DialogStyle::Standard,
         false,
         {openFailure},
         false,
         1},
        {"too large, advanced",
         [](const std::string& p) {
             ASSERT_TRUE(WriteText(p, "Port Setting=COM1\n"));
             // Stretches the file to one byte over the limit of 16777216 without writing that
             // much; the added part reads as zero bytes. The line at the start would select COM1
             // if the file were parsed.
             ASSERT_EQ(truncate(p.c_str(), kMaxWorksheetBytes + 1), 0);
         },
         DialogStyle::Advanced,
         false,
         {"box: Worksheet x.uws is too large: a worksheet holds at most 16777216 bytes"},
         false,
         1},
        {"too large, wizard",
         [](const std::string& p) {
             ASSERT_TRUE(WriteText(p, ""));
             ASSERT_EQ(truncate(p.c_str(), kMaxWorksheetBytes + 1), 0);
         },
         DialogStyle::Wizard,
         false,
         {"line: > Invalid file, please download a valid upgrade file and try again (code: "
          "9201)"},
         false,
         1},
        {"empty is a worksheet without settings or files",
         [](const std::string& p) { ASSERT_TRUE(WriteText(p, "")); },
         DialogStyle::Standard,
         true,
         {},
         true,
         0},
        {"binary bytes around a good line",
         [](const std::string& p) {
             std::string bytes;
             // Starts at 1 because a NUL would end the worksheet before the good line is reached.
             // The bytes include a line feed and '=', so the block breaks into several odd lines,
             // none of which may change a setting or report anything.
             for (int i = 1; i < 256; ++i) {
                 bytes.push_back(static_cast<char>(i));
             }
             ASSERT_TRUE(WriteText(p, bytes + "\nPort Setting=COM4\n" + bytes));
         },
         DialogStyle::Standard,
         true,
         {},
         true,
         1},
        {"a NUL byte ends the worksheet",
         [](const std::string& p) {
             // The length of 34 carries the text past its NUL: 14 characters, the NUL, a line feed
             // and 18 more. The COM2 line behind it must stay unread, so useSerial ends at 0.
             ASSERT_TRUE(WriteText(p, std::string("Baud Rate=300\n\0\nPort Setting=COM2\n", 34)));
         },
         DialogStyle::Advanced,
         true,
         {},
         true,
         0},
        {"a line of megabytes",
         [big](const std::string& p) {
             // The port line after the huge one must still be found, which gives useSerial 1 after
             // the reset to Ethernet.
             ASSERT_TRUE(WriteText(p, "Note=" + big + "\nPort Setting=COM3\r\n"));
         },
         DialogStyle::Wizard,
         true,
         {},
         true,
         1},
        {"a file entry of megabytes",
         [big](const std::string& p) { ASSERT_TRUE(WriteText(p, "Data File=" + big + "\n")); },
         DialogStyle::Advanced,
         true,
         {"line: > File " + big + " open error"},
         true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Folder() + "/x.uws";
        std::error_code ignored;
        // The rows share one path, and an earlier row may have left a file, a directory or a FIFO
        // there. The overload with an error code does not throw, and a path that does not exist is
        // no error.
        std::filesystem::remove_all(path, ignored);
        c.make(path);

        WorksheetSettings settings;
        // Serial is switched on beforehand so that useSerial tells the outcomes apart: it stays 1
        // if the load gives up early and falls to 0 if the settings were reset and no port line
        // was read.
        settings.useSerial = 1;
        settings.comPort = 1;
        FileTable files;
        // Stands for a table filled by an earlier load. If it is still there afterwards, a failed
        // load has not cost the user the previous list.
        FileRecord earlier;
        earlier.path = Folder() + "/c.ufd";
        earlier.contents.assign(10, 1);
        files.Add(earlier);
        RecordingReporter reporter;
        bool emptied = false;
        WorksheetLoadSteps hooks;
        hooks.emptyingFileTable = [&] { emptied = true; };

        EXPECT_EQ(LoadWorksheet(path, files, settings, c.style, reporter, hooks), c.result);
        EXPECT_EQ(reporter.Events(), c.events);
        EXPECT_EQ(emptied, c.tableEmptied);
        // None of the rows adds a file, so the count is 0 after an emptied table and 1 when the
        // earlier record was kept.
        EXPECT_EQ(files.count, c.tableEmptied ? 0 : 1);
        EXPECT_EQ(settings.useSerial, c.useSerial);
        // Checks the icon of the boxes shown; rows that report by output lines have no box, and
        // the loop then does nothing.
        for (const RecordingReporter::Box& box : reporter.Boxes()) {
            EXPECT_EQ(box.style.icon, BoxIcon::Error);
        }
    }
}

TEST_F(WorksheetTree, UnreadableWorksheet) {
    // Root is not held back by file modes, so the load would succeed and the test would fail for
    // no good reason.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their mode";
    }
    const std::string path = Folder() + "/x.uws";
    ASSERT_TRUE(WriteText(path, "Port Setting=COM1\n"));
    // Mode 0 takes away the owner's read permission too. The file exists, but the user must get
    // the same message as for a missing one.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    WorksheetSettings settings;
    FileTable files;
    RecordingReporter reporter;
    EXPECT_FALSE(LoadWorksheet(path, files, settings, DialogStyle::Standard, reporter));
    EXPECT_EQ(reporter.Events(),
              (std::vector<std::string>{"box: File x.uws open failure, please download a valid "
                                        "upgrade file and try again."}));
}

// The standard dialog and the wizard fail the load where the advanced dialog goes on.
TEST_F(WorksheetTree, LoadResultFollowsTheParseInEachStyle) {
    const std::string path = Folder() + "/x.uws";
    // The missing file comes first, so the count shows whether reading went on: 1 if a.ufd was
    // still added, 0 if the first line ended it.
    ASSERT_TRUE(WriteText(path, "Data File=missing.ufd\nData File=a.ufd\n"));
    struct Case {
        DialogStyle style;
        bool result;
        int count;
        std::string event;
    };
    const Case cases[] = {
        {DialogStyle::Advanced, true, 1, "line: > File missing.ufd open error"},
        {DialogStyle::Standard, false, 0, "box: File missing.ufd open error"},
        {DialogStyle::Wizard, false, 0,
         "line: > Invalid file, please download a valid upgrade file and try again (code: 4882)"},
    };
    for (const Case& c : cases) {
        WorksheetSettings settings;
        FileTable files;
        RecordingReporter reporter;
        EXPECT_EQ(LoadWorksheet(path, files, settings, c.style, reporter), c.result);
        EXPECT_EQ(files.count, c.count);
        EXPECT_EQ(reporter.Events(), std::vector<std::string>{c.event});
    }
}

}  // namespace
}  // namespace quorvane
