#include "cli/Console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "cli/InterruptGuard.h"
#include "files/WorksheetSettings.h"
#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kMsgSelectTitle = 9540;
constexpr int kMsgSelectEntry = 9541;
constexpr int kMsgSelectPrompt = 9542;
constexpr int kMsgSelectByOption = 9543;
constexpr int kMsgSelectOutOfRange = 9544;
constexpr int kMsgSelectNoTerminal = 9545;
constexpr int kMsgSelectCancelled = 9547;
constexpr int kMsgYes = 9550;
constexpr int kMsgNo = 9551;
constexpr int kMsgOk = 9552;
constexpr int kMsgCancel = 9553;
constexpr int kMsgRetry = 9554;

// A typed answer is given a few chances before the question is declined, so that a terminal
// fed nonsense cannot keep the worker waiting for ever.
constexpr int kAnswerAttempts = 5;
// --yes accepts a question that comes back after the same events at most this often in a row;
// then it declines, so that a loop (a retry of modules that keep failing, a question asked
// again at once) cannot keep the tool running forever.
constexpr int kMaxRepeatedYes = 3;
// FNV-1a, 64 bits: enough to tell the events between two answers from another run of them.
constexpr uint64_t kDigestBasis = 14695981039346656037ull;
constexpr uint64_t kDigestPrime = 1099511628211ull;
constexpr int kMsgRepeatedYesDeclined = 9561;
// How often a wait for typed input looks at the Ctrl-C flag.
constexpr int kInputPollMs = 100;
// Longest answer line kept; the rest of a longer line is read and dropped.
constexpr size_t kMaxAnswerLength = 256;
constexpr int kMsgTaskSearching = 11652;
constexpr int kMsgTaskWriting = 11653;
// The status lines that begin a search, and those that begin a module's upgrade (their text
// around the module's names).
constexpr int kSearchLines[] = {4613, 5143};
constexpr int kUpgradingLines[] = {9652, 9653, 9654};
// Without a terminal size, the classic one.
constexpr int kDefaultWidth = 80;
constexpr int kMinBarWidth = 10;
constexpr int kMaxBarWidth = 40;

// Set by SIGWINCH: the next step redraws at the new width at once.
std::atomic<bool> g_resized{false};

extern "C" void OnWindowChange(int) {
    g_resized.store(true);
}

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string MinutesAndSeconds(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// A byte count as people read it: B below 1 KiB, then KiB and MiB with one decimal.
std::string Bytes(int64_t count) {
    char text[32];
    if (count < 1024) {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(count));
    } else if (count < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(count) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(count) / 1048576.0);
    }
    return text;
}

// What a format of the string table gives around its "%s" conversions: the text before the
// first and the text after the last.
bool SplitAround(const std::string& format, std::string* before, std::string* after) {
    const size_t first = format.find("%s");
    const size_t last = format.rfind("%s");
    if (first == std::string::npos) {
        return false;
    }
    *before = format.substr(0, first);
    *after = format.substr(last + 2);
    return true;
}
constexpr int kMsgLogWriteFailed = 11504;

std::atomic<int> outputError{0};

// The two buttons of a question: the one that accepts first, the declining one second.
struct Buttons {
    BoxResult accept;
    BoxResult decline;
    int acceptName;
    int declineName;
};

// Ok shares the Yes/No pair only to complete the switch: Box() returns from an Ok box without
// looking up its buttons.
Buttons ButtonsOf(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::OkCancel:
            return {BoxResult::Ok, BoxResult::Cancel, kMsgOk, kMsgCancel};
        case BoxButtons::RetryCancel:
            return {BoxResult::Retry, BoxResult::Cancel, kMsgRetry, kMsgCancel};
        case BoxButtons::YesNo:
        case BoxButtons::Ok:
            break;
    }
    return {BoxResult::Yes, BoxResult::No, kMsgYes, kMsgNo};
}

// Whether typed names the button: its whole name or its first letter, in any letter case.
bool Names(const std::string& typed, int nameId) {
    const std::string name = LoadString(nameId);
    return EqualsIgnoringCase(typed, name) ||
           (typed.size() == 1 && EqualsIgnoringCase(typed, name.substr(0, 1)));
}

