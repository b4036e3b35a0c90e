#pragma once

#include <functional>

namespace quorvane::test {

// Bounded event pumping for code that drives the windows from outside: the GUI tests and the
// wizard benchmark. Neither needs the test framework, so that the benchmark links it alone.

// Runs the event loop until condition() holds or timeoutMs have passed; returns condition().
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs);
// Runs the event loop for ms milliseconds.
void PumpFor(int ms);
// Runs a real event loop, as the program's own (it waits in the event dispatcher until an
// event comes, never in a sleep), until condition() holds, checked whenever the loop is about
// to wait, or timeoutMs have passed; returns condition(). For timing what the windows cost.
bool LoopUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace quorvane::test
