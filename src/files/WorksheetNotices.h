#pragma once

#include <string>

#include "files/FileRecord.h"

namespace quorvane {

struct WorksheetValueOutOfRange;

// What a worksheet load tells the one who words it, at the moment it happens.
class WorksheetNotices {
public:
    virtual ~WorksheetNotices() = default;
    // The worksheet did not open as a regular file, or its read failed.
    virtual void WorksheetUnreadable(const std::string& fileName) = 0;
    // The worksheet is larger than a worksheet can be.
    virtual void WorksheetTooLarge(const std::string& fileName) = 0;
    // No memory for the worksheet's text.
    virtual void MemoryFailure() = 0;
    // A "Data File" names a file that does not open (record has its path and name).
    virtual void FileDoesNotOpen(const FileRecord& record) = 0;
    // A "Data File" names, as written, a path the table has already.
    virtual void Duplicate(const std::string& writtenPath) = 0;
    // The first file that does not fit the full table.
    virtual void TableFull(const std::string& fileName) = 0;
    // A number out of its setting's range; its default is used.
    virtual void OutOfRange(const WorksheetValueOutOfRange& bad) = 0;
};

}  // namespace quorvane
