#include "link/FrameTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/OwnedFile.h"
#include "platform/StringTable.h"
#include "protocol/Checksum.h"

namespace quorvane {

namespace {

constexpr int kMsgTraceRefused = 11000;

const char* EventName(FrameTrace::Event event) {
    switch (event) {
        case FrameTrace::Event::Sent:
            return "sent";
        case FrameTrace::Event::Received:
            return "received";
        case FrameTrace::Event::Bad:
            return "bad";
        case FrameTrace::Event::Resync:
            return "resync";
        case FrameTrace::Event::Dropped:
            return "dropped";
    }
    return "?";
}

}  // namespace

FrameTrace& FrameTrace::Instance() {
    static FrameTrace trace;
    return trace;
}

bool FrameTrace::Start(const std::string& path, std::string* error) {
    Stop();
    // Frames of someone else's session must not land in a file another user can read, nor be
    // steered through a link or into a device.
    OwnedFile file(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!file.IsOpen()) {
        *error = FormatText(LoadString(kMsgTraceRefused), path.c_str(), file.Reason().c_str());
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    fd_ = file.Release();
    start_ = std::chrono::steady_clock::now();
    on_.store(true);
    return true;
}

bool FrameTrace::StartFromEnvironment(std::string* error) {
    const char* path = std::getenv("QUORVANE_TRACE");
    if (path == nullptr || *path == '\0') {
        return true;
    }
    return Start(path, error);
}

void FrameTrace::Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    on_.store(false);
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void FrameTrace::Record(Event event, const std::string& link, const uint8_t* bytes, int count,
                        const char* note) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(64 + link.size() + static_cast<size_t>(count > 0 ? count : 0) * 3);
    if (event == Event::Received && !FrameChecksumOk(bytes, count)) {
        event = Event::Bad;
        note = "checksum fails";
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0) {
        return;
    }
    const double ms = std::chrono::duration<double, std::milli>(now - start_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f ms ", ms);
    line += stamp;
    line += link;
    line += ' ';
    line += EventName(event);
    line += ':';
    for (int i = 0; bytes != nullptr && i < count; ++i) {
        line += ' ';
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 0x0F];
    }
    if (note != nullptr && *note != '\0') {
        line += " (";
        line += note;
        line += ')';
    }
    line += '\n';
    // One write per line, so that the lines of the two links never interleave; a full disk
    // loses the rest of the line rather than stalling a link.
    size_t written = 0;
    for (int attempt = 0; attempt < 8 && written < line.size(); ++attempt) {
        const ssize_t n = write(fd_, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
}

}  // namespace quorvane
