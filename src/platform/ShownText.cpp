#include "platform/ShownText.h"

#include <cstdint>

namespace quorvane {

namespace {

void AppendEscape(std::string* out, uint8_t byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out->push_back('\\');
    out->push_back('x');
    out->push_back(kHex[byte >> 4]);
    out->push_back(kHex[byte & 0x0f]);
}

// The length of the well-formed UTF-8 sequence at text[at] (lead byte 0xc2 or above), or 0.
size_t SequenceLength(std::string_view text, size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string ShownText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if (byte < 0x20 || byte == 0x7f) {
            AppendEscape(&out, byte);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++at;
            continue;
        }
        const size_t length = SequenceLength(text, at);
        if (length == 0) {
            // Not UTF-8: a single-byte character, of which 0x80 to 0x9f are the C1 controls.
            if (byte <= 0x9f) {
                AppendEscape(&out, byte);
            } else {
                out.push_back(static_cast<char>(byte));
            }
            ++at;
            continue;
        }
        // U+0080 to U+009F, the C1 controls written as UTF-8.
        if (byte == 0xc2 && static_cast<uint8_t>(text[at + 1]) <= 0x9f) {
            AppendEscape(&out, byte);
            AppendEscape(&out, static_cast<uint8_t>(text[at + 1]));
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

}  // namespace quorvane
