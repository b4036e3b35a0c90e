#pragma once

#include "files/FileRecord.h"
#include "files/FileTestNotices.h"

namespace quorvane {

// What a failed file does to a Load & Test run.
enum class FailureEffect {
    Counted,  // the run goes on and its result becomes false
    Ignored,  // the run goes on and its result is left alone
    Stops,    // the run ends at once with false
};

struct LoadAndTestRules {
    FailureEffect headerFailure = FailureEffect::Counted;
    FailureEffect testFailure = FailureEffect::Counted;
};

// Load & Test over the file table in table order. Passed and matched files are skipped;
// untested and failed ones are tested (again), each between a FileTesting and a FileTested
// notice. A passed file becomes FilePassed; what a failure does follows the rules.
bool LoadAndTest(FileTable& files, FileTestNotices& notices, const LoadAndTestRules& rules);

}  // namespace quorvane
