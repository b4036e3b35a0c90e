/*
 * Builds a two-sided private subnet out of network namespaces and veth interfaces, and takes it
 * down again. SetUp first checks that it may build, then creates both namespaces, configures them
 * by running the ip tool inside each, waits for the links and finally moves the test's thread into
 * the PC side. A namespace belongs to a thread, not to the process, so the code reads it through
 * /proc/thread-self and switches only the calling thread or a forked child.
 */
#include "support/NetNamespaceRig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "sim/SimUdpEndpoint.h"

namespace quorvane::test {

namespace {

constexpr int kChildTimeoutMs = 10000;

std::string FindIpTool() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Why this process must not build a subnet where it is, or empty when it may: every interface
// but lo, or sharing the namespace of process 1, means this could be a real network.
std::string WhyNotPrivate() {
    struct if_nameindex* names = if_nameindex();
    if (names == nullptr) {
        return std::string("cannot list the interfaces: ") + std::strerror(errno);
    }
    std::string other;
    // The array has no count; an entry with index 0 ends it.
    for (const struct if_nameindex* name = names; name->if_index != 0; ++name) {
        if (std::strcmp(name->if_name, "lo") != 0) {
            other = name->if_name;
            break;
        }
    }
    // The name was copied into a string above, because this call frees the names along with the
    // array.
    if_freenameindex(names);
    if (!other.empty()) {
        return "interface " + other + " exists: not a private network namespace";
    }
    struct stat own {};
    struct stat first {};
    // Device and inode number together identify a namespace, so both must match for the two to be
    // the same one.
    if (stat("/proc/self/ns/net", &own) == 0 && stat("/proc/1/ns/net", &first) == 0 &&
        own.st_ino == first.st_ino && own.st_dev == first.st_dev) {
        return "in the network namespace of process 1";
    }
    return {};
}

// Runs the ip tool inside a namespace; true when it exits with 0, else *output holds what it
// said. Bounded: a tool that hangs is killed after kChildTimeoutMs.
bool RunIp(const std::string& tool, const NetNamespace& where, const std::vector<std::string>& args,
           std::string* output) {
    // The argument vector is built before the fork, as the child must not allocate memory. It
    // points into the strings of words, which must therefore not change until the child has been
    // started.
    std::vector<std::string> words = {tool};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the ip tool; the copies that dup2
    // makes on stdout and stderr do not carry the flag and stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *output = std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    // The child switches its own namespace, so the caller's thread stays where it is. Exit codes
    // 126 (namespace not entered) and 127 (tool not started) both count as failure below.
    if (child == 0) {
        // Only calls that are safe between fork and exec in a threaded process.
        if (setns(where.Fd(), CLONE_NEWNET) != 0) {
            _exit(126);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its write end, or the read below would never see the end of the
    // output.
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        *output = std::strerror(errno);
        return false;
    }
    output->clear();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildTimeoutMs);
    bool killed = false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(child, SIGKILL);
            killed = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        char buffer[512];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        // End of output: no process holds the write end any more, which is normally when the tool
        // has exited.
        if (got == 0) {
            break;
        }
        if (got > 0) {
            output->append(buffer, static_cast<size_t>(got));
        }
    }
    close(pipeFds[0]);
    int status = 0;
    // Collects the exit status, so that no zombie remains; a signal that interrupts the wait only
    // starts it again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed) {
        *output += " (killed after " + std::to_string(kChildTimeoutMs) + " ms)";
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

uint32_t Addr(const std::string& dotted) {
    in_addr address{};
    // A bad text is a non-fatal failure: the test is marked failed, but the caller goes on with
    // the value returned.
    EXPECT_EQ(inet_pton(AF_INET, dotted.c_str(), &address), 1) << dotted;
    return address.s_addr;
}

std::string Dotted(uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &in, text, sizeof text) != nullptr ? text : "";
}

std::string InSubnet(int octet) {
    return "10.200.0." + std::to_string(octet);
}

bool WriteSysctl(const std::string& path, const std::string& value) {
    std::ofstream file(path);
    file << value;
    // The stream buffers the text, so the kernel's refusal of a value shows only once it is
    // flushed. A file that could not be opened also gives false here.
    file.flush();
    return static_cast<bool>(file);
}

// ---- NetNamespace -------------------------------------------------------------------------

NetNamespace::~NetNamespace() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool NetNamespace::Create(std::string* error) {
    // Kept open as the way back, since unshare moves the calling thread into the new namespace at
    // once.
    const int original = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
        *error = std::string("cannot open the current namespace: ") + std::strerror(errno);
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        *error = std::string("unshare: ") + std::strerror(errno);
        close(original);
        return false;
    }
    // Opened while the thread is still inside the new namespace; this descriptor is what keeps it
    // alive after the thread has left.
    fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const bool back = setns(original, CLONE_NEWNET) == 0;
    close(original);
    if (!back) {
        // Nothing else can be trusted now: stop before anything runs in the wrong place.
        std::abort();
    }
    if (fd_ < 0) {
        *error = std::string("cannot open the new namespace: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string NetNamespace::Path() const {
    // Names this process by its number rather than as "self", because the ip tool resolves the
    // path in a process of its own, where the descriptor is not open.
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

bool NetNamespace::Holds(int pid) const {
    const std::string path =
        pid == 0 ? "/proc/thread-self/ns/net" : "/proc/" + std::to_string(pid) + "/ns/net";
    struct stat own {};
    struct stat other {};
    // The checks run left to right and a failed one gives false, so a namespace that was not
    // created holds nobody.
    return fd_ >= 0 && fstat(fd_, &own) == 0 && stat(path.c_str(), &other) == 0 &&
           own.st_ino == other.st_ino && own.st_dev == other.st_dev;
}

// ---- ScopedNamespace ----------------------------------------------------------------------

ScopedNamespace::ScopedNamespace(const NetNamespace& target) {
    original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // If either step fails the thread has not moved, and the destructor then only closes the
    // descriptor. Callers must ask Entered before relying on the place.
    entered_ = original_ >= 0 && setns(target.Fd(), CLONE_NEWNET) == 0;
}

ScopedNamespace::~ScopedNamespace() {
    // A thread that cannot get back would run later code in the wrong namespace, so the process
    // stops.
    if (entered_ && setns(original_, CLONE_NEWNET) != 0) {
        std::abort();
    }
    if (original_ >= 0) {
        close(original_);
    }
}

// ---- NetNamespaceRig ----------------------------------------------------------------------

void NetNamespaceRig::SetUp() {
    // Each skip returns from SetUp, so no namespace is made until root rights, the tool and the
    // private surroundings have been confirmed.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root (or root of a user namespace) to build a subnet";
    }
    tool_ = FindIpTool();
    if (tool_.empty()) {
        GTEST_SKIP() << "the ip tool is not installed";
    }
    const std::string why = WhyNotPrivate();
    if (!why.empty()) {
        GTEST_SKIP() << "refusing to build a subnet: " << why;
    }
    std::string error;
    if (!pc_.Create(&error) || !dev_.Create(&error)) {
        GTEST_SKIP() << "cannot make network namespaces: " << error;
    }
    // The loopback interface of a new namespace starts out down.
    Run(pc_, {"link", "set", "lo", "up"});
    Run(dev_, {"link", "set", "lo", "up"});
    // One command makes both ends of the pair and puts the peer straight into the device
    // namespace, so the commands for that end must come after it.
    Run(pc_, {"link", "add", kPcInterface, "type", "veth", "peer", "name", kDevInterface, "netns",
              dev_.Path()});
    Run(pc_, {"address", "add", std::string(kPcAddress) + "/24", "dev", kPcInterface});
    Run(dev_, {"address", "add", std::string(kDevAddress) + "/24", "dev", kDevInterface});
    Run(pc_, {"link", "set", kPcInterface, "up"});
    Run(dev_, {"link", "set", kDevInterface, "up"});
    // A failed assertion inside Run leaves only Run, not SetUp, so the failure has to be asked for
    // here.
    if (HasFatalFailure()) {
        return;
    }
    WaitUntilRunning(pc_, kPcInterface);
    WaitUntilRunning(dev_, kDevInterface);
    if (HasFatalFailure()) {
        return;
    }
    // From here on the test's thread is in the PC namespace, and so are the threads it starts.
    inPc_.emplace(pc_);
    ASSERT_TRUE(inPc_->Entered()) << std::strerror(errno);
    // The neighbour settings stay the kernel's own (one ARP request a second while an address
    // is unresolved), as on a PC in the field.
}

void NetNamespaceRig::TearDown() {
    // The thread goes back before the link is removed. TearDown also runs after a skipped SetUp,
    // hence the checks on the descriptor and the tool.
    inPc_.reset();
    if (pc_.Fd() >= 0 && !tool_.empty()) {
        std::string ignored;
        // Deleting one end of a veth pair removes the other as well; a failure is ignored because
        // the link may never have been made.
        RunIp(tool_, pc_, {"link", "del", kPcInterface}, &ignored);
    }
}

void NetNamespaceRig::Run(const NetNamespace& where, const std::vector<std::string>& args) {
    std::string output;
    ASSERT_TRUE(RunIp(tool_, where, args, &output)) << output;
}

// "link set up" returns before the kernel's link watch has given the veth its queue: until
// then the interface drops what it is asked to send, and a dropped ARP request is repeated
// only a second later, far past the product's 100 ms. On a busy machine that window is
// tens of milliseconds long, so a test that sends at once must wait for it to close.
void NetNamespaceRig::WaitUntilRunning(const NetNamespace& where, const char* interface) {
    constexpr int kAttempts = 400;
    std::string output;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ASSERT_TRUE(RunIp(tool_, where, {"-o", "link", "show", "dev", interface}, &output))
            << output;
        // Both signs are needed: the link is reported up, and the noop queue, which drops what it
        // is given, has been replaced.
        if (output.find("state UP") != std::string::npos &&
            output.find("qdisc noop") == std::string::npos) {
            return;
        }
        usleep(5000);
    }
    FAIL() << interface << " is not running after " << kAttempts * 5 << " ms: " << output;
}

void NetNamespaceRig::Occupy(const std::set<int>& octets) {
    Run(dev_, {"address", "flush", "dev", kDevInterface});
    char path[] = "/tmp/qv-ipbatch-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string batch;
    // All addresses go into one batch file, so a large set costs a single run of the tool.
    for (int octet : octets) {
        batch += "address add " + InSubnet(octet) + "/24 dev " + kDevInterface + "\n";
    }
    const bool written =
        write(fd, batch.data(), batch.size()) == static_cast<ssize_t>(batch.size());
    close(fd);
    std::string output;
    const bool ran = written && RunIp(tool_, dev_, {"-batch", path}, &output);
    // Removed before the assertion, which would return early and leave the file behind.
    unlink(path);
    ASSERT_TRUE(ran) << output;
}

bool NetNamespaceRig::StartDevice(SimUdpEndpoint& endpoint, std::string* error) {
    // Set before Start, so that the endpoint has the callback when its thread begins. A failure is
    // only collected, so a test that cares must look at ipFailures_ itself.
    endpoint.SetAddressChanged([this](const std::string&, const std::string& to) {
        std::string output;
        if (interfaceTakesAddress_ &&
            !RunIp(tool_, dev_, {"address", "add", to + "/24", "dev", kDevInterface}, &output)) {
            ipFailures_.push_back(output);
        }
    });
    // Sockets stay in the namespace they were created in and a new thread inherits its creator's,
    // so the endpoint remains on the device side after this object has taken the caller back.
    ScopedNamespace inDev(dev_);
    if (!inDev.Entered()) {
        *error = std::string("cannot enter the device namespace: ") + std::strerror(errno);
        return false;
    }
    return endpoint.Start(error);
}

}  // namespace quorvane::test
