#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// The value tables of a worksheet. Names are compared ignoring (ASCII) letter case; the index of
// a name is what the settings keep.
inline constexpr int kBaudRateCount = 12;
inline constexpr const char* kBaudRateNames[kBaudRateCount] = {"110",   "300",   "600",  "1200",
                                                               "2400",  "4800",  "9600", "14.4K",
                                                               "19.2K", "38.4K", "56K",  "115.2K"};
inline constexpr int kBaudRates[kBaudRateCount] = {110,  300,   600,   1200,  2400,  4800,
                                                   9600, 14400, 19200, 38400, 56000, 115200};

inline constexpr int kParityCount = 5;
inline constexpr const char* kParityNames[kParityCount] = {"None", "Even", "Odd", "Mark", "Space"};
// The serial line's parity codes of the table entries: 0 none, 1 odd, 2 even, 3 mark, 4 space.
inline constexpr int kParityCodes[kParityCount] = {0, 2, 1, 3, 4};

// "Stop Bits" names of codes 0 and 1; any other value means code 2 (two stop bits).
inline constexpr int kStopBitsNameCount = 2;
inline constexpr const char* kStopBitsNames[kStopBitsNameCount] = {"1", "1.5"};
inline constexpr int kStopBitsOne = 0;
inline constexpr int kStopBitsOneAndHalf = 1;
inline constexpr int kStopBitsTwo = 2;

// "Port Setting" names: COM1 to COM4 select the serial link on that port.
inline constexpr int kPortSettingCount = 4;
inline constexpr const char* kPortSettingNames[kPortSettingCount] = {"COM1", "COM2", "COM3",
                                                                     "COM4"};

inline constexpr int kDefaultBaudIndex = 9;  // 38400 baud
inline constexpr int kDefaultDataBits = 8;
inline constexpr int kDefaultRetryCount = 3;
inline constexpr int kDefaultRetryInterval = 100;  // milliseconds
inline constexpr int kDefaultUdpPort = 20822;

// What the numeric settings can mean; a worksheet value outside its range gets the default
// (with a status line naming the line), and the command line refuses it.
struct SettingRange {
    int low;
    int high;
    bool Holds(int value) const { return value >= low && value <= high; }
};
// The character sizes a serial line knows.
inline constexpr SettingRange kDataBitsRange = {5, 8};
// The interval is the first reply time-out, which doubles before every further attempt, and a
// time-out is also slept before the next attempt. One exchange thus waits at most
// interval x (2^(count+1) - 1) for replies plus interval x (2^count - 1) asleep: at the
// largest values, 5 s and 5 retries, 315 s + 155 s, under 8 minutes; at the defaults 2.2 s.
// 10 to 5000 ms span the intervals the setting lists.
inline constexpr SettingRange kRetryCountRange = {0, 5};
inline constexpr SettingRange kRetryIntervalRange = {10, 5000};

// The communication settings of a session, as a worksheet (or the advanced dialog's controls)
// sets them, and where the last worksheet came from.
struct WorksheetSettings {
    uint8_t useSerial = 0;                  // 1 serial link, 0 Ethernet (the datagram link)
    int32_t comPort = 0;                    // serial port counted from 0 (0 is COM1)
    int32_t baudIndex = kDefaultBaudIndex;  // index in kBaudRateNames
    int32_t dataBits = kDefaultDataBits;
    int32_t parityIndex = 0;                        // index in kParityNames
    int32_t stopBitsCode = kStopBitsOne;            // 0 one, 1 one and a half, 2 two stop bits
    int32_t retryCount = kDefaultRetryCount;        // repeated attempts of each request
    int32_t retryInterval = kDefaultRetryInterval;  // first reply time-out in milliseconds
    int32_t protocolOther = 0;                      // 0 "UDP", 1 anything else; shown only
    int32_t udpPort = kDefaultUdpPort;  // datagram port of the devices; no worksheet key
    // The wizard's CPU line switch; set once when the session is made and by "Others", never
    // by ResetWorksheetSettings.
    int32_t showCpu = 1;

    // Where the worksheet came from; kept across resets. The folder has no trailing '/' except
    // for the root directory, which is "/" itself; a worksheet named without a folder has "".
    std::string worksheetPath;
    std::string worksheetFolder;
    std::string worksheetFileName;
};

// Sets every communication setting to its default; showCpu and the worksheet's origin stay.
void ResetWorksheetSettings(WorksheetSettings& settings);

// Index of name in a value table (ignoring letter case), or -1 when it names no entry.
int FindBaudIndex(std::string_view name);
int FindParityIndex(std::string_view name);
int FindPortSetting(std::string_view name);
// The stop-bits code of a "Stop Bits" value: 0 for "1", 1 for "1.5", 2 for anything else.
int StopBitsCodeOf(std::string_view name);

// The line speed of a baud index, or 0 for an index outside the table.
int BaudRateOf(int baudIndex);
// The serial line's parity code (0-4) of a parity index, or -1 for an index outside the table.
int ParityCodeOf(int parityIndex);

// The standard text-to-integer reading: optional white space and sign, then the leading
// digits; no digits give 0, and a number beyond 32 bits saturates instead of overflowing.
int32_t WorksheetNumber(std::string_view text);

// True when a and b are equal ignoring ASCII letter case (bytes above 0x7F compare exactly).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quorvane
