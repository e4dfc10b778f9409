/*
 * Gives the optional broker operations their fallback behaviour, so an implementation overrides
 * only what its broker offers. Subscriptions and order history succeed without effect, the list
 * queries answer no list, and the short-locate calls share one error.
 */
#include "broker/broker_handle.hpp"

namespace velmora {
namespace {

Error short_locate_not_supported() {
    return Error::http(std::string(kShortLocateNotSupported));
}

}  // namespace

Result<void> BrokerHandle::subscribe_quotes(std::span<const std::string>) {
    return {};
}

Result<void> BrokerHandle::subscribe_depth(std::span<const std::string>,
                                           std::span<const std::string>) {
    return {};
}

Result<void> BrokerHandle::subscribe_timeandsale(std::span<const std::string>,
                                                 std::span<const std::string>) {
    return {};
}

// The nullopt becomes a successful Result around an empty optional, so a caller checks two layers:
// first for failure, then for a list. An empty vector would instead mean the account holds no
// positions.
Result<std::optional<std::vector<Position>>> BrokerHandle::get_positions() {
    return std::nullopt;
}

Result<std::optional<std::vector<Order>>> BrokerHandle::get_orders() {
    return std::nullopt;
}

Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) {
    return {};
}

// The three short-locate defaults are independent: overriding this one alone leaves accept and
// decline failing.
Result<void> BrokerHandle::request_short_locate(std::string_view, std::int64_t, std::string_view) {
    return std::unexpected(short_locate_not_supported());
}

Result<void> BrokerHandle::accept_short_locate(std::string_view) {
    return std::unexpected(short_locate_not_supported());
}

Result<void> BrokerHandle::decline_short_locate(std::string_view) {
    return std::unexpected(short_locate_not_supported());
}

void BrokerHandle::disconnect() {}

bool BrokerHandle::lookup_gave_way(const Error&) const {
    return false;
}

std::optional<std::string> BrokerHandle::session_end_reason() const {
    return std::nullopt;
}

}  // namespace velmora
