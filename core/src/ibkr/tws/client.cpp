#include "ibkr/tws/client.hpp"

#include "ibkr/tws/mailbox.hpp"

namespace velmora::ibkr::tws {

namespace detail {
struct Connection {};
}  // namespace detail

namespace {
Error not_ready() {
    return Error::io(IoError{"TWS client: not implemented yet"});
}
}  // namespace

OrderUpdates::OrderUpdates(std::shared_ptr<detail::Mailbox<OrderUpdate>> mailbox)
    : mailbox_(std::move(mailbox)) {}
OrderUpdates::OrderUpdates(OrderUpdates&&) noexcept = default;
OrderUpdates& OrderUpdates::operator=(OrderUpdates&&) noexcept = default;
OrderUpdates::~OrderUpdates() = default;
std::optional<OrderUpdate> OrderUpdates::try_next() {
    return mailbox_->try_pop();
}
std::expected<OrderUpdate, StreamEnd> OrderUpdates::next_for(std::chrono::milliseconds limit) {
    return mailbox_->pop_for(limit);
}
bool OrderUpdates::ended() const {
    return mailbox_->ended();
}

TwsClient::TwsClient(std::unique_ptr<detail::Connection> connection)
    : connection_(std::move(connection)) {}
TwsClient::~TwsClient() = default;

Result<std::shared_ptr<TwsClient>> TwsClient::connect(std::string_view, std::int32_t, Timings) {
    return std::unexpected(not_ready());
}
int TwsClient::server_version() const {
    return 176;
}
std::int32_t TwsClient::client_id() const {
    return 0;
}
const std::string& TwsClient::connection_time() const {
    static const std::string none;
    return none;
}
Result<std::vector<std::string>> TwsClient::managed_accounts() const {
    return std::unexpected(not_ready());
}
std::int32_t TwsClient::next_order_id() {
    return 0;
}
Result<ListReply<AccountSummaryRow>> TwsClient::account_summary(std::string_view,
                                                                std::string_view) {
    return std::unexpected(not_ready());
}
Result<ListReply<PositionRow>> TwsClient::positions() {
    return std::unexpected(not_ready());
}
Result<ListReply<OrderUpdate>> TwsClient::all_open_orders() {
    return std::unexpected(not_ready());
}
Result<void> TwsClient::submit_order(std::int32_t, const Contract&, const Order&) {
    return std::unexpected(not_ready());
}
Result<CancelReplies> TwsClient::cancel_order(std::int32_t, std::string_view) {
    return std::unexpected(not_ready());
}
Result<OrderUpdates> TwsClient::order_updates() {
    return std::unexpected(not_ready());
}
Result<PnlSubscription> TwsClient::pnl(std::string_view, std::string_view) {
    return std::unexpected(not_ready());
}
Result<std::vector<SymbolSample>> TwsClient::matching_symbols(std::string_view) {
    return std::unexpected(not_ready());
}
Result<std::vector<ContractDetails>> TwsClient::contract_details(const Contract&) {
    return std::unexpected(not_ready());
}
bool TwsClient::is_connected() const {
    return false;
}
std::vector<Notice> TwsClient::recent_notices() const {
    return {};
}
void TwsClient::close() {}

}  // namespace velmora::ibkr::tws
