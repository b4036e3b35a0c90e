#include "support/TestWorker.h"

namespace quorvane::test {

void TestWorker::ReportStatus(bool logIt, const char* text) {
    owner_->StatusText(text != nullptr ? text : "", logIt);
}

}  // namespace quorvane::test
