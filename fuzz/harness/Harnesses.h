#pragma once

#include <cstddef>
#include <cstdint>

#include "support/ReplySource.h"

namespace quorvane::fuzz {

// One case of each fuzz target, for the target's entry point and for the corpus generator.
//
// The worker harnesses read their settings from the front of the input and take the answers to
// the worker's requests from the rest of it (InputReplies), or from replies when one is given:
// the corpus generator passes a recording simulated device there and writes the settings
// followed by the recording, which replays the same exchange.

// The serial link's byte stream: chunks of any size and content through assembly and the parse
// step, compared with the same bytes fed one at a time.
void RunSerialStream(const uint8_t* data, size_t size);
// The datagram link's filing of datagrams, each also compared with the serial link's filing of
// the same frame.
void RunDatagram(const uint8_t* data, size_t size);
// A whole device search on either link: Enumerate, master choice, module IDs, module
// information, with the status handling its exchanges start.
void RunDeviceSearch(const uint8_t* data, size_t size, ReplySource* replies = nullptr);
// HandleDeviceStatus with any status byte, and the notification, delay and warning exchanges.
void RunDeviceStatus(const uint8_t* data, size_t size, ReplySource* replies = nullptr);
// The upgrade exchanges of one module: Connection Request and Confirmation, Upgrade Header, the
// Upgrade Code packets, Disconnect, All Upgrades Done and the completion step.
void RunUpgradeExchanges(const uint8_t* data, size_t size, ReplySource* replies = nullptr);
// A whole upgrade run of up to three modules: ordering, version questions, retry schemes,
// cancels by the owner, the result.
void RunUpgradeJob(const uint8_t* data, size_t size, ReplySource* replies = nullptr);
// Network address assignment with scripted echo and ARP services: the Set IP Address exchange.
void RunAddressAssignment(const uint8_t* data, size_t size, ReplySource* replies = nullptr);
// The worksheet reader, its "Data File" entries, and the file table a worksheet fills.
void RunWorksheet(const uint8_t* data, size_t size);
// An upgrade file on disk: the header check and Load & Test in the three dialog styles.
void RunUpgradeFile(const uint8_t* data, size_t size);
// The download links of "Quorvane.ini": the parse, a second parse, and the read of the file.
void RunDownloadLinks(const uint8_t* data, size_t size);
// The simulator's request parser, chunked and byte by byte.
void RunSimRequestParser(const uint8_t* data, size_t size);
// The simulator's device description parser, and the device it describes.
void RunSimConfig(const uint8_t* data, size_t size);

}  // namespace quorvane::fuzz
