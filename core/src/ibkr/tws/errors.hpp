// The texts of the TWS client's own failures, in one place. Every one is Error::Io; the adapter
// puts its own words around text().
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "error.hpp"
#include "ibkr/tws/records.hpp"

namespace velmora::ibkr::tws::errors {

Error handshake_ended(std::string_view said);  // "... failed to fill whole buffer ..."
Error handshake_reset();                       // "... connection reset ..."
Error handshake_read_failed(int error_number);
Error handshake_timed_out(std::string_view waiting_for, std::chrono::milliseconds limit);
Error unsupported_server_version(std::string_view answered);
Error redirected(std::string_view answered);
Error framing(const Error& cause);
// A request while (or because) the connection is closed, with the reason it closed.
Error connection_closed(std::string_view request, std::string_view reason);
// `id` is the request id of requests that carry one.
Error no_answer(std::string_view request, std::optional<std::int32_t> id,
                std::chrono::milliseconds limit);
Error queue_wait(std::string_view request, std::chrono::milliseconds limit);
// A paced request that a newer one of its kind replaced while it waited for its turn.
Error superseded(std::string_view request);
Error refused(std::string_view request, const Notice& notice);
// An answer to the request that arrived but could not be decoded (or held more than one message
// may hold); `why` is the decoder's text.
Error unreadable_answer(std::string_view request, std::string_view why);
// Why the connection was ended from this side: the liveness probe went unanswered, or the answer
// of a timed-out list never ended, so no later request of its kind could tell its own rows.
Error gateway_silent(std::chrono::milliseconds limit);
Error earlier_answer_unfinished(std::string_view request, std::chrono::milliseconds limit);

}  // namespace velmora::ibkr::tws::errors
