/*
 * Checks how a start runs from the command line to the wizard or the launcher, and where the
 * configuration and help files are found. Arguments are parsed into a command, and the sequence
 * then takes the lock, empties the upgrade log and calls a host, which here is a recorder that
 * notes each call together with the log's content at that moment. The tests compare the recorded
 * order, since what is shown and when the log is emptied depend on it. The search and launcher
 * tests steer the lookup through environment variables and the current directory, both shared by
 * the whole process.
 */
#include "session/StartupSequence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ProgramPath.h"
#include "session/ConfigSearch.h"
#include "session/LauncherModel.h"
#include "session/UpgradeLog.h"
#include "support/ScopedCurrentDirectory.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace quorvane {
namespace {

using Calls = std::vector<std::string>;

struct CommandCase {
    std::vector<std::string> args;
    std::string fileName;
    bool openFile;
};

// The file name and the open decision are separate results: "a.uws -p" still yields the name
// a.uws, but the switch after it makes the command no open. After "--" a leading dash belongs to a
// name, a lone "-" is a name, and empty arguments are passed over.
TEST(StartupCommandTest, FirstNonSwitchIsTheFileAndPrintOrDdeSwitchesAreNoOpenCommand) {
    const CommandCase cases[] = {
        {{}, "", false},
        {{"a.uws"}, "a.uws", true},
        {{"/home/site/a.uws"}, "/home/site/a.uws", true},  // "/" begins a path, not a switch
        {{"-x", "a.uws", "b.uws"}, "a.uws", true},
        {{"a.uws", "-p"}, "a.uws", false},
        {{"-PT", "a.uws"}, "a.uws", false},
        {{"-dde", "a.uws"}, "a.uws", false},
        {{"-p"}, "", false},
        {{"--", "-odd-name.uws"}, "-odd-name.uws", true},
        {{"", "a.uws"}, "a.uws", true},
        {{"-"}, "-", true},
    };
    for (const CommandCase& c : cases) {
        const StartupCommand command = StartupCommand::Parse(c.args);
        std::string shown;
        for (const std::string& arg : c.args) {
            // The brackets make an empty argument visible in a failure message: an empty one
            // followed by a.uws shows as [][a.uws].
            shown += "[" + arg + "]";
        }
        EXPECT_EQ(command.fileName, c.fileName) << shown;
        EXPECT_EQ(command.IsOpenFile(), c.openFile) << shown;
    }
}

// Records the start-up's calls, and what the log and the worksheet looked like at each.
class RecordingHost : public StartupHost {
public:
    explicit RecordingHost(const test::TempDir& dir) : dir_(dir) {}

    void ShowErrorBox(const std::string& text) override { Record("box: " + text); }
    void MakeWizard() override { Record("make wizard"); }
    void RunWizard(const std::string& logDirectory, const std::string& worksheet,
                   bool iniAbsent) override {
        Record("run wizard: " + logDirectory + " | " + worksheet + " | " +
               (iniAbsent ? "no ini" : "ini"));
    }
    void DropWizard() override { Record("drop wizard"); }
    void MakeLauncher() override {
        // As the launcher does when it is made.
        CreateLog(dir_.Path());
        // Recorded after the log is made, so the snapshot stored with this call already shows the
        // emptied log.
        Record("make launcher");
    }
    void MakePasswordDialog() override { Record("make password"); }
    bool RunPasswordDialog() override {
        Record("run password");
        return passwordAccepted;
    }
    void RunLauncher() override { Record("run launcher"); }

    bool passwordAccepted = true;
    Calls calls;
    // The log's content at each call ("-" when there is no log).
    Calls logs;

private:
    // Adds one entry to both lists, so logs[i] is the log at calls[i]. Clearing calls alone breaks
    // that match, so the tests read logs before their first clear.
    void Record(const std::string& call) {
        calls.push_back(call);
        struct stat info {};
        // stat keeps a missing log apart from an empty one, which is stored as an empty string.
        logs.push_back(stat(dir_.PathOf(kUpgradeLogName).c_str(), &info) == 0
                           ? dir_.ReadFile(kUpgradeLogName)
                           : "-");
    }

