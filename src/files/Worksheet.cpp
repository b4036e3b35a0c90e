#include "files/Worksheet.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "files/UpgradeFile.h"
#include "platform/PathUtil.h"
#include "platform/ReadOnlyFile.h"

namespace quorvane {

namespace {

// None stands for a name outside kKeys; a line with such a name is passed over without effect.
enum class Key {
    None,
    PortSetting,
    BaudRate,
    DataBits,
    Parity,
    StopBits,
    RetryCount,
    RetryInterval,
    NetworkProtocol,
    DataFile,
    Others,
};

struct KeyName {
    const char* name;
    Key key;
};

// Letter case is ignored in the lookup but inner spacing is not: "baud rate" is found, "BaudRate"
// is not.
constexpr KeyName kKeys[] = {
    {"Port Setting", Key::PortSetting},     {"Baud Rate", Key::BaudRate},
    {"Data Bits", Key::DataBits},           {"Parity", Key::Parity},
    {"Stop Bits", Key::StopBits},           {"Retry Count", Key::RetryCount},
    {"Retry Interval", Key::RetryInterval}, {"Network Protocol", Key::NetworkProtocol},
    {"Data File", Key::DataFile},           {"Others", Key::Others},
};

Key FindKey(std::string_view name) {
    for (const KeyName& entry : kKeys) {
        if (EqualsIgnoringCase(entry.name, name)) {
            return entry.key;
        }
    }
    return Key::None;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into text and lives only as long as the characters behind it. Text of
// nothing but white space gives an empty view, because the second loop stops at begin.
std::string_view Trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin])) {
        ++begin;
    }
    size_t end = text.size();
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

const char* KeyNameOf(Key key) {
    for (const KeyName& entry : kKeys) {
        if (entry.key == key) {
            return entry.name;
        }
    }
    return "";
}

// The number of value when range holds it, else fallback, told to onOutOfRange.
int32_t NumberInRange(Key key, std::string_view value, SettingRange range, int32_t fallback,
                      int line,
                      const std::function<void(const WorksheetValueOutOfRange&)>& onOutOfRange) {
    const int32_t number = WorksheetNumber(value);
    if (range.Holds(number)) {
        return number;
    }
    if (onOutOfRange) {
        onOutOfRange({line, KeyNameOf(key), number, range, fallback});
    }
    return fallback;
}

void ApplySetting(Key key, std::string_view value, WorksheetSettings& settings, int line,
                  const std::function<void(const WorksheetValueOutOfRange&)>& onOutOfRange) {
    switch (key) {
        case Key::PortSetting: {
            // Anything but COM1 to COM4 means Ethernet; the port number is then kept as it was.
            const int port = FindPortSetting(value);
            settings.useSerial = port >= 0 ? 1 : 0;
            if (port >= 0) {
                settings.comPort = port;
            }
            break;
        }
        case Key::BaudRate:
            if (const int index = FindBaudIndex(value); index >= 0) {
                settings.baudIndex = index;
            }
            break;
        case Key::Parity:
            if (const int index = FindParityIndex(value); index >= 0) {
                settings.parityIndex = index;
            }
            break;
        case Key::StopBits:
            settings.stopBitsCode = StopBitsCodeOf(value);
            break;
        case Key::NetworkProtocol:
            settings.protocolOther = EqualsIgnoringCase(value, "UDP") ? 0 : 1;
            break;
        // Out of range, a value would stop exchanges without a reason, wait for hours or fail
        // the port's open; the default keeps the worksheet usable and the line says why.
        case Key::DataBits:
            settings.dataBits =
                NumberInRange(key, value, kDataBitsRange, kDefaultDataBits, line, onOutOfRange);
            break;
        case Key::RetryCount:
            settings.retryCount =
                NumberInRange(key, value, kRetryCountRange, kDefaultRetryCount, line, onOutOfRange);
            break;
        case Key::RetryInterval:
            settings.retryInterval = NumberInRange(key, value, kRetryIntervalRange,
                                                   kDefaultRetryInterval, line, onOutOfRange);
            break;
        case Key::Others:
            settings.showCpu = WorksheetNumber(value);
            break;
        case Key::DataFile:
        case Key::None:
            break;
    }
}

