/*
 * Checks how two differently shaped push records, an order and an update, are turned into the same
 * ShortLocateRequest. Each case goes from JSON text through the typed wire record to into_request,
 * which also gets a clock for records without a usable creation time. The clock is fixed, so whole
 * requests can be compared for equality. The two conversions treat state names, zero times and
 * missing ids differently, and the tables pin those differences.
 */
#include "dxtrade/types/short_locate_decoding.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace velmora::dxtrade::types {
namespace {

// 2024-01-02T03:04:05Z: the instant the tests' clock reports as "now".
constexpr std::int64_t kNowMs = 1704164645000;
// Must be the same instant as kNowMs written as text; change both together, or the cases that fall
// back to the clock fail.
constexpr std::string_view kNowText = "2024-01-02T03:04:05Z";

// Passed to into_request as the clock, which makes the "now" fallback predictable.
std::int64_t fixed_now() {
    return kNowMs;
}

template <class T>
T read_wire(std::string_view text) {
    // The parse result is dereferenced unchecked, so the text must be valid JSON; only the step
    // from tree to record is reported as a failure.
    auto read = json::read_as<T>(*json::parse(text));
    // The streamed operands are evaluated only when the expectation fails, so error() is not
    // called on a successful read.
    EXPECT_TRUE(read) << text << ": " << read.error().message;
    // Falls back to an empty record after a failed read, so the remaining cases of a table still
    // run.
    return read ? *read : T{};
}

ShortLocateRequest from_order(std::string_view text) {
    return into_request(read_wire<ShortLocateOrderWire>(text), fixed_now);
}

// The result is optional because an update without any id cannot be matched to a request, whereas
// the order record requires its id when it is read.
std::optional<ShortLocateRequest> from_update(std::string_view text) {
    return into_request(read_wire<ShortLocateUpdateBody>(text), fixed_now);
}

ShortLocateQuote quote(std::int64_t available, double rate, double total, std::string expires) {
    return {available, rate, total, std::move(expires)};
}

TEST(ShortLocateOrderConversion, StatesTable) {
    struct Case {
        std::string_view state;
        ShortLocateStatus status;
    };
    // Names are matched exactly, including case, and unknown ones count as Pending:
    // "locate_filled" is not LOCATE_FILLED. DECLINED is no order state, so it is Pending here,
    // although the update table maps the same word to Declined.
    const Case cases[] = {
        {"PRICE_INQUIRED", ShortLocateStatus::Pending},
        {"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
        {"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted},
        {"LOCATE_FILLED", ShortLocateStatus::Accepted},
        {"locate_filled", ShortLocateStatus::Pending},
        {"REJECTED", ShortLocateStatus::Failed},
        {"EXPIRED", ShortLocateStatus::Expired},
        {"DECLINED", ShortLocateStatus::Pending},
        {"", ShortLocateStatus::Pending},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(order_state_status(c.state), c.status) << c.state;
    }
    // A record without a state key ends up like one with an empty state.
    EXPECT_EQ(from_order(R"({"orderId": 1})").status, ShortLocateStatus::Pending);
}

TEST(ShortLocateOrderConversion, FieldsQuoteAndTimes) {
    struct Case {
        std::string_view order;
        ShortLocateRequest expected;
    };
    // Times are epoch milliseconds, and so is expiresIn despite its name: 1700000060000 is 60000
    // ms after the creation time, which gives 22:14:20 against 22:13:20. The numeric id becomes
    // text, with its sign kept. A positive offerQuantity is what creates the quote; the state
    // plays no part, as the Pending request with 100 shares on offer shows. A negative creation
    // time falls back to the clock, just as zero does.
    const Case cases[] = {
        {R"({"orderId": 12345, "symbol": "GME", "requestedQuantity": 300, "provider": "LOC1",
             "state": "LOCATE_OFFER_RECEIVED", "offerQuantity": 200, "offerPrice": 0.05,
             "totalPrice": 10.0, "expiresIn": 1700000060000, "createdTime": 1700000000000,
             "accountId": "A1", "filledQuantity": 3, "rejectReason": "x"})",
         {"12345", "GME", 300, "LOC1", ShortLocateStatus::Quoted,
          quote(200, 0.05, 10.0, "2023-11-14T22:14:20Z"), "2023-11-14T22:13:20Z"}},
        // No shares offered: no quote, whatever the prices say.
        {R"({"orderId": -3, "offerQuantity": 0, "offerPrice": 1.5, "totalPrice": 9})",
         {"-3", "", 0, "", ShortLocateStatus::Pending, std::nullopt, std::string(kNowText)}},
        // An expiry of zero gives an empty expiry; a creation time of zero gives "now".
        {R"({"orderId": 7, "offerQuantity": 100, "expiresIn": 0, "createdTime": 0})",
         {"7", "", 0, "", ShortLocateStatus::Pending, quote(100, 0.0, 0.0, ""),
          std::string(kNowText)}},
        {R"({"orderId": 7, "createdTime": -5})",
         {"7", "", 0, "", ShortLocateStatus::Pending, std::nullopt, std::string(kNowText)}},
    };
    for (const Case& c : cases) {
        // The order text is appended to the message, since all cases share this one line.
        EXPECT_EQ(from_order(c.order), c.expected) << c.order;
    }
}

TEST(ShortLocateUpdateConversion, StatusTable) {
    struct Case {
        std::string_view status;
        ShortLocateStatus expected;
    };
    // Several words lead to one status, and matching is exact here too, so "quoted" falls to
    // Pending. REJECTED means Failed, but REJECTED_BY_USER means Declined.
    const Case cases[] = {
        {"PENDING", ShortLocateStatus::Pending},
        {"SUBMITTED", ShortLocateStatus::Pending},
        {"PROCESSING", ShortLocateStatus::Pending},
        {"QUOTED", ShortLocateStatus::Quoted},
        {"OFFER", ShortLocateStatus::Quoted},
        {"AVAILABLE", ShortLocateStatus::Quoted},
        {"ACCEPTED", ShortLocateStatus::Accepted},
        {"FILLED", ShortLocateStatus::Accepted},
        {"CONFIRMED", ShortLocateStatus::Accepted},
        {"DECLINED", ShortLocateStatus::Declined},
        {"REJECTED_BY_USER", ShortLocateStatus::Declined},
        {"EXPIRED", ShortLocateStatus::Expired},
        {"TIMEOUT", ShortLocateStatus::Expired},
        {"FAILED", ShortLocateStatus::Failed},
        {"REJECTED", ShortLocateStatus::Failed},
        {"ERROR", ShortLocateStatus::Failed},
        {"quoted", ShortLocateStatus::Pending},
        {"SOMETHING", ShortLocateStatus::Pending},
        {"", ShortLocateStatus::Pending},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(update_status(c.status), c.expected) << c.status;
    }
}

TEST(ShortLocateUpdateConversion, FallbacksBetweenKeysCarryingTheSameFact) {
    struct Case {
        std::string_view update;
        std::optional<ShortLocateRequest> expected;
    };
    // With both ids present, id wins over requestId; with neither, there is no request. Likewise
    // requestedQuantity wins over quantity, ratePerShare over rate, and expiresAt over
    // expirationTime. A rate or an available quantity is enough for a quote. A missing total is
    // computed, so 500 shares at 0.02 give 10.0, but a sent total of 3.0 stands although 4 shares
    // at 0.25 would give 1.0. A creation time of zero is taken literally as 1970 here, unlike in
    // an order; only a missing one gives the clock's time.
    const Case cases[] = {
        {"{}", std::nullopt},
        {R"({"symbol": "A", "rate": 0.1})", std::nullopt},
        {R"({"requestId": "R1"})", ShortLocateRequest{"R1", "", 0, "", ShortLocateStatus::Pending,
                                                      std::nullopt, std::string(kNowText)}},
        {R"({"id": "I1", "requestId": "R1", "status": "TIMEOUT", "createdTime": 0})",
         ShortLocateRequest{"I1", "", 0, "", ShortLocateStatus::Expired, std::nullopt,
                            "1970-01-01T00:00:00Z"}},
        // The quote's quantity falls back to the requested one, the total to quantity × rate.
        {R"({"id": "I1", "quantity": 500, "rate": 0.02})",
         ShortLocateRequest{"I1", "", 500, "", ShortLocateStatus::Pending,
                            quote(500, 0.02, 10.0, ""), std::string(kNowText)}},
        {R"({"id": "I1", "requestedQuantity": 50, "quantity": 500, "availableQuantity": 10,
             "symbol": "GME", "destination": "D", "status": "QUOTED"})",
         ShortLocateRequest{"I1", "GME", 50, "D", ShortLocateStatus::Quoted,
                            quote(10, 0.0, 0.0, ""), std::string(kNowText)}},
        {R"({"id": "I1", "rate": 0.5, "ratePerShare": 0.25, "availableQuantity": 4,
             "totalCost": 3.0, "expiresAt": "soon", "expirationTime": 1700000000000})",
         ShortLocateRequest{"I1", "", 0, "", ShortLocateStatus::Pending,
                            quote(4, 0.25, 3.0, "soon"), std::string(kNowText)}},
        {R"({"id": "I1", "ratePerShare": 0.25, "expirationTime": 1700000000000,
             "createdTime": 1700000000000})",
         ShortLocateRequest{"I1", "", 0, "", ShortLocateStatus::Pending,
                            quote(0, 0.25, 0.0, "2023-11-14T22:13:20Z"), "2023-11-14T22:13:20Z"}},
        // A cost or an expiry alone is no offer.
        {R"({"id": "I1", "totalCost": 5.0, "expiresAt": "x", "expirationTime": 1})",
         ShortLocateRequest{"I1", "", 0, "", ShortLocateStatus::Pending, std::nullopt,
                            std::string(kNowText)}},
    };
    for (const Case& c : cases) {
        // Compares optionals, so an expected nullopt fails if a request is produced, and the
        // reverse.
        EXPECT_EQ(from_update(c.update), c.expected) << c.update;
    }
}

}  // namespace
}  // namespace velmora::dxtrade::types
