#include "sim/SimConfig.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/LocalAddress.h"

namespace quorvane {

namespace {

// The section whose handler gets the next key. None holds until the first header, and a key met
// there is an error.
enum class Section { None, Device, Module, Script, Faults };

// Which script keys make sense for which request: a key that cannot change the answer of a
// request is refused, so that a typo in a test script shows up as an error, not as a rule that
// silently does nothing. A status fits where RepliesWithStatus says so.
bool HasAddress(SimRequest r) {
    switch (r) {
        case SimRequest::Enumerate:
        case SimRequest::ChooseMaster:
        case SimRequest::SetIp:
        case SimRequest::ModuleIds:
            return false;
        // A request not listed above counts as carrying a module address, so a new one without an
        // address has to be added to the list.
        default:
            return true;
    }
}

// ModuleIds is here and also among the requests without an address, so its rules take wrong_packet
// but not wrong_module.
bool HasPacketNumber(SimRequest r) {
    return r == SimRequest::Code || r == SimRequest::Notify || r == SimRequest::ModuleIds;
}

// Cuts spaces and tabs only; HandleLine removes a carriage return before it calls this. A string
// of nothing but blanks comes back empty, since begin stops at end.
std::string Trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) {
        --end;
    }
    return s.substr(begin, end - begin);
}

// Takes both cases and returns -1 for anything else, which the callers detect as a negative value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A decimal or 0x-prefixed hexadecimal number between low and high.
bool ParseNumber(const std::string& s, long low, long high, long* value) {
    // Twelve characters hold at most 999999999999 or 0xFFFFFFFFFF, so v stays within a 64-bit long
    // before the range is tested.
    if (s.empty() || s.size() > 12) {
        return false;
    }
    long v = 0;
    // A bare 0x is too short for this branch and fails as a decimal number at the x. A leading
    // zero does not mean octal: 010 is ten.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (size_t i = 2; i < s.size(); ++i) {
            int d = HexDigit(s[i]);
            if (d < 0) {
                return false;
            }
            v = v * 16 + d;
        }
    } else {
        for (char c : s) {
            if (c < '0' || c > '9') {
                return false;
            }
            v = v * 10 + (c - '0');
        }
    }
    // value is written only past this test, so a refused number leaves the caller's variable as it
    // was.
    if (v < low || v > high) {
        return false;
    }
    *value = v;
    return true;
}

// Holds the state of one parse and serves for one Run, as the line count and the section flags are
// not reset and config_ is moved out at the end. Handlers report an error through Fail, which
// stores the message, so their callers need only pass the false on.
class Parser {
public:
    bool Run(const std::string& text, SimConfig* out, std::string* error);

private:
    // Returns false in every case, so that a handler can write the error and leave in one
    // statement.
    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(line_) + ": " + what;
        return false;
    }
    // For checks made after the last line, when line_ no longer points at the cause: it is set
    // back to the line remembered with the module or key.
    bool Fail(int line, const std::string& what) {
        line_ = line;
        return Fail(what);
    }
    bool HandleLine(const std::string& raw);
    bool OpenSection(const std::string& header);
    bool FinishSection();
    bool DeviceKey(const std::string& key, const std::string& value);
    bool ModuleKey(const std::string& key, const std::string& value);
    bool ScriptKey(const std::string& key, const std::string& value);
    bool FaultKey(const std::string& key, const std::string& value);
    bool ByteList(const std::string& key, const std::string& value, std::vector<uint8_t>* out);
    bool Validate();

    bool Byte(const std::string& key, const std::string& value, uint8_t* out);
    bool Flag(const std::string& key, const std::string& value, bool* out);
    bool Int(const std::string& key, const std::string& value, long low, long high, int* out);
    bool Text(const std::string& key, const std::string& value, size_t width, std::string* out);
    bool Mid(const std::string& value, SimModule* module);

    SimConfig config_;
    std::string error_;
    int line_ = 0;
    Section section_ = Section::None;
    std::set<std::string> seen_;  // single-valued keys of the current section
    // Kept apart from seen_, which every header clears, so that a second section of the same kind
    // is still noticed.
    bool deviceSeen_ = false;
    bool faultsSeen_ = false;
    // Where address_length was given, for the error Validate may raise about it; 0 when the key is
    // absent.
    int addressLengthLine_ = 0;
    // This flag and the next belong to the script rule being read: OpenSection resets them for
    // each rule, and FinishSection uses them to decide which defaults to fill in.
    bool timesGiven_ = false;
    bool lastGiven_ = false;
};

