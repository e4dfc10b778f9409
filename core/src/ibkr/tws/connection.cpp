#include "ibkr/tws/connection.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>

#include "diagnostics.hpp"
#include "ibkr/tws/decode.hpp"
#include "ibkr/tws/errors.hpp"
#include "types/debug_form.hpp"

namespace velmora::ibkr::tws::detail {

namespace {

constexpr std::size_t kNoticeLogSize = 64;
// Order messages that arrive before anyone opened an order stream wait for the first one; this
// bounds them if nobody ever does.
constexpr std::size_t kOrderBacklogSize = 10'000;

bool debug_enabled() {
    static const bool enabled = diagnostics::debug_requested_by_environment();
    return enabled;
}

// The gateway's warnings and information (farm status, order warnings that let the order go
// on): never the end of a request.
bool is_informational(std::int32_t code) {
    return code >= 2100 && code <= 2199;
}

}  // namespace

// --- TurnGate -------------------------------------------------------------------------------

TurnGate::Outcome TurnGate::enter(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return free_ > 0 || closed_; })) {
        return Outcome::TimedOut;
    }
    if (closed_) {
        return Outcome::Closed;
    }
    --free_;
    return Outcome::Entered;
}

void TurnGate::leave() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    changed_.notify_one();
}

void TurnGate::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

// --- Connection -----------------------------------------------------------------------------

Connection::Connection(Socket socket_in, std::int32_t client_id_in, Timings timings_in,
                       Handshake handshake)
    : client_id(client_id_in),
      timings(timings_in),
      connection_time(std::move(handshake.connection_time)),
      next_id(handshake.next_valid_id),
      socket_(std::move(socket_in)),
      accounts_(std::move(handshake.accounts)) {
    for (auto& notice : handshake.notices) {
        log_notice(std::move(notice));
    }
    for (auto& update : handshake.order_updates) {
        order_backlog_.push_back(std::move(update));
    }
}

Connection::~Connection() {
    close("the client was released");
}

void Connection::start_reader(std::string leftover) {
    reader_ = std::thread([this, leftover = std::move(leftover)]() mutable noexcept {
        try {
            reader_loop(std::move(leftover));
        } catch (const std::exception& failure) {
            diagnostics::write_line(fmt::format("[tws] reader stopped: {}", failure.what()));
            {
                std::lock_guard lock(routes_mutex_);
                if (close_reason_.empty()) {
                    close_reason_ = failure.what();
                }
            }
            socket_.shutdown();
            end_everything();
        } catch (...) {
            socket_.shutdown();
            end_everything();
        }
    });
}

void Connection::reader_loop(std::string leftover) {
    wire::FrameBuffer frames;
    frames.append(leftover);
    std::string reason;
    if (route_frames(frames)) {
        std::array<char, 64 * 1024> buffer{};
        while (true) {
            const auto read = socket_.read(buffer.data(), buffer.size());
            if (read.status == Socket::ReadStatus::Data) {
                frames.append(std::string_view(buffer.data(), read.size));
                if (!route_frames(frames)) {
                    break;
                }
                continue;
            }
            reason = read.status == Socket::ReadStatus::End ? "the gateway ended the stream"
                     : read.status == Socket::ReadStatus::Reset
                         ? "connection reset by peer"
                         : IoError::from_errno(read.error_number).message;
            break;
        }
    }
    {
        std::lock_guard lock(routes_mutex_);
        if (close_reason_.empty()) {
            close_reason_ = reason;
        }
    }
    open_.store(false);
    socket_.shutdown();
    end_everything();
}

bool Connection::route_frames(wire::FrameBuffer& frames) {
    while (true) {
        auto body = frames.next();
        if (!body) {
            // A length over the limit: the stream's framing can no longer be trusted.
            const Error failure = errors::framing(body.error());
            diagnostics::write_line("[tws] " + failure.text());
            std::lock_guard lock(routes_mutex_);
            close_reason_ = body.error().text();
            return false;
        }
        if (!*body) {
            return true;
        }
        auto message = decode_message(**body);
        if (!message) {
            // Skipped by its length like an unknown message: one bad message must not end the
            // session. Whoever waited for it runs into its time limit.
            diagnostics::write_line("[tws] skipped a message: " + message.error().text());
            continue;
        }
        route(std::move(*message));
    }
}

