// quorvane-bench-wizard: the upgrade wizard's window against the command line's wizard road on
// the same rack. Each round plays a rack of M modules (1 KB images) with quorvane-devsim on a
// pseudo-terminal of its own, not paced, and upgrades it twice, one after the other: through
// the wizard window (offscreen), clicked the way a user does, and through
// `quorvane-cli run --wizard --yes`. What is timed is the upgrade, from "Next >" on the device
// page (the command line: its "Preparing firmware upgrade ..." line) to the finish (its
// "Firmware upgrade: OK" line); the time per module is that divided by M.

#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "RackFiles.h"
#include "ScratchDir.h"
#include "Spread.h"
#include "session/UpgradeLog.h"
#include "support/EventPump.h"
#include "ui/CUpgradeWizardDlg.h"
#include "ui/ControlId.h"
#include "ui/DialogServices.h"

namespace quorvane {
namespace {

using bench::BenchChild;
using bench::RackFiles;
using bench::Spread;
using test::LoopUntil;
using test::PumpUntil;
using Clock = std::chrono::steady_clock;

constexpr int kNextButton = 1057;

// Every box answered with its first button, as a user who agrees to everything would.
class AgreeingServices : public DialogServices {
public:
    BoxResult MessageBox(QWidget*, const std::string&, const std::string&,
                         BoxStyle style) override {
        switch (style.buttons) {
            case BoxButtons::YesNo:
                return BoxResult::Yes;
            case BoxButtons::RetryCancel:
                return BoxResult::Retry;
            default:
                return BoxResult::Ok;
        }
    }
    MasterChoice SelectMaster(QWidget*, const std::vector<std::string>&) override {
        return {true, 0};
    }
    std::string ChooseOpenFile(QWidget*, const std::string&, const std::string&) override {
        return {};
    }
    std::vector<std::string> ChooseOpenFiles(QWidget*, const std::string&,
                                             const std::string&) override {
        return {};
    }
    bool OpenWithDesktop(const std::string&) override { return true; }
};

bool Click(QWidget* root, int id) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (ControlIdOf(button) == id && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return false;
}

// The rack, its upgrade file and the worksheet in dir; the path of the file, empty on failure.
std::string PrepareRack(int modules, const std::string& dir) {
    std::string error;
    if (!RackFiles::WriteText(dir + "/rack.ini", RackFiles::Description(modules))) {
        return {};
    }
    const std::string written =
        RackFiles::MakeUpgradeFile(QUORVANE_DEVSIM_PATH, dir + "/rack.ini", dir, 1024, &error);
    if (written.empty()) {
        std::printf("%s\n", error.c_str());
        return {};
    }
    const std::string sheet =
        "Port Setting=COM1\nData File=" + written.substr(written.rfind('/') + 1) + "\n";
    return RackFiles::WriteText(dir + "/bench.uws", sheet) ? written : std::string();
}

// quorvane-devsim serving the rack on a new pseudo-terminal, named COM1 for the utility.
bool StartDevice(BenchChild* device, const std::string& dir, const std::string& file) {
    std::string error;
    std::string where;
    if (!device->StartAndReadLine(
            QUORVANE_DEVSIM_PATH,
            {"--config", dir + "/rack.ini", "--serial", "--print-path", "--expect", file}, &where,
            BenchChild::kStartMs, &error)) {
        std::printf("quorvane-devsim did not start %s\n", error.c_str());
        return false;
    }
    setenv("QUORVANE_PORTS", ("COM1=" + where).c_str(), 1);
    return true;
}

// Seconds of the wizard window's upgrade, negative when it did not succeed.
double WindowRound(int modules, const std::string& dir, const std::string& file) {
    BenchChild device;
    if (!StartDevice(&device, dir, file) || !CreateLog(dir)) {
        return -1.0;
    }
    AgreeingServices services;
    double seconds = -1.0;
    {
        CUpgradeWizardDlg dialog(services);
        dialog.SetLogDirectory(dir);
        dialog.SetWorksheetPath(dir + "/bench.uws");
        dialog.SetProgramPath(dir + "/quorvane");
        dialog.show();
        if (Click(&dialog, kNextButton) &&
            PumpUntil([&] { return !dialog.Road().Busy(); }, BenchChild::kRunLimitMs)) {
            const Clock::time_point start = Clock::now();
            // The program's own loop from here: it waits in the dispatcher, not in a sleep.
            if (Click(&dialog, kNextButton) &&
                LoopUntil([&] { return dialog.Road().FinishResult() >= 0; },
                          BenchChild::kRunLimitMs) &&
                dialog.Road().FinishResult() == 0) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
    }
    const int verdict = device.Stop();
    if (seconds < 0.0 || verdict != 0) {
        std::printf("  the wizard window did not upgrade the rack of %d (device exit status %d)\n",
                    modules, verdict);
        return -1.0;
    }
    return seconds;
}

// Seconds of the command line's wizard upgrade, from its lines as they come.
double CommandLineRound(int modules, const std::string& dir, const std::string& file) {
    BenchChild device;
    BenchChild cli;
    std::string error;
    std::error_code ignored;
    std::filesystem::current_path(dir, ignored);
    if (!StartDevice(&device, dir, file) ||
        !cli.Start(QUORVANE_CLI_PATH, {"run", "bench.uws", "--wizard", "--yes"}, &error)) {
        return -1.0;
    }
    Clock::time_point start{};
    Clock::time_point end{};
    bool started = false;
    bool finished = false;
    cli.ReadToEnd(BenchChild::kRunLimitMs, [&](const std::string& line) {
        if (!started && line.rfind("> Preparing firmware upgrade ...", 0) == 0) {
            start = Clock::now();
            started = true;
        } else if (line == "> Firmware upgrade: OK") {
            end = Clock::now();
            finished = true;
        }
    });
    const int status = cli.Wait(5000);
    const int verdict = device.Stop();
    if (!started || !finished || status != 0 || verdict != 0) {
        std::printf(
            "  the command line did not upgrade the rack of %d (exit status %d, device %d)\n",
            modules, status, verdict);
        return -1.0;
    }
    return std::chrono::duration<double>(end - start).count();
}

int Main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            rounds = 0;
        }
    }
    if (rounds < 1 || rounds > 99) {
        std::fprintf(stderr, "Usage: quorvane-bench-wizard [--rounds N]\n");
        return 64;
    }
    // The offscreen platform says this for every window that sizes itself.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QStringLiteral("propagateSizeHints"))) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
        (void)type;
    });
    QApplication app(argc, argv);
    const bench::ScratchDir scratch;
    if (!scratch.Made()) {
        return 1;
    }
    const std::string& dir = scratch.Path();
    bool allOk = true;
    std::printf(
        "Wizard upgrade of a rack on a pseudo-terminal (not paced), 1 KB per module, %d "
        "rounds, window and command line alternated\n",
        rounds);
    for (const int modules : {10, 200}) {
        const std::string file = PrepareRack(modules, dir);
        if (file.empty()) {
            std::printf("cannot prepare the rack of %d in %s\n", modules, dir.c_str());
            allOk = false;
            continue;
        }
        std::vector<double> window;
        std::vector<double> cli;
        std::vector<double> ratio;
        for (int r = 1; r <= rounds; ++r) {
            const double w = WindowRound(modules, dir, file);
            const double c = CommandLineRound(modules, dir, file);
            if (w < 0.0 || c < 0.0) {
                allOk = false;
                break;
            }
            window.push_back(1000.0 * w / modules);
            cli.push_back(1000.0 * c / modules);
            ratio.push_back(w / c);
            std::printf(
                "  %3d modules round %d  window %6.2f ms/module  command line %6.2f "
                "ms/module  ratio %.2f\n",
                modules, r, window.back(), cli.back(), ratio.back());
        }
        std::printf("%3d modules: window ms/module %s; command line ms/module %s; ratio %s\n",
                    modules, Spread::Of(window).Text("%.2f").c_str(),
                    Spread::Of(cli).Text("%.2f").c_str(), Spread::Of(ratio).Text("%.2f").c_str());
    }
    return allOk ? 0 : 1;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
    return quorvane::Main(argc, argv);
}
