#pragma once

#include "protocol/Requests.h"

namespace quorvane {

// One frame the device sends, and how long after the request it goes out.
struct SimReply {
    Frame frame;
    int delayMs = 0;
};

}  // namespace quorvane