void Connection::route(IncomingMessage message) {
    std::visit(
        [&](auto& record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, Notice>) {
                route_notice(std::move(record));
            } else if constexpr (std::is_same_v<T, OpenOrder> || std::is_same_v<T, OrderStatus>) {
                const std::int32_t order_id = record.order_id;
                route_order_update(OrderUpdate(std::move(record)), order_id, true);
            } else if constexpr (std::is_same_v<T, Execution>) {
                const std::int32_t order_id = record.order_id;
                route_order_update(OrderUpdate(std::move(record)), order_id, false);
            } else if constexpr (std::is_same_v<T, CommissionReport>) {
                std::lock_guard lock(routes_mutex_);
                to_order_streams(OrderUpdate(std::move(record)));
            } else if constexpr (std::is_same_v<T, PositionRow> || std::is_same_v<T, PositionEnd>) {
                std::lock_guard lock(routes_mutex_);
                if (positions_sink_) {
                    positions_sink_->push(std::move(record));
                }
            } else if constexpr (std::is_same_v<T, OpenOrderEnd>) {
                std::lock_guard lock(routes_mutex_);
                if (open_orders_sink_) {
                    open_orders_sink_->push(record);
                }
            } else if constexpr (std::is_same_v<T, AccountSummaryRow> ||
                                 std::is_same_v<T, AccountSummaryEnd> ||
                                 std::is_same_v<T, SymbolSamples> ||
                                 std::is_same_v<T, ContractData> ||
                                 std::is_same_v<T, ContractDataEnd>) {
                std::lock_guard lock(routes_mutex_);
                if (auto found = requests_.find(record.req_id); found != requests_.end()) {
                    found->second->push(std::move(record));
                }
            } else if constexpr (std::is_same_v<T, PnlUpdate>) {
                std::lock_guard lock(routes_mutex_);
                if (auto found = pnl_.find(record.req_id); found != pnl_.end()) {
                    found->second->push(std::move(record));
                }
            } else if constexpr (std::is_same_v<T, NextValidId>) {
                // Only ever forward: an id already handed out must not come back.
                std::int32_t current = next_id.load();
                while (record.order_id > current &&
                       !next_id.compare_exchange_weak(current, record.order_id)) {
                }
            } else if constexpr (std::is_same_v<T, ManagedAccounts>) {
                std::lock_guard lock(routes_mutex_);
                accounts_ = std::move(record.accounts);
            } else if constexpr (std::is_same_v<T, UnknownMessage>) {
                if (debug_enabled()) {
                    diagnostics::write_line(
                        fmt::format("[tws] skipped message id {}", record.message_id));
                }
            }
        },
        message);
}

void Connection::route_notice(Notice notice) {
    if (notice.id == -1) {
        log_notice(std::move(notice));
        return;
    }
    std::lock_guard lock(routes_mutex_);
    if (auto found = requests_.find(notice.id); found != requests_.end()) {
        found->second->push(std::move(notice));
        return;
    }
    if (auto found = pnl_.find(notice.id); found != pnl_.end()) {
        if (!is_informational(notice.code)) {
            found->second->refuse(std::move(notice));
        }
        return;
    }
    // Otherwise the id is an order id (request ids and order ids never overlap).
    const OrderUpdate update(notice);
    for (auto [it, end] = cancels_.equal_range(notice.id); it != end; ++it) {
        it->second->push(update);
    }
    if (open_orders_sink_) {
        open_orders_sink_->push(notice);
    }
    to_order_streams(update);
}

void Connection::route_order_update(const OrderUpdate& update, std::int32_t order_id,
                                    bool to_open_orders_fetch) {
    std::lock_guard lock(routes_mutex_);
    if (std::holds_alternative<OrderStatus>(update)) {
        for (auto [it, end] = cancels_.equal_range(order_id); it != end; ++it) {
            it->second->push(update);
        }
    }
    if (to_open_orders_fetch && open_orders_sink_) {
        std::visit(
            [&](const auto& record) {
                using T = std::decay_t<decltype(record)>;
                if constexpr (std::is_same_v<T, OpenOrder> || std::is_same_v<T, OrderStatus>) {
                    open_orders_sink_->push(record);
                }
            },
            update);
    }
    to_order_streams(update);
}

// Called with routes_mutex_ held.
void Connection::to_order_streams(const OrderUpdate& update) {
    if (!order_stream_opened_) {
        if (order_backlog_.size() == kOrderBacklogSize) {
            order_backlog_.pop_front();
        }
        order_backlog_.push_back(update);
        return;
    }
    std::erase_if(order_streams_, [&](const std::weak_ptr<UpdateBox>& weak) {
        auto stream = weak.lock();
        return !stream || !stream->push(update);
    });
}

void Connection::log_notice(Notice notice) {
    if (debug_enabled()) {
        // The gateway's text is outside input: quoted with its control characters escaped.
        std::string line = fmt::format("[tws] notice {}: ", notice.code);
        types::append_debug(line, notice.message);
        diagnostics::write_line(line);
    }
    std::lock_guard lock(routes_mutex_);
    if (notices_.size() == kNoticeLogSize) {
        notices_.pop_front();
    }
    notices_.push_back(std::move(notice));
}

