/*
 * Walks the log entries in order and returns the first that passes every test, with its texts
 * copied out of the body. The helpers return pointers into that body, null for anything missing or
 * of the wrong kind, so odd entries are skipped instead of failing the search.
 */
#include "dxtrade/types/order_rejection.hpp"

namespace velmora::dxtrade::types {
namespace {

// The member `key` of `value` when `value` is an object that has it.
const json::Value* member(const json::Value& value, std::string_view key) {
    const json::Object* object = value.as_object();
    return object == nullptr ? nullptr : object->find(key);
}

// The text at `key`, or none when it is missing or not a string.
const std::string* text_at(const json::Value& value, std::string_view key) {
    const json::Value* found = member(value, key);
    return found == nullptr ? nullptr : found->as_string();
}

bool holds_text(const json::Value& value, std::string_view key, std::string_view expected) {
    const std::string* text = text_at(value, key);
    return text != nullptr && *text == expected;
}

std::string text_or_empty(const std::string* text) {
    return text ? *text : std::string();
}

}  // namespace

std::optional<DxTradeMessage::OrderRejected> find_order_rejection(const json::Value& body) {
    const json::Array* entries = body.as_array();
    if (entries == nullptr) {
        return std::nullopt;
    }
    // An entry that is no object has no members, so it fails the category test like any foreign
    // entry.
    for (const json::Value& entry : *entries) {
        if (!holds_text(entry, "messageCategory", "TRADE_LOG")) {
            continue;
        }
        const json::Value* parameters = member(entry, "parametersTO");
        if (parameters == nullptr || !holds_text(*parameters, "orderStatus", "REJECTED")) {
            continue;
        }
        std::string reason = text_or_empty(text_at(*parameters, "rejectReason"));
        // A missing, non-text or empty reason skips the entry, and the search goes on to later
        // ones.
        if (reason.empty()) {
            continue;
        }
        // "orderCode" is consulted only when "orderKey" is missing or not text; an empty
        // "orderKey" still wins.
        const std::string* order_key = text_at(*parameters, "orderKey");
        return DxTradeMessage::OrderRejected{
            .order_code = text_or_empty(order_key ? order_key : text_at(*parameters, "orderCode")),
            .symbol = text_or_empty(text_at(*parameters, "symbol")),
            .reason = std::move(reason),
        };
    }
    return std::nullopt;
}

}  // namespace velmora::dxtrade::types
