/*
 * Sorts the failure of a port open into a PortProblem and later turns that record into one line of
 * text for the user. ProblemOfOpenError starts from ProblemOf and refines the kind from errno;
 * kinds that errno cannot tell, such as a lock's holder, must be set by the caller together with
 * the fields their text needs. PortProblemLine picks the text by kind and may look into /proc, so
 * its answer reflects the moment of the call.
 */
#include "link/PortProblem.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "link/SerialAccessHint.h"
#include "platform/StringTable.h"

namespace quorvane {

namespace {

// The arguments passed in PortProblemLine must keep matching the text behind each id in number,
// order and type.
constexpr int kLineNotListed = 11300;
constexpr int kLineNoDevice = 11301;
constexpr int kLineHeldByProgram = 11302;
constexpr int kLineHeldByProcess = 11303;
constexpr int kLineHeldUnreadable = 11304;
constexpr int kLineBusy = 11305;
constexpr int kLineNotATerminal = 11306;
constexpr int kLineLineRefused = 11307;
constexpr int kLineOther = 11308;
constexpr int kLineLeftOver = 11309;

// The program name of a running process, empty when it cannot be read.
std::string ProgramOf(int pid) {
    // If the process has ended, the open fails, getline stores nothing and the name stays empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

PortProblem ProblemOf(PortProblem::Kind kind, const std::string& path) {
    PortProblem problem;
    problem.kind = kind;
    problem.path = path;
    return problem;
}

PortProblem ProblemOfOpenError(const std::string& path, int error) {
    PortProblem problem = ProblemOf(PortProblem::Kind::Other, path);
    problem.error = error;
    switch (error) {
        // ENXIO and ENODEV can come from a node that still exists with no device behind it.
        case ENOENT:
        case ENXIO:
        case ENODEV:
            problem.kind = PortProblem::Kind::NoDevice;
            break;
        case EACCES:
        case EPERM:
            problem.kind = PortProblem::Kind::NoPermission;
            break;
        case EBUSY:
            problem.kind = PortProblem::Kind::Busy;
            break;
        default:
            break;
    }
    return problem;
}

std::string PortProblemLine(const PortProblem& problem) {
    const char* path = problem.path.c_str();
    switch (problem.kind) {
        case PortProblem::Kind::None:
            return {};
        case PortProblem::Kind::NotListed:
            return FormatText(LoadString(kLineNotListed), problem.comName.c_str());
        case PortProblem::Kind::NoDevice:
            return FormatText(LoadString(kLineNoDevice), path);
        case PortProblem::Kind::NoPermission:
            return SerialAccessHint(problem.path);
        case PortProblem::Kind::HeldByLock: {
            // Without a live holder there is no pid worth showing, so the lock file itself is
            // named.
            if (problem.holder.state != LockHolder::State::Live) {
                return FormatText(LoadString(kLineHeldUnreadable), path,
                                  problem.holder.lockPath.c_str());
            }
            const std::string program = ProgramOf(problem.holder.pid);
            // The holder may end between the reading of its lock and this lookup; its pid alone is
            // then shown.
            if (program.empty()) {
                return FormatText(LoadString(kLineHeldByProcess), path, problem.holder.pid);
            }
            return FormatText(LoadString(kLineHeldByProgram), path, program.c_str(),
                              problem.holder.pid);
        }
        case PortProblem::Kind::Busy:
            return FormatText(LoadString(kLineBusy), path);
        case PortProblem::Kind::LeftOver:
            return FormatText(LoadString(kLineLeftOver), path, problem.holder.pid);
        case PortProblem::Kind::NotATerminal:
            return FormatText(LoadString(kLineNotATerminal), path);
        case PortProblem::Kind::LineRefused:
            return FormatText(LoadString(kLineLineRefused), path);
        case PortProblem::Kind::Other:
            return FormatText(LoadString(kLineOther), path, std::strerror(problem.error));
    }
    // Reached only by a value outside the enumerators.
    return {};
}

}  // namespace quorvane