    const test::TempDir& dir_;
};

class StartupSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        // The old content makes it visible whether and when a start empties the log.
        ASSERT_TRUE(dir_.WriteFile(kUpgradeLogName, "old lines\r\n"));
    }
    // Builds a new sequence on the same host and lock for each call, so a second run in one test
    // may meet a lock that its own instance already holds, and is let in.
    StartupResult Run(const std::vector<std::string>& args, bool iniAbsent) {
        return CStartupSequence(host_, instance_)
            .Run(StartupCommand::Parse(args), dir_.Path(), iniAbsent);
    }
    test::TempDir dir_{"quorvane-start"};
    test::TempDir lockDir_{"quorvane-start-lock"};
    // Member order matters: the lock takes its path from lockDir_ and the host keeps a reference
    // to dir_, so both directories are declared first and destroyed last.
    SingleInstance instance_{lockDir_.Path()};
    RecordingHost host_{dir_};
};

TEST_F(StartupSequenceTest, WorksheetPathEmptiesTheLogAndHandsTheFullPathToTheWizard) {
    ASSERT_TRUE(dir_.WriteFile("site.uws", "Port Setting = COM1\r\n"));
    EXPECT_EQ(Run({"site.uws"}, true), StartupResult::Done);
    EXPECT_EQ(host_.calls, (Calls{"make wizard", "run wizard: " + dir_.Path() + " | " +
                                                     dir_.PathOf("site.uws") + " | no ini"}));
    // logs[1] belongs to the wizard's run. The launcher, whose making empties the log, is not made
    // on this path, so the sequence has to empty it itself.
    EXPECT_EQ(host_.logs[1], "") << "the log is empty when the wizard starts";
    // The lock belongs to the caller's instance and stays held after Run returns, not just while
    // the sequence object lives.
    EXPECT_TRUE(instance_.IsHeld());

    host_.calls.clear();
    EXPECT_EQ(Run({dir_.PathOf("site.uws")}, false), StartupResult::Done);
    EXPECT_EQ(host_.calls.back(),
              "run wizard: " + dir_.Path() + " | " + dir_.PathOf("site.uws") + " | ini")
        << "an absolute name is used unchanged";
}

TEST_F(StartupSequenceTest, RelativeNamesAreJoinedWithoutADoubledSlash) {
    // A working directory that already ends in a slash gets no second one: "/" and "proc/version"
    // give "/proc/version".
    RecordingHost rootHost(dir_);
    SingleInstance instance(lockDir_.Path());
    // "/" stands for the drive root; "proc/version" exists on every Linux system.
    ASSERT_EQ(access("/proc/version", R_OK), 0);
    CStartupSequence(rootHost, instance).Run(StartupCommand::Parse({"proc/version"}), "/", true);
    EXPECT_EQ(rootHost.calls.back(), "run wizard: / | /proc/version | no ini");
}

// The log is emptied first and the file tried second, so a failed open costs the old log. The
// wizard is already made by then and has to be dropped after the box.
TEST_F(StartupSequenceTest, AMissingWorksheetShowsCode4167AfterTheLogWasEmptied) {
    EXPECT_EQ(Run({"missing.uws"}, false), StartupResult::Refused);
    EXPECT_EQ(host_.calls,
              (Calls{"make wizard",
                     "box: Invalid file, please download a valid upgrade file and try again "
                     "(code: 4167)",
                     "drop wizard"}));
    EXPECT_EQ(host_.logs[1], "") << "the log was emptied before the file was tried";
    EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "");

    host_.calls.clear();
    ASSERT_EQ(mkdir(dir_.PathOf("folder.uws").c_str(), 0700), 0);
    EXPECT_EQ(Run({"folder.uws"}, false), StartupResult::Refused) << "a directory is no file";
    EXPECT_EQ(host_.calls.size(), 3u);

    host_.calls.clear();
    // A plain open of a FIFO for reading blocks until a writer comes, and here none ever does.
    ASSERT_EQ(mkfifo(dir_.PathOf("fifo.uws").c_str(), 0600), 0);
    EXPECT_EQ(Run({"fifo.uws"}, false), StartupResult::Refused) << "a FIFO does not hang the start";
    EXPECT_EQ(host_.calls.size(), 3u);
}

