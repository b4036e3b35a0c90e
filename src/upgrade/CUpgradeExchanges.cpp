#include "upgrade/CUpgradeExchanges.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "files/UpgradeFile.h"
#include "platform/Sleep.h"
#include "platform/StringTable.h"
#include "platform/Window.h"
#include "protocol/Requests.h"
#include "protocol/Timeout.h"

namespace quorvane {

namespace {

// String-table numbers of the exchanges' lines.
enum : int {
    kSendConnect = 9600,
    kConnectTimeOut = 9601,
    kConnectChecksum = 9602,
    kConnectMismatch = 9603,
    kSendConfirm = 9604,
    kConfirmChecksum = 9605,
    kSendHeader = 9610,
    kHeaderTimeOut = 9611,
    kHeaderChecksum = 9612,
    kHeaderMismatch = 9613,
    kSendCode = 9620,
    kCodeTimeOut = 9621,
    kCodeChecksum = 9622,
    kCodeMismatch = 9623,
    kPacketMismatch = 9624,
    kPacketMismatchDetail = 9625,
    kMemoryFailure = 9626,
    kSendDisconnect = 9630,
    kDisconnectTimeOut = 9631,
    kDisconnectChecksum = 9632,
    kDisconnectMismatch = 9633,
    kSendAllDone = 9640,
    kAllDoneTimeOut = 9641,
    kAllDoneChecksum = 9642,
};

constexpr uint8_t kAllModules = 0xFF;
constexpr uint32_t kWaitSignalled = 0;
// Offset of the module address in every request and reply.
constexpr int kAddressOffset = 3;
// The longest acknowledgement: a code reply with a 6-byte address.
constexpr int kAckCapacity = kMaxAddressLength + 7;

// How an attempt goes on after a failure.
enum class Flow {
    Next,     // count the attempt; the next one follows while the count allows
    Restart,  // the attempt count starts over, so that the retry count's attempts follow
    Fail,     // the request ends here, rejected
};

// One row of an exchange's reaction table, written {line, codedId, flow, sleeps, doubles}.
struct Reaction {
    int line;     // shown outside coded style; 0 for none
    int codedId;  // left in lastMessageId in coded style; 0 leaves it as it is
    Flow flow;
    bool sleeps;   // sleep t before the next attempt
    bool doubles;  // t doubles for the next attempt
};

enum class Checkpoint { BeforeEachAttempt, AfterEachFailedAttempt };

// The reaction table of one request, and what its reply looks like.
struct ExchangeRules {
    ReplySlot slot;
    ReplyEvent event;
    int (CReplyMailbox::*copy)(uint8_t*, int);
    bool carriesPacket;  // the reply echoes a packet number after the address
    bool comparesAddress;
    Checkpoint checkpoint;
    // Outside coded style, a request given up by the status handling shows the text of the id
    // the handling left.
    bool showsGiveUp;
    Reaction sendFails;
    Reaction noReply;
    Reaction badChecksum;
    Reaction otherModule;
    Reaction otherPacket;
    Reaction restart;   // HandleDeviceStatus answers 1
    Reaction tryAgain;  // HandleDeviceStatus answers 3 or anything it does not define
};

constexpr Reaction kUnused = {0, 0, Flow::Fail, false, false};

// In coded style a failed Connection Request leaves the time-out's id whatever went wrong,
// except a failed send.
constexpr ExchangeRules kConnectRules = {
    .slot = ReplySlot::Connect,
    .event = ReplyEvent::Connect,
    .copy = &CReplyMailbox::CopyConnect,
    .carriesPacket = false,
    .comparesAddress = true,
    .checkpoint = Checkpoint::AfterEachFailedAttempt,
    .showsGiveUp = true,
    .sendFails = {kSendConnect, kSendConnect, Flow::Next, true, true},
    .noReply = {0, kConnectTimeOut, Flow::Next, false, true},
    .badChecksum = {kConnectChecksum, kConnectTimeOut, Flow::Next, true, true},
    .otherModule = {kConnectMismatch, kConnectTimeOut, Flow::Next, true, true},
    .otherPacket = kUnused,
    .restart = {0, kConnectTimeOut, Flow::Restart, false, true},
    .tryAgain = {0, kConnectTimeOut, Flow::Next, true, true},
};

// The Confirmation re-establishes a connection in the middle of a transfer: it never waits
// longer or sleeps, and takes an answer from whichever module gives it.
constexpr ExchangeRules kConfirmRules = {
    .slot = ReplySlot::Confirm,
    .event = ReplyEvent::Confirm,
    .copy = &CReplyMailbox::CopyConfirm,
    .carriesPacket = false,
    .comparesAddress = false,
    .checkpoint = Checkpoint::BeforeEachAttempt,
    .showsGiveUp = true,
    .sendFails = {kSendConfirm, kSendConfirm, Flow::Fail, false, false},
    .noReply = {0, 0, Flow::Next, false, false},
    .badChecksum = {kConfirmChecksum, kConfirmChecksum, Flow::Next, false, false},
    .otherModule = kUnused,
    .otherPacket = kUnused,
    .restart = {0, 0, Flow::Restart, false, false},
    .tryAgain = {0, 0, Flow::Next, false, false},
};

constexpr ExchangeRules kHeaderRules = {
    .slot = ReplySlot::Header,
    .event = ReplyEvent::Header,
    .copy = &CReplyMailbox::CopyHeader,
    .carriesPacket = false,
    .comparesAddress = true,
    .checkpoint = Checkpoint::BeforeEachAttempt,
    .showsGiveUp = false,
    .sendFails = {kSendHeader, kSendHeader, Flow::Next, true, true},
    .noReply = {0, kHeaderTimeOut, Flow::Next, false, true},
    .badChecksum = {kHeaderChecksum, kHeaderChecksum, Flow::Next, true, true},
    .otherModule = {kHeaderMismatch, kHeaderMismatch, Flow::Fail, false, false},
    .otherPacket = kUnused,
    .restart = {0, 0, Flow::Restart, false, true},
    .tryAgain = {0, 0, Flow::Next, true, true},
};

constexpr ExchangeRules kCodeRules = {
    .slot = ReplySlot::Code,
    .event = ReplyEvent::Code,
    .copy = &CReplyMailbox::CopyCode,
    .carriesPacket = true,
    .comparesAddress = true,
    .checkpoint = Checkpoint::BeforeEachAttempt,
    .showsGiveUp = false,
    .sendFails = {kSendCode, kSendCode, Flow::Next, true, true},
    .noReply = {0, kCodeTimeOut, Flow::Next, false, true},
    .badChecksum = {kCodeChecksum, kCodeChecksum, Flow::Next, true, true},
    .otherModule = {kCodeMismatch, kCodeMismatch, Flow::Fail, false, false},
    .otherPacket = {kPacketMismatch, kPacketMismatch, Flow::Fail, false, false},
    .restart = {0, 0, Flow::Restart, false, true},
    .tryAgain = {0, 0, Flow::Next, true, true},
};

constexpr ExchangeRules kDisconnectRules = {
    .slot = ReplySlot::Disconnect,
    .event = ReplyEvent::Disconnect,
    .copy = &CReplyMailbox::CopyDisconnect,
    .carriesPacket = false,
    .comparesAddress = true,
    .checkpoint = Checkpoint::BeforeEachAttempt,
    .showsGiveUp = true,
    .sendFails = {kSendDisconnect, kSendDisconnect, Flow::Next, true, true},
    .noReply = {0, kDisconnectTimeOut, Flow::Next, false, true},
    .badChecksum = {kDisconnectChecksum, kDisconnectChecksum, Flow::Next, false, false},
    .otherModule = {kDisconnectMismatch, kDisconnectMismatch, Flow::Fail, false, false},
    .otherPacket = kUnused,
    .restart = {0, 0, Flow::Restart, false, false},
    .tryAgain = {0, 0, Flow::Next, true, true},
};

// All Upgrades Done is addressed to every module, so the reply's address is not compared.
constexpr ExchangeRules kAllDoneRules = {
    .slot = ReplySlot::AllDone,
    .event = ReplyEvent::Reply,
    .copy = &CReplyMailbox::CopyAllDone,
    .carriesPacket = false,
    .comparesAddress = false,
    .checkpoint = Checkpoint::AfterEachFailedAttempt,
    .showsGiveUp = false,
    .sendFails = {kSendAllDone, kSendAllDone, Flow::Next, true, true},
    .noReply = {0, kAllDoneTimeOut, Flow::Next, false, true},
    .badChecksum = {kAllDoneChecksum, kAllDoneChecksum, Flow::Next, false, false},
    .otherModule = kUnused,
    .otherPacket = kUnused,
    .restart = {0, 0, Flow::Restart, false, false},
    .tryAgain = {0, 0, Flow::Next, false, false},
};

// Where a request goes and which module it concerns.
struct Peer {
    CReplyMailbox* link = nullptr;
    SendTarget target;
    int addressLength = 1;
    uint8_t address[kMaxAddressLength] = {};
};

enum class Outcome { Accepted, Rejected, Unanswered, Cancelled };

// What one attempt met.
enum class Event {
    Accepted,
    SendFails,
    NoReply,
    BadChecksum,
    OtherModule,
    OtherPacket,
    Restart,
    TryAgain,
    GiveUp,
};

// A transfer's exchanges, during which the link may read replies on the job's thread alone.
class DirectReceive {
public:
    explicit DirectReceive(CReplyMailbox* link) : link_(link) {
        if (link_ != nullptr) {
            link_->BeginDirectReceive();
        }
    }
    ~DirectReceive() {
        if (link_ != nullptr) {
            link_->EndDirectReceive();
        }
    }
    DirectReceive(const DirectReceive&) = delete;
    DirectReceive& operator=(const DirectReceive&) = delete;

private:
    CReplyMailbox* link_;
};

// The request exchange shared by the six requests: attempts with a growing or fixed time-out,
// the reply checks, the device status handling, and the reactions of the request's table.
class RequestExchange {
public:
    RequestExchange(CProtocolWorker& worker, const UpgradeJobParams& params,
                    const std::function<bool()>& checkPoint)
        : worker_(worker), params_(params), checkPoint_(checkPoint) {}

