#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace quorvane {

// The frame trace for support: every frame the links send and receive, one line each, with the
// milliseconds since the trace started (monotonic), the link, what happened and the bytes in
// hex. One per process; off until Start, and then the links' only cost per frame is On().
class FrameTrace {
public:
    enum class Event {
        Sent,      // a frame handed to the line or the socket ("sent")
        Received,  // a frame taken from the line or a datagram as a reply ("received")
        Bad,       // a received frame whose checksum fails ("bad")
        Resync,    // bytes of the serial stream skipped to find the next frame ("resync")
        Dropped    // a datagram not filed, or a send that failed ("dropped")
    };

    static FrameTrace& Instance();
    // True while a trace is being written. A relaxed load: a frame at the moment the trace
    // starts or stops may or may not be written.
    static bool On() { return on_.load(std::memory_order_relaxed); }

    // Appends to the file at path, created with mode 0600 when missing. Refuses, with the
    // reason in error, anything but a regular file of the user: a symbolic link, a device, a
    // pipe, another user's file. A trace already running is stopped first.
    bool Start(const std::string& path, std::string* error);
    // Starts the trace named by QUORVANE_TRACE, if it names one; true when there is none.
    bool StartFromEnvironment(std::string* error);
    void Stop();

    // One line; note, when not empty, says why (it follows the bytes in parentheses). A frame
    // received whose checksum fails is written as bad, whatever the note.
    void Record(Event event, const std::string& link, const uint8_t* bytes, int count,
                const char* note = nullptr);

    // The datagram link's line for one datagram to or from host:port; nothing when off.
    static void Datagram(Event event, const char* host, int port, const uint8_t* bytes, int count,
                         const char* note) {
        if (On()) {
            Instance().Record(event, "udp " + std::string(host) + ":" + std::to_string(port), bytes,
                              count, note);
        }
    }

private:
    FrameTrace() = default;

    static inline std::atomic<bool> on_{false};
    std::mutex lock_;
    int fd_ = -1;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace quorvane
