#include "cli/TestCommand.h"

#include <algorithm>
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

    // A name given twice is refused the second time, yet names a file that was tested: the
    // run is judged by each name's file, not by the count of records.
    const FileTable& tested = session->Files();
    auto passed = [&tested](const std::string& path) {
        for (int i = 0; i < tested.count; ++i) {
            if (tested[i].path == path) {
                return tested[i].state == FilePassed;
            }
        }
        return false;
    };
    const bool allPassed = !paths.empty() && std::all_of(paths.begin(), paths.end(), passed);
    return allPassed ? 0 : 1;
}

}  // namespace quorvane
