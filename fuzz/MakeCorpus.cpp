// quorvane-fuzz-corpus DIR: writes the seed corpus of every fuzz target into DIR/<target>/.
//
// The seeds are real frames and files: replies and requests from the project's frame builders,
// upgrade files from UfdBuilder, and for the workers whole exchanges with simulated devices,
// recorded in the form the harnesses replay (support/ReplySource.h). The files are small and
// committed; run this again after a change of a harness's input layout.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/Harnesses.h"
#include "protocol/FrameType.h"
#include "protocol/Requests.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "support/FuzzInput.h"
#include "support/ReplySource.h"
#include "support/UfdBuilder.h"

namespace quorvane::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main before the first generator runs; WriteSeed builds every path from it, so no
// seed may be written earlier.
std::string gRoot;
// Raised after each seed file that was written. A failed write ends the program, so the total that
// main prints never covers a partial run.
int gWritten = 0;

// Puts one seed at <root>/<target>/<name>. The folder is made on demand and the result of mkdir is
// not looked at, because from the second seed of a target on the folder exists already; a folder
// that really could not be made shows up as a failed fopen. Opening with "wb" replaces a seed of
// the same name, while files under names that are no longer generated stay where they are.
void WriteSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string dir = gRoot + "/" + target;
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The null test has to come first, since fwrite needs an open stream. An empty seed passes:
    // fwrite returns 0, which equals its size.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        // Stops at the first failure with a nonzero status; the seeds written before it stay on
        // disk.
        std::exit(1);
    }
    std::fclose(file);
    ++gWritten;
}

// Copies exactly the characters of the string: no terminator is added, and a NUL inside the text
// is kept, which the nul-ends-text seed depends on.
void WriteText(const std::string& target, const std::string& name, const std::string& text) {
    WriteSeed(target, name, Bytes(text.begin(), text.end()));
}

// ---- Reply and request frames ----

Frame Address(int L, uint8_t last) {
    // Round brackets matter here: they give L bytes of value 1, where braces would give the two
    // bytes L and 1. Address(6, 3) is 1 1 1 1 1 3.
    Frame address(static_cast<size_t>(L), 1);
    // Needs L of at least 1, because back() of an empty vector is undefined.
    address.back() = last;
    return address;
}

// Covers the replies whose body is just the module address and a status byte. The address always
// ends in 1, the same module that AllRequests speaks to.
Frame Ack(uint8_t type, int L, uint8_t status) {
    const Frame a = Address(L, 1);
    return FrameBuilder(type).Add(a.data(), L).Add(status).Finish();
}

// The fields go in as they are given and nothing is checked for consistency, so a caller can
// announce an address length that differs from the one its seed is built for.
Frame EnumerateReply(const char* name, uint8_t kind, uint8_t L, uint8_t proto, uint8_t net) {
    return FrameBuilder(RPL_ENUMERATE)
        .AddText(name, kDeviceNameWidth)
        .Add(kind)
        .Add(L)
        .Add(proto)
        .Add(net)
        .Finish();
}

// The body is the sequence byte, the count with its high byte first, one address per module, then
// the last flag. A count of 200 is sent as 0x00 0xC8.
Frame ModuleIdsReply(int L, int count, uint8_t sequence, uint8_t last) {
    FrameBuilder builder(RPL_MODULE_IDS);
    builder.Add(sequence).Add(static_cast<uint8_t>(count >> 8)).Add(static_cast<uint8_t>(count));
    for (int i = 0; i < count; ++i) {
        // Modules are numbered from 1 in the last address byte, so the addresses differ only for
        // counts up to 255; module 256 would wrap to 0.
        const Frame a = Address(L, static_cast<uint8_t>(i + 1));
        builder.Add(a.data(), L);
    }
    return builder.Add(last).Finish();
}

// The texts go into fixed widths of 16, 7, 3, 4, 3, 4 and 8, so 45 bytes follow the address
// whatever the texts are.
Frame DeviceInfoReply(int L) {
    const Frame a = Address(L, 1);
    return FrameBuilder(RPL_DEVICE_INFO)
        .Add(a.data(), L)
        .AddText("QV-100", 16)
        .AddText("IO8", 7)
        .AddText("V12", 3)
        .AddText("R000", 4)
        .AddText("U01", 3)
        .AddText("R001", 4)
        .AddText("ARM7", 8)
        .Finish();
}

