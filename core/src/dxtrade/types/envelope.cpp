#include "dxtrade/types/envelope.hpp"

#include "json/parse.hpp"
#include "json/reader.hpp"
#include "types/codecs.hpp"

namespace velmora::dxtrade::types {
namespace {

// Checks that a member may be there and keeps nothing of it: the envelope takes the account id and
// the body over from the parsed tree afterwards instead of copying them.
struct AnyValue {};

json::JsonResult<void> read_json(const json::Value&, json::ReadMode, AnyValue&) {
    return {};
}

json::Value take_member(json::Value& tree, std::string_view key, std::size_t position) {
    if (json::Object* object = tree.as_object()) {
        auto it = object->members.find(key);
        return it == object->members.end() ? json::Value() : std::move(it->second);
    }
    json::Array& array = *tree.as_array();
    return position < array.size() ? std::move(array[position]) : json::Value();
}

}  // namespace

json::JsonResult<WsEnvelope> read_envelope(std::string_view text) {
    auto tree = json::parse(text);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    WsEnvelope envelope;
    AnyValue account_id;
    AnyValue body;
    json::RecordReader r(*tree, json::ReadMode::RefuseDuplicates, "struct WsEnvelope", 3);
    r.required("type", envelope.type).defaulted("accountId", account_id).defaulted("body", body);
    if (auto done = r.finish(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    envelope.account_id = take_member(*tree, "accountId", 1);
    envelope.body = take_member(*tree, "body", 2);
    return envelope;
}

std::string value_to_string(const json::Value& value) {
    return velmora::types::read_string_or_number(value).value_or(std::string());
}

}  // namespace velmora::dxtrade::types