// Without the ini the launcher and the password dialog are made but neither is run, and this still
// counts as Done.
TEST_F(StartupSequenceTest, WithoutTheIniNothingIsShownButTheLogIsEmptied) {
    EXPECT_EQ(Run({}, true), StartupResult::Done);
    EXPECT_EQ(host_.calls, (Calls{"make launcher", "make password"}));
    EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "");
}

TEST_F(StartupSequenceTest, PasswordThenLauncher) {
    EXPECT_EQ(Run({}, false), StartupResult::Done);
    EXPECT_EQ(host_.calls,
              (Calls{"make launcher", "make password", "run password", "run launcher"}));
    EXPECT_EQ(host_.logs[2], "") << "the log is emptied before the password is asked";

    host_.calls.clear();
    host_.passwordAccepted = false;
    // The first run emptied the log, so it is filled again to show what the second run does.
    ASSERT_TRUE(dir_.WriteFile(kUpgradeLogName, "old lines\r\n"));
    EXPECT_EQ(Run({"a.uws", "-p"}, false), StartupResult::Refused)
        << "a print switch is no open-file command";
    EXPECT_EQ(host_.calls, (Calls{"make launcher", "make password", "run password"}));
    EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "") << "emptied even though the password failed";
}

TEST_F(StartupSequenceTest, ASecondInstanceIsRefusedAndTouchesNothing) {
    SingleInstance first(lockDir_.Path());
    ASSERT_TRUE(first.Acquire());
    // The worksheet exists, so the refusal cannot come from a missing file.
    ASSERT_TRUE(dir_.WriteFile("site.uws", "x"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"site.uws"}}) {
        host_.calls.clear();
        EXPECT_EQ(Run(args, false), StartupResult::Refused);
        EXPECT_EQ(host_.calls, (Calls{"box: This utility has already been launched"}));
        EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "old lines\r\n") << "the first one's log";
    }
    // Being refused leaves instance_ usable: it takes the lock as soon as the other holder lets
    // go.
    first.Release();
    EXPECT_EQ(Run({}, true), StartupResult::Done);
}

TEST_F(StartupSequenceTest, ALockFileThatCannotBeMadeDoesNotStopTheStart) {
    RecordingHost host(dir_);
    // A lock that cannot be made is not a lock held by someone else, so the sequence shows no box
    // and goes through to the launcher.
    SingleInstance unusable(dir_.PathOf("no-such-directory"));
    EXPECT_EQ(CStartupSequence(host, unusable).Run({}, dir_.Path(), false), StartupResult::Done);
    EXPECT_EQ(host.calls.back(), "run launcher");
}

// The places after the program's and the current directory, emptied for a test.
struct NoOtherConfig {
    // Declared first because the guards below read its path. Both XDG variables name it, so the
    // places they lead to are empty unless a test fills them.
    test::TempDir home{"quorvane-home"};
    test::ScopedEnv configHome{"XDG_CONFIG_HOME", home.Path().c_str()};
    test::ScopedEnv configDirs{"XDG_CONFIG_DIRS", home.Path().c_str()};
    test::ScopedEnv path{"PATH", "/nonexistent-bin"};
};

TEST(ConfigFileTest, LookedForBesideTheProgramThenInTheCurrentDirectory) {
    if (access("/etc/quorvane/Quorvane.ini", F_OK) == 0) {
        // This place is searched whatever the environment says, so the test cannot hide a file
        // there.
        GTEST_SKIP() << "an installed package's /etc/quorvane/Quorvane.ini would be found";
    }
    NoOtherConfig isolated;
    test::TempDir program("quorvane-prog");
    test::TempDir current("quorvane-cwd");
    EXPECT_FALSE(ConfigFilePresent(program.Path(), current.Path()));
    EXPECT_FALSE(ConfigFilePresent("", current.Path()));
    ASSERT_EQ(mkdir(current.PathOf(kConfigFileName).c_str(), 0700), 0);
    EXPECT_FALSE(ConfigFilePresent(program.Path(), current.Path())) << "a directory is no file";
    ASSERT_TRUE(program.WriteFile(kConfigFileName, ""));
    EXPECT_TRUE(ConfigFilePresent(program.Path(), current.Path()));
    // A new directory is needed because current already holds a folder under the file's name.
    test::TempDir other("quorvane-cwd");
    ASSERT_TRUE(other.WriteFile(kConfigFileName, "[URL1]\n"));
    EXPECT_TRUE(ConfigFilePresent("", other.Path()));
}

