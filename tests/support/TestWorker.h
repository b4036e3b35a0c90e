#pragma once

#include "platform/Window.h"
#include "protocol/CProtocolWorker.h"

namespace quorvane::test {

// The worker base with the status reporting of the real workers: every status line goes to the
// owner as StatusText.
class TestWorker : public CProtocolWorker {
public:
    explicit TestWorker(Window* owner) : owner_(owner) {}

    void ReportStatus(bool logIt, const char* text) override;

    using CProtocolWorker::ClearCancel;

private:
    Window* owner_;
};

}  // namespace quorvane::test