bool Parser::Run(const std::string& text, SimConfig* out, std::string* error) {
    size_t pos = 0;
    bool ok = true;
    // The test is <= so that what follows the last newline counts as a line too, even when empty.
    // Empty text is thus one blank line, and the loop ends because pos then becomes size() + 1.
    while (ok && pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        ++line_;
        ok = HandleLine(text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (ok) {
        // The end of the text closes the last section as a header would; without this, a final
        // script rule would miss its defaults.
        ok = FinishSection() && Validate();
    }
    if (!ok) {
        if (error != nullptr) {
            *error = error_;
        }
        return false;
    }
    *out = std::move(config_);
    return true;
}

bool Parser::HandleLine(const std::string& raw) {
    // Measured on the raw line, so blanks around the content and a carriage return count as well.
    if (raw.size() > static_cast<size_t>(kSimMaxLineLength)) {
        return Fail("line longer than " + std::to_string(kSimMaxLineLength) + " characters");
    }
    std::string line = raw;
    // Lines that end in CR LF still carry the CR here, as the text is split at the LF alone.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    line = Trim(line);
    // A comment has to start its line: a '#' or ';' behind a value is part of that value.
    if (line.empty() || line[0] == '#' || line[0] == ';') {
        return true;
    }
    if (line[0] == '[') {
        // A lone '[' fails here because it is its own last character. Past this test the line has
        // at least two characters, so size() - 2 below cannot wrap around.
        if (line.back() != ']') {
            return Fail("section header without closing ']'");
        }
        // Closing must come first: FinishSection works on the last rule, and OpenSection may
        // append a new one behind it.
        return FinishSection() && OpenSection(Trim(line.substr(1, line.size() - 2)));
    }
    // The first '=' splits the line, so a value may contain more of them: name=A=B gives the value
    // A=B.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return Fail("expected key=value or [section], got '" + line + "'");
    }
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (key.empty()) {
        return Fail("missing key before '='");
    }
    switch (section_) {
        case Section::None:
            return Fail("key '" + key + "' outside of a section");
        case Section::Device:
            return DeviceKey(key, value);
        case Section::Module:
            return ModuleKey(key, value);
        case Section::Script:
            return ScriptKey(key, value);
        case Section::Faults:
            return FaultKey(key, value);
    }
    return true;
}

bool Parser::OpenSection(const std::string& header) {
    // Duplicates are judged within one section, so two [module] sections can both have a mid.
    seen_.clear();
    if (header == "device") {
        if (deviceSeen_) {
            return Fail("second [device] section");
        }
        deviceSeen_ = true;
        section_ = Section::Device;
        return true;
    }
    if (header == "faults") {
        if (faultsSeen_) {
            return Fail("second [faults] section");
        }
        faultsSeen_ = true;
        section_ = Section::Faults;
        return true;
    }
    if (header == "module") {
        if (config_.modules.size() >= static_cast<size_t>(kSimMaxModules)) {
            return Fail("more than " + std::to_string(kSimMaxModules) + " modules");
        }
        config_.modules.emplace_back();
        // The header's line, which Validate names when it finds something wrong with this module.
        config_.modules.back().line = line_;
        section_ = Section::Module;
        return true;
    }
    // The size test guards header[6]. A name must be set off by a blank, so [script] and
    // [scriptnotify] both end as unknown sections.
    if (header.rfind("script", 0) == 0 && header.size() > 6 &&
        (header[6] == ' ' || header[6] == '\t')) {
        std::string name = Trim(header.substr(6));
        for (const SimRequestInfo& info : kSimRequests) {
            if (name == info.name) {
                if (config_.rules.size() >= static_cast<size_t>(kSimMaxRules)) {
                    return Fail("more than " + std::to_string(kSimMaxRules) + " script rules");
                }
                // The rule is added before its keys are read, so a [script connect] without keys
                // still counts as a rule and answers one request.
                config_.rules.emplace_back();
                config_.rules.back().request = info.request;
                config_.rules.back().line = line_;
                timesGiven_ = false;
                lastGiven_ = false;
                section_ = Section::Script;
                return true;
            }
        }
        // Built from the same table the lookup uses, so the message lists a newly added request by
        // itself.
        std::string known;
        for (const SimRequestInfo& info : kSimRequests) {
            known += known.empty() ? "" : ", ";
            known += info.name;
        }
        return Fail("unknown request '" + name + "' (known: " + known + ")");
    }
    return Fail("unknown section [" + header +
                "] (expected [device], [module], [script NAME] or [faults])");
}

// Fills in the defaults of a script rule that depend on all its lines; for the other sections it
// just closes them. It must run once for each rule, while that rule is still the last in the list.
bool Parser::FinishSection() {
    if (section_ == Section::Script) {
        SimRule& rule = config_.rules.back();
        // Three texts without a times key give 3, and a rule without entries gives 1. An explicit
        // times wins even when it is 0 or smaller than the number of texts.
        if (!timesGiven_) {
            rule.times = rule.entries.empty() ? 1 : static_cast<int>(rule.entries.size());
        }
        // A notify list without explicit flags ends with its last text.
        if (rule.request == SimRequest::Notify && !lastGiven_ && !rule.entries.empty()) {
            rule.entries.back().value = 1;
        }
    }
    section_ = Section::None;
    return true;
}

// The callers' fields are written on success only, so a refused value keeps the default; the same
// goes for Flag, Int and Text.
bool Parser::Byte(const std::string& key, const std::string& value, uint8_t* out) {
    long v = 0;
    if (!ParseNumber(value, 0, 255, &v)) {
        return Fail(key + ": expected a number from 0 to 255 (decimal or 0x..), got '" + value +
                    "'");
    }
    *out = static_cast<uint8_t>(v);
    return true;
}

// Compares the text itself, not a number, so 01 and 0x1 are refused.
bool Parser::Flag(const std::string& key, const std::string& value, bool* out) {
    if (value != "0" && value != "1") {
        return Fail(key + ": expected 0 or 1, got '" + value + "'");
    }
    *out = value == "1";
    return true;
}

bool Parser::Int(const std::string& key, const std::string& value, long low, long high, int* out) {
    long v = 0;
    if (!ParseNumber(value, low, high, &v)) {
        return Fail(key + ": expected a number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", got '" + value + "'");
    }
    *out = static_cast<int>(v);
    return true;
}

// Text values take \\ for a backslash and \xHH for any byte (\x00 included).
bool Parser::Text(const std::string& key, const std::string& value, size_t width,
                  std::string* out) {
    // Collected apart from out, because an escape or the width can still fail after part of the
    // value has been taken.
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\\') {
            text += c;
            continue;
        }
        // Two hex digits are required and no more are taken: \x414 gives the byte 0x41 and then
        // the character 4. The i + 3 test keeps both digit reads within the value.
        if (i + 1 < value.size() && value[i + 1] == '\\') {
            text += '\\';
            ++i;
        } else if (i + 3 < value.size() && value[i + 1] == 'x' && HexDigit(value[i + 2]) >= 0 &&
                   HexDigit(value[i + 3]) >= 0) {
            text += static_cast<char>(HexDigit(value[i + 2]) * 16 + HexDigit(value[i + 3]));
            // i now stands on the second digit, and the loop's own ++i steps past it.
            i += 3;
        } else {
            return Fail(key + ": bad escape (use \\\\ or \\xHH)");
        }
    }
    // The width applies to the bytes after escapes are resolved, so \x41 counts as one byte
    // although it takes four characters in the file.
    if (text.size() > width) {
        return Fail(key + ": longer than " + std::to_string(width) + " bytes");
    }
    *out = std::move(text);
    return true;
}

