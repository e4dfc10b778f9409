// The request ids the platform's browser client puts on orders and position closes, built from
// random version-4 UUIDs. The random bytes come from the kernel's cryptographically secure
// source; everything else is pure. Any thread.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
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

// How many different request numbers there are: 1000 to 9999.
inline constexpr std::size_t kRequestNumberCount = 9000;

// The request numbers one session hands out. The platform may take the request id for the
// order's identity, and with only 9,000 numbers two random draws in one session collide with
// even odds after about 110 orders; so a number drawn again is drawn anew until it is one not yet
// handed out, and once all 9,000 are used a new round begins. Shared by the session's threads.
class RequestNumbers {
  public:
    // One random number from 1000 to 9999, or the random source's failure.
    using Draw = std::function<Result<int>()>;

    // Draws from fresh random UUIDs, as request_number reads them.
    RequestNumbers();
    explicit RequestNumbers(Draw draw);

    // A number not handed out before in this round; fails only when the draw does.
    Result<int> next();

  private:
    Draw draw_;
    std::mutex mutex_;
    std::bitset<kRequestNumberCount> used_;
};

// "gwt-uid-{n}-{tracking_id}", the id of an order, n from the session's numbers.
Result<std::string> order_request_id(RequestNumbers& numbers, std::string_view tracking_id);

// "gwt-uid-{n}-{a second UUID}", the id of a position close, n from the session's numbers.
Result<std::string> close_request_id(RequestNumbers& numbers);

}  // namespace velmora::dxtrade::rest