std::string Trimmed(const std::string& text) {
    // "  y \r" has its first and last kept character at 2, so one character, "y", is returned;
    // without the early return a blank line would make substr() throw.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

Console::Console(FILE* out, FILE* err, int inputFd, CliAnswer answer, int selectIndex)
    : out_(out),
      err_(err),
      inputFd_(inputFd),
      answer_(answer),
      selectIndex_(selectIndex),
      progressOnTerminal_(isatty(fileno(err)) == 1),
      clock_(SteadyMs) {
    if (progressOnTerminal_) {
        // Only a flag is set; the redraw asks the terminal for its width.
        struct sigaction action {};
        action.sa_handler = OnWindowChange;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &action, nullptr);
    }
}

// Takes the bar off the terminal line, which writes to err_, so that stream must still be open
// here.
Console::~Console() {
    ProgressRange(0);
}

void Console::PrintLine(const std::string& text) {
    NoteEvent('L', text);
    NoteTask(text);
    HideProgress();
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        int expected = 0;
        outputError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    }
    ShowProgress();
}

int Console::OutputError() {
    return outputError.load();
}

void Console::SayLogWriteFailure(const std::string& path, const std::string& reason) {
    Say(FormatText(LoadString(kMsgLogWriteFailed), path.c_str(), reason.c_str()));
}

void Console::Say(const std::string& text) {
    WriteError(text + "\n");
}

void Console::WriteError(const std::string& text) {
    HideProgress();
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
    ShowProgress();
}

BoxResult Console::Box(const std::string& text, BoxStyle style) {
    const bool byYes = style.buttons != BoxButtons::Ok && answer_ == CliAnswer::Yes;
    const bool yesAccepts = byYes && YesMayAccept(text);
    if (!byYes) {
        NoteEvent('B', text);
    }
    HideProgress();
    std::string block = text;
    if (block.empty() || block.back() != '\n') {
        block += '\n';
    }
    std::fputs(block.c_str(), err_);
    BoxResult result = BoxResult::Ok;
    if (style.buttons != BoxButtons::Ok) {
        const Buttons buttons = ButtonsOf(style.buttons);
        const std::string prompt = std::string("[") + LoadString(buttons.acceptName) + "/" +
                                   LoadString(buttons.declineName) + "]: ";
        result = buttons.decline;
        if (byYes) {
            if (yesAccepts) {
                result = buttons.accept;
            } else {
                std::fputs((FormatText(LoadString(kMsgRepeatedYesDeclined), kMaxRepeatedYes) + "\n")
                               .c_str(),
                           err_);
            }
        } else if (answer_ == CliAnswer::Ask && InputIsTerminal()) {
            for (int attempt = 0; attempt < kAnswerAttempts; ++attempt) {
                std::string line;
                if (!Ask(prompt, &line)) {
                    break;
                }
                if (line.empty()) {
                    result = style.defaultButton == 0 ? buttons.accept : buttons.decline;
                    break;
                }
                if (Names(line, buttons.acceptName)) {
                    result = buttons.accept;
                    break;
                }
                if (Names(line, buttons.declineName)) {
                    break;
                }
            }
        }
        const int chosen = result == buttons.accept ? buttons.acceptName : buttons.declineName;
        std::fputs((prompt + LoadString(chosen) + "\n").c_str(), err_);
    }
    std::fputc('\n', err_);
    std::fflush(err_);
    ShowProgress();
    return result;
}

MasterChoice Console::SelectMaster(const std::vector<std::string>& names) {
    HideProgress();
    const int count = static_cast<int>(names.size());
    std::string block = std::string(LoadString(kMsgSelectTitle)) + "\n";
    for (int i = 0; i < count; ++i) {
        block += FormatText(LoadString(kMsgSelectEntry), i, names[static_cast<size_t>(i)].c_str());
        block += "\n";
    }
    std::fputs(block.c_str(), err_);
    MasterChoice choice{false, -1};
    // A given index settles the choice without a prompt, even out of range: with two names, index
    // 2 fails 2 < 2 and the result stays not ok. answer_ plays no part here, so --yes picks no
    // device.
    if (selectIndex_ >= 0) {
        if (selectIndex_ < count) {
            choice = {true, selectIndex_};
            std::fputs(FormatText(LoadString(kMsgSelectByOption), selectIndex_).c_str(), err_);
        } else {
            std::fputs(FormatText(LoadString(kMsgSelectOutOfRange), selectIndex_, count).c_str(),
                       err_);
        }
        std::fputc('\n', err_);
    } else if (!InputIsTerminal()) {
        std::fputs(LoadString(kMsgSelectNoTerminal), err_);
        std::fputc('\n', err_);
    } else {
        for (int attempt = 0; attempt < kAnswerAttempts && !choice.ok; ++attempt) {
            std::string line;
            if (!Ask(LoadString(kMsgSelectPrompt), &line)) {
                break;
            }
            if (line.empty()) {
                break;
            }
            int index = -1;
            // At most three digits, so std::stoi() can neither throw nor overflow: "007" gives 7,
            // while "-1" and "1000" leave index at -1 and use up an attempt.
            if (line.size() <= 3 && line.find_first_not_of("0123456789") == std::string::npos) {
                index = std::stoi(line);
            }
            if (index >= 0 && index < count) {
                choice = {true, index};
            }
        }
        if (!choice.ok) {
            std::fputs(LoadString(kMsgSelectCancelled), err_);
            std::fputc('\n', err_);
        }
    }
    std::fputc('\n', err_);
    std::fflush(err_);
    ShowProgress();
    return choice;
}

