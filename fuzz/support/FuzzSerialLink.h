#pragma once

#include "link/CSerialLink.h"
#include "support/ReplySource.h"

namespace quorvane::fuzz {

// The serial link without a port: every request is checked and answered from a ReplySource,
// whose pieces go through the link's own assembly and parse step as chunks read from the line.
class FuzzSerialLink : public CSerialLink {
public:
    explicit FuzzSerialLink(ReplySource& source) : source_(source) {}
    bool SendFrame(const uint8_t* frame, int length, const SendTarget& target) override;

private:
    ReplySource& source_;
};

}  // namespace quorvane::fuzz
