#include "link/CSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "link/PortEnumeration.h"
#include "link/SerialLineSettings.h"
#include "platform/StringTable.h"

namespace quorvane {

namespace {

// The reader notices a stop request at least this often, and Write allows this much time
// plus this much per byte.
constexpr int kSliceMs = 100;
constexpr int kNoteOneAndHalfStopBits = 9000;

// Takes the port for this process: refused when another opener holds it exclusively
// (TIOCGEXCL covers root, whom TIOCEXCL does not stop) or holds its lock. An exclusive flag
// that a process left behind when it was killed (a pseudo-terminal keeps it while its other
// side stays open) is taken over when leftOver says so and no live opener holds the flock.
PortProblem::Kind ClaimExclusive(int fd, bool leftOver) {
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
        return PortProblem::Kind::NotATerminal;
    }
    if ((exclusive != 0 && !leftOver) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return PortProblem::Kind::Busy;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        flock(fd, LOCK_UN);
        return PortProblem::Kind::NotATerminal;
    }
    return PortProblem::Kind::None;
}

// Gives the port back. The exclusive flag outlives the descriptor on a terminal that someone
// else keeps open (a pseudo-terminal's master), so it is cleared first; the lock goes with
// the descriptor.
void ReleasePort(int fd) {
    ioctl(fd, TIOCNXCL);
    close(fd);
}

void SetModemLine(int fd, unsigned long request, int line) {
    // A pseudo-terminal has no modem lines; that does not stop it carrying frames.
    ioctl(fd, request, &line);
}

}  // namespace

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::Open(const PortEntry& port, const SerialLine& line) {
    Close();
    openNote_.clear();
    openFailureHint_.clear();
    if (port.name.empty() || line.baudRate <= 0) {
        return false;
    }
    const std::string& path = port.path;
    if (path.empty()) {
        PortProblem problem = ProblemOf(PortProblem::Kind::NotListed, path);
        problem.comName = port.name;
        return Refuse(problem);
    }
    // The lock file comes first: a port that a terminal program uses is not even opened.
    LockHolder holder;
    if (!lock_.Acquire(path, &holder)) {
        PortProblem problem = ProblemOf(PortProblem::Kind::HeldByLock, path);
        problem.holder = holder;
        return Refuse(problem);
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        PortProblem problem = ProblemOfOpenError(path, errno);
        if (problem.kind == PortProblem::Kind::Busy && lock_.FoundStale()) {
            problem.kind = PortProblem::Kind::LeftOver;
            problem.holder.pid = lock_.StalePid();
        }
        return Refuse(problem);
    }
    const PortProblem::Kind claim = ClaimExclusive(fd, lock_.FoundStale());
    if (claim != PortProblem::Kind::None) {
        close(fd);
        return Refuse(ProblemOf(claim, path));
    }
    if (!ApplyLineSettings(fd, static_cast<unsigned>(line.baudRate), line.parity, line.stopBits,
                           line.dataBits)) {
        ReleasePort(fd);
        return Refuse(ProblemOf(PortProblem::Kind::LineRefused, path));
    }
    SetModemLine(fd, TIOCMBIS, TIOCM_DTR);
    SetModemLine(fd, TIOCMBIC, TIOCM_RTS);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (tcflush(fd, TCIOFLUSH) != 0 || wakeFd < 0) {
        const int cause = errno;
        if (wakeFd >= 0) {
            close(wakeFd);
        }
        ReleasePort(fd);
        PortProblem problem = ProblemOf(PortProblem::Kind::Other, path);
        problem.error = cause;
        return Refuse(problem);
    }

    fd_ = fd;
    wakeFd_ = wakeFd;
    devicePath_ = path;
    keepReading_ = true;
    readerStopped_ = false;
    lastReadCount_ = 0;
    try {
        reader_ = std::thread(&CSerialPort::ReaderLoop, this);
    } catch (const std::system_error&) {
        keepReading_ = false;
        readerStopped_ = true;
        close(wakeFd_);
        ReleasePort(fd_);
        wakeFd_ = -1;
        fd_ = -1;
        devicePath_.clear();
        PortProblem problem = ProblemOf(PortProblem::Kind::Other, path);
        problem.error = EAGAIN;
        return Refuse(problem);
    }
    isOpen_ = true;
    if (line.stopBits == STOPBITS_ONE_AND_HALF) {
        openNote_ = FormatText(LoadString(kNoteOneAndHalfStopBits), port.name.c_str());
    }
    return true;
}

bool CSerialPort::Write(const uint8_t* bytes, int count) {
    if (!isOpen_.load() || bytes == nullptr || count < 0) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kSliceMs + kSliceMs * static_cast<long>(count));
    const size_t total = static_cast<size_t>(count);
    size_t written = 0;
    while (written < total) {
        const ssize_t n = write(fd_, bytes + written, total - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // The write time-out has passed: as with a short write on the original line, the
            // caller learns of it from the reply that does not come.
            break;
        }
        pollfd room{fd_, POLLOUT, 0};
        poll(&room, 1, static_cast<int>(left.count()));
    }
    tcdrain(fd_);
    return true;
}

void CSerialPort::Close() {
    keepReading_ = false;
    if (reader_.joinable() && reader_.get_id() == std::this_thread::get_id()) {
        return;  // called from OnReceive: the reader ends at its next check, a later Close frees
    }
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        const ssize_t ignored = write(wakeFd_, &one, sizeof one);
        static_cast<void>(ignored);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (fd_ >= 0) {
        ReleasePort(fd_);
        fd_ = -1;
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
    isOpen_ = false;
    devicePath_.clear();
    lock_.Release();
}

bool CSerialPort::Refuse(const PortProblem& problem) {
    lock_.GiveBack();
    openFailureHint_ = PortProblemLine(problem);
    return false;
}

void CSerialPort::OnReceive(const uint8_t* /*bytes*/, int /*count*/) {}

void CSerialPort::OnIdle() {}

int CSerialPort::SilenceGapMs() {
    return -1;
}

void CSerialPort::ReaderLoop() {
    while (keepReading_.load()) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int gap = SilenceGapMs();
        const int ready = poll(fds, 2, gap >= 0 && gap < kSliceMs ? gap : kSliceMs);
        if (ready == 0 && keepReading_.load()) {
            OnIdle();
        }
        if (ready <= 0) {
            continue;  // time-out or a signal: look at keepReading again
        }
        if ((fds[0].revents & POLLIN) != 0) {
            // Everything queued, in chunks of the buffer's size.
            while (keepReading_.load()) {
                const ssize_t n = read(fd_, readBuffer_, sizeof readBuffer_);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                lastReadCount_ = n > 0 ? static_cast<int>(n) : 0;
                if (n <= 0) {
                    break;  // drained, or an error that the next slice meets again
                }
                OnReceive(readBuffer_, lastReadCount_);
            }
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // A hung-up line (a pseudo-terminal whose other side closed, an unplugged adapter)
            // reports so at once and for ever: sleep out the slice, waking only for Close.
            pollfd wake{wakeFd_, POLLIN, 0};
            poll(&wake, 1, kSliceMs);
        }
    }
    readerStopped_ = true;
}

}  // namespace quorvane
