#pragma once

#include "protocol/CReplyMailbox.h"
#include "protocol/ReplyArea.h"

namespace quorvane::fuzz {

// What a link may leave in its ReplyArea, whatever it was sent: every filed slot holds a frame
// of that slot's type within the slot's capacity, which the copy operations hand out without
// reading or writing past either buffer; the Enumerate table holds at most its 100 records,
// each with a good checksum and none twice from one sender. Aborts (a finding) otherwise.
void CheckArea(CReplyMailbox& link, ReplyArea& area);

// Two areas filed from the same bytes hold the same replies and records.
void CheckSameArea(ReplyArea& a, ReplyArea& b);

}  // namespace quorvane::fuzz
