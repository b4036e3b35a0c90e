#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "protocol/Requests.h"
#include "sim/SimDevice.h"
#include "sim/SimWakeup.h"

namespace quorvane {

// What a trace line is about.
enum class SimTraceEvent { Received, Echoed, Sent, Dropped };

// The serial side of a simulated device: a pseudo-terminal whose other end (the slave path)
// the utility opens as its serial port. A thread of its own reads the requests, lets the device
// answer them and writes the answers back, late when the script says so and no faster than the
// line when the device paces its output.
class SimSerialEndpoint {
public:
    // Called on the endpoint's thread for every frame in and out (Dropped: an answer nobody
    // read within a few seconds, thrown away).
    using Trace = std::function<void(SimTraceEvent event, const Frame& frame)>;

    explicit SimSerialEndpoint(SimDevice* device);
    ~SimSerialEndpoint();
    SimSerialEndpoint(const SimSerialEndpoint&) = delete;
    SimSerialEndpoint& operator=(const SimSerialEndpoint&) = delete;

    // Sets the trace; only before Start.
    void SetTrace(Trace trace) { trace_ = std::move(trace); }
    // Makes a new pseudo-terminal (slave in raw mode) and starts serving it. False, with the
    // reason in error, when the terminal cannot be made or the endpoint already runs.
    bool Start(std::string* error);
    // Stops serving and closes the terminal; returns within a poll slice. Harmless when
    // stopped.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }
    // Path of the terminal's slave side, e.g. /dev/pts/5; empty when not started.
    const std::string& SlavePath() const { return slavePath_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        Frame bytes;
        size_t written = 0;
        bool echo = false;
        bool scheduled = false;  // its place on a paced line has been fixed
    };

    void Run();
    void Answer(const Frame& request, Clock::time_point now);
    void Enqueue(Pending item);
    double CharactersPerSecond() const;
    Clock::duration LineTime(size_t bytes) const;
    void WriteDue(Clock::time_point now);
    void CloseAll();

    SimDevice* device_;
    Trace trace_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1;
    SimWakeup wakeup_;
    std::thread thread_;

    // Owned by the endpoint's thread.
    std::deque<Pending> pending_;
    Clock::time_point lineFreeAt_{};
    bool blocked_ = false;
    Clock::time_point blockedSince_{};
};

}  // namespace quorvane
