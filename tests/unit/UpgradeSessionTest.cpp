#include "session/CUpgradeSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/PtyPair.h"
#include "support/RecordingView.h"
#include "support/SessionTables.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"

namespace quorvane {
namespace {

using test::RecordingView;
using test::UfdBuilder;
using Lines = std::vector<std::string>;

// N is deduced from the array, so the limit follows the field's real size. The field is zeroed
// first and at most N - 1 characters are copied, which leaves a terminator even when the text is
// cut: "V11" in a field of 4 fills three bytes and keeps the last one zero.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

// A module that the files of UfdBuilder's defaults fit, with an older firmware.
ModuleInfo FittingModule(uint8_t mid) {
    ModuleInfo module;
    Put(module.model, "QV-100");
    Put(module.hwModule, "IO8");
    Put(module.fwVersion, "V11");
    Put(module.fwRelease, "R000");
    Put(module.upgradeVersion, "U01");
    Put(module.upgradeRelease, "R000");
    module.mid[0] = mid;
    return module;
}

// A scratch directory, a recording view and a session over it. No serial port is listed, so a
// worksheet naming COM1 meets a port that does not open.
class UpgradeSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.IsMade()); }

    CUpgradeSession& Make(DialogStyle style) {
        // A second call would destroy the earlier session, so a reference returned before it would
        // dangle. Each test calls this once.
        session_ = std::make_unique<CUpgradeSession>(style, view_);
        return *session_;
    }
    std::string PathOf(const std::string& name) const { return dir_.PathOf(name); }
    void WriteUfd(const std::string& name, const std::vector<uint8_t>& bytes) {
        // In a helper, ASSERT leaves only the helper. The test is marked as failed but its body
        // goes on.
        ASSERT_TRUE(dir_.WriteFile(name, bytes));
    }
    // A serial worksheet (COM1, which does not open here) listing the files.
    std::string WriteWorksheet(const std::string& name, const Lines& files) {
        // The tests pass bare names such as "a.ufd", and the loaded record has the full path in
        // the worksheet's own directory, so the data files must be written beside the worksheet.
        std::string text = "Port Setting = COM1\r\nBaud Rate = 9600\r\n";
        for (const std::string& file : files) {
            text += "Data File = " + file + "\r\n";
        }
        // EXPECT is used because the function returns a value; ASSERT compiles only in functions
        // returning void.
        EXPECT_TRUE(dir_.WriteFile(name, text));
        return PathOf(name);
    }
    // Compares the whole event text, not a prefix: "choose: " counts only choices offered without
    // an earlier name.
    int Count(const std::string& event) const {
        const auto& events = view_.Events();
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    // Declared first, so it is in force before a session exists and stays so until the session has
    // been destroyed.
    test::ScopedPortsEnv noPorts_{""};
    test::TempDir dir_{"quorvane-session"};
    RecordingView view_;
    // Declared last, so that the session (and the log it may hold open) goes first.
    std::unique_ptr<CUpgradeSession> session_;
};

const char kCom1Failure[] = "Device COM1 open failure";

TEST_F(UpgradeSessionTest, AdvancedLoadTakesTheViewsChoiceAndOffersTheLastNameAgain) {
    WriteUfd("a.ufd", UfdBuilder().Bytes());
    WriteUfd("b.ufd", UfdBuilder().Bytes());
    CUpgradeSession& session = Make(DialogStyle::Advanced);
    // One queued answer serves one load. The second LoadWorksheet below finds the queue empty,
    // which the view treats as a cancel.
    view_.QueueWorksheetChoice(WriteWorksheet("first.uws", {"a.ufd", "b.ufd"}));

    EXPECT_TRUE(session.LoadWorksheet());
    // Nothing follows the colon because no worksheet has been loaded yet, so there is no name to
    // offer.
    EXPECT_EQ(view_.Events().front(), "choose: ");
    ASSERT_EQ(session.Files().count, 2);
    EXPECT_EQ(session.Files()[0].path, PathOf("a.ufd"));
    EXPECT_EQ(session.Files()[1].name, "b.ufd");
    EXPECT_EQ(session.Settings().useSerial, 1);
    // The worksheet's 9600 is held as an index, here 6, not as the rate itself.
    EXPECT_EQ(session.Settings().baudIndex, 6);
    // The new link was tried: the advanced load keeps its files although the port is absent.
    EXPECT_EQ(view_.Boxes(), Lines{kCom1Failure});
    EXPECT_FALSE(session.SerialLink().IsOpen());
    EXPECT_EQ(view_.Events().back(), "controls");

    // The next choice starts from the last worksheet's name; a cancel changes nothing.
    view_.Clear();
    EXPECT_FALSE(session.LoadWorksheet());
    EXPECT_EQ(view_.Events(), Lines{"choose: first.uws"});
    EXPECT_EQ(session.Files().count, 2);
    EXPECT_EQ(session.Settings().baudIndex, 6);
}

