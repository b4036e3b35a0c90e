#pragma once

namespace quorvane {

// The owner's timers that the workers and roads set and kill through their Window.
inline constexpr int TIMER_BLINK = 100;       // 500 ms, set and killed by the upgrade job
inline constexpr int TIMER_CLOSE_WAIT = 101;  // 10 ms
inline constexpr int TIMER_AUTO_START = 102;  // 10 ms, one shot
inline constexpr int kBlinkPeriodMs = 500;
inline constexpr int kCloseWaitPeriodMs = 10;
inline constexpr int kAutoStartDelayMs = 10;

}  // namespace quorvane
