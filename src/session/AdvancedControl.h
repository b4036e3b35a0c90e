#pragma once

namespace quorvane {

// The controls of the Advanced dialog's template, by their ids. The road's enabling rules name
// them; the window finds its widgets by the same numbers.
enum class AdvancedControl : int {
    Exit = 1,
    LoadAndTest = 1000,
    DeleteFile = 1001,
    AddFiles = 1002,
    Enumerate = 1003,
    UdpPortField = 1004,
    MatchList = 1005,
    Match = 1006,
    AutoMatch = 1007,
    DeleteMatch = 1008,
    CancelUpgrade = 1012,
    Upgrade = 1013,
    Progress = 1014,
    IpAddress = 1015,
    ViewLog = 1017,
    ProtocolField = 1021,
    StatusList = 1023,
    LoadWorksheet = 1025,
    DeleteAllMatches = 1026,
    FileList = 1031,
    ModuleList = 1032,
    Ethernet = 1033,
    SerialPort = 1034,
    MatchingFile = 1037,
    FileFullPath = 1039,
    MatchFullPath = 1040,
    AutoDetect = 1041,
    ComPort = 1042,
};

inline constexpr int ControlId(AdvancedControl control) {
    return static_cast<int>(control);
}

}  // namespace quorvane
