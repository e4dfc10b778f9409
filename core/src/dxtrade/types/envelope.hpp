// The envelope every DXtrade push message arrives in, and the one way the adapter turns a platform
// value that may be text or a number (account ids, suggestion ids) into text. Pure functions; any
// thread may call them.
#pragma once

#include <string>
#include <string_view>

#include "json/json_error.hpp"
#include "json/value.hpp"

namespace velmora::dxtrade::types {

struct WsEnvelope {
    std::string type;        // the message type, e.g. "ACCOUNTS"
    json::Value account_id;  // as on the wire (text, number, ...); null when absent
    json::Value body;        // the payload; null when absent
};

// Reads one envelope from the whole of `text`: an object with "type", "accountId" and "body" (other
// keys skipped, a repeated one of these three refused) or an array of one to three elements in that
// order. Only white space may surround it. Inside the body the last of repeated keys counts.
json::JsonResult<WsEnvelope> read_envelope(std::string_view text);

// The value as text: "" for null, a string without quotes, anything else as compact JSON (an
// integer as plain digits).
std::string value_to_string(const json::Value& value);

}  // namespace velmora::dxtrade::types