std::vector<Notice> Connection::recent_notices() const {
    std::lock_guard lock(routes_mutex_);
    return {notices_.begin(), notices_.end()};
}

std::vector<std::string> Connection::accounts() const {
    std::lock_guard lock(routes_mutex_);
    return accounts_;
}

std::string Connection::close_reason() const {
    std::lock_guard lock(routes_mutex_);
    return close_reason_;
}

void Connection::end_everything() {
    open_.store(false);
    positions_turn.close();
    open_orders_turn.close();
    account_summary_turn.close();
    std::lock_guard lock(routes_mutex_);
    for (auto& [id, box] : requests_) {
        box->close();
    }
    for (auto& [id, box] : pnl_) {
        box->close();
    }
    for (auto& [id, box] : cancels_) {
        box->close();
    }
    for (auto& weak : order_streams_) {
        if (auto stream = weak.lock()) {
            stream->close();
        }
    }
    for (auto* sink : {&positions_sink_, &open_orders_sink_}) {
        if (*sink) {
            (*sink)->close();
        }
    }
}

Result<void> Connection::send(std::string_view request, const std::string& bytes) {
    std::lock_guard lock(send_mutex_);
    if (!open_.load()) {
        return std::unexpected(errors::connection_closed(request, close_reason()));
    }
    auto sent = socket_.send_all(bytes);
    if (!sent) {
        {
            std::lock_guard routes(routes_mutex_);
            if (close_reason_.empty()) {
                close_reason_ = sent.error().text();
            }
        }
        open_.store(false);
        socket_.shutdown();
        return std::unexpected(
            Error::io(IoError{fmt::format("{}: {}", request, sent.error().text())}));
    }
    return {};
}

void Connection::close(std::string reason) {
    {
        std::lock_guard lock(routes_mutex_);
        if (close_reason_.empty()) {
            close_reason_ = std::move(reason);
        }
    }
    open_.store(false);
    socket_.shutdown();
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    end_everything();
}

std::shared_ptr<MessageBox> Connection::expect_request(std::int32_t req_id) {
    auto box = std::make_shared<MessageBox>();
    std::lock_guard lock(routes_mutex_);
    if (!open_.load()) {
        box->close();
    }
    requests_[req_id] = box;
    return box;
}

void Connection::forget_request(std::int32_t req_id) {
    std::lock_guard lock(routes_mutex_);
    requests_.erase(req_id);
}

std::shared_ptr<PnlBox> Connection::expect_pnl(std::int32_t req_id) {
    auto box = std::make_shared<PnlBox>();
    std::lock_guard lock(routes_mutex_);
    if (!open_.load()) {
        box->close();
    }
    pnl_[req_id] = box;
    return box;
}

void Connection::forget_pnl(std::int32_t req_id) {
    std::lock_guard lock(routes_mutex_);
    pnl_.erase(req_id);
}

std::shared_ptr<UpdateBox> Connection::expect_cancel_replies(std::int32_t order_id) {
    auto box = std::make_shared<UpdateBox>();
    std::lock_guard lock(routes_mutex_);
    if (!open_.load()) {
        box->close();
    }
    cancels_.emplace(order_id, box);
    return box;
}

void Connection::forget_cancel_replies(std::int32_t order_id,
                                       const std::shared_ptr<UpdateBox>& box) {
    std::lock_guard lock(routes_mutex_);
    for (auto [it, end] = cancels_.equal_range(order_id); it != end; ++it) {
        if (it->second == box) {
            cancels_.erase(it);
            return;
        }
    }
}

std::shared_ptr<UpdateBox> Connection::open_order_stream() {
    auto box = std::make_shared<UpdateBox>();
    std::lock_guard lock(routes_mutex_);
    if (!order_stream_opened_) {
        order_stream_opened_ = true;
        for (auto& update : order_backlog_) {
            box->push(std::move(update));
        }
        order_backlog_.clear();
    }
    if (!open_.load()) {
        box->close();
    }
    order_streams_.push_back(box);
    return box;
}

void Connection::set_positions_sink(std::shared_ptr<MessageBox> sink) {
    std::lock_guard lock(routes_mutex_);
    if (sink && !open_.load()) {
        sink->close();
    }
    positions_sink_ = std::move(sink);
}

void Connection::set_open_orders_sink(std::shared_ptr<MessageBox> sink) {
    std::lock_guard lock(routes_mutex_);
    if (sink && !open_.load()) {
        sink->close();
    }
    open_orders_sink_ = std::move(sink);
}

}  // namespace velmora::ibkr::tws::detail
