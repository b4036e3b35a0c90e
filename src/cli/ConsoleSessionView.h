#pragma once

#include <string>

#include "cli/Console.h"
#include "session/SessionView.h"

namespace quorvane {

// A session's view on the console: status lines on standard output, boxes and questions on
// standard error (answered as the console answers them), progress as the console's bar. There
// are no lists or controls to refresh and no file dialog: the tool names its files on the
// command line, so a worksheet choice is a cancel.
class ConsoleSessionView : public SessionView {
public:
    explicit ConsoleSessionView(Console& console) : console_(console) {}

    void ShowStatusLine(const std::string& text) override;
    // On standard error, as the tool's own word: standard output carries only status lines.
    void ShowLogWriteFailure(const std::string& path, const std::string& reason) override;
    BoxResult ShowBox(const std::string& text, const std::string& caption, BoxStyle style) override;
    std::string ChooseWorksheet(const std::string& initialName) override;
    void RefreshFileList() override {}
    void RefreshModuleList() override {}
    void RefreshMatchList() override {}
    void SetProgressRange(int steps) override;
    void StepProgress() override;
    void UpdateControls() override {}

private:
    Console& console_;
};

}  // namespace quorvane
