#pragma once

namespace quorvane {

// Blocks the calling thread for ms milliseconds; zero or a negative time returns at once.
void SleepMs(int ms);

}  // namespace quorvane
