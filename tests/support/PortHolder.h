#pragma once

#include <string>

namespace quorvane::test {

// Holds a serial port as another program would: open, exclusive (TIOCEXCL) and locked (flock),
// so that the port enumeration finds it occupied. Released when the object goes.
class PortHolder {
public:
    explicit PortHolder(const std::string& path);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // True when the port is open, exclusive and locked.
    bool Holds() const { return holds_; }

private:
    int fd_ = -1;
    bool holds_ = false;
};

}  // namespace quorvane::test