// 'R' and the characters at 0, 2 and 3 of field, '0' for each that the field lacks.
void PickRelease(std::string_view field, char (&release)[5]) {
    constexpr size_t kPicked[3] = {0, 2, 3};
    release[0] = 'R';
    for (size_t i = 0; i < 3; ++i) {
        release[i + 1] = kPicked[i] < field.size() ? field[kPicked[i]] : '0';
    }
    release[4] = 0;
}

}  // namespace

// The fields are file, release, upgrade release and check switch. "a.bin,1.05,2.10,0" gives file
// "a.bin", releaseFlag 1, fwRelease "R105", upgradeRelease "R210" and checkUpgradeVersion 0.
WorksheetFileEntry ParseWorksheetFileEntry(std::string_view value) {
    WorksheetFileEntry entry;
    const size_t first = value.find(',');
    entry.file = std::string(value.substr(0, first));
    if (first == std::string_view::npos) {
        return entry;
    }
    const size_t second = value.find(',', first + 1);
    // The releases count only when a second comma follows: "a.bin,1.05" returns here with
    // releaseFlag 0 and both releases still "R000".
    if (second == std::string_view::npos) {
        return entry;
    }
    entry.releaseFlag = 1;
    PickRelease(Trim(value.substr(first + 1, second - first - 1)), entry.fwRelease);
    // The upgrade release's characters are picked from everything after the second comma, so
    // a short field can take them from the check field behind it.
    const std::string_view rest = value.substr(second + 1);
    PickRelease(Trim(rest), entry.upgradeRelease);
    const size_t third = rest.find(',');
    // The check is on unless a third comma is followed by something that reads as 0. That includes
    // an empty or non-numeric field, since WorksheetNumber gives 0 for both.
    if (third != std::string_view::npos && WorksheetNumber(rest.substr(third + 1)) == 0) {
        entry.checkUpgradeVersion = 0;
    }
    return entry;
}

std::string WorksheetEntryPath(const std::string& folder, std::string_view file) {
    // Absolute is judged on the name as written: a Windows name \fw\a.ufd has no drive letter
    // and belongs under the worksheet's folder, while /fw/a.ufd is absolute here.
    const std::string asWritten(file);
    if (IsAbsolutePath(asWritten)) {
        return ToPosixSeparators(asWritten);
    }
    std::string relative = ToPosixSeparators(asWritten);
    if (folder.empty()) {
        // Joined to nothing, the leading separator would make the name absolute after all.
        relative.erase(0, relative.find_first_not_of('/'));
    }
    return JoinPath(folder, relative);
}

bool ReadWorksheetLines(std::string_view text, WorksheetSettings& settings,
                        const std::function<bool(std::string_view value)>& onDataFile,
                        const std::function<void(const WorksheetValueOutOfRange&)>& onOutOfRange) {
    text = text.substr(0, text.find('\0'));
    // Editors on Windows put a byte-order mark before the first line; it is no part of its key.
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        text.remove_prefix(kUtf8Bom.size());
    }
    std::string line;
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        line.clear();
        for (const char c : raw) {
            if (c != '\r') {
                line.push_back(c);
            }
        }
        if (line.empty()) {
            continue;
        }
        const std::string_view whole(line);
        const size_t equals = whole.find('=');
        const std::string_view key = Trim(whole.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? key : Trim(whole.substr(equals + 1));
        const Key found = FindKey(key);
        if (found == Key::DataFile) {
            if (!onDataFile(value)) {
                return false;
            }
        } else {
            ApplySetting(found, value, settings, lineNumber, onOutOfRange);
        }
    }
    return true;
}

