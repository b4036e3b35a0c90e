#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/Worksheet.h"
#include "harness/Harnesses.h"
#include "support/FuzzCheck.h"
#include "support/RecordingReporter.h"
#include "support/ScratchDir.h"
#include "support/UfdBuilder.h"
#include "support/WordedFileSteps.h"

namespace quorvane::fuzz {

namespace {

using test::LoadWorksheet;
using test::ParseWorksheet;
constexpr const char* kWorksheetName = "fuzz.uws";

// The folder the worksheets are read from, with a few files for their "Data File" lines to
// find (one of them only when letter case is ignored).
const std::string& WorksheetFolder() {
    static const std::string folder = [] {
        const std::vector<uint8_t> file = test::UfdBuilder().Bytes();
        ScratchDir::Write("a.ufd", file);
        ScratchDir::Write("IO8.UFD", file);
        return ScratchDir::Path();
    }();
    return folder;
}

// Release texts are 'R' and three characters, always terminated.
void CheckEntry(const WorksheetFileEntry& entry) {
    FUZZ_CHECK(std::strlen(entry.fwRelease) == 4 && entry.fwRelease[0] == 'R');
    FUZZ_CHECK(std::strlen(entry.upgradeRelease) == 4 && entry.upgradeRelease[0] == 'R');
}

// The parse opens the files its lines name. Only worksheets whose every entry stays inside the
// scratch folder go that far: an input must never open a device node (a serial port) or
// anything else of the host's.
bool StaysInFolder(const std::string& path, const std::string& folder) {
    if (path.compare(0, folder.size() + 1, folder + "/") != 0) {
        return false;
    }
    const std::string_view rest = std::string_view(path).substr(folder.size());
    return rest.find("/..") == std::string_view::npos && rest.find('\0') == std::string_view::npos;
}

}  // namespace

void RunWorksheet(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string& folder = WorksheetFolder();

    WorksheetSettings settings;
    bool safe = true;
    int lines = 0;
    const bool read = ReadWorksheetLines(text, settings, [&](std::string_view value) {
        const WorksheetFileEntry entry = ParseWorksheetFileEntry(value);
        CheckEntry(entry);
        safe = safe && StaysInFolder(WorksheetEntryPath(folder, entry.file), folder);
        ++lines;
        return true;
    });
    FUZZ_CHECK(read);
    // Whatever the numbers, the settings hold values a line and an exchange can use.
    FUZZ_CHECK(kDataBitsRange.Holds(settings.dataBits) &&
               kRetryCountRange.Holds(settings.retryCount) &&
               kRetryIntervalRange.Holds(settings.retryInterval));
    if (!safe) {
        return;
    }

    for (const DialogStyle style :
         {DialogStyle::Advanced, DialogStyle::Standard, DialogStyle::Wizard}) {
        auto files = std::make_unique<FileTable>();
        WorksheetSettings parsed;
        parsed.worksheetFolder = folder;
        test::RecordingReporter reporter;
        int added = 0;
        WorksheetLoadSteps steps;
        steps.fileAdded = [&](int index) {
            FUZZ_CHECK(index == added);
            ++added;
        };
        ParseWorksheet(text, parsed, *files, style, reporter, steps);
        FUZZ_CHECK(files->count == added && files->count <= lines);
        for (int i = 0; i < files->count; ++i) {
            FUZZ_CHECK((*files)[i].state == FileLoaded && (*files)[i].contents.empty());
        }
    }

    // The whole load, from a file in the same folder.
    ScratchDir::Write(kWorksheetName, data, size);
    auto files = std::make_unique<FileTable>();
    WorksheetSettings loaded;
    test::RecordingReporter reporter;
    LoadWorksheet(ScratchDir::PathOf(kWorksheetName), *files, loaded, DialogStyle::Standard,
                  reporter);
    FUZZ_CHECK(loaded.worksheetFolder == folder && files->count <= lines);
}

}  // namespace quorvane::fuzz
