#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"

namespace quorvane::test {

// A pseudo-terminal pair: the test plays the device on the master, the code under test opens
// the slave by its path.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsOpen() const { return masterFd_ >= 0; }
    int MasterFd() const { return masterFd_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Reads from the master until count bytes have come or timeoutMs has passed; returns what
    // came, which is shorter on a time-out.
    std::vector<uint8_t> ReadMaster(size_t count, int timeoutMs);
    // Writes all bytes to the master; false on an error.
    bool WriteMaster(const std::vector<uint8_t>& bytes);
    // Closes the master, which hangs up the slave.
    void CloseMaster();

    // Opens a descriptor of the test's own on the slave (closed by the destructor); opened
    // before the code under test takes the port, it reads the line settings back.
    int OpenSlave();

private:
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
};

// Sets QUORVANE_PORTS for the life of the object and restores the earlier value (or its
// absence) afterwards.
class ScopedPortsEnv {
public:
    explicit ScopedPortsEnv(const std::string& value);
    ScopedPortsEnv(const ScopedPortsEnv&) = delete;
    ScopedPortsEnv& operator=(const ScopedPortsEnv&) = delete;

private:
    ScopedEnv env_;
};

}  // namespace quorvane::test
