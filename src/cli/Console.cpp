#include "cli/Console.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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
// --yes accepts the same question at most this often in one run; then it declines, so that a
// question that comes back after every Yes (a retry of modules that keep failing) cannot keep
// the tool running forever.
constexpr int kMaxRepeatedYes = 3;
constexpr int kMsgRepeatedYesDeclined = 9561;
// How often a wait for typed input looks at the Ctrl-C flag.
constexpr int kInputPollMs = 100;
// Longest answer line kept; the rest of a longer line is read and dropped.
constexpr size_t kMaxAnswerLength = 256;
constexpr int kProgressWidth = 40;
constexpr int kMsgLogWriteFailed = 11504;

std::atomic<int> outputError{0};

// The two buttons of a question: the one that accepts first, the declining one second.
struct Buttons {
    BoxResult accept;
    BoxResult decline;
    int acceptName;
    int declineName;
};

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
      progressOnTerminal_(isatty(fileno(err)) == 1) {}

Console::~Console() {
    ProgressRange(0);
}

void Console::PrintLine(const std::string& text) {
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
        if (answer_ == CliAnswer::Yes) {
            if (++acceptedByOption_[text] <= kMaxRepeatedYes) {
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

void Console::ProgressRange(int steps) {
    HideProgress();
    progressRange_ = steps > 0 ? steps : 0;
    progressPosition_ = 0;
    ShowProgress();
}

void Console::ProgressStep() {
    if (progressRange_ == 0) {
        return;
    }
    HideProgress();
    if (progressPosition_ < progressRange_) {
        ++progressPosition_;
    }
    ShowProgress();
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
    const int filled = progressPosition_ * kProgressWidth / progressRange_;
    std::string bar = "[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kProgressWidth - filled), '-');
    bar += "] " + std::to_string(progressPosition_) + "/" + std::to_string(progressRange_);
    std::fputs(bar.c_str(), err_);
    std::fflush(err_);
    progressShown_ = true;
}

}  // namespace quorvane
