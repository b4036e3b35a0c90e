#include "support/SimSerialRig.h"
#include "support/PortAt.h"

#include <gtest/gtest.h>

#include "sim/SimConfig.h"

namespace quorvane::test {

void SimSerialRig::StartDevice(const std::string& description) {
    SimConfig config;
    std::string error;
    ASSERT_TRUE(SimConfig::Parse(description, &config, &error)) << error;
    device_ = std::make_unique<SimDevice>(config);
    endpoint_ = std::make_unique<SimSerialEndpoint>(device_.get());
    ASSERT_TRUE(endpoint_->Start(&error)) << error;
    ASSERT_FALSE(endpoint_->SlavePath().empty());
}

void SimSerialRig::OpenLink(int baudRate, int addressLength) {
    ASSERT_TRUE(endpoint_ && endpoint_->IsRunning()) << "the device is not served";
    ports_ = std::make_unique<ScopedPortsEnv>("COM1=" + endpoint_->SlavePath());
    link_ = std::make_unique<CSerialLink>();
    link_->SetReplyArea(&area_);
    link_->SetAddressLength(addressLength);
    ASSERT_TRUE(OpenPortAt(*link_, 0, baudRate, PARITY_NONE, STOPBITS_ONE, 8));
}

void SimSerialRig::Serve(const std::string& description, int baudRate, int addressLength) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(description));
    ASSERT_NO_FATAL_FAILURE(OpenLink(baudRate, addressLength));
}

}  // namespace quorvane::test
