#pragma once

#include <cstdint>

#include "protocol/FrameType.h"

namespace quorvane {

// The requests a simulated device understands; also the names of the script sections.
enum class SimRequest : uint8_t {
    Enumerate,
    ChooseMaster,
    SetIp,
    ModuleIds,
    DeviceInfo,
    Connect,
    Confirm,
    Header,
    Code,
    Disconnect,
    AllDone,
    Warning,
    Notify,
    DelayNotify,
};

inline constexpr int kSimRequestCount = 14;

struct SimRequestInfo {
    SimRequest request;
    uint8_t type;
    const char* name;  // as written after "[script "
};

inline constexpr SimRequestInfo kSimRequests[kSimRequestCount] = {
    {SimRequest::Enumerate, REQ_ENUMERATE, "enumerate"},
    {SimRequest::ChooseMaster, REQ_CHOOSE_MASTER, "choose_master"},
    {SimRequest::SetIp, REQ_SET_IP, "set_ip"},
    {SimRequest::ModuleIds, REQ_GET_MODULE_IDS, "module_ids"},
    {SimRequest::DeviceInfo, REQ_GET_DEVICE_INFO, "device_info"},
    {SimRequest::Connect, REQ_CONNECT, "connect"},
    {SimRequest::Confirm, REQ_CONFIRM, "confirm"},
    {SimRequest::Header, REQ_UPGRADE_HEADER, "header"},
    {SimRequest::Code, REQ_UPGRADE_CODE, "code"},
    {SimRequest::Disconnect, REQ_DISCONNECT, "disconnect"},
    {SimRequest::AllDone, REQ_ALL_DONE, "all_done"},
    {SimRequest::Warning, REQ_GET_WARNING, "warning"},
    {SimRequest::Notify, REQ_GET_NOTIFY, "notify"},
    {SimRequest::DelayNotify, REQ_GET_DELAY_NOTIFY, "delay_notify"},
};

constexpr const SimRequestInfo& SimRequestInfoOf(SimRequest request) {
    return kSimRequests[static_cast<int>(request)];
}

// Finds the request of a frame type; false for a type no device is asked with.
constexpr bool SimRequestOfType(uint8_t type, SimRequest* request) {
    for (const SimRequestInfo& info : kSimRequests) {
        if (info.type == type) {
            *request = info.request;
            return true;
        }
    }
    return false;
}

// The requests whose replies carry a status byte (and so the only ones a script may give one).
constexpr bool RepliesWithStatus(SimRequest request) {
    switch (request) {
        case SimRequest::ChooseMaster:
        case SimRequest::SetIp:
        case SimRequest::Connect:
        case SimRequest::Confirm:
        case SimRequest::Header:
        case SimRequest::Code:
        case SimRequest::Disconnect:
        case SimRequest::AllDone:
            return true;
        default:
            return false;
    }
}

}  // namespace quorvane
