// The progress bar on a terminal: a pseudo-terminal as standard error and a clock of the
// test's own, so that the redraw limit is checked by counting, not by timing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "support/PtyPair.h"

namespace quorvane {
namespace {

constexpr const char* kClearLine = "\r\033[K";

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// What the terminal shows as the bar's drawings: the text between clear-line sequences.
std::vector<std::string> Drawings(const std::string& text) {
    std::vector<std::string> drawings;
    size_t at = 0;
    while (at < text.size()) {
        size_t next = text.find(kClearLine, at);
        if (next == std::string::npos) {
            next = text.size();
        }
        if (next > at) {
            drawings.push_back(text.substr(at, next - at));
        }
        at = next + std::string(kClearLine).size();
    }
    return drawings;
}

class ConsoleProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.IsOpen());
        const int slave = pty_.OpenSlave();
        ASSERT_GE(slave, 0);
        SetWidth(slave, 60);
        slave_ = slave;
        err_ = fdopen(dup(slave), "w");
        out_ = std::tmpfile();
        ASSERT_NE(err_, nullptr);
        ASSERT_NE(out_, nullptr);
        console_ = std::make_unique<Console>(out_, err_, -1, CliAnswer::No, -1);
        console_->SetClock([this] { return nowMs_; });
    }
    void TearDown() override {
        console_.reset();
        if (err_ != nullptr) {
            std::fclose(err_);
        }
        if (out_ != nullptr) {
            std::fclose(out_);
        }
    }
    static void SetWidth(int fd, int columns) {
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &size), 0);
    }
    // What the tool wrote to the terminal since the last call.
    std::string Terminal() {
        const std::vector<uint8_t> bytes = pty_.ReadMaster(1 << 20, 50);
        return std::string(bytes.begin(), bytes.end());
    }

    test::PtyPair pty_;
    int slave_ = -1;
    FILE* err_ = nullptr;
    FILE* out_ = nullptr;
    int64_t nowMs_ = 1000;
    std::unique_ptr<Console> console_;
};

TEST_F(ConsoleProgressTest, AFastTransferIsRedrawnAtMostTenTimesASecond) {
    console_->PrintLine("> Module QV-IO8 (IO8) : 001-002 is upgrading ...");
    console_->ProgressRange(1000);
    std::string shown;
    // 1000 steps in one second of the test's clock.
    for (int step = 0; step < 1000; ++step) {
        nowMs_ += 1;
        console_->ProgressStep();
        if (step % 100 == 99) {
            shown += Terminal();
        }
    }
    shown += Terminal();
    const std::vector<std::string> drawings = Drawings(shown);
    // The first drawing, one per 100 ms, and the last step's.
    EXPECT_LE(drawings.size(), 12u) << shown.size() << " bytes";
    EXPECT_GE(drawings.size(), 10u);
    ASSERT_FALSE(drawings.empty());
    EXPECT_EQ(drawings.front().rfind("Writing QV-IO8 (IO8) : 001-002   0% [", 0), 0u)
        << drawings.front();
    // At 60 columns the rate leaves no room for the bar.
    EXPECT_EQ(drawings.back(), "Writing QV-IO8 (IO8) : 001-002 100% 1000/1000 1000.0/s");
}

TEST_F(ConsoleProgressTest, TheBarFitsTheTerminalAndFollowsItsWidth) {
    console_->PrintLine("> Searching for devices ...");
    console_->ProgressRange(50);
    for (int step = 0; step < 10; ++step) {
        nowMs_ += 200;
        console_->ProgressStep();
    }
    for (const std::string& drawing : Drawings(Terminal())) {
        EXPECT_LE(drawing.size(), 59u) << drawing;
        EXPECT_EQ(drawing.rfind("Searching ", 0), 0u) << drawing;
    }
    // Narrower, and told so by SIGWINCH: the next step redraws at once, within 30 columns.
    SetWidth(slave_, 30);
    raise(SIGWINCH);
    nowMs_ += 1;
    console_->ProgressStep();
    const std::vector<std::string> narrow = Drawings(Terminal());
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_LE(narrow[0].size(), 29u) << narrow[0];
    EXPECT_NE(narrow[0].find("22% 11/50"), std::string::npos) << narrow[0];
}

TEST_F(ConsoleProgressTest, OtherOutputClearsTheBarFirstAndQuietShowsNone) {
    console_->ProgressRange(10);
    nowMs_ += 500;
    console_->ProgressStep();
    Terminal();
    console_->Say("a note of the tool");
    const std::string shown = Terminal();
    // The bar is cleared, the note written on a clean line, and the bar put back.
    EXPECT_EQ(shown.rfind(std::string(kClearLine) + "a note of the tool\r\n", 0), 0u) << shown;
    EXPECT_EQ(Count(shown, kClearLine), 1u);

    console_->DisableProgress();
    EXPECT_EQ(Terminal(), kClearLine) << "the bar shown is taken away";
    console_->ProgressRange(10);
    for (int step = 0; step < 10; ++step) {
        nowMs_ += 500;
        console_->ProgressStep();
    }
    EXPECT_EQ(Terminal(), "");
}

struct FormatCase {
    const char* name;
    std::string task;
    int position;
    int range;
    int64_t elapsedMs;
    int width;
    std::string expected;
    int64_t bytesPerStep = 0;
    int64_t totalBytes = 0;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgressFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ProgressFormatTest, ShortensTheLineInOrderOfImportance) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(Console::FormatProgress(c.task, c.position, c.range, c.elapsedMs, c.width,
                                      c.bytesPerStep, c.totalBytes),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ProgressFormatTest,
    ::testing::Values(
        FormatCase{"Wide", "Writing X", 25, 100, 5000, 80,
                   "Writing X  25% [#########------------------------------] 25/100 5.0/s 0:15 "
                   "left"},
        FormatCase{"Done", "Searching", 8, 8, 800, 50,
                   "Searching 100% [#####################] 8/8 10.0/s"},
        FormatCase{"NoTimingYet", "", 0, 4, 0, 30, "  0% [------------------] 0/4"},
        FormatCase{"TimingDroppedFirst", "Writing QV-IO8 (IO8) : 001-002", 1, 2, 1000, 40,
                   "Writing QV-IO8 (IO8) : 001-002  50% 1/2"},
        FormatCase{"TaskCutLast", "Writing QV-IO8 (IO8) : 001-002", 1, 2, 1000, 20,
                   "Writing QV- 50% 1/2"},
        FormatCase{"TooNarrowForAnything", "Writing", 1, 2, 1000, 5, " 50%"},
        FormatCase{"PositionPastTheEnd", "", 9, 4, 1000, 30, "100% [############] 4/4 4.0/s"},
        // A transfer of 64 packets of 64 bytes and two steps besides: the bytes stop at the
        // file's code, the rate is in bytes.
        FormatCase{"TransferInBytes", "", 32, 66, 2000, 70,
                   " 48% [############--------------] 2.0 KiB/4.0 KiB 1.0 KiB/s 0:02 left", 64,
                   4096},
        FormatCase{"TransferDone", "", 66, 66, 1000, 40, "100% 4.0 KiB/4.0 KiB 4.1 KiB/s", 64,
                   4096},
        FormatCase{"SmallTransfer", "", 3, 10, 1000, 40, " 30% 48 B/100 B 48 B/s 0:02 left", 16,
                   100}),
    [](const ::testing::TestParamInfo<FormatCase>& entry) {
        return std::string(entry.param.name);
    });

}  // namespace
}  // namespace quorvane
