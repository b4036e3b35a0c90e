/*
 * Wraps SimConfig::Parse for tests; EXPECT_TRUE doesn't stop the test, so config is returned even
 * after a refusal.
 */
#include "support/ParsedSimConfig.h"

#include <gtest/gtest.h>

namespace quorvane::test {

SimConfig ParsedSimConfig(const std::string& description) {
    SimConfig config;
    std::string error;
    EXPECT_TRUE(SimConfig::Parse(description, &config, &error)) << error;
    return config;
}

}  // namespace quorvane::test
