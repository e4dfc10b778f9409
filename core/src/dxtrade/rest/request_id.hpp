// The request ids the platform's browser client puts on orders and position closes, built from
// random version-4 UUIDs. The random bytes come from the kernel's cryptographically secure
// source; everything else is pure. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::dxtrade::rest {

using Uuid = std::array<std::uint8_t, 16>;

// A fresh random UUID with the version-4 and variant bits set; fails only when the kernel's
// random source does.
Result<Uuid> random_uuid();

// The 36-character hyphenated lower-case form.
std::string uuid_text(const Uuid& uuid);

// The UUID read as one unsigned 128-bit big-endian integer, modulo 9000, plus 1000: always four
// digits.
int request_number(const Uuid& uuid);

// "gwt-uid-{n}-{tracking_id}", the id of an order.
Result<std::string> order_request_id(std::string_view tracking_id);

// "gwt-uid-{n}-{a second UUID}", the id of a position close.
Result<std::string> close_request_id();

}  // namespace velmora::dxtrade::rest