    // packet is the number a code reply must acknowledge; -1 for the other requests.
    Outcome Run(const ExchangeRules& rules, const uint8_t* frame, int length, const Peer& peer,
                int packet) {
        const int retries = std::max(params_.retryCount, 0);
        int t = std::clamp(params_.replyTimeoutMs, 0, kTimeoutCapMs);
        int attempt = 0;
        while (attempt <= retries) {
            if (rules.checkpoint == Checkpoint::BeforeEachAttempt && checkPoint_()) {
                return Outcome::Cancelled;
            }
            int received = 0;
            const Event event = Attempt(rules, frame, length, peer, packet, t, &received);
            if (event == Event::Accepted) {
                return Outcome::Accepted;
            }
            if (event == Event::GiveUp) {
                return Outcome::Rejected;
            }
            const Reaction& reaction = ReactionTo(rules, event);
            Show(reaction);
            if (event == Event::OtherPacket && !worker_.CodedMessages()) {
                worker_.ReportStatus(
                    true, FormatText(LoadString(kPacketMismatchDetail), packet, received).c_str());
            }
            if (reaction.flow == Flow::Fail) {
                return Outcome::Rejected;
            }
            if (rules.checkpoint == Checkpoint::AfterEachFailedAttempt && checkPoint_()) {
                return Outcome::Cancelled;
            }
            if (reaction.sleeps) {
                SleepMs(t);
            }
            if (reaction.doubles) {
                t = DoubledTimeout(t);
            }
            // A restart counts the attempt just made as the first of a new round.
            attempt = reaction.flow == Flow::Restart ? 1 : attempt + 1;
        }
        return Outcome::Unanswered;
    }

