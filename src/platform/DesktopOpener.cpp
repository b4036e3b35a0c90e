#include "platform/DesktopOpener.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

namespace quorvane {

namespace {

void* ReapChild(void* arg) {
    const auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Waits for the child on a detached thread, so that the caller never blocks and no zombie is
// left behind while the program keeps running.
void ReapInBackground(pid_t pid) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    pthread_create(&thread, &attr, ReapChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
    pthread_attr_destroy(&attr);
}

}  // namespace

bool OpenWithDesktop(const std::string& target) {
    return OpenWithDesktop(target, "xdg-open");
}

bool OpenWithDesktop(const std::string& target, const std::string& opener) {
    if (target.empty() || opener.empty()) {
        return false;
    }
    // The opener and whatever it starts must not inherit our descriptors: an inherited serial
    // port or single-instance lock would stay held by a browser long after we have ended.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, opener.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    ReapInBackground(pid);
    return true;
}

}  // namespace quorvane
