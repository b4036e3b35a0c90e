#pragma once

#include <optional>
#include <string>

namespace quorvane::test {

// Sets an environment variable (value nullptr: removes it) for the life of the object, then
// restores the earlier value or its absence.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace quorvane::test
