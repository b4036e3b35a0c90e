#include "cli/TestCommand.h"

#include <memory>

#include "cli/ConsoleSessionView.h"
#include "platform/PathUtil.h"
#include "session/CUpgradeSession.h"

namespace quorvane {

int RunTestCommand(const std::vector<std::string>& files, Console& console,
                   const std::string& logDir) {
    ConsoleSessionView view(console);
    // The session's tables are large; they live on the heap.
    auto session = std::make_unique<CUpgradeSession>(DialogStyle::Advanced, view);
    session->OpenLog(logDir);

    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const std::string& name : files) {
        paths.push_back(FullPathOf(name));
    }
    // A file that does not open, a repeated name or a full table leaves a named file untested.
    session->AddFiles(paths);
    session->LoadAndTest();

    const FileTable& tested = session->Files();
    int passed = 0;
    for (int i = 0; i < tested.count; ++i) {
        if (tested[i].state == FilePassed) {
            ++passed;
        }
    }
    const bool allPassed = !files.empty() && passed == static_cast<int>(files.size());
    return allPassed ? 0 : 1;
}

}  // namespace quorvane
