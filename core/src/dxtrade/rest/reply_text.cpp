#include "dxtrade/rest/reply_text.hpp"

#include "json/parse.hpp"
#include "text/utf8.hpp"

namespace velmora::dxtrade::rest {

std::string_view shown_reply(const net::HttpResponse& reply) {
    return text::char_prefix(reply.text().value_or(""), kReplyShownChars);
}

std::string reply_text(const net::HttpResponse& reply) {
    return text::replace_invalid_utf8(reply.body);
}

Result<void> check_json_answer(const net::HttpResponse& reply) {
    const bool empty = reply.body.find_first_not_of(" \t\r\n") == std::string::npos;
    if (empty || json::parse(reply.body)) {
        return {};
    }
    return std::unexpected(Error::http(std::string(kPageNotJsonText)));
}

}  // namespace velmora::dxtrade::rest