TEST_F(UpgradeSessionTest, StandardLoadFailsOnCancelAndLeavesASerialPortToTheDetection) {
    WriteUfd("a.ufd", UfdBuilder().Bytes());
    CUpgradeSession& session = Make(DialogStyle::Standard);
    EXPECT_FALSE(session.LoadWorksheet());
    // The cancel leaves no other trace: the list holds the choice alone, with no box and no
    // "controls" event.
    EXPECT_EQ(view_.Events(), Lines{"choose: "});

    // The worksheet's COM1 does not open here; the load neither tries it nor fails for it.
    view_.QueueWorksheetChoice(WriteWorksheet("ws.uws", {"a.ufd"}));
    EXPECT_TRUE(session.LoadWorksheet());
    EXPECT_EQ(session.Files().count, 1);
    // An attempt to open COM1 would have left the failure box seen in the advanced style, so an
    // empty list shows that the port was not tried.
    EXPECT_TRUE(view_.Boxes().empty());
    EXPECT_FALSE(session.SerialLink().IsOpen());
}

TEST_F(UpgradeSessionTest, WizardLoadsItsOwnPathAndOpensNoLinkYet) {
    WriteUfd("a.ufd", UfdBuilder().Bytes());
    CUpgradeSession& session = Make(DialogStyle::Wizard);
    // The path is passed in, so the view is not asked to choose one.
    EXPECT_TRUE(session.LoadWorksheet(WriteWorksheet("ws.uws", {"a.ufd"})));
    EXPECT_EQ(session.Files().count, 1);
    EXPECT_EQ(Count("choose: "), 0);
    EXPECT_TRUE(view_.Boxes().empty());
}

TEST_F(UpgradeSessionTest, MatchEntriesAreRemovedBeforeTheFileTableIsRebuilt) {
    WriteUfd("a.ufd", UfdBuilder().Bytes());
    WriteUfd("b.ufd", UfdBuilder().Bytes());
    WriteUfd("c.ufd", UfdBuilder().Bytes());
    CUpgradeSession& session = Make(DialogStyle::Advanced);
    ASSERT_TRUE(session.LoadWorksheet(WriteWorksheet("one.uws", {"a.ufd", "b.ufd"})));
    ASSERT_TRUE(session.LoadAndTest());
    ASSERT_TRUE(test::SessionTables::Modules(session).Add(FittingModule(1)));
    ASSERT_TRUE(test::SessionTables::Modules(session).Add(FittingModule(2)));
    ASSERT_EQ(session.AutoMatch(), 2);
    ASSERT_EQ(session.Files()[0].state, FileMatched);

    // What the tables held when the view was told to refresh each list.
    struct Seen {
        std::string event;
        int files;
        int matches;
    };
    std::vector<Seen> seen;
    view_.Clear();
    view_.onEvent = [&](const std::string& event) {
        if (event.rfind("refresh: ", 0) == 0) {
            seen.push_back({event, session.Files().count, session.Matches().count});
        }
    };
    ASSERT_TRUE(session.LoadWorksheet(WriteWorksheet("two.uws", {"c.ufd"})));
    view_.onEvent = nullptr;

    // The match list emptied while the old files were still there, then the new file table.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].event, "refresh: matches");
    EXPECT_EQ(seen[0].files, 2);
    EXPECT_EQ(seen[0].matches, 0);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].event, "refresh: files");
        EXPECT_EQ(seen[i].matches, 0);
    }
    EXPECT_EQ(seen.back().files, 1);
    // The modules are free again: nothing refers to the old files any more.
    for (int m = 0; m < session.Modules().count; ++m) {
        EXPECT_EQ(session.Modules()[m].matchState, 0) << "module " << m;
        EXPECT_EQ(session.Modules()[m].matchedFiles, 0) << "module " << m;
    }
    EXPECT_EQ(session.Files()[0].name, "c.ufd");
    EXPECT_EQ(session.Files()[0].state, FileLoaded);
}

