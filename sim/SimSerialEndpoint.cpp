#include "sim/SimSerialEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "sim/SimLineRate.h"
#include "sim/SimRequestParser.h"

namespace quorvane {

namespace {

constexpr int kSliceMs = 100;
// Reads per slice, so that a flood of input cannot keep the answers from going out.
constexpr int kReadsPerSlice = 16;
constexpr int kReadChunk = 4096;
// How often a write that found the line full is tried again.
constexpr int kRetryWriteMs = 10;
// An answer that the other side does not take off the line for this long is thrown away.
constexpr auto kStallLimit = std::chrono::seconds(3);

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

void CloseFd(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

}  // namespace

SimSerialEndpoint::SimSerialEndpoint(SimDevice* device) : device_(device) {}

SimSerialEndpoint::~SimSerialEndpoint() {
    Stop();
}

bool SimSerialEndpoint::Start(std::string* error) {
    if (IsRunning()) {
        if (error != nullptr) {
            *error = "the serial side already runs";
        }
        return false;
    }
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        CloseAll();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return fail(ErrnoText("posix_openpt"));
    }
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        return fail(ErrnoText("unlockpt"));
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        return fail(ErrnoText("ptsname_r"));
    }
    if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
        return fail(ErrnoText("fcntl"));
    }
    // The slave stays open here for the endpoint's life: its raw settings then persist until
    // the utility opens it, and the master never reports a hang-up while nobody is attached.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        return fail(ErrnoText(name));
    }
    struct termios settings {};
    if (tcgetattr(slave_, &settings) != 0) {
        return fail(ErrnoText("tcgetattr"));
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    if (tcsetattr(slave_, TCSANOW, &settings) != 0) {
        return fail(ErrnoText("tcsetattr"));
    }
    std::string why;
    if (!wakeup_.Open(&why)) {
        return fail(why);
    }
    slavePath_ = name;
    pending_.clear();
    blocked_ = false;
    lineFreeAt_ = Clock::time_point{};
    thread_ = std::thread(&SimSerialEndpoint::Run, this);
    return true;
}

void SimSerialEndpoint::Stop() {
    if (thread_.joinable()) {
        wakeup_.RequestStop();
        thread_.join();
    }
    CloseAll();
}

void SimSerialEndpoint::CloseAll() {
    CloseFd(&master_);
    CloseFd(&slave_);
    wakeup_.Close();
    slavePath_.clear();
}

double SimSerialEndpoint::CharactersPerSecond() const {
    double rate = LineCharactersPerSecond(slave_);
    return rate > 0.0 ? rate : device_->Config().baud / 10.0;
}

SimSerialEndpoint::Clock::duration SimSerialEndpoint::LineTime(size_t bytes) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / CharactersPerSecond()));
}

void SimSerialEndpoint::Enqueue(Pending item) {
    // Ordered by due time; equal times keep their order, so an echo precedes its answer.
    auto at = pending_.end();
    while (at != pending_.begin() && std::prev(at)->due > item.due) {
        --at;
    }
    pending_.insert(at, std::move(item));
}

void SimSerialEndpoint::Answer(const Frame& request, Clock::time_point now) {
    if (trace_) {
        trace_(SimTraceEvent::Received, request);
    }
    const bool pace = device_->Config().pace;
    // On a paced line the request itself only arrives after its own transmission time.
    const Clock::time_point heard = pace ? now + LineTime(request.size()) : now;
    if (device_->Config().echo) {
        Enqueue({heard, request, 0, true, false});
    }
    std::vector<SimReply> replies;
    device_->Handle(request.data(), static_cast<int>(request.size()), &replies);
    for (SimReply& reply : replies) {
        const Clock::time_point due = heard + std::chrono::milliseconds(reply.delayMs);
        // Line noise goes out just before the reply, so the utility has to find the reply's
        // magic behind it.
        Frame noise;
        if (device_->DrawNoise(&noise)) {
            Enqueue({due, std::move(noise), 0, false, false});
        }
        Enqueue({due, std::move(reply.frame), 0, false, false});
    }
}

void SimSerialEndpoint::WriteDue(Clock::time_point now) {
    while (!pending_.empty()) {
        Pending& head = pending_.front();
        if (device_->Config().pace && !head.scheduled) {
            // The frame's last byte reaches the other side one line time after the line is
            // free; it is handed over whole at that moment.
            Clock::time_point start = head.due > lineFreeAt_ ? head.due : lineFreeAt_;
            head.due = start + LineTime(head.bytes.size());
            lineFreeAt_ = head.due;
            head.scheduled = true;
        }
        if (head.due > now) {
            return;
        }
        while (head.written < head.bytes.size()) {
            ssize_t n =
                write(master_, head.bytes.data() + head.written, head.bytes.size() - head.written);
            if (n > 0) {
                head.written += static_cast<size_t>(n);
                blocked_ = false;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // The other side is not reading: wait for room, but not forever.
            if (!blocked_) {
                blocked_ = true;
                blockedSince_ = now;
            }
            if (now - blockedSince_ < kStallLimit) {
                return;
            }
            break;
        }
        if (trace_) {
            SimTraceEvent event = head.written < head.bytes.size() ? SimTraceEvent::Dropped
                                  : head.echo                      ? SimTraceEvent::Echoed
                                                                   : SimTraceEvent::Sent;
            trace_(event, head.bytes);
        }
        blocked_ = false;
        pending_.pop_front();
    }
}

void SimSerialEndpoint::Run() {
    SimRequestParser parser(device_->AddressLength());
    std::vector<uint8_t> chunk(kReadChunk);
    std::vector<Frame> frames;
    Clock::time_point lastInput = Clock::now();
    while (!wakeup_.Stopping()) {
        Clock::time_point now = Clock::now();
        Clock::duration timeout = std::chrono::milliseconds(kSliceMs);
        if (blocked_) {
            timeout = std::chrono::milliseconds(kRetryWriteMs);
        } else if (!pending_.empty()) {
            timeout = std::clamp<Clock::duration>(pending_.front().due - now,
                                                  Clock::duration::zero(), timeout);
        }
        // To the microsecond: on a paced line a wake-up rounded to whole milliseconds would add
        // a turnaround of up to a millisecond to every answer.
        const auto waitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
        const timespec wait{static_cast<time_t>(waitNs / 1000000000),
                            static_cast<long>(waitNs % 1000000000)};
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakeup_.Fd(), POLLIN, 0}};
        int ready = ppoll(fds, 2, &wait, nullptr);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        now = Clock::now();
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            wakeup_.Drain();
            continue;
        }
        bool gotInput = false;
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            for (int i = 0; i < kReadsPerSlice; ++i) {
                ssize_t n = read(master_, chunk.data(), chunk.size());
                if (n <= 0) {
                    break;
                }
                gotInput = true;
                parser.Feed(chunk.data(), static_cast<int>(n), &frames);
            }
        } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            // Cannot happen while the slave is held open; never spin on it regardless.
            poll(&fds[1], 1, kSliceMs);
        }
        if (gotInput) {
            lastInput = now;
        } else if (parser.Buffered() > 0 &&
                   now - lastInput >= std::chrono::milliseconds(kSliceMs)) {
            // A sender writes a frame in one go: bytes left over after a quiet slice are not
            // the start of a request that is still coming.
            parser.Flush(&frames);
        }
        for (const Frame& frame : frames) {
            Answer(frame, now);
        }
        frames.clear();
        WriteDue(now);
    }
}

}  // namespace quorvane
