#include "ibkr/handle.hpp"

#include "diagnostics.hpp"
#include "ibkr/texts.hpp"

namespace velmora::ibkr {

namespace {

// The order, symbol and instrument operations come with the adapter's next step; until then
// they answer plainly instead of pretending to work.
Error not_yet_available() {
    return Error::config(std::string(texts::kOperationNotAvailable));
}

}  // namespace

IbkrHandle::IbkrHandle(ClientRef client, std::string account, ShutdownFlag shutdown)
    : client_slot_(std::move(client)),
      account_(std::move(account)),
      shutdown_(std::move(shutdown)) {}

Result<ClientRef> IbkrHandle::client() const {
    std::lock_guard lock(client_mutex_);
    if (!client_slot_) {
        return std::unexpected(Error::config(std::string(texts::kClientDisconnected)));
    }
    return *client_slot_;
}

std::string IbkrHandle::account() const {
    std::shared_lock lock(account_mutex_);
    return account_;
}

Result<void> IbkrHandle::switch_account(std::string_view account_id) {
    std::unique_lock lock(account_mutex_);
    account_ = std::string(account_id);
    return {};
}

void IbkrHandle::disconnect() {
    diagnostics::write_line(texts::kDisconnectSettingFlag);
    shutdown_->store(true);
    std::optional<ClientRef> dropped;
    {
        std::lock_guard lock(client_mutex_);
        dropped.swap(client_slot_);
    }
    // The reference goes outside the lock: the last one closes the socket and joins the reader.
    diagnostics::write_line(dropped ? texts::kDisconnectClientDropped
                                    : texts::kDisconnectClientGone);
}

Result<std::string> IbkrHandle::place_order(const OrderRequest&) {
    return std::unexpected(not_yet_available());
}

Result<std::string> IbkrHandle::cancel_order(std::string_view, std::string_view) {
    return std::unexpected(not_yet_available());
}

Result<std::string> IbkrHandle::close_position(std::string_view, std::string_view) {
    return std::unexpected(not_yet_available());
}

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(std::string_view) {
    return std::unexpected(not_yet_available());
}

Result<Instrument> IbkrHandle::get_instrument_info(std::string_view) {
    return std::unexpected(not_yet_available());
}

}  // namespace velmora::ibkr
