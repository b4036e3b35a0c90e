#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/OwnerEvents.h"

namespace quorvane {

// Buttons of a message box.
enum class BoxButtons { Ok, OkCancel, YesNo, RetryCancel };
// Icon of a message box.
enum class BoxIcon { None, Question, Warning, Error, Information };
// The button a message box was closed with.
enum class BoxResult { Ok, Cancel, Yes, No, Retry };

struct BoxStyle {
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
    // Zero-based index of the default button among the box's buttons.
    int defaultButton = 0;
};

// The outcome of the Select Master Device choice: ok is false on Cancel; index may be -1 on OK.
struct MasterChoice {
    bool ok = false;
    int index = -1;
};

// The owner of a worker: the dialog (or console) that receives its events. Workers never
// touch a window; everything they need from their owner goes through this interface, and every
// call returns only once the owner has handled it, except ProgressStep: an owner on another
// thread may count a step and hand it to its handler later, on its own thread, but always
// before anything the worker sends after it, so the handler sees the same order and the
// worker never waits for the owner's thread for a step.
class Window : public OwnerEvents {
public:
    // Shows a modal box owned by the owner; an empty caption means the owner's own.
    virtual BoxResult MessageBox(const std::string& text, const std::string& caption,
                                 BoxStyle style) = 0;
    // Shows the modal Select Master Device dialog with names in list order.
    virtual MasterChoice SelectMaster(const std::vector<std::string>& names) = 0;
    // Starts (or restarts) the owner's timer id with the given period.
    virtual void SetTimer(int id, int ms) = 0;
    // Stops the owner's timer id; stopping a timer that does not run is harmless.
    virtual void KillTimer(int id) = 0;
};

}  // namespace quorvane
