#pragma once

#include "files/FileRecord.h"
#include "files/UpgradeFile.h"

namespace quorvane {

// What a Load & Test run tells the one who words it, file by file and in table order.
class FileTestNotices {
public:
    virtual ~FileTestNotices() = default;
    // The file is about to be tested.
    virtual void FileTesting(const FileRecord& file) = 0;
    // The file has been tested with this outcome.
    virtual void FileTested(const FileRecord& file, const FileTestOutcome& outcome) = 0;
};

}  // namespace quorvane