    // The next request to go out reports owner's progress step just after it is written, so
    // that on a serial line the owner's part overlaps the line time; no line of the attempt
    // can come before it.
    void OweProgressStep(Window* owner) { stepOwedTo_ = owner; }
    // Reports a step still owed, as when a cancel came before the request went out.
    void PayProgressStep() {
        if (stepOwedTo_ != nullptr) {
            Window* owner = stepOwedTo_;
            stepOwedTo_ = nullptr;
            owner->ProgressStep();
        }
    }

private:
    static const Reaction& ReactionTo(const ExchangeRules& rules, Event event) {
        switch (event) {
            case Event::SendFails:
                return rules.sendFails;
            case Event::NoReply:
                return rules.noReply;
            case Event::BadChecksum:
                return rules.badChecksum;
            case Event::OtherModule:
                return rules.otherModule;
            case Event::OtherPacket:
                return rules.otherPacket;
            case Event::Restart:
                return rules.restart;
            default:
                return rules.tryAgain;
        }
    }

    void Show(const Reaction& reaction) {
        if (worker_.CodedMessages()) {
            if (reaction.codedId != 0) {
                worker_.RecordFailure(reaction.codedId);
            }
        } else if (reaction.line != 0) {
            worker_.ReportStatus(true, LoadString(reaction.line));
        }
    }