TEST_F(UpgradeSessionTest, LoadAndTestLinesReachTheViewAndTheLogInOrder) {
    WriteUfd("a.ufd", UfdBuilder().Bytes());
    // Two kinds of bad file are prepared. A wrong signature is reported as corrupt, while one
    // flipped bit in the last byte is reported as failed, and the two leave different states
    // behind.
    WriteUfd("b.ufd", UfdBuilder().Signature("XXXX").Bytes());
    std::vector<uint8_t> badSum = UfdBuilder().Bytes();
    badSum.back() ^= 0x01;
    WriteUfd("c.ufd", badSum);
    // Opening does not create a log, so an empty one has to be there first.
    ASSERT_TRUE(dir_.WriteFile("Vantorillog.txt", ""));

    CUpgradeSession& session = Make(DialogStyle::Advanced);
    session.OpenLog(dir_.Path());
    EXPECT_EQ(session.AddFiles({PathOf("a.ufd"), PathOf("b.ufd"), PathOf("c.ufd")}), 3);
    // Drops whatever adding the files recorded, so that the lines compared below come from
    // LoadAndTest alone.
    view_.Clear();
    EXPECT_FALSE(session.LoadAndTest());

    const Lines expected = {
        "> Loading & Testing file a.ufd", "> File a.ufd passed",
        "> Loading & Testing file b.ufd", "> File b.ufd corrupt",
        "> Loading & Testing file c.ufd", "> File c.ufd failed.",
    };
    EXPECT_EQ(view_.Lines(), expected);
    std::string logged;
    for (const std::string& line : expected) {
        logged += line + "\r\n";
    }
    // Closed before the read, so the comparison sees the finished file.
    session.CloseLog();
    EXPECT_EQ(dir_.ReadFile("Vantorillog.txt"), logged);
    EXPECT_EQ(session.Files()[0].state, FilePassed);
    // A corrupt file stays at FileLoaded, the state it had before the test, and not FileFailed.
    // That is why the second run below takes it up again.
    EXPECT_EQ(session.Files()[1].state, FileLoaded);
    EXPECT_EQ(session.Files()[2].state, FileFailed);
    EXPECT_EQ(view_.Events().back(), "controls");

    // Only the untested and the failed files are tested again.
    view_.Clear();
    session.LoadAndTest();
    // Leaving out the first two entries leaves the four lines of b.ufd and c.ufd; a.ufd has passed
    // and is skipped. Both files fail again with the same words.
    EXPECT_EQ(view_.Lines(), Lines(expected.begin() + 2, expected.end()));
}

TEST_F(UpgradeSessionTest, StandardLoadAndTestStopsAtTheFirstFailedFileWithABox) {
    std::vector<uint8_t> badSum = UfdBuilder().Bytes();
    badSum.back() ^= 0x01;
    WriteUfd("a.ufd", badSum);
    WriteUfd("b.ufd", UfdBuilder().Bytes());
    CUpgradeSession& session = Make(DialogStyle::Standard);
    ASSERT_EQ(session.AddFiles({PathOf("a.ufd"), PathOf("b.ufd")}), 2);
    view_.Clear();
    EXPECT_FALSE(session.LoadAndTest());
    // The standard style shows the result in a box in place of a second status line. The run ends
    // there, so b.ufd gets no line and stays at FileLoaded although it would pass.
    EXPECT_EQ(view_.Lines(), Lines{"> Loading & Testing file a.ufd"});
    EXPECT_EQ(view_.Boxes(), Lines{"> File a.ufd failed."});
    EXPECT_EQ(session.Files()[1].state, FileLoaded);
}

TEST_F(UpgradeSessionTest, AddingFilesSkipsOneThatDoesNotOpenAndStopsAtADuplicate) {
    WriteUfd("a.ufd", UfdBuilder().Bytes());
    WriteUfd("b.ufd", UfdBuilder().Bytes());
    WriteUfd("c.ufd", UfdBuilder().Bytes());
    CUpgradeSession& session = Make(DialogStyle::Advanced);
    // Traced: a.ufd is added, gone.ufd gives a line and is skipped, b.ufd is added as the second,
    // and the repeated a.ufd gives a box and ends the call. c.ufd is not reached, so the result is
    // 2.
    EXPECT_EQ(session.AddFiles({PathOf("a.ufd"), PathOf("gone.ufd"), PathOf("b.ufd"),
                                PathOf("a.ufd"), PathOf("c.ufd")}),
              2);
    EXPECT_EQ(view_.Lines(), Lines{"> File gone.ufd open error"});
    EXPECT_EQ(view_.Boxes(), Lines{"File " + PathOf("a.ufd") + " is already in the file list"});
    ASSERT_EQ(session.Files().count, 2);
    EXPECT_EQ(session.Files()[1].name, "b.ufd");
    const FileRecord& a = session.Files()[0];
    EXPECT_EQ(a.state, FileLoaded);
    EXPECT_EQ(a.size, static_cast<int32_t>(UfdBuilder().Bytes().size()));
    EXPECT_EQ(a.releaseFlag, 0);
    // Adding alone already reads this from the file; LoadAndTest has not run yet.
    EXPECT_STREQ(a.fwRelease, "R000");
    EXPECT_EQ(a.checkUpgradeVersion, 1);
}

