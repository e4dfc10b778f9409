/*
 * Both readers leave the reply unchanged; the shown form is a view, so the reply must outlive it.
 */
#include "dxtrade/rest/reply_text.hpp"

#include "text/utf8.hpp"

namespace velmora::dxtrade::rest {

std::string_view shown_reply(const net::HttpResponse& reply) {
    return text::char_prefix(reply.text().value_or(""), kReplyShownChars);
}

std::string reply_text(const net::HttpResponse& reply) {
    return text::replace_invalid_utf8(reply.body);
}

}  // namespace velmora::dxtrade::rest
