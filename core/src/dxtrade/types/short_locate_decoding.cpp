/*
 * Builds the same ShortLocateRequest from two wire forms: order entries, where zero or empty text
 * marks a missing value, and updates, where optionals do. Each form has its own table of status
 * words, searched by one shared look-up. An order always converts, whereas an update needs an id
 * of some kind. Creation times go through one helper, which asks the clock only when the record
 * gives no usable time.
 */
#include "dxtrade/types/short_locate_decoding.hpp"

#include <array>
#include <utility>

#include "json/number_text.hpp"
#include "types/codecs.hpp"

namespace velmora::dxtrade::types {
namespace {

using velmora::types::epoch_ms_to_iso;

struct StatusWord {
    std::string_view text;
    ShortLocateStatus status;
};

// Exact, case-sensitive words; an order never reports Declined.
constexpr auto kOrderStates = std::to_array<StatusWord>({
    {"PRICE_INQUIRED", ShortLocateStatus::Pending},
    {"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
    {"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted},
    {"LOCATE_FILLED", ShortLocateStatus::Accepted},
    {"REJECTED", ShortLocateStatus::Failed},
    {"EXPIRED", ShortLocateStatus::Expired},
});

// Differs from the order words in more than spelling: here a refusal by the user is Declined,
// while a plain "REJECTED" is Failed, as it is for orders.
constexpr auto kUpdateStatuses = std::to_array<StatusWord>({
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
});

// N is deduced, so tables of different lengths share this search. Pending is the fallback, so a
// status word missing from a table shows as a request still waiting.
template <std::size_t N>
ShortLocateStatus look_up(const std::array<StatusWord, N>& words, std::string_view text) {
    for (const StatusWord& word : words) {
        if (word.text == text) {
            return word.status;
        }
    }
    return ShortLocateStatus::Pending;
}

std::string time_text_or_now(std::optional<std::int64_t> epoch_ms, const EpochClock& now) {
    return epoch_ms_to_iso(epoch_ms ? *epoch_ms : now());
}

std::optional<ShortLocateQuote> update_quote(const ShortLocateUpdateBody& update,
                                             std::int64_t requested_quantity) {
    if (!update.available_quantity && !update.rate && !update.rate_per_share) {
        return std::nullopt;  // a cost or an expiry alone is no offer
    }
    ShortLocateQuote quote;
    // "ratePerShare" wins over "rate"; with neither, the rate is 0.
    quote.rate_per_share = update.rate_per_share.value_or(update.rate.value_or(0.0));
    quote.available_quantity = update.available_quantity.value_or(requested_quantity);
    // A cost that was sent is kept even if it differs from the product. Without one, a request for
    // 300 shares at a rate of 0.05 and no available quantity gives 300 * 0.05 = 15.
    quote.total_cost = update.total_cost.value_or(static_cast<double>(quote.available_quantity) *
                                                  quote.rate_per_share);
    // Expiry text is kept exactly as sent and wins over the epoch form, which is converted. With
    // neither, the field keeps its default.
    if (update.expires_at) {
        quote.expires_at = *update.expires_at;
    } else if (update.expiration_time) {
        quote.expires_at = epoch_ms_to_iso(*update.expiration_time);
    }
    return quote;
}

}  // namespace

ShortLocateStatus order_state_status(std::string_view state) {
    return look_up(kOrderStates, state);
}

ShortLocateStatus update_status(std::string_view status) {
    return look_up(kUpdateStatuses, status);
}

ShortLocateRequest into_request(ShortLocateOrderWire order, const EpochClock& now) {
    ShortLocateRequest request;
    // Appends to the id, which is still empty here, so order 42 gets the id "42".
    json::append_integer_text(request.id, order.order_id);
    request.symbol = std::move(order.symbol);
    request.requested_quantity = order.requested_quantity;
    request.destination = std::move(order.provider);
    request.status = order_state_status(order.state);
    // Without a positive offer quantity there is no quote, even if a price or total was sent.
    if (order.offer_quantity > 0) {
        request.quote = ShortLocateQuote{
            .available_quantity = order.offer_quantity,
            .rate_per_share = order.offer_price,
            .total_cost = order.total_price,
            .expires_at = order.expires_in > 0 ? epoch_ms_to_iso(order.expires_in) : std::string(),
        };
    }
    // Orders send zero for a time they do not know.
    request.created_at = time_text_or_now(
        order.created_time > 0 ? std::optional(order.created_time) : std::nullopt, now);
    return request;
}

std::optional<ShortLocateRequest> into_request(ShortLocateUpdateBody update,
                                               const EpochClock& now) {
    if (!update.id && !update.request_id) {
        return std::nullopt;
    }
    ShortLocateRequest request;
    // "id" wins whenever it is present, even as empty text. The check above ensures that
    // "requestId" holds a value when "id" does not.
    request.id = update.id ? std::move(*update.id) : std::move(*update.request_id);
    request.symbol = std::move(update.symbol).value_or(std::string());
    // "requestedQuantity" comes first, then "quantity", then 0.
    request.requested_quantity = update.requested_quantity.value_or(update.quantity.value_or(0));
    request.destination = std::move(update.destination).value_or(std::string());
    request.status = update.status ? update_status(*update.status) : ShortLocateStatus::Pending;
    // Must follow the quantity above, which stands in for a missing available quantity. The fields
    // already moved out of `update` are not read by update_quote.
    request.quote = update_quote(update, request.requested_quantity);
    // Unlike orders, an update's creation time counts whenever it is there, zero included.
    request.created_at = time_text_or_now(update.created_time, now);
    return request;
}

}  // namespace velmora::dxtrade::types