// Splits 1-2-3 into three bytes of mid and a midLength of 3. An empty value or an empty part, as
// in 1--2, fails in ParseNumber. The length is stored last; bytes written before a failure do no
// harm, as the whole parse is then dropped.
bool Parser::Mid(const std::string& value, SimModule* module) {
    int count = 0;
    size_t pos = 0;
    while (true) {
        size_t dash = value.find('-', pos);
        // For the last part dash is npos, which substr takes as a length reaching to the end.
        std::string part = Trim(value.substr(pos, dash == std::string::npos ? dash : dash - pos));
        long v = 0;
        // Tested before the store below, so count never indexes past the end of mid.
        if (count == kMaxAddressLength) {
            return Fail("mid: more than " + std::to_string(kMaxAddressLength) + " bytes");
        }
        if (!ParseNumber(part, 0, 255, &v)) {
            return Fail("mid: expected bytes 0-255 joined by '-', got '" + value + "'");
        }
        module->mid[count++] = static_cast<uint8_t>(v);
        if (dash == std::string::npos) {
            break;
        }
        pos = dash + 1;
    }
    module->midLength = count;
    return true;
}

bool Parser::DeviceKey(const std::string& key, const std::string& value) {
    if (!seen_.insert(key).second) {
        return Fail("duplicate key '" + key + "' in [device]");
    }
    if (key == "name") {
        return Text(key, value, kDeviceNameWidth, &config_.name);
    }
    if (key == "kind") {
        return Byte(key, value, &config_.kind);
    }
    if (key == "address_length") {
        addressLengthLine_ = line_;
        return Byte(key, value, &config_.addressLength);
    }
    if (key == "protocol") {
        return Byte(key, value, &config_.protocol);
    }
    if (key == "net_flags") {
        return Byte(key, value, &config_.netFlags);
    }
    if (key == "echo") {
        return Flag(key, value, &config_.echo);
    }
    if (key == "pace") {
        return Flag(key, value, &config_.pace);
    }
    if (key == "announce_address") {
        return Flag(key, value, &config_.announceAddress);
    }
    if (key == "baud") {
        return Int(key, value, 50, 4000000, &config_.baud);
    }
    if (key == "ids_per_packet") {
        return Int(key, value, 0, kSimMaxModules, &config_.idsPerPacket);
    }
    if (key == "answer_from_device_port") {
        return Flag(key, value, &config_.answerFromDevicePort);
    }
    if (key == "broadcast_until_assigned") {
        return Flag(key, value, &config_.broadcastUntilAssigned);
    }
    if (key == "spoof_from") {
        if (!IsDottedHostAddress(value.c_str())) {
            return Fail("spoof_from: expected a host's dotted IPv4 address, got '" + value + "'");
        }
        config_.spoofFrom = value;
        return true;
    }
    return Fail("unknown key '" + key + "' in [device]");
}

