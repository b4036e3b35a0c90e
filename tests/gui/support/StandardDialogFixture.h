#pragma once

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/PtyPair.h"
#include "support/ScriptedDialogServices.h"
#include "support/SimSerialRig.h"
#include "support/TempDir.h"
#include "ui/CStandardUpgradeDlg.h"
#include "ui/ControlId.h"

namespace quorvane::test {

// A rack of two modules that io8.ufd and ai4.ufd fit, both older than the files; retry scheme 2
// (bits 6-7 of the protocol byte): a failed module is not offered again. extra adds scripts.
std::string StandardRack(const std::string& extra = {});

// Every code packet is answered late, so that an upgrade of the fixture's files takes seconds.
inline constexpr const char kSlowCode[] = "[script code]\ndelay_ms=40\ntimes=0\n";

// The buttons Exit, Upgrade, Cancel, View Log.
struct Buttons {
    bool exit, upgrade, cancel, viewLog;
    bool operator==(const Buttons&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Buttons& b);

// A Standard dialog over a simulated device on a pseudo-terminal: a scratch directory with the
// log and two upgrade files (io8.ufd, ai4.ufd), worksheets, the device, the scripted dialog
// services, and the controls as the tests read them.
class StandardDialogFixture : public ::testing::Test {
protected:
    using Lines = std::vector<std::string>;
    using State = CStandardRoad::State;

    // Generous, for sanitizer builds on a busy machine; waits end as soon as the state comes.
    static constexpr int kLimitMs = 60000;
    static constexpr int kList = 1005;
    static constexpr int kStatus = 1023;
    static constexpr int kProgress = 1014;
    static constexpr int kExit = IDOK;
    static constexpr int kUpgrade = 1013;
    static constexpr int kCancel = 1012;
    static constexpr int kViewLog = 1017;

    void SetUp() override;

    // io8.ufd and ai4.ufd with that many code packets each (16-byte blocks).
    void WriteFiles(int io8Packets, int ai4Packets);
    // A serial worksheet on port (COM1 ...) at 38400 baud listing files; its path.
    std::string Worksheet(const std::string& port, const Lines& files);
    // The simulated device, listed as COM1 only.
    void ServeOnCom1(const std::string& description);
    // Makes the dialog (the worksheet choice answered with worksheet, empty: cancelled) and runs
    // its initialisation; the result of InitDialog. The dialog is shown when it goes on.
    bool Open(const std::string& worksheet, int checkVersion = 1);
    bool WaitForState(State state);
    // Opens the dialog on a worksheet of both files on COM1 and waits for the pairing.
    void OpenAndSearch();

    Buttons ButtonStates() const;
    Lines StatusLines() const;
    static std::string Joined(const Lines& lines);
    bool HasLine(const std::string& line) const;
    QTreeWidget* MatchList() const;
    // "file | device" of each row of list 1005.
    Lines RowTexts() const;
    uint32_t RowState(int row);

    TempDir dir_{"quorvane-gui-std"};
    std::vector<uint8_t> io8_;
    std::vector<uint8_t> ai4_;
    SimSerialRig rig_;
    std::unique_ptr<ScopedPortsEnv> ports_;
    ScriptedDialogServices services_;
    std::unique_ptr<CStandardUpgradeDlg> dialog_;
    bool finished_ = false;
    int finishResult_ = -1;
};

}  // namespace quorvane::test
