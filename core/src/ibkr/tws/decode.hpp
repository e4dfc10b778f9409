// Decoding of incoming TWS API messages at server version 176: one message body (its fields,
// without the length header) into the record of its kind. Pure and allocation-light, so the
// reader thread, the tests and the fuzz target share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "ibkr/tws/records.hpp"

namespace velmora::ibkr::tws {

// The decoded message. Unknown message ids give UnknownMessage (the caller skips them); a known
// message with too few fields or a field that does not read as its type fails, naming the
// message id and the field number. Fields beyond the known layout are ignored.
Result<IncomingMessage> decode_message(std::string_view body);

// The request id of a message that is routed by one (account summary, P&L, symbol samples,
// contract data), read from its first fields without decoding the rest; none for other
// messages and for a body too short or malformed to tell.
std::optional<std::int32_t> request_id_of(std::string_view body);

// The most records one message may produce: the gateway sends at most 16 symbol samples, each
// with a handful of derivative types. A count beyond these is refused before anything is kept.
inline constexpr std::int32_t kMaxSymbolSamples = 64;
inline constexpr std::int32_t kMaxDerivativeTypes = 64;
// A contract's security ids (ISIN, CUSIP, ...): a few per contract.
inline constexpr std::int32_t kMaxSecIds = 64;
// Texts are bounded as counts are: each text of a symbol sample (the company's name, the codes)
// is a few dozen bytes from the gateway; one longer is cut to this many bytes, never inside a
// character, and the cut is listed in SymbolSamples::cut.
inline constexpr std::size_t kMaxSampleText = 1024;

// `text` with every \uXXXX escape (UTF-16 units, pairs joined) turned into UTF-8; a lone
// surrogate becomes U+FFFD. Other backslashes stay as they are.
std::string unescape_unicode(std::string_view text);

}  // namespace velmora::ibkr::tws
