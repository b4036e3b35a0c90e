/*
 * Parses the input as download links, checks the limits and the text of each link, then parses the
 * same bytes into a used object and from a file, expecting equal links each time.
 */
#include <string>

#include "harness/Harnesses.h"
#include "session/DownloadLinks.h"
#include "support/FuzzCheck.h"
#include "support/ScratchDir.h"

namespace quorvane::fuzz {

namespace {

// A title or address is one trimmed line of text.
void CheckText(const std::string& text) {
    // The explicit length 3 keeps the null character in the set; without it the string would end
    // before that character.
    FUZZ_CHECK(text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    if (!text.empty()) {
        FUZZ_CHECK(text.front() != ' ' && text.front() != '\t' && text.back() != ' ' &&
                   text.back() != '\t');
    }
}

void CheckSame(const DownloadLinks& a, const DownloadLinks& b) {
    // Equal counts come first, since the loop indexes both lists by a's count.
    FUZZ_CHECK(a.Count() == b.Count() && a.Refused() == b.Refused());
    for (int i = 0; i < a.Count(); ++i) {
        FUZZ_CHECK(a.Links()[i].title == b.Links()[i].title);
        FUZZ_CHECK(a.Links()[i].address == b.Links()[i].address);
    }
}

}  // namespace

void RunDownloadLinks(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    DownloadLinks links;
    const bool whole = links.Parse(text, size);
    FUZZ_CHECK(whole == (links.Refused() == 0));
    FUZZ_CHECK(links.Count() >= 0 && links.Count() <= kMaxDownloadLinks);
    for (int i = 0; i < links.Count(); ++i) {
        CheckText(links.Links()[i].title);
        CheckText(links.Links()[i].address);
    }

    // A second parse replaces the first; the file gives what its bytes give.
    DownloadLinks again;
    // The 17 bytes are the whole literal, 7 and 10. A title surviving from here would show up in
    // CheckSame.
    again.Parse("[URL0]\nTitle=old\n", 17);
    again.Parse(text, size);
    CheckSame(links, again);
    ScratchDir::Write(kConfigFileName, data, size);
    DownloadLinks read;
    FUZZ_CHECK(read.Read(ScratchDir::PathOf(kConfigFileName)));
    CheckSame(links, read);
}

}  // namespace quorvane::fuzz
