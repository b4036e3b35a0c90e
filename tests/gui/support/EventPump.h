#pragma once

#include <functional>

namespace quorvane::test {

// Bounded event pumping for code that drives the windows from outside: the GUI tests and the
// wizard benchmark. Neither needs the test framework, so that the benchmark links it alone.

// Runs the event loop until condition() holds or timeoutMs have passed; returns condition().
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs);
// Runs the event loop for ms milliseconds.
void PumpFor(int ms);

}  // namespace quorvane::test