TEST_F(UpgradeSessionTest, TheFileTableRefusesThe201stFile) {
    WriteUfd("a.ufd", UfdBuilder().Bytes());
    CUpgradeSession& session = Make(DialogStyle::Advanced);
    // The same file under 201 names: a path with "./" before the name is another path.
    std::vector<std::string> paths;
    // The prefix grows by "./" after each use, giving "a.ufd", "./a.ufd", "././a.ufd" and so on
    // below the directory. All of them open the same file, but duplicates are recognised by the
    // path's text, so none is refused as one. The last has 200 repeats, or 400 extra characters.
    std::string prefix = dir_.Path() + "/";
    for (int i = 0; i < 201; ++i) {
        paths.push_back(prefix + "a.ufd");
        prefix += "./";
    }
    // The result counts the files really added, so the refused last one is missing from it and
    // shows up only in the box.
    EXPECT_EQ(session.AddFiles(paths), 200);
    EXPECT_EQ(session.Files().count, 200);
    EXPECT_EQ(view_.Boxes(),
              Lines{"File a.ufd was not added: the file list holds at most 200 files"});
}

TEST_F(UpgradeSessionTest, DeletingAFileNeedsASelectionAndNoPairs) {
    WriteUfd("a.ufd", UfdBuilder().Bytes());
    WriteUfd("b.ufd", UfdBuilder().Bytes());
    CUpgradeSession& session = Make(DialogStyle::Advanced);
    ASSERT_EQ(session.AddFiles({PathOf("a.ufd"), PathOf("b.ufd")}), 2);
    ASSERT_TRUE(session.LoadAndTest());

    EXPECT_FALSE(session.DeleteFile(-1));
    EXPECT_EQ(view_.Boxes(), Lines{"No file has been selected. Please select a file on the list."});

    // A pair names its file by index: removing a file under it is refused.
    ASSERT_TRUE(test::SessionTables::Modules(session).Add(FittingModule(1)));
    ASSERT_EQ(session.AutoMatch(), 1);
    EXPECT_FALSE(session.DeleteFile(0));
    EXPECT_EQ(session.Files().count, 2);

    ASSERT_TRUE(session.RemoveAllMatches());
    EXPECT_TRUE(session.DeleteFile(0));
    ASSERT_EQ(session.Files().count, 1);
    EXPECT_EQ(session.Files()[0].name, "b.ufd");
    EXPECT_EQ(session.Files()[0].state, FilePassed);
    EXPECT_FALSE(session.Files()[0].contents.empty());
}

TEST_F(UpgradeSessionTest, WorkerEventsReachTheView) {
    ASSERT_TRUE(dir_.WriteFile("Vantorillog.txt", ""));
    CUpgradeSession& session = Make(DialogStyle::Standard);
    session.OpenLog(dir_.Path());
    struct Case {
        std::function<void()> send;
        const char* event;
    };
    const Case cases[] = {
        {[&] { session.StatusText("> logged line", true); }, "line: > logged line"},
        {[&] { session.StatusText("> list only", false); }, "line: > list only"},
        {[&] { session.ProgressRange(12); }, "range: 12"},
        {[&] { session.ProgressStep(); }, "step"},
        {[&] { session.ProgressRange(0); }, "range: 0"},
    };
    for (const Case& c : cases) {
        view_.Clear();
        c.send();
        EXPECT_EQ(view_.Events(), Lines{c.event}) << c.event;
    }
    session.CloseLog();
    EXPECT_EQ(dir_.ReadFile("Vantorillog.txt"), "> logged line\r\n");
}

TEST_F(UpgradeSessionTest, ACompleteSearchFreesEveryModule) {
    CUpgradeSession& session = Make(DialogStyle::Advanced);
    for (uint8_t mid = 1; mid <= 2; ++mid) {
        ModuleInfo module = FittingModule(mid);
        module.matchState = 1;
        module.matchedFiles = 1;
        ASSERT_TRUE(test::SessionTables::Modules(session).Add(module));
    }
    // An incomplete search leaves the states alone; a complete one starts every module free.
    session.DiscoveryDone(false);
    EXPECT_EQ(session.Modules()[0].matchState, 1);
    EXPECT_EQ(Count("refresh: modules"), 1);
    session.DiscoveryDone(true);
    for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(session.Modules()[m].matchState, 0);
        EXPECT_EQ(session.Modules()[m].matchedFiles, 0);
    }
    EXPECT_EQ(Count("refresh: modules"), 2);
}

}  // namespace
}  // namespace quorvane
