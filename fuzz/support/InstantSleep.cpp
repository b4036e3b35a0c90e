// Linked into the worker targets in place of the platform's SleepMs: the pauses between
// attempts and the waits a device asks for return at once, so that one input runs in
// microseconds instead of seconds. The harnesses also give every reply wait a time-out of 0,
// which is enough, since their links file each answer before the request's send returns.
#include "platform/Sleep.h"

namespace quorvane {

void SleepMs(int /*ms*/) {}

}  // namespace quorvane
