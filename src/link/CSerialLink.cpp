#include "link/CSerialLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/Checksum.h"
#include "protocol/FrameType.h"
#include "protocol/ReplyLength.h"

namespace quorvane {

// The reader thread calls OnReceive, which uses this class's members: it must be stopped before
// they go.
CSerialLink::~CSerialLink() {
    Close();
}

bool CSerialLink::Open(const PortEntry& port, const SerialLine& line) {
    // The old reader must be gone before the buffer is emptied, or it could still append bytes
    // of the previous line to the new one's buffer.
    Close();
    {
        std::lock_guard<std::mutex> guard(assemblyLock_);
        assembledCount_ = 0;
    }
    const std::string& name = port.name;
    {
        std::lock_guard<std::mutex> guard(labelLock_);
        traceLabel_ = name;
    }
    const bool opened = CSerialPort::Open(port, line);
    if (opened) {
        std::lock_guard<std::mutex> guard(labelLock_);
        traceLabel_ = name + " " + DevicePath();
    }
    // Lets the line settle before the first request goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return opened;
}

bool CSerialLink::SendFrame(const uint8_t* frame, int length, const SendTarget& /*target*/) {
    if (frame == nullptr || length <= 0) {
        return false;
    }
    const bool written = Write(frame, length);
    if (FrameTrace::On()) {
        Trace(FrameTrace::Event::Sent, frame, length, written ? nullptr : "refused by the port");
    }
    return written;
}

void CSerialLink::Trace(FrameTrace::Event event, const uint8_t* bytes, int count,
                        const char* note) {
    std::string label;
    {
        std::lock_guard<std::mutex> guard(labelLock_);
        label = traceLabel_.empty() ? "serial" : traceLabel_;
    }
    FrameTrace::Instance().Record(event, label, bytes, count, note);
}

// Appends in pieces that fit behind the assembled bytes, parsing after each piece, so that a
// large chunk loses none of the frames it carries.
void CSerialLink::OnReceive(const uint8_t* bytes, int count) {
    if (bytes == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(assemblyLock_);
    while (count > 0) {
        if (assembledCount_ == kAssemblyCapacity) {
            // The parse step always makes room in a full buffer; should it ever fail to, the
            // oldest byte goes rather than the link stalling.
            Consume(1);
        }
        const int piece = std::min(count, kAssemblyCapacity - assembledCount_);
        std::memcpy(assembly_ + assembledCount_, bytes, static_cast<size_t>(piece));
        assembledCount_ += piece;
        bytes += piece;
        count -= piece;
        while (ParseStep()) {
        }
    }
}

bool CSerialLink::ParseStep() {
    if (assembledCount_ < 3) {
        return false;
    }
    int start = 0;
    while (assembledCount_ - start >= 3 &&
           !(assembly_[start] == kMagic0 && assembly_[start + 1] == kMagic1)) {
        ++start;
    }
    if (start > 0 && FrameTrace::On()) {
        Trace(FrameTrace::Event::Resync, assembly_, start, "no magic");
    }
    const bool dropped = start > 0 && Consume(start);
    if (assembledCount_ < 3) {
        // No magic yet: a trailing 'Q' or "QV" waits for the rest.
        return dropped;
    }

    const ReplyLength measured = MeasureReply(assembly_, assembledCount_, AddressLength(), false);
    switch (measured.status) {
        case LengthStatus::NotAReply:
            // An echo of our own request, or a type of no reply: skip its magic and type.
            if (FrameTrace::On()) {
                Trace(FrameTrace::Event::Resync, assembly_, 3, "not a reply");
            }
            Consume(3);
            return true;
        case LengthStatus::NeedMore:
            if (measured.length > kAssemblyCapacity) {
                // It could never be assembled; waiting for it would stall the link. Its magic
                // goes, and the search for the next one starts behind it.
                if (FrameTrace::On()) {
                    Trace(FrameTrace::Event::Resync, assembly_, 1, "longer than the buffer");
                }
                Consume(1);
                return true;
            }
            // Any payload may hold bytes that look like a whole reply, so nothing inside an
            // unfinished frame tells a false start from a reply still arriving: only the line
            // falling silent does (OnIdle).
            return dropped;
        case LengthStatus::Complete:
            break;
    }

    // A frame whose checksum fails is not a reply as sent. Holding a whole reply that checks,
    // it was a false start, and the search goes on at that reply; otherwise it is filed (its
    // worker reports the bad reply), but a false start may have counted the magic of a real
    // reply into its length, so the search goes on at the first magic inside it.
    int consumed = measured.length;
    if (!FrameChecksumOk(assembly_, measured.length)) {
        const int real = NextWholeReply(1, measured.length);
        if (real > 0) {
            if (FrameTrace::On()) {
                Trace(FrameTrace::Event::Resync, assembly_, real,
                      "false start: a whole reply inside it");
            }
            Consume(real);
            return true;
        }
        const int inner = NextMagic(1, measured.length);
        if (inner > 0) {
            consumed = inner;
        }
    }
    // A code reply for another packet is refused by FileReply and simply dropped.
    const bool filed = assembly_[2] == RPL_ENUMERATE
                           ? AddEnumerateRecord(assembly_, nullptr)
                           : FileReply(assembly_, measured.length, nullptr);
    if (FrameTrace::On()) {
        Trace(FrameTrace::Event::Received, assembly_, measured.length,
              filed ? nullptr : "not filed");
    }
    Consume(consumed);
    return true;
}

// A frame still unfinished after a silence was a false start: line noise that looked like the
// start of a reply. The search goes on at the next magic inside it, so the real replies it
// swallowed are filed now.
void CSerialLink::OnIdle() {
    std::lock_guard<std::mutex> guard(assemblyLock_);
    // Every pass drops at least one byte, so the buffer bounds the passes.
    while (assembledCount_ >= 3) {
        const int inner = NextMagic(1, assembledCount_);
        const int skipped = inner > 0 ? inner : assembledCount_;
        if (FrameTrace::On()) {
            Trace(FrameTrace::Event::Resync, assembly_, skipped, "unfinished at a silence");
        }
        Consume(skipped);
        while (ParseStep()) {
        }
    }
}

int CSerialLink::SilenceGapMs() {
    std::lock_guard<std::mutex> guard(assemblyLock_);
    // Fewer than 3 bytes are a magic still arriving, which a silence does not settle either.
    return assembledCount_ >= 3 ? kSilenceGapMs : -1;
}

int CSerialLink::NextMagic(int from, int end) const {
    for (int at = std::max(from, 0); at + 1 < end; ++at) {
        if (assembly_[at] == kMagic0 && assembly_[at + 1] == kMagic1) {
            return at;
        }
    }
    return -1;
}

int CSerialLink::NextWholeReply(int from, int end) const {
    for (int at = NextMagic(from, end); at > 0; at = NextMagic(at + 1, end)) {
        const ReplyLength measured = MeasureReply(assembly_ + at, end - at, AddressLength(), false);
        if (measured.status == LengthStatus::Complete &&
            FrameChecksumOk(assembly_ + at, measured.length)) {
            return at;
        }
    }
    return -1;
}

bool CSerialLink::Consume(int n) {
    if (n < 0 || n > assembledCount_) {
        return false;
    }
    std::memmove(assembly_, assembly_ + n, static_cast<size_t>(assembledCount_ - n));
    assembledCount_ -= n;
    return true;
}

}  // namespace quorvane
