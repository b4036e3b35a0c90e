// The launcher: the log emptied when it is made, the download sites of "Quorvane.ini" with
// "Go" through the desktop opener, the "Check Firmware Version" state handed to the upgrade
// dialogs with the log directory, About, Help, Exit. With QUORVANE_SCREENSHOT_DIR set, the
// launcher's picture is saved there as launcher.png.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProgramPath.h"
#include "session/UpgradeLog.h"
#include "support/GuiSupport.h"
#include "support/ModalDialogWatcher.h"
#include "support/ScopedCurrentDirectory.h"
#include "support/ScriptedDialogServices.h"
#include "support/SessionTables.h"
#include "support/SimSerialRig.h"
#include "support/TempDir.h"
#include "support/UfdBuilder.h"
#include "ui/CAboutDlg.h"
#include "ui/CAdvancedUpgradeDlg.h"
#include "ui/CLauncherDlg.h"
#include "ui/CStandardUpgradeDlg.h"
#include "ui/ControlId.h"
#include "ui/QtUpgradeDialogRunner.h"

namespace quorvane {
namespace {

using test::ClickControl;
using test::ModalDialogWatcher;
using test::ScriptedDialogServices;
using Kind = ScriptedDialogServices::Kind;

// Control ids, handed to FindControl and ClickControl to reach the launcher's widgets. The tests
// press buttons by id as a user would and don't call the launcher's handlers.
constexpr int kSiteList = 1023;
constexpr int kGo = 1020;
constexpr int kCheckFirmwareVersion = 201;
constexpr int kStandard = 202;
constexpr int kAdvanced = 203;
constexpr int kAbout = 1010;
constexpr int kHelp = 57670;
constexpr int kLimitMs = 10000;
// A serial search, generous for sanitizer builds on a busy machine.
constexpr int kSearchLimitMs = 60000;

// Records each upgrade dialog the launcher asks for.
class RecordingRunner : public UpgradeDialogRunner {
public:
    // The state and the directory are folded into one text, such as "standard 1 /tmp/x", so a
    // single comparison covers dialog, state and directory. It returns at once, so a click on the
    // button comes back without any dialog to close.
    void RunStandard(int check, const std::string& logDirectory) override {
        runs.push_back("standard " + std::to_string(check) + " " + logDirectory);
    }
    void RunAdvanced(int check, const std::string& logDirectory) override {
        runs.push_back("advanced " + std::to_string(check) + " " + logDirectory);
    }
    // Both kinds of run share this list in call order, so a test also sees which button led to
    // which dialog.
    std::vector<std::string> runs;
};

const char kTwoSites[] =
    "[URL1]\r\nTitle=Support site\r\nURL=https://support.example/fw\r\n"
    "[URL2]\r\nLink = www.mirror.example/fw \r\ntitle = Mirror\r\n";

// A scratch working directory with a filled log, and a launcher made in it.
class LauncherDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsMade());
        // The log has to hold text before the launcher is made; otherwise an empty log afterwards
        // would prove nothing.
        ASSERT_TRUE(dir_.WriteFile(kUpgradeLogName, "earlier run\r\n"));
    }
    CLauncherDlg& Make(const std::string& ini) {
        // An empty text writes no file at all, so Make("") stands for a missing "Quorvane.ini",
        // not for an empty one.
        if (!ini.empty()) {
            EXPECT_TRUE(dir_.WriteFile("Quorvane.ini", ini));
        }
        // The file must be in place by now, since the site list is filled without a further call.
        // The launcher belongs to the fixture, and a second Make would destroy the one returned
        // before.
        launcher_ = std::make_unique<CLauncherDlg>(services_, runner_);
        launcher_->show();
        return *launcher_;
    }
    QComboBox* Sites() { return FindControl<QComboBox>(launcher_.get(), kSiteList); }
    std::vector<std::string> DesktopTargets() const {
        std::vector<std::string> targets;
        // Message boxes are left out here; tests that care about them read BoxTexts() or Calls().
        for (const auto& call : services_.CallsOf(Kind::Desktop)) {
            targets.push_back(call.text);
        }
        return targets;
    }

    // The order of these members matters. The directory must exist before inDir_ enters it, and
    // the launcher, declared last, is destroyed first, while the services and the runner it was
    // given still live.
    test::TempDir dir_{"quorvane-launcher"};
    test::ScopedCurrentDirectory inDir_{dir_.Path()};
    ScriptedDialogServices services_;
    RecordingRunner runner_;
    std::unique_ptr<CLauncherDlg> launcher_;
};

