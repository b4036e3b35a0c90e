/*
 * Plays the far end of a link from a script. SendFrame records the request, NextAction picks its
 * action by the type in byte 2, and a reply goes through Inject to the mailbox, either at once or
 * from a thread that first sleeps. One mutex guards the queues, the responders, the record and the
 * thread list; it is not held while a responder runs or a reply is filed.
 */
#include "support/ScriptedLink.h"

#include "platform/Sleep.h"

namespace quorvane::test {

ScriptedLink::Action ScriptedLink::Reply(Frame reply, int delayMs) {
    return Action{Action::Kind::Reply, std::move(reply), delayMs};
}

ScriptedLink::Action ScriptedLink::Silent() {
    return Action{Action::Kind::Silent, {}, 0};
}

ScriptedLink::Action ScriptedLink::SendFailure() {
    return Action{Action::Kind::SendFailure, {}, 0};
}

ScriptedLink::~ScriptedLink() {
    // The threads call Inject on this object, so it must outlive them. The list is swapped out
    // under the lock and joined after its release, so a long delay does not keep mutex_ held.
    std::vector<std::thread> filers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filers.swap(filers_);
    }
    for (std::thread& filer : filers) {
        filer.join();
    }
}

ScriptedLink::Action ScriptedLink::NextAction(const Frame& request) {
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto queued = queues_.find(request[2]);
        // A queued action is used up and goes before the responder, which stays in place for later
        // requests. An emptied queue counts as having nothing queued.
        if (queued != queues_.end() && !queued->second.empty()) {
            Action action = std::move(queued->second.front());
            queued->second.pop_front();
            return action;
        }
        auto found = responders_.find(request[2]);
        if (found == responders_.end()) {
            return Silent();
        }
        responder = found->second;
    }
    // Outside the lock: a responder may look at what was sent, or act on the worker.
    return responder(request);
}

bool ScriptedLink::SendFrame(const uint8_t* frame, int length, const SendTarget& target) {
    Frame request(frame, frame + (length > 0 ? length : 0));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back({request, target, std::chrono::steady_clock::now()});
    }
    // With no type byte to look up, the request is recorded but gets no action.
    if (request.size() < 3) {
        return true;
    }
    Action action = NextAction(request);
    switch (action.kind) {
        case Action::Kind::SendFailure:
            return false;
        case Action::Kind::Silent:
            return true;
        case Action::Kind::Reply:
            break;
    }
    if (action.delayMs <= 0) {
        Inject(action.reply);
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    filers_.emplace_back([this, reply = std::move(action.reply), delay = action.delayMs] {
        SleepMs(delay);
        Inject(reply);
    });
    return true;
}

void ScriptedLink::Queue(uint8_t requestType, Action action) {
    std::lock_guard<std::mutex> lock(mutex_);
    queues_[requestType].push_back(std::move(action));
}

void ScriptedLink::QueueReply(const Frame& reply, int delayMs) {
    // Bit 7 turns the reply's type into its request's: a reply of type 0x01 waits for a request of
    // type 0x81. Shorter frames are dropped, having no type byte.
    if (reply.size() >= 3) {
        Queue(static_cast<uint8_t>(reply[2] | 0x80), Reply(reply, delayMs));
    }
}

void ScriptedLink::SetResponder(uint8_t requestType, Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responders_[requestType] = std::move(responder);
}

bool ScriptedLink::Inject(const Frame& reply) {
    return FileReply(reply.data(), static_cast<int>(reply.size()), nullptr);
}

std::vector<ScriptedLink::SentFrame> ScriptedLink::Sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::vector<Frame> ScriptedLink::SentOfType(uint8_t requestType) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Frame> frames;
    for (const SentFrame& sent : sent_) {
        if (sent.bytes.size() >= 3 && sent.bytes[2] == requestType) {
            frames.push_back(sent.bytes);
        }
    }
    return frames;
}

int ScriptedLink::SentCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(sent_.size());
}

}  // namespace quorvane::test
