#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "discovery/DiscoveryTables.h"
#include "discovery/SearchParams.h"
#include "protocol/CProtocolWorker.h"
#include "protocol/ReplyArea.h"

namespace quorvane {

class Window;

// The device search: finds the devices that answer on the selected link, lets the owner choose
// the master device when several answer, and identifies that device completely (master choice,
// network address, module list, each module's information). It runs on a thread of its own
// and reaches its owner only through its Window: events, and the master choice.
//
// The owner's side of the bargain:
// - Before StartSearch it opens the selected link with its ReplyArea attached and empties the
//   area's Enumerate table.
// - It keeps handling events while the search runs; the search waits in each until it is
//   handled.
// - DiscoveryDone is the search's last event. IsRunning() stays true while that event
//   is handled and turns false as the thread's very last act; from then on the thread touches
//   nothing of the owner's or of this object. The tables are final when the event arrives.
// - Join() waits for the thread. Call it only after the DiscoveryDone handler has returned,
//   or after Cancel() while the owner can still handle the search's events: called from the
//   done handler itself, or from a thread that stops handling the events, it would wait for
//   a thread that waits for it. StartSearch and the destructor join an ended thread themselves.
class CDeviceSearch : public CProtocolWorker {
public:
    static constexpr int kDefaultSerialTimeoutMs = 100;

    CDeviceSearch() = default;
    // Cancels a search that still runs and joins its thread (the owner must still be able to
    // handle its events then).
    ~CDeviceSearch() override;

    // Starts a search and returns at once: true when its thread runs, false when a search is
    // still running (nothing changed) or no thread could be started. It keeps the arguments
    // (timeoutMs serves both links), sets the counts of the three tables to 0, clears the cancel
    // flag and marks the search running. serial or udp may be null when that link is not used.
    bool StartSearch(const SearchParams& params);
    // StartSearch with the parameters one by one, for the tests that drive a search alone.
    bool StartSearch(bool codedMessages, Window* owner, CReplyMailbox* serial, CReplyMailbox* udp,
                     int port, int timeoutMs, int retries, bool useSerial,
                     const std::string& requestedAddress, DeviceTable* devices,
                     ModuleAddressTable* modules, ModuleTable* moduleInfo);
    // Waits for the search thread to end (see the owner's side above); harmless without one.
    void Join();
    bool IsRunning() const { return running_.load(); }
    // Index in the device table of the chosen master device; -1 when none.
    int GetSelected() const { return selectedIndex_.load(); }

    // Looks for a device on a serial link, on the caller's thread (the dialogs' auto-detection):
    // empties area's Enumerate table, then up to 5 times Enumerate and a 200 ms pause, stopping
    // as soon as a record is collected; 1 when one was, else 0. The link must have area
    // attached. Refused (0) while a search runs; a cancel left from an earlier search does not
    // stop it, since nobody can cancel on the blocked owner's thread in the meantime.
    int ProbeSerialPort(CReplyMailbox* serial, ReplyArea* area);

    // Status lines go to the owner as StatusText; without an owner they are dropped.
    void ReportStatus(bool logIt, const char* text) override;

private:
    // The search thread: Enumerate requests, the wait, identification, DiscoveryDone.
    void Run();
    // One Enumerate request on the link in use (broadcast on the datagram link); 0 when it could
    // not be sent.
    int SendEnumerate();
    // Builds the device table, chooses the master and runs the identification steps; true when
    // the three tables are complete.
    bool IdentifyDevice();
    // The device table from the link's Enumerate records; returns its count.
    int FillDeviceTable();
    // The master among filled devices: the only one, or the owner's choice among several; -1
    // for none.
    int PickMaster(int filled);
    // The Select Master Device lines: each device's name ("???" for none), with its address
    // where another device on the datagram link shows the same.
    std::vector<std::string> MasterNames() const;
    // Tells the chosen device that it is the one worked on; fixes L on the link in use.
    int ChooseMaster();
    // Gives a device that needs one a network address; 1 when nothing had to be done.
    int AssignAddress();
    // Reads the chosen device's module addresses into the module table.
    int GetModuleIds();
    // Reads each module's identity into the module-information table.
    int GetDeviceInfo();

    // One "MI" request with its attempts; true with a checked reply of *length bytes in reply.
    bool ExchangeModuleIds(uint8_t sequence, uint8_t* reply, int capacity, int* length);
    // One "DI" request for the first L bytes of mid with its attempts; true with a checked reply
    // of L + 49 bytes in reply.
    bool ExchangeDeviceInfo(const uint8_t* mid, int L, uint8_t* reply);

    // The link of this search (serial or datagram), null when it was not given.
    CReplyMailbox* Link() const;
    // The reply time-out of each request, on either link.
    int Timeout() const { return timeoutMs_; }
    DeviceEntry& Chosen() { return (*devices_)[selectedIndex_.load()]; }
    void ProgressRange(int steps);
    void ProgressStep();
    // A failure with a text of our own: shown outside coded mode, recorded in coded mode.
    void ReportOwnFailure(int messageId, const std::string& text);

    Window* owner_ = nullptr;
    CReplyMailbox* serial_ = nullptr;
    CReplyMailbox* udp_ = nullptr;
    bool useSerial_ = false;
    DeviceTable* devices_ = nullptr;
    ModuleAddressTable* modules_ = nullptr;
    ModuleTable* moduleInfo_ = nullptr;
    int port_ = 0;
    int timeoutMs_ = kDefaultSerialTimeoutMs;
    int retries_ = 0;
    std::string requestedAddress_;

    std::atomic<int> selectedIndex_{-1};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace quorvane
