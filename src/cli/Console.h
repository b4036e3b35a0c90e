#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "platform/Window.h"

namespace quorvane {

// The console face of the tool. Standard output carries status lines and results, one per line
// (LF), each flushed at once so that a pipe sees it as it happens. Standard error carries every
// message box as a block of its own (the text, for a question one line with the buttons and the
// answer, then an empty line), the Select Master Device choice, what the tool itself has to say,
// and a progress bar when it is a terminal.
//
// Questions are answered by --yes / --no, else asked on the terminal when standard input is
// one, else declined (No or Cancel). --yes declines a question that comes back in a loop: the
// fourth time in a row that it follows the same events as before (nothing at all, or the same
// status lines, boxes and progress, as a retry of modules that keep failing gives), so that
// such a loop cannot keep the tool running; a question that comes back after other events (the
// same device warning from each module of a rack) is accepted every time. Ctrl-C while a
// question waits declines it. Only the main thread uses a console.
class Console {
public:
    // out and err are normally stdout and stderr, inputFd 0.
    Console(FILE* out, FILE* err, int inputFd, CliAnswer answer, int selectIndex);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A line on standard output.
    void PrintLine(const std::string& text);
    // A line of the tool's own on standard error.
    void Say(const std::string& text);
    // The warning that the log at path could not be written, on standard error.
    void SayLogWriteFailure(const std::string& path, const std::string& reason);
    // The errno of the first line that could not be written to standard output in this run, 0
    // when none failed. The run goes on (a device exchange is not broken off for a closed
    // pipe); the exit code says it at the end.
    static int OutputError();
    // A message box; returns the button it was closed with.
    BoxResult Box(const std::string& text, BoxStyle style);
    // The Select Master Device choice among names (list index from 0).
    MasterChoice SelectMaster(const std::vector<std::string>& names);

    // --quiet: no progress bar even on a terminal.
    void DisableProgress();
    // The progress bar: steps 0 removes it. It names what is being done after the status line
    // that began it ("Searching", "Writing <module>"), fits the terminal's width at each
    // redraw, and is redrawn at most every kProgressRedrawMs (and at its end), so that a fast
    // transfer does not flood the terminal.
    void ProgressRange(int steps);
    void ProgressStep();
    static constexpr int64_t kProgressRedrawMs = 100;
    // For a transfer: each step carries bytesPerStep of totalBytes, so the bar shows bytes and
    // the rate in bytes. Until the next range the steps have no size.
    void ProgressBytes(int64_t bytesPerStep, int64_t totalBytes);
    // The monotonic clock of the redraw limit and the rate, in ms (tests give their own).
    void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

    // The bar's line for a terminal of width columns: task, percent, bar, steps (or bytes,
    // when bytesPerStep is not 0), rate and time left, shortened (the rate and time first,
    // then the task) to fit width - 1 columns.
    static std::string FormatProgress(const std::string& task, int position, int range,
                                      int64_t elapsedMs, int width, int64_t bytesPerStep = 0,
                                      int64_t totalBytes = 0);

private:
    // One line typed on the terminal, without its end; false at its end, on an error or Ctrl-C.
    bool ReadAnswerLine(std::string* line);
    // Shows prompt on standard error and reads the typed answer, trimmed; false (the prompt's
    // line ended) when none comes.
    bool Ask(const std::string& prompt, std::string* answer);
    bool InputIsTerminal() const;
    // Removes the bar from the terminal line before other output, and puts it back after.
    void HideProgress();
    void ShowProgress();
    void WriteError(const std::string& text);
    // Whether --yes may accept the question text once more; notes it as asked.
    bool YesMayAccept(const std::string& text);
    // Adds an event (a status line, a box, progress) to what each --yes question has seen since
    // it was last accepted.
    void NoteEvent(char kind, const std::string& text);
    // The task the bar names, from a status line that begins one.
    void NoteTask(const std::string& line);
    int TerminalWidth() const;

    FILE* out_;
    FILE* err_;
    int inputFd_;
    CliAnswer answer_;
    int selectIndex_;
    bool progressOnTerminal_;
    int progressRange_ = 0;
    int progressPosition_ = 0;
    bool progressShown_ = false;
    // What --yes knows of a question text: a digest of the events since it was last accepted,
    // the digest of the events between its last two acceptances, and how often in a row it
    // came back after the same events.
    struct Digest {
        uint64_t hash = 0;
        uint64_t events = 0;
        bool operator==(const Digest&) const = default;
    };
    struct YesQuestion {
        Digest since;
        Digest cycle;
        bool hasCycle = false;
        int inARow = 0;
    };
    std::map<std::string, YesQuestion> yesQuestions_;
    std::function<int64_t()> clock_;
    int64_t progressStartMs_ = 0;
    int64_t lastDrawMs_ = 0;
    int64_t bytesPerStep_ = 0;
    int64_t totalBytes_ = 0;
    std::string progressTask_;
};

}  // namespace quorvane