TEST(ConfigSearchTest, DirectoriesFollowTheDesktopsConfigurationPlacesThenPath) {
    const std::string system = SystemConfigDirectory();
    // Builds the expected order: the head, the system directory unless it is /etc/quorvane itself,
    // then /etc/quorvane once, then the directories from PATH.
    auto expected = [&](std::vector<std::string> head, std::vector<std::string> path) {
        if (system != "/etc/quorvane") {
            head.push_back(system);
        }
        head.push_back("/etc/quorvane");
        head.insert(head.end(), path.begin(), path.end());
        return head;
    };
    {
        // The defaults; relative and empty entries, and ones seen already, are left out.
        test::ScopedEnv home("HOME", "/home/u");
        test::ScopedEnv configHome("XDG_CONFIG_HOME", nullptr);
        test::ScopedEnv configDirs("XDG_CONFIG_DIRS", nullptr);
        // Of these five entries /usr/bin alone adds a place: bin is relative, the next is empty,
        // /opt/q was already listed as the program's directory, and the second /usr/bin is a
        // repeat.
        test::ScopedEnv path("PATH", "/usr/bin:bin::/opt/q:/usr/bin");
        EXPECT_EQ(ConfigSearch::Directories("/opt/q", "/work"),
                  expected({"/opt/q", "/work", "/home/u/.config/quorvane", "/etc/xdg/quorvane"},
                           {"/usr/bin"}));
    }
    {
        test::ScopedEnv home("HOME", "/home/u");
        test::ScopedEnv configHome("XDG_CONFIG_HOME", "/cfg");
        // The relative entry is dropped, and the trailing slash of /b/ is not doubled, which gives
        // /a/quorvane and /b/quorvane. The empty program directory passed below adds no place
        // either.
        test::ScopedEnv configDirs("XDG_CONFIG_DIRS", "/a:rel:/b/");
        test::ScopedEnv path("PATH", nullptr);
        EXPECT_EQ(ConfigSearch::Directories("", "/work"),
                  expected({"/work", "/cfg/quorvane", "/a/quorvane", "/b/quorvane"}, {}));
    }
    {
        // A relative XDG_CONFIG_HOME is no configuration home; without HOME there is none.
        test::ScopedEnv home("HOME", nullptr);
        test::ScopedEnv configHome("XDG_CONFIG_HOME", "cfg");
        // Set but empty counts as unset, so the default /etc/xdg is used.
        test::ScopedEnv configDirs("XDG_CONFIG_DIRS", "");
        test::ScopedEnv path("PATH", "");
        EXPECT_EQ(ConfigSearch::Directories("/opt/q", "/work"),
                  expected({"/opt/q", "/work", "/etc/xdg/quorvane"}, {}));
    }
}

TEST(ConfigSearchTest, TheFirstDirectoryWithTheFileWins) {
    test::TempDir a("quorvane-a");
    test::TempDir b("quorvane-b");
    test::TempDir c("quorvane-c");
    // The first directory holds a folder under the file's name, which must not end the search; the
    // file in b then wins over the one in c.
    ASSERT_EQ(mkdir(a.PathOf(kConfigFileName).c_str(), 0700), 0);
    ASSERT_TRUE(b.WriteFile(kConfigFileName, "b"));
    ASSERT_TRUE(c.WriteFile(kConfigFileName, "c"));
    EXPECT_EQ(ConfigSearch::Find({a.Path(), b.Path(), c.Path()}), b.PathOf(kConfigFileName))
        << "a directory of that name is no file";
    EXPECT_EQ(ConfigSearch::Find({a.Path()}), "");
    EXPECT_EQ(ConfigSearch::Describe({"/x", "/y/z"}), "/x:/y/z");
}