TEST_F(LauncherDlgTest, MakingItEmptiesTheLogAndListsTheSitesInFileOrder) {
    CLauncherDlg& launcher = Make(kTwoSites);
    EXPECT_EQ(dir_.ReadFile(kUpgradeLogName), "") << "emptied before anything is shown";
    EXPECT_EQ(launcher.windowTitle(), "FIRMWARE UPGRADE SOFTWARE");
    EXPECT_TRUE(launcher.windowFlags() & Qt::WindowMinimizeButtonHint);
    QComboBox* sites = Sites();
    ASSERT_NE(sites, nullptr);
    ASSERT_EQ(sites->count(), 2);
    EXPECT_EQ(sites->itemText(0), "Support site");
    EXPECT_EQ(sites->itemText(1), "Mirror");
    EXPECT_EQ(sites->currentIndex(), 0);
    // Nothing handed the directory to the launcher: it took the current one, which inDir_ had set
    // before the launcher was made.
    EXPECT_EQ(launcher.Model().WorkingDirectory(), dir_.Path());

    const char* folder = getenv("QUORVANE_SCREENSHOT_DIR");
    // An unset and an empty variable both mean no picture, so a normal run writes nothing outside
    // the scratch directory.
    if (folder != nullptr && *folder != '\0') {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
        EXPECT_TRUE(launcher.grab().save(QString::fromUtf8(folder) + "/launcher.png"));
    }
}

TEST_F(LauncherDlgTest, GoOpensTheSelectedAddressWithTheDesktop) {
    CLauncherDlg& launcher = Make(kTwoSites);
    // The first click relies on the selection the launcher starts with, index 0; the second
    // follows a change to index 1.
    ClickControl(&launcher, kGo);
    Sites()->setCurrentIndex(1);
    ClickControl(&launcher, kGo);
    EXPECT_EQ(DesktopTargets(), (std::vector<std::string>{"https://support.example/fw",
                                                          "http://www.mirror.example/fw"}))
        << "an address without a scheme is a web address";
    // Index -1 clears a combo box's selection. The count staying at 2 shows that this third click
    // opened nothing.
    Sites()->setCurrentIndex(-1);
    ClickControl(&launcher, kGo);
    EXPECT_EQ(DesktopTargets().size(), 2u) << "nothing without a selection";
}

TEST_F(LauncherDlgTest, WithoutTheFileTheListIsEmptyAndGoDoesNothing) {
    CLauncherDlg& launcher = Make("");
    EXPECT_EQ(Sites()->count(), 0);
    ClickControl(&launcher, kGo);
    // All calls are checked, not just the desktop ones, so an error box would fail the test too.
    EXPECT_TRUE(services_.Calls().empty());
}

TEST_F(LauncherDlgTest, TheCheckStateAndTheLogDirectoryGoToEachUpgradeDialog) {
    CLauncherDlg& launcher = Make(kTwoSites);
    auto* check = FindControl<QCheckBox>(&launcher, kCheckFirmwareVersion);
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    // The box starts checked, giving "standard 1". One click unchecks it for "standard 0" and
    // "advanced 0", and another checks it again for "advanced 1". The state is therefore read when
    // a button is pressed, and both buttons use the same one.
    ClickControl(&launcher, kStandard);
    ClickControl(&launcher, kCheckFirmwareVersion);
    ClickControl(&launcher, kStandard);
    ClickControl(&launcher, kAdvanced);
    ClickControl(&launcher, kCheckFirmwareVersion);
    ClickControl(&launcher, kAdvanced);
    const std::string dir = dir_.Path();
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"standard 1 " + dir, "standard 0 " + dir,
                                                      "advanced 0 " + dir, "advanced 1 " + dir}));
    EXPECT_TRUE(launcher.isVisible()) << "the launcher stays open under the dialogs";
}

