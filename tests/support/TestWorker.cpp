/*
 * Hands the owner the flag and the text pointer itself; owner_ must not be null.
 */
#include "support/TestWorker.h"

#include "protocol/UserMessages.h"

namespace quorvane::test {

void TestWorker::ReportStatus(int logIt, const char* text) {
    owner_->SendMessage(WM_STATUS_TEXT, static_cast<uintptr_t>(logIt),
                        reinterpret_cast<intptr_t>(text));
}

}  // namespace quorvane::test