bool Console::Ask(const std::string& prompt, std::string* answer) {
    std::fputs(prompt.c_str(), err_);
    std::fflush(err_);
    if (!ReadAnswerLine(answer)) {
        // On Ctrl-C or at the end of input no Enter has moved the cursor on, so the prompt's line
        // is ended here.
        std::fputc('\n', err_);
        return false;
    }
    *answer = Trimmed(*answer);
    return true;
}

bool Console::InputIsTerminal() const {
    return isatty(inputFd_) == 1;
}

bool Console::ReadAnswerLine(std::string* line) {
    line->clear();
    for (;;) {
        // Looked at before each wait, so Ctrl-C is noticed within about 100 ms even if the signal
        // did not break off poll().
        if (InterruptGuard::Interrupted()) {
            return false;
        }
        pollfd ready{inputFd_, POLLIN, 0};
        const int polled = poll(&ready, 1, kInputPollMs);
        if (polled < 0 && errno != EINTR) {
            return false;
        }
        if (polled <= 0) {
            continue;
        }
        char c = 0;
        // One byte at a time, so nothing past the newline is taken and a second line already typed
        // stays for the next question.
        const ssize_t n = read(inputFd_, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        if (line->size() < kMaxAnswerLength) {
            line->push_back(c);
        }
    }
}

void Console::DisableProgress() {
    HideProgress();
    progressOnTerminal_ = false;
}

void Console::ProgressRange(int steps) {
    NoteEvent('R', std::to_string(steps));
    HideProgress();
    progressRange_ = steps > 0 ? steps : 0;
    progressPosition_ = 0;
    progressStartMs_ = clock_();
    if (progressRange_ == 0) {
        // The task ends with its bar; the next one is named by its own status line.
        progressTask_.clear();
    }
    bytesPerStep_ = 0;
    totalBytes_ = 0;
    ShowProgress();
}

void Console::ProgressBytes(int64_t bytesPerStep, int64_t totalBytes) {
    HideProgress();
    bytesPerStep_ = bytesPerStep > 0 ? bytesPerStep : 0;
    totalBytes_ = totalBytes > 0 ? totalBytes : 0;
    ShowProgress();
}

void Console::ProgressStep() {
    if (progressRange_ == 0) {
        return;
    }
    NoteEvent('S', {});
    if (progressPosition_ < progressRange_) {
        ++progressPosition_;
    }
    const bool due = clock_() - lastDrawMs_ >= kProgressRedrawMs ||
                     progressPosition_ == progressRange_ || g_resized.exchange(false);
    if (due) {
        HideProgress();
        ShowProgress();
    }
}

void Console::NoteTask(const std::string& line) {
    for (int id : kSearchLines) {
        if (line == LoadString(id)) {
            progressTask_ = LoadString(kMsgTaskSearching);
            return;
        }
    }
    for (int id : kUpgradingLines) {
        std::string before;
        std::string after;
        if (SplitAround(LoadString(id), &before, &after) &&
            line.size() > before.size() + after.size() && line.rfind(before, 0) == 0 &&
            line.compare(line.size() - after.size(), after.size(), after) == 0) {
            const std::string names =
                line.substr(before.size(), line.size() - before.size() - after.size());
            progressTask_ = FormatText(LoadString(kMsgTaskWriting), names.c_str());
            return;
        }
    }
}

int Console::TerminalWidth() const {
    struct winsize size {};
    if (ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return kDefaultWidth;
}

std::string Console::FormatProgress(const std::string& task, int position, int range,
                                    int64_t elapsedMs, int width, int64_t bytesPerStep,
                                    int64_t totalBytes) {
    if (range <= 0 || width < 2) {
        return {};
    }
    const int clamped = std::clamp(position, 0, range);
    const size_t room = static_cast<size_t>(width - 1);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%",
                  static_cast<int>(static_cast<int64_t>(clamped) * 100 / range));
    const bool sized = bytesPerStep > 0;
    const int64_t bytes = sized ? std::min<int64_t>(clamped * bytesPerStep, totalBytes) : 0;
    const std::string steps = sized ? Bytes(bytes) + "/" + Bytes(totalBytes)
                                    : std::to_string(clamped) + "/" + std::to_string(range);
    std::string timing;
    if (clamped > 0 && elapsedMs > 0) {
        const double rate = clamped * 1000.0 / static_cast<double>(elapsedMs);
        char text[32];
        std::snprintf(text, sizeof text, " %.1f/s", rate);
        timing =
            sized
                ? " " + Bytes(static_cast<int64_t>(rate * static_cast<double>(bytesPerStep))) + "/s"
                : std::string(text);
        if (clamped < range) {
            timing +=
                " " + MinutesAndSeconds(static_cast<int64_t>((range - clamped) / rate)) + " left";
        }
    }
    // The numbers matter most: the timing goes first when space is short, then the task is
    // cut, and the bar takes what is left.
    const std::string numbers = std::string(percent) + " " + steps;
    std::string head = task.empty() ? std::string() : task + " ";
    if (head.size() + numbers.size() + timing.size() > room) {
        timing.clear();
    }
    if (head.size() + numbers.size() > room) {
        head.resize(room > numbers.size() ? room - numbers.size() : 0);
    }
    const size_t used = head.size() + numbers.size() + timing.size();
    const size_t cells = std::min<size_t>(room > used + 3 ? room - used - 3 : 0, kMaxBarWidth);
    std::string bar;
    if (cells >= kMinBarWidth) {
        const size_t filled = static_cast<size_t>(static_cast<int64_t>(clamped) *
                                                  static_cast<int64_t>(cells) / range);
        bar = " [" + std::string(filled, '#') + std::string(cells - filled, '-') + "]";
    }
    const std::string line = head + percent + bar + " " + steps + timing;
    return line.substr(0, room);
}

bool Console::YesMayAccept(const std::string& text) {
    // The question is an event to every other question; its own count looks at what came
    // since it was last accepted.
    NoteEvent('Q', text);
    YesQuestion& question = yesQuestions_[text];
    if (question.inARow == 0) {
        question.inARow = 1;
    } else if (question.hasCycle && question.since == question.cycle) {
        ++question.inARow;
    } else if (question.since.events == 0) {
        // Asked again with nothing in between: a loop from the start.
        question.cycle = question.since;
        question.hasCycle = true;
        ++question.inARow;
    } else {
        // After new events: this and the last answer may begin a loop, no more.
        question.cycle = question.since;
        question.hasCycle = true;
        question.inARow = 2;
    }
    question.since = Digest{};
    return question.inARow <= kMaxRepeatedYes;
}

void Console::NoteEvent(char kind, const std::string& text) {
    if (answer_ != CliAnswer::Yes) {
        return;
    }
    for (auto& [questionText, question] : yesQuestions_) {
        if (kind == 'Q' && questionText == text) {
            continue;
        }
        Digest& since = question.since;
        if (since.events == 0) {
            since.hash = kDigestBasis;
        }
        auto mix = [&since](unsigned char c) { since.hash = (since.hash ^ c) * kDigestPrime; };
        mix(static_cast<unsigned char>(kind));
        for (const char c : text) {
            mix(static_cast<unsigned char>(c));
        }
        mix(0);
        ++since.events;
    }
}

void Console::HideProgress() {
    if (progressShown_) {
        // Back to the line's start and clear it.
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
        progressShown_ = false;
    }
}

void Console::ShowProgress() {
    if (!progressOnTerminal_ || progressRange_ == 0) {
        return;
    }
    const int64_t now = clock_();
    const std::string line =
        FormatProgress(progressTask_, progressPosition_, progressRange_, now - progressStartMs_,
                       TerminalWidth(), bytesPerStep_, totalBytes_);
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    lastDrawMs_ = now;
    progressShown_ = true;
}

}  // namespace quorvane
