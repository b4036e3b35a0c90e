#include "discovery/ModuleNaming.h"

#include <cstring>

#include "discovery/ModuleAddress.h"
#include "platform/ShownText.h"

namespace quorvane {

namespace {

// A fixed-width text field up to its first NUL, never past its width.
template <size_t N>
std::string Field(const char (&text)[N]) {
    return ShownText(std::string_view(text, strnlen(text, N - 1)));
}

}  // namespace

// Kind 2 with protocol byte 0x10 is short; the same kind with 0x30 has bit 5 set and gets the long
// form.
bool UsesShortNaming(uint8_t kind, uint8_t protoByte) {
    return (kind == 2 || kind == 3) && (protoByte & 0x20) == 0;
}

std::string ModuleDisplayName(const ModuleInfo& module, uint8_t kind, uint8_t protoByte) {
    const std::string mid = MidText(module.mid, module.addressLength);
    const std::string hw = Field(module.hwModule);
    if (UsesShortNaming(kind, protoByte)) {
        return hw + " : " + mid;
    }
    const std::string model = Field(module.model);
    if (hw.empty()) {
        return model + " : " + mid;
    }
    return model + " (" + hw + ") : " + mid;
}

}  // namespace quorvane