bool Parser::ModuleKey(const std::string& key, const std::string& value) {
    if (!seen_.insert(key).second) {
        return Fail("duplicate key '" + key + "' in [module]");
    }
    // The module that the latest header appended. Its mid is not compared with the device's
    // address length yet, as [device] may still come later in the text.
    SimModule& module = config_.modules.back();
    if (key == "mid") {
        return Mid(value, &module);
    }
    if (key == "model") {
        return Text(key, value, kSimModelWidth, &module.model);
    }
    if (key == "hardware") {
        return Text(key, value, kSimHardwareWidth, &module.hardware);
    }
    if (key == "version") {
        return Text(key, value, kSimVersionWidth, &module.version);
    }
    if (key == "upgrade_version") {
        return Text(key, value, kSimVersionWidth, &module.upgradeVersion);
    }
    if (key == "cpu") {
        return Text(key, value, kSimCpuWidth, &module.cpu);
    }
    return Fail("unknown key '" + key + "' in [module]");
}

// Most keys are tested together with the kind of request they suit. A known key in the wrong rule,
// such as style under notify, falls through to the list at the end, which tells it from a misspelt
// one. A new key therefore needs its own branch and an entry in that list.
bool Parser::ScriptKey(const std::string& key, const std::string& value) {
    SimRule& rule = config_.rules.back();
    const std::string where =
        std::string(" in [script ") + SimRequestInfoOf(rule.request).name + "]";
    // These keys may occur several times in a rule, so they bypass the duplicate check.
    const bool listKey = key == "text" || key == "round" || key == "last";
    if (!listKey && !seen_.insert(key).second) {
        return Fail("duplicate key '" + key + "'" + where);
    }
    const bool notify = rule.request == SimRequest::Notify;
    const bool warning = rule.request == SimRequest::Warning;
    const bool delayNotify = rule.request == SimRequest::DelayNotify;
    const bool addsEntry = key == "text" || key == "round";
    // last is not counted against the limit, because it changes the newest entry instead of adding
    // one.
    if (addsEntry && rule.entries.size() >= static_cast<size_t>(kSimMaxEntries)) {
        return Fail("more than " + std::to_string(kSimMaxEntries) + " texts in one rule");
    }
    if (key == "status" && RepliesWithStatus(rule.request)) {
        // A separate flag keeps a scripted status=0 distinct from a rule that names no status.
        rule.hasStatus = true;
        return Byte(key, value, &rule.status);
    }
    if (key == "silent") {
        return Flag(key, value, &rule.silent);
    }
    if (key == "corrupt_checksum") {
        return Flag(key, value, &rule.corruptChecksum);
    }
    if (key == "wrong_module" && HasAddress(rule.request)) {
        return Flag(key, value, &rule.wrongModule);
    }
    if (key == "wrong_packet" && HasPacketNumber(rule.request)) {
        return Flag(key, value, &rule.wrongPacket);
    }
    if (key == "delay_ms") {
        return Int(key, value, 0, kSimMaxDelayMs, &rule.delayMs);
    }
    if (key == "times") {
        // Recorded even for times=0, so that FinishSection does not replace the 0 with the number
        // of entries.
        timesGiven_ = true;
        return Int(key, value, 0, kSimMaxTimes, &rule.times);
    }
    if (key == "text" && (notify || warning)) {
        SimScriptEntry entry;
        if (!Text(key, value, kSimMaxTextLength, &entry.text)) {
            return false;
        }
        rule.entries.push_back(std::move(entry));
        return true;
    }
    // Applies to the text directly before it, so the order of lines matters.
    if (key == "last" && notify) {
        if (rule.entries.empty()) {
            return Fail("last: no text before it");
        }
        bool last = false;
        if (!Flag(key, value, &last)) {
            return false;
        }
        // A single last line, even last=0, turns off the automatic marking in FinishSection for
        // the whole rule. With text=A, last=0, text=B, the B is not marked as last unless another
        // last=1 follows it.
        lastGiven_ = true;
        rule.entries.back().value = last ? 1 : 0;
        return true;
    }
    if (key == "style" && warning) {
        return Byte(key, value, &rule.style);
    }
    if (key == "round" && delayNotify) {
        // Splits at the first blank: round=5 Please wait gives a delay of 5 and the text Please
        // wait. Without a blank the whole value is the delay and the text is empty.
        size_t space = value.find_first_of(" \t");
        SimScriptEntry entry;
        if (!Byte("round delay", value.substr(0, space), &entry.value)) {
            return false;
        }
        std::string text = space == std::string::npos ? "" : Trim(value.substr(space));
        if (!Text(key, text, kSimMaxTextLength, &entry.text)) {
            return false;
        }
        rule.entries.push_back(std::move(entry));
        return true;
    }
    // Reached by keys no branch above accepted; it only chooses between the two error messages.
    static const char* const kKnown[] = {"status",       "silent",       "corrupt_checksum",
                                         "wrong_module", "wrong_packet", "delay_ms",
                                         "times",        "text",         "last",
                                         "style",        "round"};
    for (const char* known : kKnown) {
        if (key == known) {
            return Fail("key '" + key + "' has no meaning" + where);
        }
    }
    return Fail("unknown key '" + key + "'" + where);
}

