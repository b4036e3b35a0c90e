/*
 * Turns worksheet texts into the indexes, codes and numbers that the settings hold, and table
 * indexes into line values. The name lookups share FindName, which gives a table position or -1,
 * and the two converters check their index before using it, so a bad index gives a fallback value.
 */
#include "files/WorksheetSettings.h"

#include <cstdint>
#include <limits>

namespace quorvane {

namespace {

// Touches only 'A' to 'Z' and ignores the locale, so a comparison gives the same result on every
// system.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <int N>
int FindName(const char* const (&names)[N], std::string_view name) {
    for (int i = 0; i < N; ++i) {
        if (EqualsIgnoringCase(names[i], name)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// Copies field by field because assigning the whole struct would also wipe showCpu and the
// worksheet's origin. A new communication setting has to be added here to be reset.
void ResetWorksheetSettings(WorksheetSettings& settings) {
    const WorksheetSettings defaults;
    settings.useSerial = defaults.useSerial;
    settings.comPort = defaults.comPort;
    settings.baudIndex = defaults.baudIndex;
    settings.dataBits = defaults.dataBits;
    settings.parityIndex = defaults.parityIndex;
    settings.stopBitsCode = defaults.stopBitsCode;
    settings.retryCount = defaults.retryCount;
    settings.retryInterval = defaults.retryInterval;
    settings.protocolOther = defaults.protocolOther;
    settings.udpPort = defaults.udpPort;
}

int FindBaudIndex(std::string_view name) {
    return FindName(kBaudRateNames, name);
}

int FindParityIndex(std::string_view name) {
    return FindName(kParityNames, name);
}

int FindPortSetting(std::string_view name) {
    return FindName(kPortSettingNames, name);
}

// The position in kStopBitsNames is itself the code, so the table's order must not change.
int StopBitsCodeOf(std::string_view name) {
    const int index = FindName(kStopBitsNames, name);
    return index < 0 ? kStopBitsTwo : index;
}

int BaudRateOf(int baudIndex) {
    return baudIndex >= 0 && baudIndex < kBaudRateCount ? kBaudRates[baudIndex] : 0;
}

// Index and code differ for two entries: "Even" is index 1 with code 2, "Odd" index 2 with code 1.
int ParityCodeOf(int parityIndex) {
    return parityIndex >= 0 && parityIndex < kParityCount ? kParityCodes[parityIndex] : -1;
}

int32_t WorksheetNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude one past INT32_MAX at most, so that INT32_MIN is reachable.
    const int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Clamping at each digit keeps the product far inside 64 bits however long the text is:
        // "99999999999" ends as 2147483647, and with a minus sign as -2147483648.
        if (magnitude > limit) {
            magnitude = limit;
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Equal sizes also make b[i] valid in the loop below.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvane
