#pragma once

#include <cstdio>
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
// Questions are answered by --yes / --no (--yes accepts one question at most three times, then
// declines it, so that a question repeated after every Yes cannot keep the tool running), else
// asked on the terminal when standard input is one, else declined (No or Cancel). Ctrl-C while a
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

    // The progress bar: steps 0 removes it.
    void ProgressRange(int steps);
    void ProgressStep();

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

    FILE* out_;
    FILE* err_;
    int inputFd_;
    CliAnswer answer_;
    int selectIndex_;
    bool progressOnTerminal_;
    int progressRange_ = 0;
    int progressPosition_ = 0;
    bool progressShown_ = false;
    // How often --yes has accepted each question text.
    std::map<std::string, int> acceptedByOption_;
};

}  // namespace quorvane
