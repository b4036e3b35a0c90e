#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/CReplyMailbox.h"
#include "protocol/Requests.h"

namespace quorvane::test {

// A link for worker tests: it records every request sent on it and answers each from a script
// kept per request type, filing the reply into the attached ReplyArea as a link's receive side
// does. Safe to call from any thread. Destroy it before the ReplyArea it files into.
class ScriptedLink : public CReplyMailbox {
  public:
    // What the link does with one request.
    struct Action {
        enum class Kind { Reply, Silent, SendFailure };
        Kind kind = Kind::Silent;
        Frame reply;      // Reply: the frame filed, as given (any length, any checksum)
        int delayMs = 0;  // Reply: 0 files it before SendFrame returns, else from another thread
    };
    static Action Reply(Frame reply, int delayMs = 0);
    static Action Silent();
    static Action SendFailure();

    // Answers a request whose type has nothing queued; without one such a request is met with
    // silence.
    using Responder = std::function<Action(const Frame& request)>;

    struct SentFrame {
        Frame bytes;
        SendTarget target;
        std::chrono::steady_clock::time_point at;
    };

    ScriptedLink() = default;
    // Waits for the replies still to be filed from other threads.
    ~ScriptedLink() override;

    // Records the request (also a refused one) and carries out its action; false for
    // SendFailure.
    bool SendFrame(const uint8_t* frame, int length, const SendTarget& target) override;

    // Adds one action for the next request of requestType that has none queued before it.
    void Queue(uint8_t requestType, Action action);
    // Queues a reply for the request type that the reply answers (its type with bit 7 set).
    void QueueReply(const Frame& reply, int delayMs = 0);
    void SetResponder(uint8_t requestType, Responder responder);

    // Files a frame now, as if it had just arrived; false when the mailbox did not file it.
    bool Inject(const Frame& reply);

    std::vector<SentFrame> Sent() const;
    // The bytes of the requests of one type, in order.
    std::vector<Frame> SentOfType(uint8_t requestType) const;
    int SentCount() const;

  private:
    Action NextAction(const Frame& request);

    mutable std::mutex mutex_;
    std::map<uint8_t, std::deque<Action>> queues_;
    std::map<uint8_t, Responder> responders_;
    std::vector<SentFrame> sent_;
    std::vector<std::thread> filers_;
};

}  // namespace quorvane::test
