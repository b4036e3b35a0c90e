#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "discovery/CAddressAssignment.h"
#include "harness/Harnesses.h"
#include "support/FuzzCheck.h"
#include "support/TestWorker.h"
#include "support/WorkerRig.h"

namespace quorvane::fuzz {

namespace {

// Echo answers from a 16-bit pattern, one bit per request, repeating: no request leaves the
// process.
class PatternEcho : public EchoService {
public:
    PatternEcho(bool opens, int pattern) : opens_(opens), pattern_(pattern) {}
    bool Open() override { return opens_; }
    bool Echo(uint32_t /*addressNetOrder*/, int /*timeoutMs*/) override {
        return ((pattern_ >> (calls_++ % 16)) & 1) != 0;
    }
    void Close() override {}
    int LastError() const override { return EPERM; }

private:
    bool opens_;
    int pattern_;
    int calls_ = 0;
};

// An ARP table with one entry, or one that cannot be read; nothing is ever deleted.
class OneEntryArp : public ArpService {
public:
    OneEntryArp(bool readable, uint32_t address) : readable_(readable), address_(address) {}
    bool Read(std::vector<ArpEntry>* entries) override {
        if (!readable_) {
            return false;
        }
        entries->assign(1, ArpEntry{address_, "00:00:5e:00:53:01", 2, "fuzz0"});
        return true;
    }
    bool DeleteEntry(uint32_t, const std::string&) override { return true; }
    int LastError() const override { return EACCES; }

private:
    bool readable_;
    uint32_t address_;
};

}  // namespace

// Settings: flags (bit 0 coded messages, bits 1-2 retry count, bit 3 an address is given, bit 4
// the echo service does not open, bit 5 the ARP table cannot be read), the given address's last
// octet, the echo pattern (2 bytes), the device's kind and address length, the box answers.
void RunAddressAssignment(const uint8_t* data, size_t size, ReplySource* replies) {
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint8_t octet = input.Byte();
    const int pattern = input.Word();
    const uint8_t kind = input.Byte();
    const uint8_t addrLen = input.Byte();
    const uint8_t boxes = input.Byte();

    auto rig = std::make_unique<WorkerRig>(input, replies);
    rig->QueueBoxAnswers(boxes);
    rig->SetAddressLength(kind == 0 || kind == 1 ? 1 : addrLen);
    test::TestWorker worker(&rig->window);
    worker.SetCodedMessages((flags & 0x01) != 0);
    const std::string requested =
        (flags & 0x08) != 0 ? FuzzUdpLink::SenderAddress(octet) : std::string();
    PatternEcho echo((flags & 0x10) == 0, pattern);
    OneEntryArp arp((flags & 0x20) == 0, htonl(0xC0000201U));
    CAddressAssignment assignment(worker, echo, arp);

    DeviceEntry device;
    device.kind = kind;
    device.addrLen = addrLen;
    device.netFlags = 1;
    std::snprintf(device.name, sizeof device.name, "Fuzz device");
    const int result =
        assignment.AssignAddress(&rig->window, &rig->udp, &rig->serial, false, device, requested,
                                 FuzzUdpLink::kDevicePort, 0, (flags >> 1) & 3);
    TraceOwner(rig->window);
    FUZZ_CHECK(result == 0 || result == 1);
    if (result == 1) {
        in_addr parsed{};
        FUZZ_CHECK(inet_pton(AF_INET, device.address.c_str(), &parsed) == 1);
    }
}

}  // namespace quorvane::fuzz