    Event Attempt(const ExchangeRules& rules, const uint8_t* frame, int length, const Peer& peer,
                  int packet, int t, int* received) {
        CReplyMailbox* link = peer.link;
        if (link == nullptr) {
            PayProgressStep();
            return Event::SendFails;
        }
        link->ResetEvent(rules.event);
        const bool sent = link->SendFrame(frame, length, peer.target);
        PayProgressStep();
        if (!sent) {
            return Event::SendFails;
        }
        if (link->WaitReply(rules.slot, static_cast<uint32_t>(t)) != kWaitSignalled) {
            return Event::NoReply;
        }
        const int L = peer.addressLength;
        const int replyLength = L + (rules.carriesPacket ? 7 : 5);
        uint8_t reply[kAckCapacity] = {};
        const int copied = (link->*rules.copy)(reply, replyLength);
        // A reply cut short cannot be checked; it counts as a wrong checksum.
        if (copied < replyLength ||
            worker_.Checksum(reply, replyLength - 1) != reply[replyLength - 1]) {
            return Event::BadChecksum;
        }
        if (rules.comparesAddress &&
            std::memcmp(reply + kAddressOffset, peer.address, static_cast<size_t>(L)) != 0) {
            return Event::OtherModule;
        }
        if (rules.carriesPacket) {
            *received = (reply[kAddressOffset + L] << 8) | reply[kAddressOffset + L + 1];
            if (*received != packet) {
                return Event::OtherPacket;
            }
        }
        const uint8_t status = reply[replyLength - 2];
        if (status == 0) {
            return Event::Accepted;
        }
        return Judge(rules, status, peer, t);
    }

    Event Judge(const ExchangeRules& rules, uint8_t status, const Peer& peer, int t) {
        // Only an id the handling leaves now may be shown: an older one belongs to another
        // failure, and is kept when the handling leaves none.
        const int before = worker_.LastMessageId();
        worker_.RecordFailure(0);
        const int result = worker_.HandleDeviceStatus(
            params_.ownerWindow, status, std::max(params_.retryCount, 0), t, peer.addressLength,
            peer.address, params_.useSerial, peer.target.broadcast, peer.target.host,
            peer.target.port, params_.datagramLink, params_.serialLink);
        const int left = worker_.LastMessageId();
        if (left == 0) {
            worker_.RecordFailure(before);
        }
        switch (result) {
            case STATUS_GO_ON:
                return Event::Accepted;
            case STATUS_RESTART:
                return Event::Restart;
            case STATUS_GIVE_UP:
                if (rules.showsGiveUp && !worker_.CodedMessages() && left != 0 &&
                    *LoadString(left) != '\0') {
                    worker_.ReportStatus(true, LoadString(left));
                }
                return Event::GiveUp;
            default:
                return Event::TryAgain;
        }
    }