bool ParseWorksheet(std::string_view text, WorksheetSettings& settings, FileTable& files,
                    WorksheetNotices& notices, const WorksheetRules& rules,
                    const WorksheetLoadSteps& steps) {
    const bool goesOn = rules.goesOnAfterFailure;
    // The duplicate test compares paths as the worksheet wrote them, while a record keeps the
    // path that opens (found ignoring case); so the written form of each row is kept aside.
    std::vector<std::string> writtenPaths;
    for (int i = 0; i < files.count; ++i) {
        writtenPaths.push_back(files[i].path);
    }
    bool tableFullReported = false;
    const std::string folder = settings.worksheetFolder;

    const auto addFile = [&](std::string_view value) {
        const WorksheetFileEntry entry = ParseWorksheetFileEntry(value);
        const std::string written = WorksheetEntryPath(folder, entry.file);
        const std::string found = ResolvePathIgnoringCase(written);

        FileRecord record;
        record.path = found.empty() ? written : found;
        record.name = FileNameOf(record.path);
        record.releaseFlag = entry.releaseFlag;
        std::copy(std::begin(entry.fwRelease), std::end(entry.fwRelease), record.fwRelease);
        std::copy(std::begin(entry.upgradeRelease), std::end(entry.upgradeRelease),
                  record.upgradeRelease);
        record.checkUpgradeVersion = entry.checkUpgradeVersion;
        if (!ReadFileStatus(record)) {
            notices.FileDoesNotOpen(record);
            return goesOn;
        }
        for (const std::string& earlier : writtenPaths) {
            if (earlier == written) {
                notices.Duplicate(written);
                return true;
            }
        }
        if (files.Full()) {
            // One message for the first file that does not fit; the advanced dialog keeps the
            // full table and still takes the settings of the lines that follow.
            if (!tableFullReported) {
                notices.TableFull(record.name);
                tableFullReported = true;
            }
            return goesOn;
        }
        files.Add(record);
        writtenPaths.push_back(written);
        if (steps.fileAdded) {
            steps.fileAdded(files.count - 1);
        }
        return true;
    };
    const auto outOfRange = [&](const WorksheetValueOutOfRange& bad) { notices.OutOfRange(bad); };
    return ReadWorksheetLines(text, settings, addFile, outOfRange);
}

bool LoadWorksheet(const std::string& path, FileTable& files, WorksheetSettings& settings,
                   WorksheetNotices& notices, const WorksheetRules& rules,
                   const WorksheetLoadSteps& steps) {
    settings.worksheetPath = path;
    settings.worksheetFolder = DirectoryOf(path);
    const std::string fileName = FileNameOf(path);
    if (rules.keepsFileName) {
        settings.worksheetFileName = fileName;
    }

    std::unique_ptr<char[]> buffer;
    int64_t got = 0;
    {
        // Only a regular file is read: a FIFO or a device named as a worksheet cannot hang the
        // open.
        ReadOnlyFile file;
        struct stat info {};
        if (!file.Open(path, &info)) {
            notices.WorksheetUnreadable(fileName);
            return false;
        }
        if (info.st_size > kMaxWorksheetBytes) {
            notices.WorksheetTooLarge(fileName);
            return false;
        }

        if (steps.emptyingFileTable) {
            steps.emptyingFileTable();
        }
        files.Clear();

        const int64_t size = info.st_size;
        buffer.reset(new (std::nothrow) char[static_cast<size_t>(size) + 1]());
        if (!buffer) {
            notices.MemoryFailure();
            return false;
        }
        // A file that shrank since it was measured gives what it still holds; one that grew
        // gives the measured length.
        got = file.ReadAt(buffer.get(), size, 0);
        if (got < 0) {
            notices.WorksheetUnreadable(fileName);
            return false;
        }
    }

    if (steps.replacingSettings) {
        steps.replacingSettings();
    }
    ResetWorksheetSettings(settings);
    return ParseWorksheet(std::string_view(buffer.get(), static_cast<size_t>(got)), settings, files,
                          notices, rules, steps);
}

}  // namespace quorvane