TEST(LauncherModelTest, ReadsTheLinksOfTheFileTheSearchFinds) {
    // Started from the menu: the home directory has no ini, the user's config folder has.
    NoOtherConfig isolated;
    // home is the XDG_CONFIG_HOME here, so the search looks in its quorvane subfolder.
    ASSERT_EQ(mkdir(isolated.home.PathOf("quorvane").c_str(), 0700), 0);
    ASSERT_TRUE(isolated.home.WriteFile("quorvane/" + std::string(kConfigFileName),
                                        "[URL1]\nTitle=Site\nURL=https://site.example/\n"));
    test::TempDir dir("quorvane-launcher");
    test::ScopedCurrentDirectory inDir(dir.Path());
    LauncherModel model;
    ASSERT_NE(model.LinkAt(0), nullptr);
    EXPECT_EQ(model.LinkAt(0)->title, "Site");
}

TEST(InstalledDataTest, AFileMissingBesideTheProgramIsTakenFromTheDataDirectory) {
    test::TempDir program("quorvane-prog");
    test::TempDir data("quorvane-data");
    const std::string beside = program.PathOf("QuorvaneAdvanced.hlp");
    EXPECT_EQ(BesideProgramOrIn(beside, data.Path()), beside) << "in neither: the first place";
    ASSERT_TRUE(data.WriteFile("QuorvaneAdvanced.hlp", "installed"));
    EXPECT_EQ(BesideProgramOrIn(beside, data.Path()), data.PathOf("QuorvaneAdvanced.hlp"));
    ASSERT_TRUE(program.WriteFile("QuorvaneAdvanced.hlp", "beside"));
    EXPECT_EQ(BesideProgramOrIn(beside, data.Path()), beside) << "beside the program first";
    // With an empty data directory there is no second place, and the path comes back unchanged
    // although no such file exists.
    EXPECT_EQ(BesideProgramOrIn(program.PathOf("x.hlp"), ""), program.PathOf("x.hlp"));
}

TEST(LauncherModelTest, MadeInTheCurrentDirectoryItEmptiesTheLogAndReadsTheLinks) {
    test::TempDir dir("quorvane-launcher");
    ASSERT_TRUE(dir.WriteFile(kUpgradeLogName, "old\r\n"));
    ASSERT_TRUE(
        dir.WriteFile(kConfigFileName, "[URL1]\r\nTitle=Support\r\nURL=https://s.example/\r\n"));
    // Changed before the model is made, because its constructor empties the log and reads the
    // links in the current directory.
    test::ScopedCurrentDirectory inDir(dir.Path());
    LauncherModel model;
    EXPECT_EQ(model.WorkingDirectory(), dir.Path());
    EXPECT_EQ(dir.ReadFile(kUpgradeLogName), "");
    ASSERT_NE(model.LinkAt(0), nullptr);
    EXPECT_EQ(model.LinkAt(0)->address, "https://s.example/");
    EXPECT_EQ(model.LinkAt(1), nullptr);
    // Section URL1 is link 0. An index without a link gives a null pointer, and a negative one
    // does the same.
    EXPECT_EQ(model.LinkAt(-1), nullptr);
    // The ini above has no such setting, so 1 is the default. The getter answers with a number
    // although the setter takes a bool.
    EXPECT_EQ(model.CheckFirmwareVersion(), 1);
    model.SetCheckFirmwareVersion(false);
    EXPECT_EQ(model.CheckFirmwareVersion(), 0);
}

TEST(LauncherModelTest, TheHelpFileLiesBesideTheProgram) {
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length n.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string program(self, static_cast<size_t>(n));
    EXPECT_EQ(LauncherModel::HelpFilePath(),
              program.substr(0, program.rfind('/')) + "/QuorvaneAdvanced.hlp");
}

}  // namespace
}  // namespace quorvane
