/*
 * Builds the client's failure texts: each function formats its arguments into one sentence and
 * hands it to io(), which wraps it as an Error. Nothing is shared between calls and no order is
 * needed. The string views are copied into the text, so they need to live only for the call.
 */
#include "ibkr/tws/errors.hpp"

#include <fmt/format.h>

namespace velmora::ibkr::tws::errors {

namespace {
Error io(std::string text) {
    return Error::io(IoError{std::move(text)});
}
}  // namespace

// In the handshake `said` is the latest notice as code and message, or empty if none came. Empty
// makes both placeholders vanish, so the parenthesis closes right after "connection".
Error handshake_ended(std::string_view said) {
    // The gateway closes without a word for a duplicate client id (sometimes after a 326 notice)
    // or when it does not accept API connections; the wording is what the adapter's hints test.
    return io(fmt::format(
        "TWS handshake failed: failed to fill whole buffer (the gateway closed the connection{}{})",
        said.empty() ? "" : "; it said: ", said));
}

Error handshake_reset() {
    return io("TWS handshake failed: connection reset by peer");
}

Error handshake_read_failed(int error_number) {
    return io(fmt::format("TWS handshake failed: {}", IoError::from_errno(error_number).message));
}

// `limit` is the allowance of the whole handshake, whose deadline is set once at its start, so the
// step named may itself have waited for less.
Error handshake_timed_out(std::string_view waiting_for, std::chrono::milliseconds limit) {
    return io(fmt::format("TWS handshake failed: no {} within {} ms", waiting_for, limit.count()));
}

// `answered` is quoted as received because it may not be a number at all. The 176 here is plain
// text and must change together with wire::kServerVersion.
Error unsupported_server_version(std::string_view answered) {
    return io(fmt::format(
        "TWS handshake failed: server version {} is not supported (this client speaks only 176)",
        answered));
}

Error redirected(std::string_view answered) {
    return io(fmt::format(
        "TWS handshake failed: the gateway redirects to another address ({}), which this client "
        "does not follow",
        answered));
}

// Only the cause's text is kept; whatever its kind, the result is an Io error.
Error framing(const Error& cause) {
    return io(fmt::format("TWS connection closed: {}", cause.text()));
}

Error connection_closed(std::string_view request, std::string_view reason) {
    return io(fmt::format("{}: the TWS connection is closed ({})", request, reason));
}

Error no_answer(std::string_view request, std::optional<std::int32_t> id,
                std::chrono::milliseconds limit) {
    // Presence is tested, not value, so id 0 is still printed.
    const std::string named =
        id ? fmt::format("{} request {}", request, *id) : fmt::format("{} request", request);
    return io(fmt::format("{} got no complete answer from TWS within {} ms", named, limit.count()));
}

Error queue_wait(std::string_view request, std::chrono::milliseconds limit) {
    return io(fmt::format("{}: an earlier {} request was still running after {} ms", request,
                          request, limit.count()));
}

Error superseded(std::string_view request) {
    return io(fmt::format("{}: not sent: a newer request took its turn (TWS takes one a second)",
                          request));
}

Error refused(std::string_view request, const Notice& notice) {
    return io(fmt::format("{} refused by TWS: error {}: {}", request, notice.code, notice.message));
}

Error unreadable_answer(std::string_view request, std::string_view why) {
    return io(fmt::format("{}: TWS sent an answer that cannot be read ({})", request, why));
}

Error gateway_silent(std::chrono::milliseconds limit) {
    return io(
        fmt::format("the gateway did not answer a liveness probe within {} ms", limit.count()));
}

// `limit` counts from the earlier request's time-out, not from its sending.
Error earlier_answer_unfinished(std::string_view request, std::chrono::milliseconds limit) {
    return io(
        fmt::format("the answer to an earlier {} request that timed out had not ended {} ms later",
                    request, limit.count()));
}

}  // namespace velmora::ibkr::tws::errors