    CProtocolWorker& worker_;
    const UpgradeJobParams& params_;
    const std::function<bool()>& checkPoint_;
    Window* stepOwedTo_ = nullptr;
};

const ModuleInfo* ModuleAt(const UpgradeJobParams& params, int index) {
    if (params.modules == nullptr || !params.modules->Valid(index)) {
        return nullptr;
    }
    return &(*params.modules)[index];
}

const FileRecord* FileAt(const UpgradeJobParams& params, int index) {
    if (params.files == nullptr || !params.files->Valid(index)) {
        return nullptr;
    }
    return &(*params.files)[index];
}

CReplyMailbox* LinkInUse(const UpgradeJobParams& params) {
    return params.useSerial ? params.serialLink : params.datagramLink;
}

// The module as the addressee of a request: on the datagram link its own address, or the
// broadcast address when the device is reachable only by broadcast; always at the job's port,
// since a device may answer from another port than the one it hears on.
Peer PeerOf(const UpgradeJobParams& params, const ModuleInfo& module) {
    Peer peer;
    peer.link = LinkInUse(params);
    peer.addressLength = std::clamp(module.addressLength, 1, kMaxAddressLength);
    std::memcpy(peer.address, module.mid, static_cast<size_t>(peer.addressLength));
    peer.target.host = module.address;
    peer.target.broadcast = (params.netFlags & 3) == 2;
    peer.target.port = params.udpPort;
    return peer;
}

Frame TwoLetterRequest(uint8_t type, const Peer& peer, const char* code) {
    return FrameBuilder(type).Add(peer.address, peer.addressLength).AddCode(code).Finish();
}

}  // namespace

CUpgradeExchanges::CUpgradeExchanges(CProtocolWorker& worker, const UpgradeJobParams& params,
                                     std::function<bool()> checkPoint)
    : worker_(worker), params_(params), checkPoint_(std::move(checkPoint)) {
    if (!checkPoint_) {
        // Without a job to ask, nothing is ever cancelled.
        checkPoint_ = [] { return false; };
    }
}

bool CUpgradeExchanges::ConnectionRequest(int moduleIndex) {
    const ModuleInfo* module = ModuleAt(params_, moduleIndex);
    if (module == nullptr) {
        return false;
    }
    const Peer peer = PeerOf(params_, *module);
    const Frame frame = TwoLetterRequest(REQ_CONNECT, peer, "CT");
    RequestExchange exchange(worker_, params_, checkPoint_);
    return exchange.Run(kConnectRules, frame.data(), static_cast<int>(frame.size()), peer, -1) ==
           Outcome::Accepted;
}

bool CUpgradeExchanges::ConnectionConfirmation(int moduleIndex) {
    const ModuleInfo* module = ModuleAt(params_, moduleIndex);
    if (module == nullptr) {
        return false;
    }
    const Peer peer = PeerOf(params_, *module);
    const Frame frame = TwoLetterRequest(REQ_CONFIRM, peer, "CC");
    RequestExchange exchange(worker_, params_, checkPoint_);
    return exchange.Run(kConfirmRules, frame.data(), static_cast<int>(frame.size()), peer, -1) ==
           Outcome::Accepted;
}

bool CUpgradeExchanges::UpgradeHeader(int moduleIndex, int fileIndex) {
    const ModuleInfo* module = ModuleAt(params_, moduleIndex);
    const FileRecord* file = FileAt(params_, fileIndex);
    if (module == nullptr || file == nullptr ||
        file->contents.size() < static_cast<size_t>(kUfdHeaderSize)) {
        return false;
    }
    const Peer peer = PeerOf(params_, *module);
    const Frame frame = FrameBuilder(REQ_UPGRADE_HEADER)
                            .Add(peer.address, peer.addressLength)
                            .Add(file->contents.data(), kUfdHeaderSize)
                            .Finish();
    RequestExchange exchange(worker_, params_, checkPoint_);
    const int retries = std::max(params_.retryCount, 0);
    int t2 = std::clamp(params_.replyTimeoutMs, 0, kTimeoutCapMs);
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (checkPoint_()) {
            return false;
        }
        switch (
            exchange.Run(kHeaderRules, frame.data(), static_cast<int>(frame.size()), peer, -1)) {
            case Outcome::Accepted:
                return true;
            case Outcome::Rejected:
            case Outcome::Cancelled:
                return false;
            case Outcome::Unanswered:
                break;
        }
        // The module may have dropped the connection: give it time, then re-establish it.
        SleepMs(t2);
        if (!ConnectionConfirmation(moduleIndex)) {
            return false;
        }
        t2 = DoubledTimeout(t2);
    }
    return false;
}