TEST_F(LauncherDlgTest, ExitEndsWithOkAndEscWithCancel) {
    CLauncherDlg& launcher = Make(kTwoSites);
    ClickControl(&launcher, IDOK);
    EXPECT_EQ(launcher.result(), QDialog::Accepted);
    EXPECT_FALSE(launcher.isVisible());

    // The same launcher is shown again, so Esc has to replace the Accepted of the first round with
    // Rejected.
    launcher.show();
    QTest::keyClick(&launcher, Qt::Key_Escape);
    EXPECT_EQ(launcher.result(), QDialog::Rejected);
    EXPECT_FALSE(launcher.isVisible());
}

TEST_F(LauncherDlgTest, AboutShowsTheProgramsVersionStrings) {
    CLauncherDlg& launcher = Make(kTwoSites);
    std::vector<std::string> texts;
    QString title;
    ModalDialogWatcher watcher([&](QWidget* modal) {
        auto* about = qobject_cast<CAboutDlg*>(modal);
        // False means that this window is not the awaited one; true counts it as handled, which
        // the wait below looks for.
        if (about == nullptr) {
            return false;
        }
        title = about->windowTitle();
        for (int id = 400; id <= 404; ++id) {
            auto* label = FindControl<QLabel>(about, id);
            // A missing label still adds an entry, so the list keeps its five places and the
            // failed comparison names the label that is absent.
            texts.push_back(label != nullptr ? label->text().toStdString() : "(missing)");
        }
        // About must be closed from in here, because it is modal and the click that opened it is
        // waiting for it to end.
        ClickControl(about, IDOK);
        return true;
    });
    // The click is left to the event loop, so it runs inside PumpUntil, under the time limit and
    // with the watcher already in place.
    QTimer::singleShot(0, &launcher, [&] { ClickControl(&launcher, kAbout); });
    ASSERT_TRUE(test::PumpUntil([&] { return watcher.Handled() == 1; }, kLimitMs));
    EXPECT_EQ(title, "About KVOR Firmware Upgrade Program");
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "The Quorvane developers");
    EXPECT_EQ(texts[1], "Quorvane firmware upgrade utility");
    EXPECT_EQ(texts[2], QUORVANE_TEST_PROJECT_VERSION);
    EXPECT_EQ(texts[3], "Copyright (C) 2026 The Quorvane developers");
    EXPECT_EQ(texts[4], "All trademarks belong to their owners");
}