// Bytes joined by ','.
bool Parser::ByteList(const std::string& key, const std::string& value, std::vector<uint8_t>* out) {
    // Gathered here and moved out at the end, so that a given list replaces the previous contents
    // of out and does not add to them.
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // The test is <= so that a trailing comma yields one more, empty part, which Byte refuses:
    // both an empty value and 1, are errors.
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        std::string part =
            Trim(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (bytes.size() >= static_cast<size_t>(kSimMaxFaultStatuses)) {
            return Fail(key + ": more than " + std::to_string(kSimMaxFaultStatuses) + " values");
        }
        uint8_t byte = 0;
        if (!Byte(key, part, &byte)) {
            return false;
        }
        bytes.push_back(byte);
        if (comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    *out = std::move(bytes);
    return true;
}

bool Parser::FaultKey(const std::string& key, const std::string& value) {
    if (!seen_.insert(key).second) {
        return Fail("duplicate key '" + key + "' in [faults]");
    }
    SimFaultConfig& faults = config_.faults;
    if (key == "seed") {
        // Read as a long and not through Int, whose int result could not hold 4294967295.
        long seed = 0;
        if (!ParseNumber(value, 0, 0xFFFFFFFFL, &seed)) {
            return Fail("seed: expected a number from 0 to 4294967295, got '" + value + "'");
        }
        faults.seed = static_cast<uint64_t>(seed);
        return true;
    }
    struct Chance {
        const char* key;
        int* value;
    };
    // Pairs each key with the field it sets, as these keys share one range, 0 to kSimPermille. The
    // pointers lead into config_, so Int writes straight to the result, and a further chance needs
    // just one more entry.
    const Chance chances[] = {{"drop", &faults.drop},           {"corrupt", &faults.corrupt},
                              {"duplicate", &faults.duplicate}, {"delay", &faults.delay},
                              {"reorder", &faults.reorder},     {"noise", &faults.noise},
                              {"status", &faults.status}};
    for (const Chance& chance : chances) {
        if (key == chance.key) {
            return Int(key, value, 0, kSimPermille, chance.value);
        }
    }
    if (key == "delay_max_ms") {
        // The extra delay runs from 1 up to this maximum, so 0 would leave nothing to draw from;
        // the same holds for the noise length below.
        return Int(key, value, 1, kSimMaxDelayMs, &faults.delayMaxMs);
    }
    if (key == "noise_max_bytes") {
        return Int(key, value, 1, kSimMaxNoiseBytes, &faults.noiseMaxBytes);
    }
    if (key == "statuses") {
        return ByteList(key, value, &faults.statuses);
    }
    if (key == "status_budget") {
        return Int(key, value, 0, kSimMaxTimes, &faults.statusBudget);
    }
    return Fail("unknown key '" + key + "' in [faults]");
}

// Checks what depends on more than one line, once the whole text has been read, and gives a single
// module without a mid its address length. It runs after the last FinishSection and reports the
// line of the module or key concerned.
bool Parser::Validate() {
    // A single-module device may announce any byte as its length, so the test goes by
    // AddressLength() and not by the field itself.
    const int L = config_.AddressLength();
    if (L < 1 || L > kMaxAddressLength) {
        return Fail(addressLengthLine_, "address_length: a multi-module device needs 1 to " +
                                            std::to_string(kMaxAddressLength));
    }
    if (config_.kind <= 1 && config_.modules.size() > 1) {
        // Index 1 is the second [module], the first one too many.
        return Fail(config_.modules[1].line,
                    "a single-module device (kind 0 or 1) has only one [module]");
    }
    for (size_t i = 0; i < config_.modules.size(); ++i) {
        SimModule& module = config_.modules[i];
        // Mid stores a length of at least 1, so 0 means that no mid was given.
        if (module.midLength == 0) {
            if (config_.kind > 1) {
                return Fail(module.line, "[module] of a multi-module device needs a mid");
            }
            module.midLength = 1;  // a single module answers at address 0
        }
        // With an address length of 2, a mid of 1-1 passes and 1-1-1 is refused.
        if (module.midLength != L) {
            return Fail(module.line, "mid has " + std::to_string(module.midLength) +
                                         " bytes, the device's address length is " +
                                         std::to_string(L));
        }
        for (size_t j = 0; j < i; ++j) {
            // Compares the full arrays, not just the bytes in use. Both modules have length L by
            // now, and Mid does not write behind the length it stores, so the unused bytes do not
            // tell two modules apart.
            if (std::memcmp(config_.modules[j].mid, module.mid, kMaxAddressLength) == 0) {
                return Fail(module.line, "mid already used by the module of line " +
                                             std::to_string(config_.modules[j].line));
            }
        }
    }
    return true;
}

}  // namespace

// Makes a new Parser for each call, so nothing carries over from one text to the next. config is
// written on success only and error on failure only; error may be null.
bool SimConfig::Parse(const std::string& text, SimConfig* config, std::string* error) {
    Parser parser;
    return parser.Run(text, config, error);
}

bool SimConfig::Load(const std::string& path, SimConfig* config, std::string* error) {
    // Binary mode leaves line ends as they are in the file; HandleLine copes with CR LF.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr) {
            *error = path + ": cannot open: " + std::strerror(errno);
        }
        return false;
    }
    // A description is a few lines; anything far larger is not one.
    constexpr std::streamsize kMaxFileSize = 1 << 20;
    // One byte more than allowed, so that an oversized file shows itself by filling it: 1048576
    // bytes pass and 1048577 do not.
    std::string text(static_cast<size_t>(kMaxFileSize) + 1, '\0');
    // A file shorter than the buffer ends this read early and sets the stream's fail state, which
    // is expected; gcount tells how much arrived.
    in.read(text.data(), kMaxFileSize + 1);
    if (in.gcount() > kMaxFileSize) {
        if (error != nullptr) {
            *error = path + ": larger than 1 MiB";
        }
        return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    // Parse writes here and not to error, since the path has to go in front of the message and
    // error may be null.
    std::string detail;
    if (!Parse(text, config, &detail)) {
        if (error != nullptr) {
            *error = path + ": " + detail;
        }
        return false;
    }
    return true;
}