bool CUpgradeExchanges::UpgradeCode(int moduleIndex, int fileIndex) {
    const ModuleInfo* module = ModuleAt(params_, moduleIndex);
    const FileRecord* file = FileAt(params_, fileIndex);
    if (module == nullptr || file == nullptr) {
        return false;
    }
    const int B = BlockSizeOf(*file);
    const int N = CodePacketCountOf(*file);
    // Load & Test lets no such file through; a record changed behind its back must still
    // never be read past its contents.
    if (B <= 0 || N < 0 || N > kMaxCodePackets ||
        file->contents.size() <
            static_cast<size_t>(kUfdHeaderSize) + static_cast<size_t>(N) * static_cast<size_t>(B)) {
        return false;
    }
    const Peer peer = PeerOf(params_, *module);
    const int L = peer.addressLength;
    const int frameLength = B + L + 6;
    // One zero-filled buffer for the whole transfer, released on every way out.
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow)
                                         uint8_t[static_cast<size_t>(frameLength)]());
    if (frame == nullptr) {
        worker_.ReportFailure(kMemoryFailure);
        return false;
    }
    frame[0] = kMagic0;
    frame[1] = kMagic1;
    frame[2] = REQ_UPGRADE_CODE;
    std::memcpy(frame.get() + kAddressOffset, peer.address, static_cast<size_t>(L));
    uint8_t* number = frame.get() + kAddressOffset + L;
    uint8_t* data = number + 2;
    uint8_t* checksum = data + B;

    RequestExchange exchange(worker_, params_, checkPoint_);
    CReplyMailbox* link = peer.link;
    const DirectReceive direct(link);
    const int retries = std::max(params_.retryCount, 0);
    for (int p = 0; p < N; ++p) {
        if (link != nullptr) {
            link->SetExpectedPacketNumber(p);
        }
        if (checkPoint_()) {
            return false;
        }
        number[0] = static_cast<uint8_t>(p >> 8);
        number[1] = static_cast<uint8_t>(p & 0xFF);
        std::memcpy(data,
                    file->contents.data() + kUfdHeaderSize +
                        static_cast<size_t>(p) * static_cast<size_t>(B),
                    static_cast<size_t>(B));
        *checksum = worker_.Checksum(frame.get(), frameLength - 1);

        // One step per packet, however many attempts it takes.
        if (params_.ownerWindow != nullptr) {
            exchange.OweProgressStep(params_.ownerWindow);
        }
        bool accepted = false;
        bool failed = false;
        for (int attempt = 0; attempt <= retries && !accepted && !failed; ++attempt) {
            if (checkPoint_()) {
                failed = true;
                break;
            }
            switch (exchange.Run(kCodeRules, frame.get(), frameLength, peer, p)) {
                case Outcome::Accepted:
                    accepted = true;
                    break;
                case Outcome::Rejected:
                case Outcome::Cancelled:
                    failed = true;
                    break;
                case Outcome::Unanswered:
                    // The same frame goes again once the connection is back.
                    if (!ConnectionConfirmation(moduleIndex)) {
                        failed = true;
                    }
                    break;
            }
        }
        exchange.PayProgressStep();
        if (!accepted || checkPoint_()) {
            return false;
        }
    }
    if (link != nullptr) {
        link->SetExpectedPacketNumber(0);
    }
    return true;
}

bool CUpgradeExchanges::Disconnect(int moduleIndex) {
    const ModuleInfo* module = ModuleAt(params_, moduleIndex);
    if (module == nullptr) {
        return false;
    }
    const Peer peer = PeerOf(params_, *module);
    const Frame frame = TwoLetterRequest(REQ_DISCONNECT, peer, "DT");
    RequestExchange exchange(worker_, params_, checkPoint_);
    return exchange.Run(kDisconnectRules, frame.data(), static_cast<int>(frame.size()), peer, -1) ==
           Outcome::Accepted;
}

bool CUpgradeExchanges::AllUpgradesDone(int moduleIndex) {
    // The module only gives the length of the all-modules address, which every module of the
    // device shares; the first stands in for an index that names none.
    const ModuleInfo* module = ModuleAt(params_, moduleIndex);
    if (module == nullptr) {
        module = ModuleAt(params_, 0);
    }
    if (module == nullptr) {
        return false;
    }
    Peer peer = PeerOf(params_, *module);
    std::memset(peer.address, kAllModules, sizeof peer.address);
    peer.target.broadcast = true;
    peer.target.port = params_.udpPort;
    const Frame frame = TwoLetterRequest(REQ_ALL_DONE, peer, "AD");
    RequestExchange exchange(worker_, params_, checkPoint_);
    return exchange.Run(kAllDoneRules, frame.data(), static_cast<int>(frame.size()), peer, -1) ==
           Outcome::Accepted;
}

void CUpgradeExchanges::CompletionStep(int lastModuleIndex, int doneCount) {
    if (checkPoint_()) {
        return;
    }
    const int matchCount = params_.matches == nullptr ? 0 : params_.matches->count;
    bool send = false;
    switch ((params_.protoByte >> 3) & 3) {
        case 0:
            send = matchCount > 0 && doneCount == matchCount;
            break;
        case 1:
            send = matchCount > 0 && doneCount > 0;
            break;
        case 2:
            send = false;
            break;
        default:
            send = true;
            break;
    }
    if (send) {
        AllUpgradesDone(lastModuleIndex);
    }
}

}  // namespace quorvane
