// split_join_reply.h: reading the split's size reply, the number of KB the
// user typed into the prompt, as a whole 32-bit number.
//
// The reply is a decimal number with spaces around it allowed: an optional
// sign, digits with an optional fraction, an optional exponent ("1.5",
// " -3 ", "2e3"). Full-width digits, signs and spaces, as a Japanese input
// method types them, count as their ASCII forms. The value is taken to the
// nearest whole number, a half going to the even neighbour, exactly (no
// binary floating point on the way).
#pragma once

#include "platform/status.h"

#include <QString>

#include <cstdint>

namespace kavrel {

// TypeMismatch for a reply that is not a number (the empty reply included),
// Overflow for a whole number beyond the 32-bit signed range.
Result<int32_t> readKbReply(const QString& reply);

}  // namespace kavrel
