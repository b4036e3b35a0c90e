#include "session/AdvancedListTexts.h"

#include "discovery/ModuleAddress.h"
#include "platform/LocalClock.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"

namespace quorvane {

namespace {

constexpr int kTextSize = 10203;
constexpr int kTextDateAm = 10204;
constexpr int kTextDatePm = 10205;
constexpr int kTextMatchDevice = 10206;

constexpr int64_t kKilobyte = 1024;
constexpr int kNoon = 12;

}  // namespace

std::string FileNameText(const FileRecord& file, bool fullPath) {
    return fullPath ? file.path : file.name;
}

std::string FileSizeText(int32_t size) {
    // In 64 bits, so that a size near the 32-bit limit does not overflow when rounded up.
    const int64_t kilobytes = (static_cast<int64_t>(size) + kKilobyte - 1) / kKilobyte;
    // 1025 bytes become (1025 + 1023) / 1024 = 2 KB. The cast back to int fits the format's %d.
    return FormatText(LoadString(kTextSize), static_cast<int>(kilobytes));
}

std::string FileDateText(std::time_t modified) {
    const LocalTime time = ToLocalTime(modified);
    const bool pm = time.hour >= kNoon;
    // Noon itself stays 12, so only hours from 13 up are reduced: 13:05 shows hour 1 with the PM
    // format.
    const int hour = time.hour > kNoon ? time.hour - kNoon : time.hour;
    return FormatText(LoadString(pm ? kTextDatePm : kTextDateAm), time.month, time.day, time.year,
                      hour, time.minute);
}

ModuleRowTexts ModuleRow(const ModuleInfo& module) {
    return {module.ModelText(), MidText(module.mid, module.addressLength), module.VersionText(),
            ShownText(module.cpuType)};
}

MatchRowTexts MatchRow(const FileRecord& file, const ModuleInfo& module, bool fullPath) {
    return {FileNameText(file, fullPath),
            FormatText(LoadString(kTextMatchDevice), ShownText(module.model).c_str(),
                       ShownText(module.hwModule).c_str(),
                       MidText(module.mid, module.addressLength).c_str())};
}

}  // namespace quorvane
