#pragma once

#include "platform/Window.h"

namespace quorvane {

// Messages from the workers to their owner, all sent synchronously through Window::SendMessage
// except the progress step, which goes through Window::ProgressStep.
inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_STATUS_TEXT = WM_USER + 1;      // wParam: 1 also log; lParam: text
inline constexpr unsigned WM_DISCOVERY_DONE = WM_USER + 3;   // wParam: 1 tables complete
inline constexpr unsigned WM_PROGRESS_RANGE = WM_USER + 4;   // wParam: steps; 0 resets the bar
inline constexpr unsigned WM_PROGRESS_STEP = WM_USER + 5;
inline constexpr unsigned WM_UPGRADE_DONE = WM_USER + 6;     // wParam: job result 0, 1 or 2
inline constexpr unsigned WM_MODULE_FAILED = WM_USER + 7;    // wParam: match-entry index
inline constexpr unsigned WM_MODULE_SUCCEEDED = WM_USER + 8; // wParam: match-entry index
inline constexpr unsigned WM_MODULE_BUSY = WM_USER + 9;      // wParam: module index
inline constexpr unsigned WM_MODULE_IDLE = WM_USER + 10;     // wParam: match-entry index

static_assert(WM_PROGRESS_STEP == Window::kProgressStepMessage);

// Owner timers.
inline constexpr int TIMER_BLINK = 100;       // 500 ms, set and killed by the upgrade job
inline constexpr int TIMER_CLOSE_WAIT = 101;  // 10 ms
inline constexpr int TIMER_AUTO_START = 102;  // 10 ms, one shot
inline constexpr int kBlinkPeriodMs = 500;
inline constexpr int kCloseWaitPeriodMs = 10;
inline constexpr int kAutoStartDelayMs = 10;

}  // namespace quorvane
