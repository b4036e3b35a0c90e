/*
 * Answers version-string lookups from a constant table built at compile time: the included list is
 * expanded through QV_VERSION into name and value pairs, which are searched from first to last.
 */
#include "platform/VersionStrings.h"

namespace quorvane {

namespace {

struct VersionString {
    const char* name;
    const char* value;
};

#define QV_VERSION(name, value) {name, value},
constexpr VersionString kVersionStrings[] = {
#include "VersionStrings.inc"
};
#undef QV_VERSION

}  // namespace

bool QueryVersionString(const std::string& name, std::string* value) {
    for (const VersionString& entry : kVersionStrings) {
        if (name == entry.name) {
            // A null value pointer turns the call into a plain test for the name.
            if (value != nullptr) {
                *value = entry.value;
            }
            return true;
        }
    }
    return false;
}

}  // namespace quorvane
