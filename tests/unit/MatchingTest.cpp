/*
 * Drives CFileMatcher, which pairs upgrade files with modules, over tables filled in memory, so
 * neither disk nor device takes part. The first tests compare one file with one module through
 * static functions; the fixture tests mark candidates, pair them by hand or automatically, and
 * remove pairs again. The matcher and the test share the three tables, and a pair shows in all of
 * them: as a row in matches, as a state and use count in the file, and as a state and file count
 * in the module. Answers to questions must be queued before the call that asks them.
 */
#include "files/Matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "session/DialogStyle.h"
#include "session/MessagePolicy.h"
#include "support/RecordingReporter.h"

namespace quorvane {
namespace {

using test::RecordingReporter;
using Mode = CFileMatcher::PairMode;
using Variant = CFileMatcher::MarkVariant;

// Clears the whole field first, so no remains of a longer earlier text can take part in a
// comparison. At most N - 1 characters are copied and the last byte stays 0: in a field of 4,
// "IO4X" would be kept as "IO4".
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

// Releases and flags default as in a record made without releases from a worksheet.
struct FileShape {
    const char* name = "a.ufd";
    const char* model = "QX-200";
    const char* hw = "IO4";
    // One above the module's default "V20", so a default file and a default module pair without a
    // question. Tests change only the fields they are about.
    const char* fw = "V21";
    const char* fwRelease = "R000";
    const char* upgrade = "U10";
    const char* upgradeRelease = "R000";
    uint8_t releaseFlag = 0;
    // With 1 the upgrade versions have to be equal; 0 switches that test off for this file.
    uint8_t check = 1;
    // Already passed, because a file that has not passed Load & Test is not offered for pairing.
    uint32_t state = FilePassed;
};

struct ModuleShape {
    const char* model = "QX-200";
    const char* hw = "IO4";
    const char* fw = "V20";
    const char* fwRelease = "R000";
    const char* upgrade = "U10";
    const char* upgradeRelease = "R000";
    // The first address byte, shown in messages with three digits: 7 appears as "007". Tests give
    // modules different values so that a line can be traced to one of them.
    uint8_t mid = 1;
};

// The fields a file and a module are paired by, from a shape of either.
template <typename Record, typename Shape>
void PutIdentity(Record& record, const Shape& shape) {
    // Both record types use the same names for these six fields, which is what lets one template
    // fill either. A field renamed in just one of them stops this from compiling.
    Put(record.model, shape.model);
    Put(record.hwModule, shape.hw);
    Put(record.fwVersion, shape.fw);
    Put(record.fwRelease, shape.fwRelease);
    Put(record.upgradeVersion, shape.upgrade);
    Put(record.upgradeRelease, shape.upgradeRelease);
}

FileRecord MakeFile(const FileShape& shape) {
    FileRecord file;
    file.name = shape.name;
    file.path = std::string("/up/") + shape.name;
    PutIdentity(file, shape);
    file.releaseFlag = shape.releaseFlag;
    file.checkUpgradeVersion = shape.check;
    file.state = shape.state;
    return file;
}

ModuleInfo MakeModule(const ModuleShape& shape) {
    ModuleInfo module;
    PutIdentity(module, shape);
    module.mid[0] = shape.mid;
    // One address byte is in use; a test that needs a longer address sets mid[1] and this length
    // itself.
    module.addressLength = 1;
    return module;
}

// The session's tables, a recording view and a matcher over them, in one style.
class MatchingTest : public ::testing::Test {
protected:
    // Returns the index of the new record, the number by which match rows and matcher calls refer
    // to it.
    int AddFile(const FileShape& shape) {
        files.Add(MakeFile(shape));
        return files.count - 1;
    }
    int AddModule(const ModuleShape& shape) {
        modules.Add(MakeModule(shape));
        return modules.count - 1;
    }
    // Builds a new matcher for the style on each call, so settings such as the skipped version
    // check and the master device start afresh. Records and marks live in the tables and survive,
    // which is why a test may mark modules before or after calling this.
    CFileMatcher& Matcher(DialogStyle style = DialogStyle::Advanced) {
        // The old matcher was built on *policy, so it has to go before the next line replaces that
        // object.
        matcher.reset();
        policy = MessagePolicy::For(style, reporter);
        matcher =
            std::make_unique<CFileMatcher>(files, modules, matches, *policy, policy->PairRules());
        return *matcher;
    }
    // Empty tables and a fresh recording, for the next case of a table.
    void Reset() {
        // The matcher itself is left alone, so each case calls Matcher() again after this to get
        // one without the previous case's settings.
        files.Clear();
        modules.Clear();
        matches.Clear();
        reporter.Clear();
    }
    // Sets only the mark bit and leaves the rest of matchState as it is, so a paired module (value
    // 1) can be marked as well.
    void MarkModule(int m) { modules[m].matchState |= ModuleSelectedMark; }
    // Gives (file, module) index pairs in list order, so a comparison checks the order of the rows
    // too, but not their states.
    std::vector<std::pair<int, int>> Pairs() const {
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; i < matches.count; ++i) {
            pairs.emplace_back(matches[i].fileIndex, matches[i].moduleIndex);
        }
        return pairs;
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : reporter.Boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    // Members are destroyed in reverse order, so the matcher goes first, then the policy, and the
    // tables and reporter they were built on go last. Keep this order when adding members.
    FileTable files;
    ModuleTable modules;
    MatchTable matches;
    RecordingReporter reporter;
    std::unique_ptr<MessagePolicy> policy;
    std::unique_ptr<CFileMatcher> matcher;
};

using PairList = std::vector<std::pair<int, int>>;
using Texts = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// The version keys and the four tests

struct VersionCase {
    // One row is a file's version, its release and flag, and the module's version and release;
    // newer is the expected answer for the file.
    const char* fileFw;
    const char* fileRelease;
    uint8_t releaseFlag;
    const char* moduleFw;
    const char* moduleRelease;
    bool newer;
};

// The flag belongs to the file and governs both sides. With flag 1, V20 R005 beats V20 R001 by its
// release; with flag 0 the same two are equal, and equal is not newer. The comparison goes by
// characters and not by number, so V19 is below V2.
TEST(MatchKeysTest, NewerComparesTheVersionKeyWithReleaseOnlyWhenTheFileHasOne) {
    const VersionCase cases[] = {
        {"V21", "R000", 0, "V20", "R999", true},   // release ignored without the flag
        {"V20", "R000", 0, "V20", "R000", false},  // equal keys are not newer
        {"V20", "R005", 0, "V20", "R001", false},  // module's release differs: still equal
        {"V20", "R005", 1, "V20", "R001", true},   // with the flag the release decides
        {"V20", "R001", 1, "V20", "R005", false},
        {"V20", "r001", 1, "V20", "R001", false},  // equal ignoring case
        {"v21", "R000", 0, "V20", "R000", true},   // case ignored character by character
        {"V19", "R000", 0, "V2", "R000", false},   // the first different character decides
        {"V2", "R000", 0, "V21", "R000", false},   // a beginning of the other is smaller
        {"V21", "R000", 0, "V2", "R000", true},
        {"V20", "R000", 1, "V20", "R0", true},    // a short module release sorts first
        {"W00", "R000", 0, "V99", "R999", true},  // the lead character takes part
    };
    for (const VersionCase& c : cases) {
        const FileRecord file =
            MakeFile({.fw = c.fileFw, .fwRelease = c.fileRelease, .releaseFlag = c.releaseFlag});
        const ModuleInfo module = MakeModule({.fw = c.moduleFw, .fwRelease = c.moduleRelease});
        // The flag is an 8-bit integer, which a stream would print as a character; int{} makes the
        // message show 0 or 1.
        EXPECT_EQ(CFileMatcher::IsNewer(file, module), c.newer)
            << c.fileFw << c.fileRelease << " flag " << int{c.releaseFlag} << " vs " << c.moduleFw
            << c.moduleRelease;
    }
}

// Unlike the newer test, this one asks for equality, so the rows need no case where one side is
// merely higher.
struct UpgradeCase {
    const char* fileUpgrade;
    const char* fileRelease;
    uint8_t releaseFlag;
    uint8_t check;
    const char* moduleUpgrade;
    const char* moduleRelease;
    bool fits;
};

// Two flags of the file decide what is compared: check 0 lets U11 fit U10 without a look at the
// versions, and the release flag adds the releases. With check 1 and no release flag, U10 fits U10
// even if the module's release is R555.
TEST(MatchKeysTest, UpgradeVersionTestUsesTheFilesReleaseFlagAndCheckFlag) {
    const UpgradeCase cases[] = {
        {"U10", "R000", 0, 1, "U10", "R555", true},   // module's release plays no part
        {"U10", "R001", 1, 1, "U10", "R000", false},  // with the flag it does
        {"U10", "R001", 1, 1, "U10", "R001", true},
        {"u10", "r001", 1, 1, "U10", "R001", true},  // ignoring case
        {"U11", "R000", 0, 1, "U10", "R000", false},
        {"U11", "R000", 0, 0, "U10", "R000", true},  // not checked at all
        {"U1", "R000", 0, 1, "U10", "R000", false},  // a beginning is not equal
    };
    for (const UpgradeCase& c : cases) {
        const FileRecord file = MakeFile({.upgrade = c.fileUpgrade,
                                          .upgradeRelease = c.fileRelease,
                                          .releaseFlag = c.releaseFlag,
                                          .check = c.check});
        const ModuleInfo module =
            MakeModule({.upgrade = c.moduleUpgrade, .upgradeRelease = c.moduleRelease});
        EXPECT_EQ(CFileMatcher::FitsUpgradeVersion(file, module), c.fits)
            << c.fileUpgrade << c.fileRelease << " flag " << int{c.releaseFlag} << " check "
            << int{c.check} << " vs " << c.moduleUpgrade << c.moduleRelease;
    }
}

// Each pair is tried twice, with the last argument false for an exact comparison and true for one
// that ignores case. A text that is only the beginning of the other must fail both ways and in
// both directions.
TEST(MatchKeysTest, ModelAndHardwareCompareExactlyOrIgnoringCase) {
    struct Case {
        const char* fileText;
        const char* moduleText;
        bool exact;
        bool ignoringCase;
    };
    const Case models[] = {
        {"QX-200", "QX-200", true, true},
        {"qx-200", "QX-200", false, true},
        {"QX-20", "QX-200", false, false},
        {"QX-200", "QX-20", false, false},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", true, true},  // 16 characters, no NUL
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOQ", false, false},
    };
    // Long names that differ in their last character are included, so a comparison that stopped
    // one character early would show up here.
    for (const Case& c : models) {
        FileRecord file = MakeFile({.model = c.fileText});
        ModuleInfo module = MakeModule({.model = c.moduleText});
        EXPECT_EQ(CFileMatcher::FitsModel(file, module, false), c.exact) << c.fileText;
        EXPECT_EQ(CFileMatcher::FitsModel(file, module, true), c.ignoringCase) << c.fileText;
    }
    const Case hardware[] = {
        {"IO4", "IO4", true, true},           {"io4", "IO4", false, true},
        {"IO4", "IO4X", false, false},        {"", "", true, true},
        {"ABCDEFG", "ABCDEFG", true, true},  // 7 characters, no NUL
        {"ABCDEFG", "abcdefH", false, false},
    };
    for (const Case& c : hardware) {
        FileRecord file = MakeFile({.hw = c.fileText});
        ModuleInfo module = MakeModule({.hw = c.moduleText});
        EXPECT_EQ(CFileMatcher::FitsHardware(file, module, false), c.exact) << c.fileText;
        EXPECT_EQ(CFileMatcher::FitsHardware(file, module, true), c.ignoringCase) << c.fileText;
    }
}

// ---------------------------------------------------------------------------------------------
// Letter case: offered by the marking, refused by the pairing

struct CaseDifference {
    // The shape differs from the default module in nothing but letter case, so case is the only
    // possible reason for a refusal.
    FileShape file;
    const char* manualLine;
};

// Marking ignores case and pairing does not, so a pair can be offered and then refused. Manual
// pairing explains the refusal in a line, while AutoMatch says nothing.
TEST_F(MatchingTest, CaseDifferencesAreOfferedByMarkingAndRefusedByPairing) {
    const CaseDifference cases[] = {
        {{.model = "qx-200"},
         "> Module QX-200 (IO4) has a different model string than the firmware upgrade file "
         "a.ufd"},
        {{.hw = "io4"},
         "> Module QX-200 (IO4) has a different hardware module string than the firmware "
         "upgrade file a.ufd"},
    };
    for (const CaseDifference& c : cases) {
        Reset();
        AddFile(c.file);
        AddModule({});
        CFileMatcher& m = Matcher();

        EXPECT_TRUE(m.MarkModulesForFile(0));
        // The click variant clears the module marks, including the one just set by marking modules
        // for the file. The module therefore has to be marked again before the manual pairing.
        EXPECT_TRUE(m.MarkFilesForModule(0, Variant::Click));
        EXPECT_TRUE(files[0].selected);

        // Manual pairing of the offered pair is refused with the difference.
        MarkModule(0);
        EXPECT_FALSE(m.PairMarkedFile(Mode::Manual));
        EXPECT_EQ(reporter.Texts(), Texts{c.manualLine});
        EXPECT_TRUE(reporter.Boxes().empty());
        EXPECT_EQ(matches.count, 0);

        // The automatic pairing refuses it silently.
        reporter.Clear();
        EXPECT_EQ(m.AutoMatch(), 0);
        EXPECT_TRUE(reporter.Texts().empty());
        EXPECT_TRUE(reporter.Boxes().empty());
        EXPECT_EQ(matches.count, 0);
        EXPECT_EQ(files[0].state, FilePassed);
        // The manual refusal had left the mark on the module; after AutoMatch neither a mark nor a
        // pairing is left.
        EXPECT_EQ(modules[0].matchState, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// AutoMatch

TEST_F(MatchingTest, AutoMatchPairsEveryFreeModuleWithTheFirstFittingFile) {
    AddFile({.name = "first.ufd", .state = FileLoaded});  // untested: never a candidate
    // Second.ufd and third.ufd fit equally well, so their order in the table decides: both modules
    // go to the second file and the third stays unused.
    AddFile({.name = "second.ufd"});
    AddFile({.name = "third.ufd"});
    AddModule({.mid = 1});
    AddModule({.model = "OTHER", .mid = 2});
    AddModule({.mid = 3});
    CFileMatcher& m = Matcher(DialogStyle::Standard);

    EXPECT_EQ(m.AutoMatch(), 2);
    // File 1 serves modules 0 and 2, and module 1 is passed over because of its model. One file
    // may have many rows, which is what matchUses counts.
    EXPECT_EQ(Pairs(), (PairList{{1, 0}, {1, 2}}));
    EXPECT_EQ(matches[0].state, RowMatched);
    EXPECT_EQ(files[1].state, FileMatched);
    EXPECT_EQ(files[1].matchUses, 2);
    EXPECT_EQ(files[2].state, FilePassed);
    EXPECT_EQ(files[2].matchUses, 0);
    EXPECT_EQ(modules[0].matchState, 1);
    EXPECT_EQ(modules[0].matchedFiles, 1);
    EXPECT_EQ(modules[1].matchState, 0);
    // The run works by marking candidates, and these marks must not remain in the tables once it
    // is over.
    EXPECT_FALSE(m.AnyFileMarked());
    EXPECT_FALSE(m.AnyModuleMarked());
    EXPECT_TRUE(reporter.Boxes().empty());

    // Every paired module has its file: a second run pairs nothing new.
    EXPECT_EQ(m.AutoMatch(), 0);
    EXPECT_EQ(matches.count, 2);
    EXPECT_EQ(files[1].matchUses, 2);
}

// The first file has the module's own version V20, which is not newer and so raises the question.
// After No the module stays free, even though the second file, at V22, would have needed no
// question.
TEST_F(MatchingTest, AutoMatchNoLeavesTheModuleFreeWithoutTryingTheSecondFile) {
    AddFile({.name = "same.ufd", .fw = "V20"});
    AddFile({.name = "newer.ufd", .fw = "V22"});
    AddModule({.fw = "V20", .mid = 7});
    CFileMatcher& m = Matcher(DialogStyle::Advanced);
    // The answer is queued beforehand because the box is asked in the middle of AutoMatch, where
    // the test cannot step in.
    reporter.QueueBoxAnswer(BoxResult::No);

    EXPECT_EQ(m.AutoMatch(), 0);
    EXPECT_EQ(matches.count, 0);
    EXPECT_EQ(reporter.Events(),
              (Texts{"line: > File same.ufd firmware version is not newer than module QX-200 "
                     "(IO4) : 007",
                     "box: There are Firmware version mismatches between some files and "
                     "devices. Match them anyway?"}));
    EXPECT_EQ(reporter.Boxes()[0].style.buttons, BoxButtons::YesNo);
    EXPECT_EQ(files[0].state, FilePassed);
    EXPECT_EQ(files[1].state, FilePassed);
    EXPECT_EQ(modules[0].matchState, 0);
    // A No is not remembered as an agreement, so the next mismatch would be asked about again.
    EXPECT_FALSE(m.MismatchAgreed());
    EXPECT_FALSE(m.AnyFileMarked());
}

TEST_F(MatchingTest, AutoMatchAsksOncePerRunAfterYesAndAgainAfterNo) {
    AddFile({.fw = "V20"});
    // All three modules have the file's version, so each of them is a mismatch and could raise a
    // question.
    for (uint8_t mid = 1; mid <= 3; ++mid) {
        AddModule({.fw = "V20", .mid = mid});
    }
    CFileMatcher& m = Matcher(DialogStyle::Standard);

    reporter.QueueBoxAnswer(BoxResult::Yes);
    EXPECT_EQ(m.AutoMatch(), 3);
    // One queued Yes covers the whole run: the first module asks and the other two rely on the
    // agreement.
    EXPECT_EQ(reporter.Boxes().size(), 1u);
    EXPECT_EQ(reporter.Texts().size(), 3u);  // the not-newer line still comes for each module
    EXPECT_TRUE(m.MismatchAgreed());

    // The agreement is for one run only.
    ASSERT_TRUE(m.RemoveAllMatches());
    reporter.Clear();
    // Answers are used up in order, one per module: No for module 0, No for module 1, Yes for
    // module 2. Only the last becomes a pair, which gives the single entry (0, 2).
    reporter.QueueBoxAnswer(BoxResult::No);
    reporter.QueueBoxAnswer(BoxResult::No);
    reporter.QueueBoxAnswer(BoxResult::Yes);
    EXPECT_EQ(m.AutoMatch(), 1);
    EXPECT_EQ(reporter.Boxes().size(), 3u);
    EXPECT_EQ(Pairs(), (PairList{{0, 2}}));
}

// The master kind varies because it affects how the wizard names a module; the other two dialogs
// use the full name with the address.
struct NotNewerStyleCase {
    DialogStyle style;
    bool skipVersionCheck;
    uint8_t masterKind;
    const char* hw;
    const char* line;
};

// Every row pairs a V19 file with a V20 module without a box, and only the wording differs. In the
// wizard, kind 3 shortens the name from "QX-200 (IO4)" to "IO4", and an empty hardware string
// drops the brackets.
TEST_F(MatchingTest, AutoMatchWithoutQuestionPairsOlderFilesInItsOwnWords) {
    const NotNewerStyleCase cases[] = {
        {DialogStyle::Standard, true, 0, "IO4",
         "> File a.ufd firmware version is not newer than module QX-200 (IO4) : 001-002"},
        {DialogStyle::Advanced, true, 2, "IO4",
         "> File a.ufd firmware version is not newer than module QX-200 (IO4) : 001-002"},
        // The wizard leaves the question to the upgrade job, whatever the check box says, and
        // names the module by its display name.
        {DialogStyle::Wizard, false, 0, "IO4",
         "> Firmware version is not newer than device QX-200 (IO4) : 001-002"},
        {DialogStyle::Wizard, true, 1, "",
         "> Firmware version is not newer than device QX-200 : 001-002"},
        {DialogStyle::Wizard, false, 3, "IO4",
         "> Firmware version is not newer than device IO4 : 001-002"},
    };
    for (const NotNewerStyleCase& c : cases) {
        Reset();
        AddFile({.hw = c.hw, .fw = "V19"});
        int module = AddModule({.hw = c.hw, .fw = "V20"});
        // A second address byte with length 2 is shown as "001-002", so the expected lines also
        // cover how longer addresses are joined.
        modules[module].mid[1] = 2;
        modules[module].addressLength = 2;
        CFileMatcher& m = Matcher(c.style);
        m.SetSkipVersionCheck(c.skipVersionCheck);
        DeviceEntry master;
        master.kind = c.masterKind;
        m.SetMasterDevice(master);

        EXPECT_EQ(m.AutoMatch(), 1);
        EXPECT_EQ(reporter.Texts(), Texts{c.line});
        EXPECT_TRUE(reporter.Boxes().empty());
    }
}

TEST_F(MatchingTest, WizardReportsMarkingAndEmptyResultAsCodes) {
    // The code for a version mismatch depends on the master device: kind 2 gives 4119 with
    // protocol byte 0x20 but 4155 with 0x00.
    struct Case {
        uint8_t kind;
        uint8_t protoByte;
        const char* mismatchLine;
    };
    const Case cases[] = {
        {0, 0x00, "> Preparing firmware upgrade error (code: 4119)"},
        {2, 0x20, "> Preparing firmware upgrade error (code: 4119)"},
        {2, 0x00, "> Preparing firmware upgrade error (code: 4155)"},
        {3, 0x01, "> Preparing firmware upgrade error (code: 4155)"},
    };
    for (const Case& c : cases) {
        Reset();
        // U11 against U10 with the check on is the only mismatch, so no file can be marked and the
        // run ends without a pair. That explains the two lines: one for the mismatch and 4156 for
        // the empty result.
        AddFile({.upgrade = "U11"});
        AddModule({.upgrade = "U10"});
        CFileMatcher& m = Matcher(DialogStyle::Wizard);
        DeviceEntry master;
        master.kind = c.kind;
        master.protoByte = c.protoByte;
        m.SetMasterDevice(master);

        EXPECT_EQ(m.AutoMatch(), 0);
        EXPECT_EQ(reporter.Texts(),
                  (Texts{c.mismatchLine, "> Preparing firmware upgrade: failed (code: 4156)"}));
        EXPECT_TRUE(reporter.Boxes().empty());
    }
}

TEST_F(MatchingTest, AdvancedMarkingReportsUpgradeVersionMismatchInFull) {
    AddFile({.upgrade = "U11"});
    AddFile({.name = "b.ufd", .upgrade = "U11"});
    // With the check off, file b is accepted despite the same U11. The run therefore reports file
    // a and still pairs the module, with b.
    files[1].checkUpgradeVersion = 0;
    AddModule({.upgrade = "U10", .mid = 12});
    CFileMatcher& m = Matcher(DialogStyle::Advanced);

    EXPECT_EQ(m.AutoMatch(), 1);
    EXPECT_EQ(Pairs(), (PairList{{1, 0}}));
    EXPECT_EQ(reporter.LoggedTexts(),
              Texts{"> File a.ufd's firmware upgrade version does not match device QX-200 (IO4) "
                    ": 012's firmware upgrade version"});
}

// ---------------------------------------------------------------------------------------------
// Manual pairing

TEST_F(MatchingTest, ManualPairingOfThreeModulesAsksOnlyForTheOlderOne) {
    for (BoxResult answer : {BoxResult::No, BoxResult::Yes}) {
        Reset();
        AddFile({.name = "f.ufd", .fw = "V21"});
        AddModule({.fw = "V20", .mid = 1});
        AddModule({.fw = "V21", .mid = 2});  // equal: not newer
        AddModule({.fw = "V11", .mid = 3});
        AddModule({.fw = "V10", .mid = 4});  // not marked
        files[0].selected = true;
        MarkModule(0);
        MarkModule(1);
        MarkModule(2);
        CFileMatcher& m = Matcher(DialogStyle::Advanced);
        reporter.QueueBoxAnswer(answer);

        // True for both answers: a No drops only the module it was asked about, and the others are
        // still paired.
        EXPECT_TRUE(m.PairMarkedFile(Mode::Manual));
        EXPECT_EQ(reporter.Events(),
                  (Texts{"line: > File f.ufd firmware version is not newer than module QX-200 "
                         "(IO4) : 002",
                         "box: File f.ufd's firmware version is not newer than the module's. "
                         "Continue anyway?"}));
        if (answer == BoxResult::Yes) {
            EXPECT_EQ(Pairs(), (PairList{{0, 0}, {0, 1}, {0, 2}}));
        } else {
            EXPECT_EQ(Pairs(), (PairList{{0, 0}, {0, 2}}));
            EXPECT_EQ(modules[1].matchState, ModuleSelectedMark);  // refused: mark stays
        }
        const int paired = matches.count;
        // These rows are the only ones and all name file 0, so its use count must equal the length
        // of the list: 3 after Yes and 2 after No.
        EXPECT_EQ(files[0].matchUses, paired);
        EXPECT_EQ(files[0].state, FileMatched);
        EXPECT_FALSE(files[0].selected);
        EXPECT_EQ(modules[0].matchState, 1);
        EXPECT_EQ(modules[2].matchedFiles, 1);
        EXPECT_EQ(modules[3].matchState, 0);
    }
}

TEST_F(MatchingTest, ManualPairingWithSkippedVersionCheckPairsWithoutQuestion) {
    AddFile({.fw = "V10"});
    AddModule({.fw = "V20"});
    // Manual pairing starts from the marks in the tables, so one file and at least one module must
    // be marked before the call.
    files[0].selected = true;
    MarkModule(0);
    CFileMatcher& m = Matcher(DialogStyle::Advanced);
    m.SetSkipVersionCheck(true);

    EXPECT_TRUE(m.PairMarkedFile(Mode::Manual));
    EXPECT_EQ(Pairs(), (PairList{{0, 0}}));
    EXPECT_TRUE(reporter.Boxes().empty());
    // Skipping the check removes the question, but one line is still reported.
    EXPECT_EQ(reporter.Texts().size(), 1u);
}

// A row sets the file's state, whether the file and the first module are marked, and how many
// modules exist; events lists all that may be reported.
struct RefusedPairing {
    const char* what;
    uint32_t fileState;
    bool markFile;
    int moduleCount;
    bool markModule;
    ModuleShape module;
    Texts events;
};

// Unmet conditions, such as nothing marked or an untested file, bring up a box. A marked module
// that does not fit is reported as a line instead.
TEST_F(MatchingTest, ManualPairingRefusalsChangeNothing) {
    const RefusedPairing cases[] = {
        {"no marked file", FilePassed, false, 1, true, {}, {"box: Please select an upgrade file"}},
        {"untested file",
         FileLoaded,
         true,
         1,
         true,
         {},
         {"box: Please perform the Load & Test before clicking Match"}},
        {"failed file",
         FileFailed,
         true,
         1,
         true,
         {},
         {"box: File a.ufd did not pass Load & Test"}},
        {"no modules", FilePassed, true, 0, false, {}, {"box: Please select an upgrade device"}},
        {"no marked module",
         FilePassed,
         true,
         1,
         false,
         {},
         {"box: Please select an upgrade device"}},
        {"other upgrade version",
         FilePassed,
         true,
         1,
         true,
         {.upgrade = "U12"},
         {"line: > Module QX-200 (IO4) has a different firmware upgrade version than the "
          "firmware upgrade file a.ufd"}},
    };
    for (const RefusedPairing& c : cases) {
        Reset();
        AddFile({.state = c.fileState});
        files[0].selected = c.markFile;
        for (int i = 0; i < c.moduleCount; ++i) {
            AddModule(c.module);
        }
        // The row without modules must leave markModule false, since there is no module 0 to mark.
        if (c.markModule) {
            MarkModule(0);
        }
        CFileMatcher& m = Matcher(DialogStyle::Advanced);

        EXPECT_FALSE(m.PairMarkedFile(Mode::Manual)) << c.what;
        EXPECT_EQ(reporter.Events(), c.events) << c.what;
        EXPECT_EQ(matches.count, 0) << c.what;
        EXPECT_EQ(files[0].state, c.fileState) << c.what;
        // A refusal also keeps the file's mark, so the user can put the cause right and try again
        // without selecting the file anew.
        EXPECT_EQ(files[0].selected, c.markFile) << c.what;
    }
}

// The same two marked modules are used throughout, with the first one already mapped twice. Manual
// pairing skips it and goes on to pair module 1, giving (0, 1); automatic pairing stops there and
// pairs nothing.
TEST_F(MatchingTest, ModuleMappedToTwoFilesIsSkippedManuallyAndEndsAutomaticPairing) {
    struct Case {
        DialogStyle style;
        Mode mode;
        PairList pairs;
        Texts events;
    };
    const Case cases[] = {
        {DialogStyle::Advanced,
         Mode::Manual,
         {{0, 1}},
         {"box: Module QX-200 (IO4) is mapped to more than one file"}},
        {DialogStyle::Standard,
         Mode::Automatic,
         {},
         {"box: Module QX-200 (IO4) is mapped to more than one file"}},
        {DialogStyle::Wizard,
         Mode::Automatic,
         {},
         {"line: > Preparing firmware upgrade error (code: 4872)"}},
    };
    for (const Case& c : cases) {
        Reset();
        AddFile({});
        AddModule({.mid = 1});
        AddModule({.mid = 2});
        // The count is set by hand without any rows in matches, which shows that the module's own
        // counter decides and not a search of the list.
        modules[0].matchedFiles = 2;
        files[0].selected = true;
        MarkModule(0);
        MarkModule(1);
        CFileMatcher& m = Matcher(c.style);

        // The result says whether at least one pair was made, so it is true just for the manual
        // case.
        EXPECT_EQ(m.PairMarkedFile(c.mode), !c.pairs.empty());
        EXPECT_EQ(Pairs(), c.pairs);
        EXPECT_EQ(reporter.Events(), c.events);
    }
}

// ---------------------------------------------------------------------------------------------
// Marking

TEST_F(MatchingTest, ClickMarkingOffersOnlyUnpairedNewerFiles) {
    AddFile({.name = "older.ufd", .fw = "V19"});
    AddFile({.name = "paired.ufd", .state = FileMatched});
    AddFile({.name = "failed.ufd", .state = FileFailed});
    AddFile({.name = "good.ufd"});
    AddModule({.mid = 1});
    AddModule({.mid = 2});
    CFileMatcher& m = Matcher(DialogStyle::Advanced);
    // A mark on the other module, set only to show that a click clears it.
    MarkModule(1);

    EXPECT_TRUE(m.MarkFilesForModule(0, Variant::Click));
    EXPECT_FALSE(files[0].selected);
    EXPECT_FALSE(files[1].selected);
    EXPECT_FALSE(files[2].selected);
    EXPECT_TRUE(files[3].selected);
    EXPECT_FALSE(m.AnyModuleMarked());  // a click starts from no marks
    EXPECT_EQ(reporter.Texts(),
              Texts{"> File older.ufd's firmware version is not newer than device QX-200 "
                    "(IO4)'s firmware version"});

    // With the check box unchecked the older file is offered too.
    reporter.Clear();
    // The setting can be changed on a matcher already in use and applies from the next call on.
    m.SetSkipVersionCheck(true);
    EXPECT_TRUE(m.MarkFilesForModule(0, Variant::Click));
    EXPECT_TRUE(files[0].selected);
    EXPECT_TRUE(reporter.Texts().empty());
    m.SetSkipVersionCheck(false);

    // The automatic variant takes paired files too, and leaves the newer test to the pairing.
    reporter.Clear();
    EXPECT_TRUE(m.MarkFilesForModule(0, Variant::Automatic));
    EXPECT_TRUE(files[0].selected);
    EXPECT_TRUE(files[1].selected);
    EXPECT_FALSE(files[2].selected);
    EXPECT_TRUE(files[3].selected);
    EXPECT_TRUE(reporter.Texts().empty());

    // A paired module takes no file, and the automatic variant then changes nothing.
    modules[0].matchedFiles = 1;
    // The marks set by the automatic call above are still there afterwards: this variant returns
    // before it clears anything. The click variant clears first and then finds nothing to offer.
    EXPECT_FALSE(m.MarkFilesForModule(0, Variant::Automatic));
    EXPECT_TRUE(files[3].selected);
    EXPECT_FALSE(m.MarkFilesForModule(0, Variant::Click));
    EXPECT_FALSE(m.AnyFileMarked());
}

// Of four modules only the first is free, older than the file and of the right model. The others
// stand for one reason each: a higher version V30, an existing pair, and another model.
TEST_F(MatchingTest, MarkingModulesForAFileSkipsPairedAndOlderModules) {
    AddFile({.fw = "V21"});
    AddModule({.mid = 1});
    AddModule({.fw = "V30", .mid = 2});
    AddModule({.mid = 3});
    AddModule({.model = "QX-300", .mid = 4});
    modules[2].matchState = 1;
    CFileMatcher& m = Matcher(DialogStyle::Advanced);
    // Module 3 does not fit the file, so this mark is a leftover that the call must clear.
    MarkModule(3);

    EXPECT_TRUE(m.MarkModulesForFile(0));
    EXPECT_EQ(modules[0].matchState, ModuleSelectedMark);
    EXPECT_EQ(modules[1].matchState, 0);
    // Still exactly 1: the paired module keeps its state and gets no mark.
    EXPECT_EQ(modules[2].matchState, 1);
    EXPECT_EQ(modules[3].matchState, 0);
    EXPECT_EQ(reporter.Texts(),
              Texts{"> File a.ufd's firmware version is not newer than device QX-200 (IO4)'s "
                    "firmware version"});

    // With the check box unchecked the older module is offered too.
    m.SetSkipVersionCheck(true);
    EXPECT_TRUE(m.MarkModulesForFile(0));
    EXPECT_EQ(modules[1].matchState, ModuleSelectedMark);

    // An untested file offers nothing and clears the module marks.
    files[0].state = FileFailed;
    EXPECT_FALSE(m.MarkModulesForFile(0));
    EXPECT_FALSE(m.AnyModuleMarked());
    // There is only one file, so index 5 is out of range and is answered with false.
    EXPECT_FALSE(m.MarkModulesForFile(5));
}

// ---------------------------------------------------------------------------------------------
// Removal

TEST_F(MatchingTest, RemovalReturnsAFileToPassedOnlyAfterItsLastEntry) {
    AddFile({.name = "a.ufd"});
    AddFile({.name = "b.ufd"});
    AddModule({.mid = 1});
    AddModule({.mid = 2});
    AddModule({.mid = 3});
    CFileMatcher& m = Matcher(DialogStyle::Advanced);
    files[0].selected = true;
    MarkModule(0);
    MarkModule(1);
    ASSERT_TRUE(m.PairMarkedFile(Mode::Manual));
    // The first pairing cleared the mark on file a, so only file b is marked for the next one.
    files[1].selected = true;
    MarkModule(2);
    ASSERT_TRUE(m.PairMarkedFile(Mode::Manual));
    // Module 1 also gets file b: it is then named by two entries.
    files[1].selected = true;
    MarkModule(1);
    ASSERT_TRUE(m.PairMarkedFile(Mode::Manual));
    // The row order matters from here on, because RemoveMatches takes positions in this list and
    // not file or module numbers.
    ASSERT_EQ(Pairs(), (PairList{{0, 0}, {0, 1}, {1, 2}, {1, 1}}));
    ASSERT_EQ(modules[1].matchedFiles, 2);

    // One of two entries of file a, and one of two of module 1: both stay paired.
    EXPECT_TRUE(m.RemoveMatches({1}));
    EXPECT_EQ(Pairs(), (PairList{{0, 0}, {1, 2}, {1, 1}}));
    EXPECT_EQ(files[0].state, FileMatched);
    EXPECT_EQ(files[0].matchUses, 1);
    EXPECT_EQ(modules[1].matchState, 1);
    // Row 1 was (0, 1). Its removal takes one use from file a (2 to 1) and one from module 1 (2 to
    // 1), so both still count as paired.
    EXPECT_EQ(modules[1].matchedFiles, 1);

    // Unordered, repeated and stale rows: entries 0 and 2 go, the rest keep their order.
    EXPECT_TRUE(m.RemoveMatches({2, 0, 2, 9, -1}));
    // Rows 0 and 2 were (0, 0) and (1, 1), so (1, 2) is left. The repeated 2 must count once;
    // removing it twice would take a second use from file b, which still has one row.
    EXPECT_EQ(Pairs(), (PairList{{1, 2}}));
    EXPECT_EQ(files[0].state, FilePassed);
    EXPECT_EQ(files[0].matchUses, 0);
    EXPECT_EQ(files[1].state, FileMatched);
    EXPECT_EQ(files[1].matchUses, 1);
    EXPECT_EQ(modules[0].matchState, 0);
    EXPECT_EQ(modules[0].matchedFiles, 0);
    EXPECT_EQ(modules[1].matchedFiles, 0);
    EXPECT_EQ(modules[1].matchState, 0);
    EXPECT_EQ(modules[2].matchState, 1);
    EXPECT_TRUE(reporter.Boxes().empty());

    EXPECT_FALSE(m.RemoveMatches({}));
    // Only row 0 exists now. A selection with nothing but stale rows is treated like an empty one:
    // a box appears and nothing changes.
    EXPECT_FALSE(m.RemoveMatches({4}));
    EXPECT_EQ(BoxTexts(), (Texts{"Please selects an item from the Match List",
                                 "Please selects an item from the Match List"}));
    EXPECT_EQ(matches.count, 1);

    EXPECT_TRUE(m.RemoveAllMatches());
    EXPECT_EQ(matches.count, 0);
    EXPECT_EQ(files[1].state, FilePassed);
    EXPECT_EQ(files[1].matchUses, 0);
    EXPECT_EQ(modules[2].matchState, 0);
    EXPECT_EQ(modules[2].matchedFiles, 0);
    // False, since the list is already empty.
    EXPECT_FALSE(m.RemoveAllMatches());
}

// Module 0 appears in two rows, so it is free only after both are gone. The third file has no row
// and must keep its failed state.
TEST_F(MatchingTest, RemoveAllMatchesFreesModulesNamedTwice) {
    AddFile({.name = "a.ufd"});
    AddFile({.name = "b.ufd"});
    AddFile({.name = "c.ufd"});  // never paired: keeps its state
    files[2].state = FileFailed;
    AddModule({});
    // The rows are added directly, with finished and busy states that pairing itself does not
    // give. Removing all of them must not depend on the state of a row.
    matches.Add({0, 0, RowSucceeded});
    matches.Add({1, 0, RowFailed | RowBusy});
    // Rows added by hand do not update the records, so the states and counts are set to agree with
    // them: one use for each file and two files for the module.
    files[0].state = files[1].state = FileMatched;
    files[0].matchUses = files[1].matchUses = 1;
    modules[0].matchState = 1;
    modules[0].matchedFiles = 2;
    CFileMatcher& m = Matcher(DialogStyle::Advanced);

    EXPECT_TRUE(m.RemoveAllMatches());
    EXPECT_EQ(files[0].state, FilePassed);
    EXPECT_EQ(files[1].state, FilePassed);
    EXPECT_EQ(files[2].state, FileFailed);
    EXPECT_EQ(modules[0].matchedFiles, 0);
    EXPECT_EQ(modules[0].matchState, 0);
    // AutoMatch can then pair the module again.
    EXPECT_EQ(m.AutoMatch(), 1);
}

// ---------------------------------------------------------------------------------------------
// The table limit

TEST_F(MatchingTest, AFullMatchListRefusesThe201stPairWithoutAsking) {
    AddFile({.name = "a.ufd"});
    AddFile({.name = "b.ufd", .fw = "V20"});
    AddModule({.fw = "V10", .mid = 1});
    AddModule({.fw = "V20", .mid = 2});  // b is not newer here: would need a question
    // Fills all places but one with copies of (0, 0). The rows serve only to take up space, so the
    // use count and state of file 0 are left as they were.
    for (int i = 0; i < MatchTable::kCapacity - 1; ++i) {
        ASSERT_TRUE(matches.Add({0, 0, RowMatched}));
    }
    files[1].selected = true;
    MarkModule(0);
    MarkModule(1);
    CFileMatcher& m = Matcher(DialogStyle::Advanced);

    // True, because module 0 took the last place. Module 1 is then reported as not paired within
    // the same call.
    EXPECT_TRUE(m.PairMarkedFile(Mode::Manual));
    EXPECT_EQ(matches.count, MatchTable::kCapacity);
    EXPECT_EQ(matches[MatchTable::kCapacity - 1].fileIndex, 1);
    EXPECT_EQ(matches[MatchTable::kCapacity - 1].moduleIndex, 0);
    EXPECT_EQ(files[1].matchUses, 1);
    // The refused module must not be counted as paired, or it would look taken without a row
    // naming it.
    EXPECT_EQ(modules[1].matchedFiles, 0);
    EXPECT_EQ(reporter.Events(),
              Texts{"line: > The match list is full (200 pairs): file b.ufd is not paired with "
                    "module QX-200 (IO4) : 002"});

    // Full: nothing more is added, and the file keeps its state.
    files[0].selected = true;
    MarkModule(1);
    reporter.Clear();
    // File a is V21 and module 1 is V20, so this pair would need no question; the full list is the
    // only reason for the refusal.
    EXPECT_FALSE(m.PairMarkedFile(Mode::Manual));
    EXPECT_EQ(matches.count, MatchTable::kCapacity);
    EXPECT_EQ(files[0].state, FilePassed);
    EXPECT_EQ(reporter.Texts().size(), 1u);
    EXPECT_TRUE(reporter.Boxes().empty());
}

}  // namespace
}  // namespace quorvane
