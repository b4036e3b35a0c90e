/*
 * Answers a dialog's requests for boxes, choices and files without opening a window. Each request
 * is first appended to calls_ and then answered: a hook goes before the queue, and an empty queue
 * falls back to a default. Single and multiple file choices draw on the same queue, in the order
 * it was filled.
 */
#include "support/ScriptedDialogServices.h"

#include "support/BoxAnswers.h"

namespace quorvane::test {

BoxResult ScriptedDialogServices::MessageBox(QWidget* parent, const std::string& text,
                                             const std::string& caption, BoxStyle style) {
    Call call;
    call.kind = Kind::Box;
    call.parent = parent;
    call.text = text;
    call.caption = caption;
    call.style = style;
    // Recorded before the hook runs, so a hook that reads Calls() already finds this box there.
    // The hook gets the local copy, which stays valid if further calls make calls_ grow.
    calls_.push_back(call);
    if (onBox) {
        // An empty optional leaves the decision to the queue. An answer from the hook leaves the
        // queued one in place for the next box.
        if (const std::optional<BoxResult> answer = onBox(call)) {
            return *answer;
        }
    }
    return TakeBoxAnswer(boxAnswers_, style.buttons);
}

MasterChoice ScriptedDialogServices::SelectMaster(QWidget* parent,
                                                  const std::vector<std::string>& names) {
    Call call;
    call.kind = Kind::Master;
    call.parent = parent;
    call.names = names;
    calls_.push_back(call);
    if (onMaster) {
        return onMaster(parent, names);
    }
    if (masterChoices_.empty()) {
        return MasterChoice{false, -1};
    }
    const MasterChoice choice = masterChoices_.front();
    masterChoices_.pop_front();
    return choice;
}

std::string ScriptedDialogServices::ChooseOpenFile(QWidget* parent, const std::string& filter,
                                                   const std::string& initialName) {
    const std::vector<std::string> paths = ChooseOpenFiles(parent, filter, initialName);
    // ChooseOpenFiles has just recorded the call under its own kind; the relabelling keeps the two
    // kinds apart for CallsOf. If several paths were queued together, the first is returned and
    // the others are dropped.
    calls_.back().kind = Kind::OpenFile;
    return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> ScriptedDialogServices::ChooseOpenFiles(QWidget* parent,
                                                                 const std::string& filter,
                                                                 const std::string& initialName) {
    Call call;
    call.kind = Kind::OpenFiles;
    call.parent = parent;
    call.filter = filter;
    call.initialName = initialName;
    calls_.push_back(call);
    if (openFiles_.empty()) {
        return {};
    }
    // A queued empty list cancels this choice and uses up its turn, so a test can cancel one
    // choice and answer the next.
    std::vector<std::string> paths = openFiles_.front();
    openFiles_.pop_front();
    return paths;
}

bool ScriptedDialogServices::OpenWithDesktop(const std::string& target) {
    Call call;
    call.kind = Kind::Desktop;
    call.text = target;
    calls_.push_back(call);
    return true;
}

// Returns copies, which stay valid after Clear() or further calls.
std::vector<ScriptedDialogServices::Call> ScriptedDialogServices::CallsOf(Kind kind) const {
    std::vector<Call> of;
    for (const Call& call : calls_) {
        if (call.kind == kind) {
            of.push_back(call);
        }
    }
    return of;
}

std::vector<std::string> ScriptedDialogServices::BoxTexts() const {
    std::vector<std::string> texts;
    for (const Call& call : CallsOf(Kind::Box)) {
        texts.push_back(call.text);
    }
    return texts;
}

}  // namespace quorvane::test