const char* SimConfig::FormatHelp() {
    return R"(Device description (--config FILE)
  Lines of key=value in sections; blank lines and lines starting with '#' or ';' are ignored.
  Spaces around keys and values are dropped. Numbers are decimal or 0x-hexadecimal. Texts take
  \\ for a backslash and \xHH for any byte (\x00 included). Lines are at most 1024 characters.

  [device]                  at most once; every key optional
    name=TEXT               device name in the Enumerate reply, up to 24 bytes
                            (default "Simulated device")
    kind=BYTE               0 or 1: single module (requests use address length 1);
                            any other value: master of several modules (default 0)
    address_length=BYTE     announced address length L; 1 to 6 for a multi-module device,
                            any byte for a single-module one (default 1)
    protocol=BYTE           protocol byte of the Enumerate reply (default 0)
    net_flags=BYTE          network flags of the Enumerate reply (default 0)
    echo=0|1                write every request back on the serial line before answering,
                            as some adapters do (default 0)
    pace=0|1                deliver serial output no faster than the line's byte rate (the
                            rate the other side set on the terminal, else baud) (default 0)
    baud=N                  pacing rate when the line's rate cannot be read (default 38400)
    announce_address=0|1    on UDP, send a gratuitous ARP once a Set IP Address request has
                            given the device a new address, as some devices do; by default it
                            takes the address silently (default 0)
    ids_per_packet=N        module addresses per Get Module IDs packet, 0 = all in one
    answer_from_device_port=0|1
                            on UDP, send answers from the device port; 0 sends them from
                            a port of the system's choice, as devices in the field do
                            (default 0)
    broadcast_until_assigned=0|1
                            on UDP, a device of network mode 1 answers by broadcast to
                            255.255.255.255 at the asker's port until a Set IP Address
                            request gives it an address, as a device without an address
                            does (default 1)
    spoof_from=A.B.C.D      on UDP, a forger at this address (which must be this host's)
                            answers every Upgrade Code and Disconnect request the device
                            hears with "accepted", ahead of the device (default: none)
    Devices with byte-identical Enumerate records, as racks out of the box are: run one
    quorvane-devsim per device with the same description and each its own --address.

  [module]                  one per module, at most 200, in the order they are reported
    mid=B1-B2-...           the module's address, L bytes (a single module: optional, 0)
    model=TEXT              up to 16 bytes       hardware=TEXT         up to 7 bytes
    version=TEXT            up to 7 bytes: 3-character version and 4-character release,
                            e.g. V12R000     upgrade_version=TEXT   same form
    cpu=TEXT                up to 8 bytes

  [script REQUEST]          how the next REQUEST(s) are answered; REQUEST is one of
                            enumerate choose_master set_ip module_ids device_info connect
                            confirm header code disconnect all_done warning notify
                            delay_notify
    Rules of one request are used in file order: a rule answers `times` requests, then the
    next rule of that request takes over; with none left the device answers normally
    (status 0, empty texts, a notify list that ends at once, no delay).
    times=N                 requests this rule answers; 0 = all from then on (default 1, or
                            the number of texts/rounds of the rule; past the last text the
                            last one repeats)
    status=BYTE             status to answer: choose_master set_ip connect confirm header
                            code disconnect all_done
    silent=1                no answer at all
    corrupt_checksum=1      answer with a wrong checksum
    wrong_module=1          answer with another module's address (requests with an address)
    wrong_packet=1          answer with another packet/sequence number: code, notify,
                            module_ids
    delay_ms=N              answer N ms late (0 to 60000)
    text=TEXT               notify: one more text (up to 255 bytes), answered to the next
                            request; warning: the warning text
    last=0|1                notify: last flag of the text just given (default: only the
                            final text of the rule is marked last)
    style=BYTE              warning: answer style (1 OK/Cancel, 2 Retry/Cancel, else Yes/No)
    round=DELAY TEXT        delay_notify: one more answer with delay byte DELAY and TEXT

  [faults]                  at most once: seeded, reproducible faults on top of the answers
                            above (a scripted answer is never given a drawn status). Chances
                            are in thousandths, per reply unless said otherwise; all 0 by
                            default. The same seed and the same requests in the same order
                            give the same faults.
    seed=N                  seed of the fault draws, 0 to 4294967295 (default 1)
    drop=PERMILLE           the reply is lost
    corrupt=PERMILLE        one byte of the reply is flipped (its checksum fails)
    duplicate=PERMILLE      the reply goes out twice
    delay=PERMILLE          the reply goes out late, by 1 to delay_max_ms ms
    delay_max_ms=N          longest extra delay, 1 to 60000 (default 500)
    reorder=PERMILLE        the reply is held back and goes out behind the next request's
    noise=PERMILLE          serial: 1 to noise_max_bytes random bytes go out before the reply;
                            one burst in four begins like a reply ("QV" and a reply type)
    noise_max_bytes=N       longest noise burst, 1 to 256 (default 16)
    status=PERMILLE         per request of choose_master connect confirm header code
                            disconnect all_done: answer with a status drawn from statuses
    statuses=B,B,...        the statuses to draw from, up to 16 (default 0x01,0x02,0x0E,0x0F,
                            0x10,0x20,0x21,0x22: notifications, delays, a warning and the
                            recoverable errors)
    status_budget=N         at most N drawn statuses over the device's life; 0 = no limit
  A status of 0x01, 0x02 or 0x10 (scripted or drawn) answers a request the device has taken:
  it stores a header or code block as with status 0 and expects the utility to fetch its
  texts, wait or warn, then go on. Any other non-zero status refuses the request.

  Example
    [device]
    name=Rack A
    kind=2
    address_length=2
    [module]
    mid=1-1
    model=QV-100
    hardware=IOB
    version=V12R000
    upgrade_version=U01R000
    cpu=M68K
    # The first Connection Request asks for notifications, the retry is accepted.
    [script connect]
    status=0x01
    [script notify]
    text=Erasing flash
    text=Ready
)";
}

}  // namespace quorvane