// Shared by the three replies that carry a text: they differ in the byte in front of the length
// and in whether a flag follows the text.
Frame TextReply(uint8_t type, int L, uint8_t before, const std::string& text, bool lastFlag) {
    const Frame a = Address(L, 1);
    FrameBuilder builder(type);
    // The length is a single byte, so a text must stay within 255 characters; beyond that the
    // length would wrap while the whole text was still appended. "Battery low. Go on?" gives 19.
    builder.Add(a.data(), L).Add(before).Add(static_cast<uint8_t>(text.size()));
    builder.Add(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    // False adds no byte at all rather than a zero, so the frame is one byte shorter. In
    // AllReplies only the notify reply has the flag.
    if (lastFlag) {
        builder.Add(1);
    }
    return builder.Finish();
}

// The packet number goes out high byte first: 0x0102 becomes 01 02, the same order as the expected
// packet at the head of a stream seed.
Frame CodeReply(int L, int packet, uint8_t status) {
    const Frame a = Address(L, 1);
    return FrameBuilder(RPL_UPGRADE_CODE)
        .Add(a.data(), L)
        .Add(static_cast<uint8_t>(packet >> 8))
        .Add(static_cast<uint8_t>(packet))
        .Add(status)
        .Finish();
}

// One reply of every type, for address length L.
std::vector<Frame> AllReplies(int L) {
    // Fourteen frames, as many as AllRequests returns. SimRequestParserSeeds pairs the two lists
    // by index without wrapping, so this list must not become the shorter one.
    return {
        FrameBuilder(RPL_STATUS).Add(0).Finish(),
        FrameBuilder(RPL_SET_IP).Add(0).Finish(),
        ModuleIdsReply(L, 3, 0, 1),
        DeviceInfoReply(L),
        Ack(RPL_CONNECT, L, 0),
        Ack(RPL_CONFIRM, L, 0),
        Ack(RPL_UPGRADE_HEADER, L, 0x21),
        CodeReply(L, 0, 0),
        Ack(RPL_DISCONNECT, L, 0),
        Ack(RPL_ALL_DONE, L, 0),
        TextReply(RPL_WARNING, L, 1, "Battery low. Go on?", false),
        TextReply(RPL_NOTIFY, L, 0, "Erasing flash", true),
        TextReply(RPL_DELAY_NOTIFY, L, 0x02, "Please wait", false),
        EnumerateReply("Rack A", 2, static_cast<uint8_t>(L), 0x20, 0),
    };
}

// One request of every type, for address length L and a header of the given block size byte.
std::vector<Frame> AllRequests(int L, uint8_t blockSizeByte) {
    // Every request that names a module uses this one address, which ends in 1 like the address in
    // the replies.
    const Frame a = Address(L, 1);
    const uint8_t ip[4] = {192, 0, 2, 7};
    // A real upgrade file supplies the header and the code bytes, so the two requests that carry
    // them belong together.
    const Bytes file = test::UfdBuilder().BlockSizeByte(blockSizeByte).Bytes();
    // For the requests that consist of an address and a two-letter code and differ only in type
    // and code.
    auto coded = [&](uint8_t type, const char* code) {
        return FrameBuilder(type).Add(a.data(), L).AddCode(code).Finish();
    };
    // Packet number 1, high byte first, with one block taken from offset 64, right behind the 64
    // bytes that the header request sends. A block size byte of 2 takes bytes 64 to 95. The
    // builder gets a bare pointer, so the file must hold at least 64 + 16 x blockSizeByte bytes.
    Frame code = FrameBuilder(REQ_UPGRADE_CODE)
                     .Add(a.data(), L)
                     .Add(0)
                     .Add(1)
                     .Add(file.data() + 64, blockSizeByte * 16)
                     .Finish();
    return {
        BuildEnumerateRequest(),
        BuildChooseMasterRequest("Rack A"),
        BuildSetIpRequest(ip, "Rack A"),
        BuildGetModuleIdsRequest(0),
        BuildGetDeviceInfoRequest(a.data(), L),
        coded(REQ_CONNECT, "CT"),
        coded(REQ_CONFIRM, "CC"),
        FrameBuilder(REQ_UPGRADE_HEADER).Add(a.data(), L).Add(file.data(), 64).Finish(),
        code,
        coded(REQ_DISCONNECT, "DT"),
        coded(REQ_ALL_DONE, "AD"),
        BuildGetWarningRequest(L),
        BuildGetNotifyRequest(a.data(), L, 0),
        BuildGetDelayNotifyRequest(a.data(), L),
    };
}

// Joins the frames with nothing between them, so a reader has to find the frame borders itself;
// the pieces cut from the result later need not match those borders.
Bytes Concat(const std::vector<Frame>& frames) {
    Bytes all;
    for (const Frame& f : frames) {
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

// ---- Byte streams and datagrams ----

// [L, expected packet (2 bytes)] and the stream cut into chunks of the given sizes in turn.
Bytes Stream(int L, const Bytes& stream, const std::vector<size_t>& cuts) {
    // The expected packet starts as 0. A caller that wants another number overwrites bytes 1 and 2
    // of the finished seed.
    Bytes seed = {static_cast<uint8_t>(L), 0, 0};
    size_t at = 0;
    // Uses the cuts in turn, starting over after the last, and shortens the final piece to what is
    // left: 20 bytes with cuts 5, 11, 2 give pieces of 5, 11, 2 and 2. The list must not be empty,
    // and it must hold a nonzero size or the loop would not advance. An empty stream yields just
    // the three leading bytes.
    for (size_t i = 0; at < stream.size(); ++i) {
        const size_t n = std::min(cuts[i % cuts.size()], stream.size() - at);
        AppendPiece(Bytes(stream.begin() + static_cast<long>(at),
                          stream.begin() + static_cast<long>(at + n)),
                    &seed);
        at += n;
    }
    return seed;
}

void SerialStreamSeeds() {
    // Ends in a single 'Q' that stands directly in front of the request following it in the
    // echo-and-noise stream.
    const Bytes noise = {0x00, 'Q', 0x13, 'V', 'Q'};
    for (int L : {1, 2, 6}) {
        const Bytes all = Concat(AllReplies(L));
        const std::string l = std::to_string(L);
        // The same bytes are written twice: here as one chunk, below in cuts of 1 to 64 bytes, so
        // that frames arrive split over several reads.
        WriteSeed("serial_stream", "all-replies-L" + l, Stream(L, all, {all.size()}));
        WriteSeed("serial_stream", "split-L" + l, Stream(L, all, {1, 2, 3, 7, 64}));
    }
    // Noise, the echo of our own requests, and a reply behind each.
    Bytes echoed;
    // Address length 2 on both lists has to agree with the 2 given to Stream below.
    const std::vector<Frame> requests = AllRequests(2, 1);
    const std::vector<Frame> replies = AllReplies(2);
    // Each round adds noise, a request and a reply. The modulo reuses requests from the start if
    // there are ever fewer of them than replies.
    for (size_t i = 0; i < replies.size(); ++i) {
        echoed.insert(echoed.end(), noise.begin(), noise.end());
        const Frame& request = requests[i % requests.size()];
        echoed.insert(echoed.end(), request.begin(), request.end());
        echoed.insert(echoed.end(), replies[i].begin(), replies[i].end());
    }
    WriteSeed("serial_stream", "echo-and-noise", Stream(2, echoed, {5, 11, 2}));
    // Enumerate replies: two devices, one repeated, one with a wrong checksum.
    Frame bad = EnumerateReply("Broken", 0, 1, 0, 0);
    // XOR with a nonzero value is certain to change the byte, whatever the checksum came to.
    bad.back() ^= 0x55;
    const Bytes records =
        Concat({EnumerateReply("Rack A", 2, 2, 0x20, 0), EnumerateReply("Panel", 0, 1, 0, 2),
                EnumerateReply("Rack A", 2, 2, 0x20, 0), bad});
    WriteSeed("serial_stream", "enumerate", Stream(1, records, {32, 16, 48}));
    // The largest module list and a code reply for a packet further on.
    Bytes big = Concat({ModuleIdsReply(6, 200, 0, 1), CodeReply(6, 0x0102, 0)});
    big[0] = 'Q';
    // The 200 addresses of 6 bytes take 1200 bytes by themselves, so the module list cannot fit
    // into the first chunk of 1024.
    Bytes seed = Stream(6, big, {1024, 300});
    // Makes the expected packet 0x0102, high byte first, the very number that the code reply in
    // this stream carries.
    seed[1] = 0x01;
    seed[2] = 0x02;
    WriteSeed("serial_stream", "module-list-and-code", seed);
}

// The seeds start with the same three bytes as a stream seed, but here each piece is one datagram
// and has a sender byte in front of it.
void DatagramSeeds() {
    for (int L : {1, 2, 6}) {
        Bytes seed = {static_cast<uint8_t>(L), 0, 0};
        // Counts up with each reply, so the fourteen replies come from senders 1 to 14.
        uint8_t sender = 1;
        for (const Frame& reply : AllReplies(L)) {
            seed.push_back(sender++);
            AppendPiece(reply, &seed);
        }
        // Our own broadcast heard back, and a module list cut short.
        seed.push_back(9);
        AppendPiece(BuildEnumerateRequest(), &seed);
        Frame cut = ModuleIdsReply(L, 4, 0, 1);
        // The list still announces four modules, but its last three bytes are gone, so the count
        // and the length no longer agree.
        cut.resize(cut.size() - 3);
        seed.push_back(9);
        AppendPiece(cut, &seed);
        WriteSeed("datagram", "all-replies-L" + std::to_string(L), seed);
    }
    Bytes devices = {2, 0, 0};
    const char* names[] = {"Rack A", "Rack B", "Panel", "Gateway"};
    // Senders 10 to 13 each describe themselves once; the modulo runs the kind and the network
    // byte through 0, 1, 2 and back to 0.
    for (int i = 0; i < 4; ++i) {
        devices.push_back(static_cast<uint8_t>(10 + i));
        AppendPiece(EnumerateReply(names[i], static_cast<uint8_t>(i % 3), 2,
                                   static_cast<uint8_t>(i), static_cast<uint8_t>(i % 3)),
                    &devices);
    }
    // Sender 20 is none of the four devices that announced themselves.
    devices.push_back(20);
    AppendPiece(DeviceInfoReply(2), &devices);
    WriteSeed("datagram", "four-devices", devices);
}

void SimRequestParserSeeds() {
    for (int L : {1, 2, 6}) {
        const std::vector<Frame> requests = AllRequests(L, 2);
        // This harness is given L - 1, not L as in the stream and datagram seeds: lengths 1, 2 and
        // 6 are stored as 0, 1 and 5.
        Bytes seed = {static_cast<uint8_t>(L - 1)};
        const Bytes all = Concat(requests);
        AppendPiece(all, &seed);
        WriteSeed("sim_request_parser", "all-requests-L" + std::to_string(L), seed);

        // Replies heard back, noise and a request with a wrong checksum among the requests, cut
        // into small reads.
        Bytes mixed;
        const std::vector<Frame> replies = AllReplies(L);
        for (size_t i = 0; i < requests.size(); ++i) {
            Frame request = requests[i];
            // Request 3 is the one for the module ids. Flipping the lowest bit of its last byte
            // spoils it and leaves the others intact.
            if (i == 3) {
                request.back() ^= 1;
            }
            mixed.insert(mixed.end(), request.begin(), request.end());
            mixed.insert(mixed.end(), replies[i].begin(), replies[i].end());
            // A single 'Q' follows each pair, so the next request does not begin right after a
            // complete frame.
            mixed.push_back('Q');
        }
        Bytes cut = {static_cast<uint8_t>(L - 1)};
        // Fixed steps of 9 bytes that ignore the frame borders; min() keeps the last piece inside
        // the buffer, so 20 bytes would give 9, 9 and 2.
        for (size_t at = 0; at < mixed.size(); at += 9) {
            AppendPiece(Bytes(mixed.begin() + static_cast<long>(at),
                              mixed.begin() + static_cast<long>(std::min(at + 9, mixed.size()))),
                        &cut);
        }
        WriteSeed("sim_request_parser", "mixed-L" + std::to_string(L), cut);
    }
}

void UpgradeFileSeeds() {
    WriteSeed("upgrade_file", "default", test::UfdBuilder().Bytes());
    // Block size byte 3 means blocks of 48 bytes; 48 x 5 + 7 = 247 code bytes fill five blocks and
    // leave 7 bytes for a sixth.
    WriteSeed("upgrade_file", "blocks-of-48",
              test::UfdBuilder().BlockSizeByte(3).CodeSize(48 * 5 + 7).Model("QV-IO8").Bytes());
    WriteSeed("upgrade_file", "no-code", test::UfdBuilder().CodeSize(0).Bytes());
    WriteSeed("upgrade_file", "block-size-0", test::UfdBuilder().BlockSizeByte(0).Bytes());
    WriteSeed("upgrade_file", "wrong-signature", test::UfdBuilder().Signature("KVOX").Bytes());
    Bytes wrong = test::UfdBuilder().CodeSize(17).Bytes();
    // Changes one bit in the last byte of a finished file, so the stored checksum no longer fits
    // the contents while all else stays as built.
    wrong.back() ^= 1;
    WriteSeed("upgrade_file", "wrong-checksum", wrong);
    Bytes header = test::UfdBuilder().Bytes();
    // Cuts the file off right behind its header. The same buffer is shortened again below, so the
    // longer of the two seeds has to be written first.
    header.resize(64);
    WriteSeed("upgrade_file", "header-only", header);
    header.resize(40);
    WriteSeed("upgrade_file", "too-small", header);
}

void WorksheetSeeds() {
    // Lines end in CR LF here and in a bare LF in the two other worksheets. One data file is named
    // twice, once with extra fields and once without.
    WriteText("worksheet", "serial",
              "Port Setting=COM2\r\nBaud Rate=115.2K\r\nData Bits=8\r\nParity=Even\r\n"
              "Stop Bits=1.5\r\nRetry Count=2\r\nRetry Interval=250\r\n"
              "Data File=a.ufd,1.05,2.10\r\nData File=io8.ufd\r\nData File=a.ufd\r\n"
              "Data File=missing.ufd,1\r\n");
    WriteText("worksheet", "network",
              "Network Protocol=UDP\nRetry Count=0\nOthers=1\nData File=Sub\\..\\a.ufd,,2.1,0\n"
              "Data File=A.UFD, 1.0 , 3.22 ,1\nPort Setting\nData File\n");
    // Holds values such as a negative count and an interval too large for 32 bits, along with
    // lines that have no key or no value.
    WriteText("worksheet", "odd-values",
              "Baud Rate=56K\nParity=space\nStop Bits=2\nData Bits=5\nRetry Count=-1\n"
              "Retry Interval=99999999999\nPort Setting=COM9\n= \n=Data File\n"
              "Data File=a.ufd,,,,,,\n");
}

// The extra keys land at the end of the [device] section, so they must end with a newline;
// otherwise the first [module] heading would join their last line.
std::string DemoDevice(const std::string& deviceKeys = "") {
    return "[device]\nname=Demo rack\nkind=2\naddress_length=2\nprotocol=0x20\nids_per_packet=2\n" +
           deviceKeys +
           "[module]\nmid=1-1\nmodel=QV-CPU\nhardware=MB2\nversion=V12R000\n"
           "upgrade_version=U01R000\ncpu=ARM7\n"
           "[module]\nmid=1-2\nmodel=QV-IO8\nhardware=IO8\nversion=V20R000\n"
           "upgrade_version=U02R000\ncpu=AVR\n"
           "[module]\nmid=2-1\nmodel=QV-NET\nhardware=ETH1\nversion=V31R000\n"
           "upgrade_version=U01R000\ncpu=CORTEXM3\n";
}

// The arguments come in the opposite order to the text: `extra` follows the module, usually as
// script sections, while `device` goes into the [device] section and needs a closing newline.
std::string OneModule(const std::string& extra, const std::string& device = "") {
    return "[device]\nname=Panel\nkind=2\naddress_length=2\n" + device +
           "[module]\nmid=1-1\nmodel=QV-100\nhardware=IO8\nversion=V12R000\n"
           "upgrade_version=U01R000\ncpu=M68K\n" +
           extra;
}

void DownloadLinksSeeds() {
    WriteText("download_links", "two-links",
              "[URL1]\r\nTitle=Firmware downloads\r\nURL=https://downloads.example.com/fw\r\n"
              "\r\n[URL2]\r\nTitle = Manuals \r\nAddress=https://example.com/manuals\r\n");
    WriteText("download_links", "odd-lines",
              "Title=before any link\n[url]\n[URLx]\ntitle=lower case\nTITLE=last wins\n"
              "=no key\n  [URL 3]  \nLink=ftp://example.com/a=b\n[Other]\nTitle=kept\n");
    std::string many;
    // Writes 22 links, numbered 0 to 21.
    for (int i = 0; i < 22; ++i) {
        many += "[URL" + std::to_string(i) + "]\nTitle=Site " + std::to_string(i) +
                "\nURL=https://example.com/" + std::to_string(i) + "\n";
    }
    WriteText("download_links", "more-than-fit", many);
    // The explicit length is needed because a string built from the pointer alone would stop at
    // the NUL behind "Shown". The 40 bytes are the 39 written characters, that NUL among them, and
    // the literal's own terminator.
    WriteText("download_links", "nul-ends-text",
              std::string("[URL1]\nTitle=Shown\n\0[URL2]\nTitle=Never\n", 40));
}

// ---- Simulated devices for the workers ----

SimConfig ParseConfig(const std::string& text) {
    SimConfig config;
    std::string error;
    // The descriptions are part of this program, so one that does not parse ends the run instead
    // of producing a seed from a half-filled configuration.
    if (!SimConfig::Parse(text, &config, &error)) {
        std::fprintf(stderr, "bad device description: %s\n", error.c_str());
        std::exit(1);
    }
    return config;
}

// Answers every request from simulated devices and records the answers as the harnesses read
// them: on a serial line each device's replies (after the echo of the request, when the device
// echoes) form one chunk; on the datagram link each reply is a datagram of its own.
class SimReplies : public ReplySource {
public:
    // Makes one device per description. They live as long as this object, so a device sees all
    // requests of a harness run in order, and its place in the list decides its sender number.
    SimReplies(const std::vector<std::string>& descriptions, bool serial) : serial_(serial) {
        for (const std::string& text : descriptions) {
            devices_.push_back(std::make_unique<SimDevice>(ParseConfig(text)));
        }
    }

    // Hands the answer to the running harness and records the same answer, so a replay of the seed
    // meets what the live run met.
    Answer Next(const Frame& request) override {
        Answer answer;
        // Every device is given every request, on either kind of link; whether it has anything to
        // say is left to the device.
        for (size_t i = 0; i < devices_.size(); ++i) {
            std::vector<SimReply> replies;
            devices_[i]->Handle(request.data(), static_cast<int>(request.size()), &replies);
            // Numbered from 1: the first description is sender 1, the second sender 2.
            const uint8_t sender = static_cast<uint8_t>(i + 1);
            if (serial_) {
                Frame chunk;
                // The echo goes in front of the replies, so an echoing device that stays silent
                // still yields a chunk holding just the request.
                if (devices_[i]->Config().echo) {
                    chunk = request;
                }
                for (const SimReply& reply : replies) {
                    chunk.insert(chunk.end(), reply.frame.begin(), reply.frame.end());
                }
                // A device with neither echo nor reply adds no piece, rather than an empty one.
                if (!chunk.empty()) {
                    answer.pieces.push_back({sender, chunk});
                }
            } else {
                for (const SimReply& reply : replies) {
                    answer.pieces.push_back({sender, reply.frame});
                }
            }
        }
        // The cap comes before both the recording and the return. Applied later, the live harness
        // could see pieces that the seed does not hold.
        if (answer.pieces.size() > static_cast<size_t>(Answer::kMaxPieces)) {
            answer.pieces.resize(Answer::kMaxPieces);
        }
        // Runs for an answer without pieces too, so a silence keeps its place in the record and
        // later answers are not moved forward to an earlier request.
        AppendAnswer(answer, &recorded_);
        return answer;
    }

    // Complete only once the harness has returned, since each call of Next adds to it.
    const Bytes& Recorded() const { return recorded_; }

private:
    bool serial_;
    std::vector<std::unique_ptr<SimDevice>> devices_;
    Bytes recorded_;
};

using Harness = void (*)(const uint8_t*, size_t, ReplySource*);

// Runs the harness with the settings against the devices and writes the replayable seed.
void Recorded(const std::string& target, const std::string& name, Harness harness,
              const Bytes& settings, const std::vector<std::string>& devices, bool serial) {
    // New devices for each seed, so nothing that one case did to a device carries over into the
    // next.
    SimReplies replies(devices, serial);
    // The live run gets only the settings as its data and takes its answers from the devices.
    harness(settings.data(), settings.size(), &replies);
    Bytes seed = settings;
    // The answers follow the settings directly, so the settings must have exactly the length that
    // the harness reads before its first answer. After a layout change, the lists passed in here
    // have to change with it.
    seed.insert(seed.end(), replies.Recorded().begin(), replies.Recorded().end());
    WriteSeed(target, name, seed);
}

// Bits of the flags byte in the search, status, exchanges and job settings. The address assignment
// settings have a layout of their own: 0x01 is set there in a run that is not serial.
constexpr uint8_t kSerial = 0x01;
constexpr uint8_t kCoded = 0x02;

void DeviceSearchSeeds() {
    const Harness run = RunDeviceSearch;
    const std::string single =
        "[device]\nname=Panel\nkind=0\nprotocol=0x08\n[module]\nmodel=QV-10\nhardware=\n"
        "version=V10R000\nupgrade_version=U01R000\ncpu=PIC\n";
    // The retry count starts at bit 2 here, so 1 becomes 0x04 and 3 becomes 0x0C. Its position
    // differs between harnesses: bit 3 for status, exchanges and job, bit 1 for address
    // assignment.
    const uint8_t retries1 = 1 << 2;
    const uint8_t retries3 = 3 << 2;
    const uint8_t choiceOk = 0x10;
    // In this function the last argument is written by hand and must agree with kSerial in the
    // settings; otherwise the answers would be recorded in the form of the other link.
    Recorded("device_search", "serial-single", run, {kSerial | retries1, 0, 0}, {single}, true);
    Recorded("device_search", "serial-rack-echo", run, {kSerial | retries1, 0, 0},
             {DemoDevice("echo=1\n")}, true);
    const std::string rackB =
        "[device]\nname=Rack B\nkind=3\naddress_length=3\nprotocol=1\n[module]\nmid=3-1-1\n"
        "model=QV-B\nhardware=B1\nversion=V01R001\nupgrade_version=U01R000\ncpu=X86\n";
    Recorded("device_search", "udp-two-devices", run, {retries1 | choiceOk, 1, 0},
             {DemoDevice(), rackB}, false);
    Recorded("device_search", "udp-broadcast-coded", run, {kCoded | retries1, 0, 0},
             {OneModule("", "net_flags=2\n")}, false);
    // Several faults in a single search, with three retries allowed instead of one.
    Recorded("device_search", "serial-faults", run, {kSerial | retries3, 0, 0},
             {OneModule("[script choose_master]\nstatus=0x01\n[script notify]\ntext=Starting\n"
                        "text=Ready\n[script module_ids]\ncorrupt_checksum=1\n"
                        "[script device_info]\nsilent=1\n[script device_info]\nwrong_module=1\n")},
             true);
    Recorded("device_search", "serial-warning", run, {kSerial | retries3, 0, 0},
             {OneModule("[script choose_master]\nstatus=0x10\n[script warning]\n"
                        "text=Firmware is older. Go on?\nstyle=0\n")},
             true);
    Recorded("device_search", "udp-delay", run, {retries3, 0, 0},
             {OneModule("[script choose_master]\nstatus=0x0E\n[script delay_notify]\n"
                        "round=0x81 Erasing\nround=0x00 Done\n[script module_ids]\n"
                        "wrong_packet=1\n")},
             false);
    Recorded("device_search", "serial-not-ready", run, {kSerial | kCoded | retries3, 0, 0},
             {OneModule("[script choose_master]\nstatus=0x21\n[script choose_master]\n"
                        "status=0x41\n")},
             true);
}

void DeviceStatusSeeds() {
    const Harness run = RunDeviceStatus;
    const std::string notify =
        "[script notify]\ntext=Erasing flash\nlast=0\ntext=Writing\nlast=0\ntext=Done\n";
    const std::string delay = "[script delay_notify]\nround=0x82 Wait a moment\nround=0x01 Ready\n";
    const std::string warning = "[script warning]\ntext=Battery low. Go on?\nstyle=1\n";
    // One row per seed. The script gives the device what the status leads to: rows with 0x01 or
    // 0x0F carry notify texts, 0x02 or 0x0E delay rounds, and 0x10 a warning.
    struct Case {
        const char* name;
        uint8_t status;
        uint8_t flags;
        std::string script;
    };
    // 2 << 3 is 0x10, so a serial row with retries has the flags 0x11. The rows for 0x41 and 0x05
    // leave the retry count at 0.
    const uint8_t retries2 = 2 << 3;
    const Case cases[] = {
        {"notify-serial", 0x01, kSerial | retries2, notify},
        {"notify-udp-broadcast", 0x0F, 0x04 | retries2, notify},
        {"delay-serial", 0x02, kSerial | retries2, delay},
        {"delay-udp-coded", 0x0E, kCoded | retries2, delay},
        {"warning-serial", 0x10, kSerial | retries2, warning},
        {"warning-udp", 0x10, retries2, warning + "[script warning]\ncorrupt_checksum=1\n"},
        {"recoverable-coded", 0x20, kSerial | kCoded | retries2, notify},
        {"fatal", 0x40, kSerial | retries2, notify + "[script notify]\nwrong_module=1\n"},
        {"header-checksum", 0x41, kSerial, ""},
        {"unknown", 0x05, kSerial, ""},
    };
    for (const Case& c : cases) {
        // The status comes before the flags here, while the other recorded harnesses have the
        // flags first. The link kind is derived from the flags, so the settings and the recorded
        // form cannot disagree.
        Recorded("device_status", c.name, run, {c.status, c.flags, 2, 1, 1, 0, 0, 0, 0, 0},
                 {OneModule(c.script)}, (c.flags & kSerial) != 0);
    }
}

void UpgradeExchangesSeeds() {
    const Harness run = RunUpgradeExchanges;
    struct Case {
        const char* name;
        uint8_t flags;
        uint8_t protoByte;
        uint8_t blockSizeByte;
        uint8_t packets;
        uint8_t cancelAt;
        std::string script;
    };
    // Count 1 is 0x08 and count 2 is 0x10 in this layout, clear of the 0x04 that the broadcast row
    // sets.
    const uint8_t retries1 = 1 << 3;
    const uint8_t retries2 = 2 << 3;
    const Case cases[] = {
        {"serial-clean", kSerial | retries1, 0x00, 1, 2, 0, ""},
        {"udp-broadcast", 0x04 | retries2, 0x18, 2, 3, 0, ""},
        {"serial-statuses", kSerial | retries2, 0x08, 1, 3, 0,
         "[script connect]\nstatus=0x01\n[script notify]\ntext=Erasing\n[script header]\n"
         "status=0x21\n[script code]\nwrong_packet=1\n[script code]\nstatus=0x22\n"
         "[script disconnect]\ncorrupt_checksum=1\n"},
        {"udp-silences-coded", kCoded | retries2, 0x00, 1, 2, 0,
         "[script header]\nsilent=1\n[script code]\nsilent=1\n[script code]\nwrong_module=1\n"},
        {"serial-warning-fatal", kSerial | retries1, 0x18, 1, 1, 0,
         "[script connect]\nstatus=0x10\n[script warning]\ntext=Replace battery first?\n"
         "[script all_done]\nstatus=0x40\n[script confirm]\nstatus=0x0F\n"},
        {"serial-cancel", kSerial | retries1, 0x00, 1, 4, 5, ""},
    };
    for (const Case& c : cases) {
        // Fifteen settings bytes, the longest list of the recorded harnesses, because the block
        // size, the packet count and the cancel point are part of the input.
        Recorded("upgrade_exchanges", c.name, run,
                 {c.flags, c.protoByte, 2, 1, 1, 0, 0, 0, 0, c.blockSizeByte, c.packets, c.cancelAt,
                  1, 1, 0},
                 {OneModule(c.script)}, (c.flags & kSerial) != 0);
    }
}

void UpgradeJobSeeds() {
    const Harness run = RunUpgradeJob;
    std::string rack = "[device]\nname=Rack\nkind=2\naddress_length=2\n";
    // Three modules alike in all but their address, so one upgrade file can suit them all.
    for (const char* mid : {"1-1", "1-2", "1-3"}) {
        rack += std::string("[module]\nmid=") + mid +
                "\nmodel=QV-100\nhardware=IO8\nversion=V10R000\nupgrade_version=U01R000\n";
    }
    struct Case {
        const char* name;
        uint8_t flags;
        uint8_t protoByte;
        uint8_t versionDigit;
        uint8_t cancelAt;
        uint8_t boxes;
        std::string script;
    };
    const uint8_t retries1 = 1 << 3;
    // Sits above the retry bits: a serial row with one retry and this flag comes to 0x01 + 0x08 +
    // 0x20 = 0x29.
    const uint8_t noVersionCheck = 0x20;
    const Case cases[] = {
        {"serial-three-modules", kSerial | retries1 | noVersionCheck, 0x00, 0, 0, 0, ""},
        {"udp-retry-at-once", retries1, 0x40, 0, 0, 0, "[script code]\nwrong_module=1\n"},
        {"serial-retry-pass", kSerial | retries1, 0x00, 0, 0, 0,
         "[script connect]\nsilent=1\ntimes=2\n"},
        {"serial-version-declined", kSerial | retries1, 0x20, 5, 0, 0x01, ""},
        {"udp-coded-all-done", kCoded | 0x04 | retries1, 0x98, 0, 0, 0,
         "[script disconnect]\nstatus=0x41\n[script all_done]\nstatus=0x01\n"},
        {"serial-cancel", kSerial | retries1 | noVersionCheck, 0x00, 0, 12, 0, ""},
    };
    for (const Case& c : cases) {
        // The script is appended behind the last module of the rack; an empty one leaves the plain
        // rack.
        Recorded("upgrade_job", c.name, run,
                 {c.flags, c.protoByte, 2, 1, 0, 2, c.versionDigit, c.cancelAt, c.boxes, 0},
                 {rack + c.script}, (c.flags & kSerial) != 0);
    }
}

void AddressAssignmentSeeds() {
    const Harness run = RunAddressAssignment;
    const std::string device = "[device]\nname=Fuzz device\nkind=0\nnet_flags=1\n[module]\n";
    // Set together with a nonzero address byte; the scan seed leaves both out. With one retry the
    // flags come to 0x0A.
    const uint8_t given = 0x08;
    const uint8_t retries1 = 1 << 1;
    // Echo patterns, one bit per request: nobody at the address, then the device answers.
    Recorded("address_assignment", "given-address", run,
             {given | retries1, 77, 0x00, 0x04, 0, 1, 0}, {device}, false);
    Recorded("address_assignment", "scan", run, {retries1, 0, 0x00, 0x21, 0, 1, 0}, {device},
             false);
    Recorded("address_assignment", "notify", run, {given | retries1, 9, 0x00, 0x04, 0, 1, 0},
             {device + "[script set_ip]\nstatus=0x01\n[script notify]\ntext=New address\n"}, false);
    Recorded("address_assignment", "restart-coded", run,
             {given | retries1 | 0x01, 9, 0x00, 0x04, 0, 1, 0},
             {device + "[script set_ip]\nstatus=0x0F\n[script set_ip]\nsilent=1\n"}, false);
}

void SimConfigSeeds() {
    WriteText("sim_config", "demo", DemoDevice());
    // The doubled backslashes put an escape into the description itself: the parser receives the
    // four characters \x00, not a NUL byte, and two backslashes after "Done".
    WriteText("sim_config", "scripted",
              OneModule("[script connect]\nstatus=0x01\ntimes=2\ndelay_ms=20\n[script notify]\n"
                        "text=Erasing\\x00flash\nlast=0\ntext=Done\\\\\n[script delay_notify]\n"
                        "round=0x81 Wait\n[script warning]\ntext=Go on?\nstyle=2\n"
                        "[script code]\nwrong_packet=1\ntimes=0\n",
                        "net_flags=0x02\necho=1\npace=1\nbaud=9600\n"));
    WriteText("sim_config", "single",
              "# one module\n[device]\nkind=1\naddress_length=0xFF\n"
              "[module]\nmodel=QV-10\n; no more\n");
}

}  // namespace
}  // namespace quorvane::fuzz

int main(int argc, char** argv) {
    using namespace quorvane::fuzz;
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvane-fuzz-corpus <corpus directory>\n");
        return 64;
    }
    // Has to precede the generators, which all write below this folder. They do not depend on each
    // other, as each fills a different target's folder.
    gRoot = argv[1];
    // Makes only the last part of the path. If a parent is missing, the first seed cannot be
    // opened and the program ends there; a folder that already exists is used as it is.
    mkdir(gRoot.c_str(), 0755);
    SerialStreamSeeds();
    DatagramSeeds();
    SimRequestParserSeeds();
    UpgradeFileSeeds();
    WorksheetSeeds();
    SimConfigSeeds();
    DownloadLinksSeeds();
    DeviceSearchSeeds();
    DeviceStatusSeeds();
    UpgradeExchangesSeeds();
    UpgradeJobSeeds();
    AddressAssignmentSeeds();
    std::printf("%d seeds written to %s\n", gWritten, gRoot.c_str());
    return 0;
}
