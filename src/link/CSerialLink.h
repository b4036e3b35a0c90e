#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "link/CSerialPort.h"
#include "link/FrameTrace.h"
#include "protocol/CReplyMailbox.h"

namespace quorvane {

// The serial link: assembles the byte stream from the port into frames and files each reply in
// the dialog's ReplyArea.
class CSerialLink : public CSerialPort, public CReplyMailbox {
public:
    static constexpr int kAssemblyCapacity = 2048;

    CSerialLink() = default;
    ~CSerialLink() override;

    using CSerialPort::Open;
    // Empties the assembly buffer, opens the port, pauses 10 ms.
    bool Open(const PortEntry& port, const SerialLine& line) override;
    // Writes the frame; the target is meaningless on a serial line.
    bool SendFrame(const uint8_t* frame, int length, const SendTarget& target) override;

    // Feeds received bytes through assembly and the parse step, exactly as the reader thread
    // does; public so that the byte-stream behaviour can be exercised without a port.
    void OnReceive(const uint8_t* bytes, int count) override;
    // Called by the reader after a read slice with no bytes; resynchronises behind a frame that
    // the silence shows never to finish.
    void OnIdle() override;
    int SilenceGapMs() override;

    // A device sends a reply in one go: a gap this long inside a frame means the frame was a
    // false start. Longer than a USB adapter's 16 ms latency timer with some scheduling delay,
    // well inside the shortest reply time-out (100 ms), so the reply behind a false start still
    // reaches its worker in time.
    static constexpr int kSilenceGapMs = 30;

    int AssembledCount() const { return assembledCount_; }

private:
    // Writes one line of the frame trace, which is on.
    void Trace(FrameTrace::Event event, const uint8_t* bytes, int count, const char* note);
    // One parse step: files at most one frame; true when it consumed bytes.
    bool ParseStep();
    // Drops n bytes from the front; false (and nothing dropped) when fewer are assembled.
    bool Consume(int n);
    // The offset of the first magic at or after from that starts a reply which is complete
    // within the first end bytes of the buffer and whose checksum holds; -1 for none.
    int NextWholeReply(int from, int end) const;
    // The offset of the first magic at or after from and before end; -1 for none.
    int NextMagic(int from, int end) const;

    // Guards the assembly buffer: the reader thread fills and parses it while Open, on another
    // thread, empties it.
    std::mutex assemblyLock_;
    uint8_t assembly_[kAssemblyCapacity] = {};
    int assembledCount_ = 0;
    // "COMn" and the device path, as the frame trace names the link ("serial" before the first
    // Open); Open sets it while the reader may already be tracing.
    std::mutex labelLock_;
    std::string traceLabel_;
};

}  // namespace quorvane
