/*
 * Parses the input as a device description and, if it is accepted, builds the simulated device and
 * sends it the discovery requests in the order a search makes them. A rejected description only
 * has to come with an error text.
 */
#include <string>
#include <vector>

#include "harness/Harnesses.h"
#include "protocol/Requests.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "support/FuzzCheck.h"

namespace quorvane::fuzz {

void RunSimConfig(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimConfig config;
    std::string error;
    if (!SimConfig::Parse(text, &config, &error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    FUZZ_CHECK(config.AddressLength() >= 1 && config.AddressLength() <= kMaxAddressLength);
    FUZZ_CHECK(config.modules.size() <= static_cast<size_t>(kSimMaxModules));
    FUZZ_CHECK(config.rules.size() <= static_cast<size_t>(kSimMaxRules));

    // The device it describes answers the discovery requests without trouble.
    SimDevice device(config);
    // Replies to all the requests collect here and are checked together at the end.
    std::vector<SimReply> replies;
    const Frame enumerate = BuildEnumerateRequest();
    device.Handle(enumerate.data(), static_cast<int>(enumerate.size()), &replies);
    // The request carries the configured name, so it is addressed to this very device.
    const Frame choose = BuildChooseMasterRequest(config.name.c_str());
    device.Handle(choose.data(), static_cast<int>(choose.size()), &replies);
    const Frame ids = BuildGetModuleIdsRequest(0);
    device.Handle(ids.data(), static_cast<int>(ids.size()), &replies);
    // A description without modules sends no information requests.
    for (const SimModule& module : config.modules) {
        const Frame info = BuildGetDeviceInfoRequest(module.mid, config.AddressLength());
        device.Handle(info.data(), static_cast<int>(info.size()), &replies);
    }
    for (const SimReply& reply : replies) {
        FUZZ_CHECK(reply.frame.size() >= 5);
    }
}

}  // namespace quorvane::fuzz
