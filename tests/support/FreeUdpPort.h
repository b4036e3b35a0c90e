#pragma once

namespace quorvane::test {

// A UDP port on 127.0.0.1 that nobody in this namespace holds at the moment (0 when none could
// be found), for simulated devices that must all listen on one port of a test's own.
int FreeUdpPort();

}  // namespace quorvane::test