TEST_F(LauncherDlgTest, HelpOpensTheHelpFileBesideTheProgramOrSaysItIsMissing) {
    CLauncherDlg& launcher = Make(kTwoSites);
    const std::string help = ProgramDirectory() + "/QuorvaneAdvanced.hlp";
    // This stops the test before it can do damage: a help file already there would be emptied by
    // fopen below and then deleted.
    ASSERT_NE(access(help.c_str(), F_OK), 0) << "no help file is built beside the tests";
    ClickControl(&launcher, kHelp);
    EXPECT_EQ(services_.BoxTexts(),
              std::vector<std::string>{"The help file " + help + " cannot be opened"});
    EXPECT_TRUE(DesktopTargets().empty());

    // An empty file is enough, as the opener is scripted and nobody reads the content.
    FILE* file = std::fopen(help.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ClickControl(&launcher, kHelp);
    // Removed before the results are checked. A file left behind would make the next run fail at
    // the first assertion.
    unlink(help.c_str());
    EXPECT_EQ(DesktopTargets(), std::vector<std::string>{help});
    // Still the one box from the first click; the second click added none.
    EXPECT_EQ(services_.BoxTexts().size(), 1u);
}

TEST_F(LauncherDlgTest, SitesBeyondTheTablesCapacityAreToldOnceTheLauncherShows) {
    std::string ini;
    // With 23 sections and room for 20, the list shows 20 and the message counts 23 - 20 = 3 left
    // out. The sections have a title but no address and are listed all the same.
    for (int i = 1; i <= 23; ++i) {
        ini += "[URL" + std::to_string(i) + "]\nTitle=site " + std::to_string(i) + "\n";
    }
    Make(ini);
    EXPECT_EQ(Sites()->count(), 20);
    // The message may come after Make has returned, so the event loop runs until it is there.
    ASSERT_TRUE(test::PumpUntil([&] { return !services_.BoxTexts().empty(); }, kLimitMs));
    EXPECT_EQ(
        services_.BoxTexts(),
        std::vector<std::string>{
            "Only the first 20 download sites of Quorvane.ini are listed; 3 more were left out"});
    EXPECT_EQ(services_.CallsOf(Kind::Box)[0].parent, launcher_.get());
}

// Fills a fixed-width text field, NUL-padded.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    // At most N bytes are copied, so a text that is too long is cut. One of exactly N characters
    // leaves no closing NUL: "R000" in a field of four bytes fills it completely. Readers must go
    // by the field's width.
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

// The automatic pairing an upgrade dialog makes of a tested file with a module that already
// runs the file's firmware: with the version checked the user is asked first.
int PairWithTheSameFirmware(CUpgradeDialog& dialog) {
    CUpgradeSession& session = dialog.Session();
    FileRecord file;
    file.name = "io4.ufd";
    file.path = "/up/io4.ufd";
    file.state = FilePassed;
    file.checkUpgradeVersion = 1;
    ModuleInfo module;
    // With an address length of 1, the first byte alone is the module's address, here 1.
    module.mid[0] = 1;
    module.addressLength = 1;
    // Model and hardware module agree, which makes the two a pair. The four version fields below
    // agree as well, and that is what brings up the question when versions are checked.
    Put(file.model, "QX-200");
    Put(module.model, "QX-200");
    Put(file.hwModule, "IO4");
    Put(module.hwModule, "IO4");
    Put(file.fwVersion, "V20");
    Put(module.fwVersion, "V20");
    Put(file.fwRelease, "R000");
    Put(module.fwRelease, "R000");
    Put(file.upgradeVersion, "U10");
    Put(module.upgradeVersion, "U10");
    Put(file.upgradeRelease, "R000");
    Put(module.upgradeRelease, "R000");
    // The records go straight into the session's tables, so no file is loaded and no device is
    // searched for.
    EXPECT_TRUE(test::SessionTables::Files(session).Add(file));
    EXPECT_TRUE(test::SessionTables::Modules(session).Add(module));
    // The number of pairs made: 0 when the user answers No, 1 when the pairing goes ahead unasked.
    return session.AutoMatch();
}

TEST_F(LauncherDlgTest, TheAdvancedDialogMatchesWithTheLaunchersCheckState) {
    QtUpgradeDialogRunner realDialogs(services_);
    ASSERT_TRUE(dir_.WriteFile("Quorvane.ini", kTwoSites));
    // Make is not used here because it would pass the recording runner, and this test needs the
    // real dialogs.
    CLauncherDlg launcher(services_, realDialogs);
    launcher.show();
    std::vector<std::string> seen;
    ModalDialogWatcher watcher([&](QWidget* modal) {
        auto* advanced = qobject_cast<CAdvancedUpgradeDlg*>(modal);
        if (advanced == nullptr) {
            return false;
        }
        seen.push_back(std::to_string(PairWithTheSameFirmware(*advanced)) + " paired, log in " +
                       advanced->LogDirectory());
        // Without this the modal dialog would stay open and the round would never end.
        advanced->reject();
        return true;
    });
    // One answer serves all three rounds. A question in a later round would show up as a second
    // text in the check at the end.
    services_.QueueBoxAnswer(BoxResult::No);  // "Match them anyway?" in the checked round
    // Round 1 runs checked and pairs 0. Round 2 unchecks the box and pairs 1. Round 3 leaves the
    // box alone and pairs 1 again, so the state outlasts a dialog.
    for (int round = 1; round <= 3; ++round) {
        if (round == 2) {
            ClickControl(&launcher, kCheckFirmwareVersion);  // unchecked for the later dialogs
        }
        QTimer::singleShot(0, &launcher, [&] { ClickControl(&launcher, kAdvanced); });
        ASSERT_TRUE(test::PumpUntil([&] { return watcher.Handled() == round; }, kLimitMs));
        // The watcher may count the dialog before it has gone. The next click has to wait until no
        // modal window is left, or it would meet the old one.
        ASSERT_TRUE(test::PumpUntil([&] { return QApplication::activeModalWidget() == nullptr; },
                                    kLimitMs));
    }
    const std::string dir = dir_.Path();
    EXPECT_EQ(seen, (std::vector<std::string>{"0 paired, log in " + dir, "1 paired, log in " + dir,
                                              "1 paired, log in " + dir}));
    EXPECT_EQ(services_.BoxTexts(),
              std::vector<std::string>{"There are Firmware version mismatches between some files "
                                       "and devices. Match them anyway?"})
        << "asked in the checked round only";
    EXPECT_TRUE(launcher.isVisible());
}

// One module that runs the firmware of UfdBuilder's default file already.
const char kUpToDateModule[] = R"([device]
name=Rack
kind=2
address_length=2
protocol=0xA0
[module]
mid=1-1
model=QV-100
hardware=IO8
version=V12R000
upgrade_version=U01R000
)";

