#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/DialogServices.h"

namespace quorvane::test {

// The dialog services of a GUI test: every call is recorded, in order, and answered from a
// script, so a test never has to find a pop-up. Without a scripted answer a box is answered
// with its first button, the master choice with Cancel, a file choice with a cancel (empty),
// and the desktop opener reports success. Hooks let a test look at the dialog while a box is
// "open" or answer with a real dialog (the Select Master Device test). GUI thread only.
class ScriptedDialogServices : public DialogServices {
public:
    enum class Kind { Box, Master, OpenFile, OpenFiles, Desktop };
    struct Call {
        Kind kind = Kind::Box;
        QWidget* parent = nullptr;
        std::string text;  // the box's text, or the opener's target
        std::string caption;
        BoxStyle style;
        std::vector<std::string> names;  // the master choice's names
        std::string filter;
        std::string initialName;
    };

    BoxResult MessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                         BoxStyle style) override;
    MasterChoice SelectMaster(QWidget* parent, const std::vector<std::string>& names) override;
    std::string ChooseOpenFile(QWidget* parent, const std::string& filter,
                               const std::string& initialName) override;
    std::vector<std::string> ChooseOpenFiles(QWidget* parent, const std::string& filter,
                                             const std::string& initialName) override;
    bool OpenWithDesktop(const std::string& target) override;

    void QueueBoxAnswer(BoxResult answer) { boxAnswers_.push_back(answer); }
    void QueueMasterChoice(MasterChoice choice) { masterChoices_.push_back(choice); }
    void QueueOpenFile(const std::string& path) { openFiles_.push_back({path}); }
    void QueueOpenFiles(const std::vector<std::string>& paths) { openFiles_.push_back(paths); }

    // Runs for each box before it is answered; an answer it returns is taken instead of the
    // queue's.
    std::function<std::optional<BoxResult>(const Call& box)> onBox;
    // When set, answers the master choice instead of the queue.
    std::function<MasterChoice(QWidget* parent, const std::vector<std::string>& names)> onMaster;

    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<Call> CallsOf(Kind kind) const;
    // The texts of the boxes shown, in order.
    std::vector<std::string> BoxTexts() const;
    int CountOf(Kind kind) const { return static_cast<int>(CallsOf(kind).size()); }
    void Clear() { calls_.clear(); }

private:
    std::vector<Call> calls_;
    std::deque<BoxResult> boxAnswers_;
    std::deque<MasterChoice> masterChoices_;
    std::deque<std::vector<std::string>> openFiles_;
};

}  // namespace quorvane::test
