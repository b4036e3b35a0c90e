/*
 * Traces a whole serial search to a file, reads the file back and compares it with what the
 * simulated device heard. ReadTrace turns each text line into time, link, event, bytes and note;
 * the test then sorts the lines into requests sent and answers received. The trace is one instance
 * for the whole process, so it is started before the link exists and stopped before the file is
 * read.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "link/FrameTrace.h"
#include "protocol/FrameType.h"
#include "support/SerialSearch.h"
#include "support/TempDir.h"

namespace quorvane::test {
namespace {

struct TraceLine {
    double ms = 0;
    std::string link;
    std::string event;
    std::vector<uint8_t> bytes;
    std::string note;
};

// Reads "12.345 ms COM1 /dev/pts/3 sent: 51 56 ... (note)" back.
std::vector<TraceLine> ReadTrace(const std::string& text) {
    // For "12.345 ms COM1 /dev/pts/3 sent: 51 56", " ms " is found at 6 and the colon at 30. The
    // time is then the first 6 characters, and the head the 20 characters from position 10, "COM1
    // /dev/pts/3 sent".
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        TraceLine parsed;
        const size_t ms = line.find(" ms ");
        const size_t colon = line.find(": ");
        if (ms == std::string::npos || colon == std::string::npos) {
            ADD_FAILURE() << "not a trace line: " << line;
            // A malformed line fails the test but does not stop the reading, so the remaining
            // lines are still checked.
            continue;
        }
        parsed.ms = std::stod(line.substr(0, ms));
        const std::string head = line.substr(ms + 4, colon - ms - 4);
        // The link name contains a space itself, so the event is split off at the last one.
        const size_t space = head.rfind(' ');
        parsed.link = head.substr(0, space);
        parsed.event = head.substr(space + 1);
        std::istringstream rest(line.substr(colon + 2));
        for (std::string word; rest >> word;) {
            // Reading by words has already taken "(checksum" from the stream; the rest, " fails)",
            // is read with its leading space and joined on again. Nothing after the bracket is
            // taken as a byte.
            if (word[0] == '(') {
                std::getline(rest, parsed.note);
                parsed.note = word + parsed.note;
                break;
            }
            parsed.bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        }
        lines.push_back(parsed);
    }
    return lines;
}

// A search of a device whose first module-information reply is corrupt, traced: every request
// the device heard is a sent line, in the order it heard them, each followed by its answer; the
// corrupt reply is marked bad; the time stamps never go back.
TEST(FrameTraceSimTest, ASearchIsTracedFrameByFrameWithTheBadReplyMarked) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(FrameTrace::Instance().Start(dir.PathOf("trace.txt"), &error)) << error;
    std::vector<SimReceivedFrame> heard;
    {
        SerialSearch serial;
        ASSERT_NO_FATAL_FAILURE(
            serial.rig.Serve("[device]\nname=Bench unit\nkind=0\n"
                             "[module]\nmodel=QV-100\nhardware=IOB\nversion=V12R034\ncpu=M68K\n"
                             "[script device_info]\ncorrupt_checksum=1\n"));
        ASSERT_EQ(serial.Search(), 1);
        // Copied out because the rig and its device end with this block.
        heard = serial.rig.Device().Received();
        FrameTrace::Instance().Stop();
    }

    const std::vector<TraceLine> lines = ReadTrace(dir.ReadFile("trace.txt"));
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> answers;  // event and reply type after each request
    double last = 0;
    for (const TraceLine& line : lines) {
        EXPECT_EQ(line.link.rfind("COM1 /dev/pts/", 0), 0u) << line.link;
        // Equal stamps are allowed: two lines may fall within the same tick of the printed time.
        EXPECT_GE(line.ms, last);
        last = line.ms;
        if (line.event == "sent") {
            // Resync lines are neither request nor answer and only have their link and time
            // checked. All other events must have at least three bytes, as the third is the reply
            // type.
            sent.push_back(line.bytes);
        } else if (line.event != "resync") {
            ASSERT_GE(line.bytes.size(), 3u);
            answers.push_back(line.event + " " + std::to_string(line.bytes[2]));
        }
    }
    std::vector<std::vector<uint8_t>> requests;
    for (const SimReceivedFrame& frame : heard) {
        requests.push_back(frame.bytes);
    }
    EXPECT_EQ(sent, requests);
    const std::string enumerate = "received " + std::to_string(RPL_ENUMERATE);
    const std::string status = "received " + std::to_string(RPL_STATUS);
    const std::string info = std::to_string(RPL_DEVICE_INFO);
    // Three Enumerate replies, the status that answers the choice of master, then the corrupt
    // information reply and the good one that its repeated request brought.
    EXPECT_EQ(answers, (std::vector<std::string>{enumerate, enumerate, enumerate, status,
                                                 "bad " + info, "received " + info}));
    // The comparison above already demands one bad line, so these checks cannot pass merely for
    // want of one.
    for (const TraceLine& line : lines) {
        if (line.event == "bad") {
            EXPECT_EQ(line.bytes.size(), 50u);  // the whole module information at L = 1
            EXPECT_EQ(line.note, "(checksum fails)");
        }
    }
}

}  // namespace
}  // namespace quorvane::test
