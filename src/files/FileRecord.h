#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/FixedTable.h"

namespace quorvane {

// Values of FileRecord::state.
inline constexpr uint32_t FileLoaded = 1;   // in the table; not tested, or its header check failed
inline constexpr uint32_t FileFailed = 2;   // the full test failed
inline constexpr uint32_t FilePassed = 4;   // the test passed: contents hold the whole file
inline constexpr uint32_t FileMatched = 8;  // passed, and used by at least one match entry
// The selected mark as a bit beside the state value, for code that wants the combined word
// (StateWord). The record itself keeps the mark in `selected`, so that comparing or assigning
// `state` never has to mask it.
inline constexpr uint32_t FileSelectedMark = 0x80;

// One upgrade file of a session's file table.
//
// Invariant kept by Load & Test: a record whose state is FilePassed or FileMatched holds the
// whole file in `contents` (contents.size() == size), at least 66 bytes, with a non-zero block
// size byte and at most 65536 code packets; every other record has empty contents.
struct FileRecord {
    std::string name;                 // the file name without its folder
    std::string path;                 // the full path used to open the file
    char model[17] = {};              // header bytes 4-19, up to the first NUL
    char hwModule[8] = {};            // header bytes 20-26, up to the first NUL
    uint8_t releaseFlag = 0;          // 1 when the worksheet gave release texts
    char fwVersion[4] = {};           // header bytes 27-29
    char fwRelease[5] = "R000";       // firmware release text from the worksheet
    char upgradeVersion[4] = {};      // header bytes 30-32
    char upgradeRelease[5] = "R000";  // firmware upgrade release text from the worksheet
    uint8_t checkUpgradeVersion = 1;  // 0: the upgrade version takes no part in matching
    std::time_t modified = 0;         // last modification, as last measured
    int32_t size = 0;                 // length in bytes, as last measured
    std::vector<uint8_t> contents;    // the whole file after a passed test; empty otherwise
    uint32_t state = FileLoaded;      // one of the values above, without the selected mark
    bool selected = false;            // the selected mark of the matching operations
    int32_t matchUses = 0;            // number of match entries that use this file

    // True for FilePassed and FileMatched: the file may be paired and sent.
    bool IsTested() const { return (state & (FilePassed | FileMatched)) != 0; }
    // The state value with FileSelectedMark added when the record is selected.
    uint32_t StateWord() const { return state | (selected ? FileSelectedMark : 0u); }
    // Frees the in-memory copy (clear() alone would keep its capacity).
    void ReleaseContents();
    // Takes model, hardware module and the two versions from a 64-byte file header; the
    // release fields are the worksheet's and stay as they are.
    void SetHeaderFields(const uint8_t* header);
};

inline constexpr int kFileTableCapacity = 200;
using FileTable = FixedTable<FileRecord, kFileTableCapacity>;

}  // namespace quorvane