TEST_F(LauncherDlgTest, TheStandardDialogMatchesWithTheLaunchersCheckState) {
    test::SimSerialRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartDevice(kUpToDateModule));
    // COM1, the port named in the worksheet, leads to the simulated device for as long as this
    // object lives.
    test::ScopedPortsEnv ports("COM1=" + rig.Endpoint().SlavePath());
    ASSERT_TRUE(dir_.WriteFile("io8.ufd", test::UfdBuilder().CodeSize(32).Bytes()));
    ASSERT_TRUE(dir_.WriteFile("site.uws",
                               "Port Setting=COM1\r\nBaud Rate=38400\r\n"
                               "Data File=io8.ufd\r\n"));
    QtUpgradeDialogRunner realDialogs(services_);
    ASSERT_TRUE(dir_.WriteFile("Quorvane.ini", kTwoSites));
    CLauncherDlg launcher(services_, realDialogs);
    launcher.show();
    std::vector<std::string> seen;
    std::string statusLines;  // of every dialog, for the failure message
    ModalDialogWatcher watcher([&](QWidget* modal) {
        auto* standard = qobject_cast<CStandardUpgradeDlg*>(modal);
        if (standard == nullptr) {
            return false;
        }
        // Looked at once its search has ended and the pairing is made (or no port answered).
        const CStandardRoad::State state = standard->Road().GetState();
        // False leaves the dialog open to be looked at again later. NoDevice counts as an end too,
        // so a failed search is reported by name and does not run into the time limit.
        if (state != CStandardRoad::State::Searched && state != CStandardRoad::State::NoDevice) {
            return false;
        }
        seen.push_back(state == CStandardRoad::State::NoDevice
                           ? std::string("no device")
                           : std::to_string(standard->Session().Matches().count) +
                                 " paired, log in " + standard->LogDirectory());
        // Copied before the reject, while the dialog and its list certainly still exist.
        const QListWidget* status = standard->Status()->Widget();
        for (int i = 0; i < status->count(); ++i) {
            statusLines += status->item(i)->text().toStdString() + "\n";
        }
        standard->reject();
        return true;
    });
    services_.QueueBoxAnswer(BoxResult::No);  // "Match them anyway?" in the checked round
    for (int round = 1; round <= 2; ++round) {
        if (round == 2) {
            ClickControl(&launcher, kCheckFirmwareVersion);
        }
        // Queued before the click, since the dialog takes its worksheet from this answer; each
        // round opens a new dialog and needs its own.
        services_.QueueOpenFile(dir_.PathOf("site.uws"));
        bool returned = false;
        QTimer::singleShot(0, &launcher, [&] {
            ClickControl(&launcher, kStandard);
            returned = true;
        });
        // The click returns when the modal dialog has closed, so this wait spans the whole search
        // and takes the longer limit.
        ASSERT_TRUE(test::PumpUntil([&] { return returned; }, kSearchLimitMs)) << "round " << round;
    }
    const std::string dir = dir_.Path();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"0 paired, log in " + dir, "1 paired, log in " + dir}))
        << statusLines;
    EXPECT_EQ(services_.BoxTexts(),
              std::vector<std::string>{"There are Firmware version mismatches between some files "
                                       "and devices. Match them anyway?"})
        << "asked in the checked round only";
}

}  // namespace
}  // namespace quorvane
