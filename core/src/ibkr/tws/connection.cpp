/*
 * Runs one gateway connection. The reader thread cuts the byte stream into frames, decodes those
 * that are wanted and pushes them into the boxes of requests, P&L subscriptions, cancels, list
 * fetches and streams; a second thread probes a gateway that has gone silent. A box must be
 * registered before its request is sent, or the answer finds no taker. routes_mutex_ guards the
 * routing tables and the close reason, send_mutex_ the order of requests; where locks nest,
 * pnl_requests_mutex_ comes first, then send_mutex_, then routes_mutex_. Closing records a reason,
 * clears open_ and shuts the socket, after which end_everything closes the boxes.
 */
#include "ibkr/tws/connection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

#include "diagnostics.hpp"
#include "ibkr/tws/decode.hpp"
#include "ibkr/tws/errors.hpp"
#include "ibkr/tws/requests.hpp"
#include "types/debug_form.hpp"

namespace velmora::ibkr::tws::detail {

namespace {

constexpr std::size_t kNoticeLogSize = 64;
// The request name of P&L requests in error texts.
constexpr std::string_view kPnlRequest = "P&L";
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
    // Both bounds belong to the range: 2100 and 2199 are informational, while 1100 or 2200 is not.
    return code >= 2100 && code <= 2199;
}

}  // namespace

// --- TurnGate -------------------------------------------------------------------------------

TurnGate::Outcome TurnGate::enter(std::chrono::steady_clock::time_point deadline) {
    // Blocks until a turn is free, the gate closes or the deadline passes. Each Entered must be
    // paired with one leave(); the other two outcomes take no turn and must not be.
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return free_ > 0 || closed_; })) {
        return Outcome::TimedOut;
    }
    // Tested before the turn is taken, so a closed gate admits nobody even when turns are free.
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
    // One returned turn can admit one waiter, so waking a single thread is enough.
    changed_.notify_one();
}

// Permanent: closed_ is not cleared again here, and every waiter is woken to leave with Closed.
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
      heard_ticks_(timings.clock->now().time_since_epoch().count()),
      accounts_(std::move(handshake.accounts)) {
    // Goes through log_notice rather than straight into the log, so a 1100 received during the
    // handshake already marks the IB link as lost.
    for (auto& notice : handshake.notices) {
        log_notice(std::move(notice));
    }
    for (auto& update : handshake.order_updates) {
        std::visit(
            [&](const auto& record) {
                using T = std::decay_t<decltype(record)>;
                // An order of this client seen during the handshake may carry an id above the
                // handshake's next valid id; the counter has to pass it before any id is handed
                // out.
                if constexpr (std::is_same_v<T, OpenOrder> || std::is_same_v<T, OrderStatus>) {
                    note_own_order(record.order_id, record.client_id);
                }
            },
            update);
        order_backlog_.push_back(std::move(update));
    }
}

Connection::~Connection() {
    close("the client was released");
}

// Starts both threads. The thread functions are noexcept, so anything thrown inside them has to be
// caught there or the process would terminate.
void Connection::start_reader(std::string leftover) {
    prober_ = std::thread([this]() noexcept {
        try {
            probe_loop();
        } catch (const std::exception& failure) {
            // A prober that fails only costs the silence check; the connection itself goes on,
            // unlike after a failure of the reader.
            diagnostics::write_line(
                fmt::format("[tws] liveness probe stopped: {}", failure.what()));
        } catch (...) {
        }
    });
    reader_ = std::thread([this, leftover = std::move(leftover)]() mutable noexcept {
        try {
            reader_loop(std::move(leftover));
        } catch (const std::exception& failure) {
            diagnostics::write_line(fmt::format("[tws] reader stopped: {}", failure.what()));
            {
                // Without a reader no answer can arrive any more, so a failure here closes the
                // connection and ends every wait. The lock is released before end_everything,
                // which takes the same mutex.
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
    // Bytes already received are routed before the first read; a complete message among them would
    // otherwise sit unseen until the gateway sent something more.
    if (route_frames(frames)) {
        std::array<char, 64 * 1024> buffer{};
        while (true) {
            const auto read = socket_.read(buffer.data(), buffer.size());
            if (read.status == Socket::ReadStatus::Data) {
                frames.append(std::string_view(buffer.data(), read.size));
                // False means the framing broke. route_frames has then stored the close reason
                // itself, and the empty local reason does not replace it below.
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
        // The first reason is kept: when close() or a failed send shut the socket, the read error
        // that follows is only a consequence. It is stored before open_ is cleared, so a sender
        // that finds the connection closed also finds out why.
        if (close_reason_.empty()) {
            close_reason_ = reason;
        }
    }
    open_.store(false);
    socket_.shutdown();
    end_everything();
}

// Routes every complete message in the buffer. Answers true when more bytes are needed and false
// when the stream cannot be read any further.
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
        // No error and no body: the rest of the frame has not arrived yet and stays in the buffer
        // for the next read.
        if (!*body) {
            return true;
        }
        // Only a whole message proves the gateway alive: one that trickles in a byte at a time
        // while it hangs must not keep a lost gateway looking live. Noted before the message is
        // handed on, so whoever sees the message sees the gateway heard from.
        note_heard();
        if (!awaited(**body)) {
            continue;
        }
        auto message = decode_message(**body);
        if (!message) {
            // Skipped by its length like an unknown message: one bad message must not end the
            // session. A request that waited for it fails with the decoder's reason; others
            // run into their time limits.
            diagnostics::write_line("[tws] skipped a message: " + message.error().text());
            // Reaches only entries of requests_. A P&L update that cannot be decoded is dropped
            // and its subscription goes on with the next one.
            fail_request(request_id_of(**body), message.error());
            continue;
        }
        route(std::move(*message));
    }
}

bool Connection::awaited(std::string_view body) const {
    // A message for a request id is decoded only when someone waits for that id: a large answer
    // nobody asked for (or gave up on) costs a look at two fields, not a decode.
    const std::optional<std::int32_t> req_id = request_id_of(body);
    // Messages without a request id, such as order statuses and positions, are always decoded;
    // route() decides who gets them.
    if (!req_id) {
        return true;
    }
    std::lock_guard lock(routes_mutex_);
    // This is only an early look: the lock is released before decoding, so the request may be
    // forgotten meanwhile. route() therefore searches the tables again.
    return requests_.contains(*req_id) || pnl_.contains(*req_id);
}

void Connection::fail_request(std::optional<std::int32_t> req_id, const Error& why) {
    if (!req_id) {
        return;
    }
    std::lock_guard lock(routes_mutex_);
    if (auto found = requests_.find(*req_id); found != requests_.end()) {
        // The box ends with the reason kept as its refusal; the caller reads it from there.
        found->second->refuse(Notice{*req_id, 0, why.text(), {}});
    }
}

// Runs on the reader thread and hands each record to its takers in arrival order. Branches that
// touch the routing tables take routes_mutex_ themselves, so it must not be held on entry.
void Connection::route(IncomingMessage message) {
    if (const auto* samples = std::get_if<SymbolSamples>(&message); samples && debug_enabled()) {
        for (const TextCut& cut : samples->cut) {
            diagnostics::write_line(
                fmt::format("[tws] symbol samples {}: field {} of {} bytes cut to {}",
                            samples->req_id, cut.field, cut.length, kMaxSampleText));
        }
    }
    std::visit(
        [&](auto& record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, Notice>) {
                route_notice(std::move(record));
            } else if constexpr (std::is_same_v<T, OpenOrder> || std::is_same_v<T, OrderStatus>) {
                // Copied first because the record is moved into the update on the same call that
                // passes the id.
                const std::int32_t order_id = record.order_id;
                // The counter is raised before the update is handed on, so whoever sees the order
                // cannot then draw an id that collides with it.
                note_own_order(order_id, record.client_id);
                route_order_update(OrderUpdate(std::move(record)), order_id, true);
            } else if constexpr (std::is_same_v<T, Execution>) {
                const std::int32_t order_id = record.order_id;
                // False keeps executions out of the open-orders answer; they reach the order
                // streams only.
                route_order_update(OrderUpdate(std::move(record)), order_id, false);
            } else if constexpr (std::is_same_v<T, CommissionReport>) {
                std::lock_guard lock(routes_mutex_);
                to_order_streams(OrderUpdate(std::move(record)));
            } else if constexpr (std::is_same_v<T, PositionRow> || std::is_same_v<T, PositionEnd>) {
                std::lock_guard lock(routes_mutex_);
                to_list(ListKind::Positions, std::move(record), std::is_same_v<T, PositionEnd>);
            } else if constexpr (std::is_same_v<T, OpenOrderEnd>) {
                std::lock_guard lock(routes_mutex_);
                to_list(ListKind::OpenOrders, record, true);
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
                    // Each update carries the whole figures: only the newest is worth handling.
                    found->second.box->replace(std::move(record));
                }
            } else if constexpr (std::is_same_v<T, NextValidId>) {
                // Can only move the counter up: a NEXT_VALID_ID below ids already handed out
                // changes nothing.
                raise_next_id(record.order_id);
            } else if constexpr (std::is_same_v<T, CurrentTime>) {
                // The answer to the liveness probe. Its arrival was noted as for any message; this
                // additionally settles the outstanding question.
                note_alive();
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

// Finds the owner of a notice by its id, trying connection, request, P&L and retired P&L ids in
// turn. What none of them claims is treated as an order id, so this order of checks matters.
void Connection::route_notice(Notice notice) {
    if (notice.id == -1) {
        log_notice(std::move(notice));
        return;
    }
    std::lock_guard lock(routes_mutex_);
    if (auto found = requests_.find(notice.id); found != requests_.end()) {
        // Handed over whatever its code, informational ones included; the caller reading the box
        // has to tell a warning from a refusal.
        found->second->push(std::move(notice));
        return;
    }
    if (auto found = pnl_.find(notice.id); found != pnl_.end()) {
        // A warning in the 2100 to 2199 range leaves the subscription running; any other code ends
        // it and is kept as its refusal.
        if (!is_informational(notice.code)) {
            found->second.box->refuse(std::move(notice));
        }
        return;
    }
    // After a renewal the gateway may still answer for the old id, for instance to its cancel.
    // Without this check such a notice would reach the order streams as if it concerned an order.
    if (retired_pnl_ids_.contains(notice.id)) {
        return;
    }
    // Otherwise the id is an order id (request ids and order ids never overlap).
    const OrderUpdate update(notice);
    // Several cancels of one order may be waiting at once; each has its own entry under the id and
    // gets its own copy.
    for (auto [it, end] = cancels_.equal_range(notice.id); it != end; ++it) {
        it->second->push(update);
    }
    // Only while a caller is reading the answer. During a drain the sink is gone and notices are
    // not part of what is recorded.
    if (open_orders_.holder == UnkeyedList::Holder::Caller) {
        open_orders_.sink->push(notice);
    }
    to_order_streams(update);
}

void Connection::route_order_update(const OrderUpdate& update, std::int32_t order_id,
                                    bool to_open_orders_fetch) {
    std::lock_guard lock(routes_mutex_);
    // Of the order messages only statuses count as replies to a cancel; notices take their own way
    // in route_notice.
    if (std::holds_alternative<OrderStatus>(update)) {
        for (auto [it, end] = cancels_.equal_range(order_id); it != end; ++it) {
            it->second->push(update);
        }
    }
    // Recorded while draining too, when there is no sink: the list of orders is still published to
    // the order streams once the end marker arrives.
    if (to_open_orders_fetch && open_orders_.holder != UnkeyedList::Holder::None) {
        std::visit(
            [&](const auto& record) {
                using T = std::decay_t<decltype(record)>;
                if constexpr (std::is_same_v<T, OpenOrder> || std::is_same_v<T, OrderStatus>) {
                    open_orders_.listed.push_back(
                        {record.client_id, record.order_id, record.perm_id});
                    if (open_orders_.holder == UnkeyedList::Holder::Caller) {
                        open_orders_.sink->push(record);
                    }
                }
            },
            update);
    }
    to_order_streams(update);
}

// Called with routes_mutex_ held.
void Connection::to_order_streams(const OrderUpdate& update) {
    if (!order_stream_opened_) {
        // The oldest update makes room: with 10,000 waiting, the next arrival drops the first and
        // the size stays at 10,000.
        if (order_backlog_.size() == kOrderBacklogSize) {
            order_backlog_.pop_front();
        }
        order_backlog_.push_back(update);
        return;
    }
    // Delivery and cleanup in one pass: a stream whose reader has dropped it, or whose box answers
    // false to the push, is removed from the list.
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
    // Done under the same lock as the log entry, because it changes the link streams that
    // open_link_stream reads and extends.
    note_link_notice(notice.code);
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

// Ends every wait and may run more than once. open_ is cleared before routes_mutex_ is taken, and
// registrations test open_ under that mutex: a box is either in the tables in time to be closed
// here, or its creator sees the closed connection and closes it.
void Connection::end_everything() {
    open_.store(false);
    account_summary_turn.close();
    matching_symbols_turn.close();
    // Takes probe_mutex_, so it comes before routes_mutex_ is locked and the two are not held
    // together.
    stop_prober();
    std::lock_guard lock(routes_mutex_);
    for (auto& [id, box] : requests_) {
        box->close();
    }
    for (auto& [id, route] : pnl_) {
        route.box->close();
    }
    for (auto& weak : link_streams_) {
        if (auto stream = weak.lock()) {
            stream->close();
        }
    }
    for (auto& [id, box] : cancels_) {
        box->close();
    }
    for (auto& weak : order_streams_) {
        if (auto stream = weak.lock()) {
            stream->close();
        }
    }
    for (UnkeyedList* kind : {&positions_, &open_orders_}) {
        // Only a fetch whose caller is still reading has a sink; an idle or draining list has none
        // to close.
        if (kind->sink) {
            kind->sink->close();
        }
    }
    // Fetches queued in begin_list wait on this condition, not on a box, and must wake to see that
    // open_ is false.
    lists_changed_.notify_all();
}

Result<void> Connection::send(std::string_view request, const std::string& bytes) {
    std::lock_guard lock(send_mutex_);
    return send_locked(request, bytes);
}

Result<std::int32_t> Connection::send_with_next_id(
    std::string_view request, const std::function<Result<std::string>(std::int32_t)>& build) {
    // Held from taking the id to the end of the send, so ids taken here go out in increasing
    // order. The build callback runs under it and must not send, or it would wait for itself.
    std::lock_guard lock(send_mutex_);
    const std::int32_t order_id = next_id.fetch_add(1);
    auto bytes = build(order_id);
    if (!bytes) {
        // Gives the unused id back only if nobody has moved the counter since. With id 57 taken
        // the counter is 58 and returns to 57; if a P&L request has drawn 58 meanwhile, the
        // counter is 59, the exchange fails and 57 is simply skipped.
        std::int32_t taken = order_id + 1;
        next_id.compare_exchange_strong(taken, order_id);
        return std::unexpected(std::move(bytes.error()));
    }
    if (auto sent = send_locked(request, *bytes); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return order_id;
}

// Needs send_mutex_ held, and routes_mutex_ not held, since both failure paths lock it for the
// close reason.
Result<void> Connection::send_locked(std::string_view request, std::string_view bytes) {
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
        // One failed send ends the connection for everybody: later sends stop at the open_ check,
        // and the shutdown brings the reader out of its read to end all waiting calls.
        open_.store(false);
        socket_.shutdown();
        return std::unexpected(
            Error::io(IoError{fmt::format("{}: {}", request, sent.error().text())}));
    }
    return {};
}

// Closes without joining any thread, so the prober or a waiting caller can use it. The boxes are
// closed afterwards by the reader, once its read ends.
void Connection::lose(const Error& why) {
    diagnostics::write_line("[tws] connection lost: " + why.text());
    {
        std::lock_guard lock(routes_mutex_);
        if (close_reason_.empty()) {
            close_reason_ = why.text();
        }
    }
    open_.store(false);
    socket_.shutdown();
}

void Connection::close(std::string reason) {
    {
        std::lock_guard lock(routes_mutex_);
        if (close_reason_.empty()) {
            close_reason_ = std::move(reason);
        }
    }
    open_.store(false);
    // Before the joins, since the reader may be blocked in a read and would otherwise not come
    // back.
    socket_.shutdown();
    // Lets one closer at a time look at the threads, so two concurrent calls cannot both join the
    // same one.
    std::lock_guard lifecycle(lifecycle_mutex_);
    stop_prober();
    for (std::thread* thread : {&reader_, &prober_}) {
        if (thread->joinable()) {
            // A thread cannot join itself. When the close runs on the reader or prober, that
            // thread is detached and the other one is still joined.
            if (thread->get_id() == std::this_thread::get_id()) {
                thread->detach();
            } else {
                thread->join();
            }
        }
    }
    // Repeats what the reader normally did at its end, and covers a connection whose reader was
    // never started.
    end_everything();
}

std::shared_ptr<MessageBox> Connection::expect_request(std::int32_t req_id) {
    auto box = std::make_shared<MessageBox>();
    std::lock_guard lock(routes_mutex_);
    // On a closed connection the box is returned already closed, so the caller's wait ends at once
    // instead of running into its time limit.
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

// Opens a subscription and answers its first id and box. pnl_requests_mutex_ is held throughout,
// so a renewal cannot change the id between registration and send.
Result<std::pair<std::int32_t, std::shared_ptr<PnlBox>>> Connection::open_pnl(
    std::string_view account, std::string_view model_code) {
    std::lock_guard requests_lock(pnl_requests_mutex_);
    const std::int32_t req_id = next_id.fetch_add(1);
    auto request = requests::req_pnl(req_id, account, model_code);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto box = std::make_shared<PnlBox>();
    {
        std::lock_guard lock(routes_mutex_);
        if (!open_.load()) {
            box->close();
        }
        // Registered before the request is sent, because awaited() drops updates whose id is
        // unknown. The account and model code are kept for a later renewal.
        pnl_[req_id] = PnlRoute{box, std::string(account), std::string(model_code)};
    }
    if (auto sent = send(kPnlRequest, *request); !sent) {
        std::lock_guard lock(routes_mutex_);
        pnl_.erase(req_id);
        return std::unexpected(std::move(sent.error()));
    }
    return std::pair{req_id, std::move(box)};
}

void Connection::close_pnl(const std::shared_ptr<PnlBox>& box) {
    std::lock_guard requests_lock(pnl_requests_mutex_);
    std::optional<std::int32_t> req_id;
    {
        std::lock_guard lock(routes_mutex_);
        // Searched by box and not by id, since a renewal moves the same box to a new id. A second
        // call finds nothing and sends nothing.
        const auto found =
            std::ranges::find_if(pnl_, [&](const auto& entry) { return entry.second.box == box; });
        if (found != pnl_.end()) {
            req_id = found->first;
            pnl_.erase(found);
        }
    }
    // The result is ignored: the route is already gone, so a cancel that cannot be sent leaves
    // nothing to undo here.
    if (req_id && open_.load()) {
        (void)send(kPnlRequest, requests::cancel_pnl(*req_id));
    }
}

Result<void> Connection::renew_pnl() {
    struct Renewal {
        std::int32_t old_id;
        std::int32_t new_id;
        std::string account;
        std::string model_code;
    };
    std::lock_guard requests_lock(pnl_requests_mutex_);
    std::vector<Renewal> renewals;
    {
        std::lock_guard lock(routes_mutex_);
        // Built apart and swapped in, because entries added to pnl_ during the loop would be
        // visited as well. With subscriptions 12 and 15 and the counter at 40, their boxes end up
        // under 40 and 41, and 12 and 15 are retired.
        std::map<std::int32_t, PnlRoute> renewed;
        for (auto& [old_id, route] : pnl_) {
            const std::int32_t new_id = next_id.fetch_add(1);
            // The texts are copied here, before the route is moved into the new map below.
            renewals.push_back({old_id, new_id, route.account, route.model_code});
            retired_pnl_ids_.insert(old_id);
            renewed.emplace(new_id, std::move(route));
        }
        pnl_.swap(renewed);
    }
    // Sent after routes_mutex_ is released, since a failing send locks it. The new ids are already
    // registered, so no early update is lost.
    for (const Renewal& renewal : renewals) {
        auto request = requests::req_pnl(renewal.new_id, renewal.account, renewal.model_code);
        if (!request) {
            return std::unexpected(std::move(request.error()));
        }
        if (auto sent = send(kPnlRequest, requests::cancel_pnl(renewal.old_id)); !sent) {
            return sent;
        }
        if (auto sent = send(kPnlRequest, *request); !sent) {
            return sent;
        }
    }
    return {};
}

std::shared_ptr<LinkBox> Connection::open_link_stream() {
    auto box = std::make_shared<LinkBox>();
    std::lock_guard lock(routes_mutex_);
    // Read under the lock that note_link_notice runs under, so a change is either reflected in
    // this first item or pushed to the registered stream, not missed between the two.
    if (ib_link_lost_.load()) {
        box->push(LinkChange::Lost);
    }
    if (!open_.load()) {
        box->close();
    }
    link_streams_.push_back(box);
    return box;
}

// Called with routes_mutex_ held. Codes other than the three link codes return without touching
// the state or the streams.
void Connection::note_link_notice(std::int32_t code) {
    std::optional<LinkChange> change;
    switch (code) {
        case 1100:
            change = LinkChange::Lost;
            break;
        case 1101:
            change = LinkChange::RestoredDataLost;
            break;
        case 1102:
            change = LinkChange::RestoredDataKept;
            break;
        default:
            return;
    }
    ib_link_lost_.store(*change == LinkChange::Lost);
    std::erase_if(link_streams_, [&](const std::weak_ptr<LinkBox>& weak) {
        auto stream = weak.lock();
        return !stream || !stream->push(*change);
    });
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
    // Removes just this box; other cancels waiting under the same order id keep theirs. The loop
    // ends right after the erase, which invalidates the iterator.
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
    // Only the first stream gets the backlog. The flag stays set, so once that stream is dropped,
    // updates arriving with no stream open are not kept.
    if (!order_stream_opened_) {
        order_stream_opened_ = true;
        for (auto& update : order_backlog_) {
            box->push(std::move(update));
        }
        order_backlog_.clear();
    }
    // Closed only after the backlog is in, so a first stream opened after the connection ended
    // still receives what arrived before.
    if (!open_.load()) {
        box->close();
    }
    order_streams_.push_back(box);
    return box;
}

UnkeyedList& Connection::list(ListKind kind) {
    return kind == ListKind::Positions ? positions_ : open_orders_;
}

// Called with routes_mutex_ held. The holder decides what becomes of an item: the caller's sink
// gets it, a drain discards it, and with no fetch outstanding it is ignored.
void Connection::to_list(ListKind kind, IncomingMessage message, bool is_end) {
    UnkeyedList& state = list(kind);
    // Must come before the switch, which on an end marker can set a draining list back to None.
    if (is_end && kind == ListKind::OpenOrders && state.holder != UnkeyedList::Holder::None) {
        end_open_orders_answer();
    }
    switch (state.holder) {
        case UnkeyedList::Holder::Caller:
            // Tells end_list later whether the answer is complete or its remainder must still be
            // drained.
            state.end_seen = state.end_seen || is_end;
            state.sink->push(std::move(message));
            return;
        case UnkeyedList::Holder::Drain:
            if (is_end) {
                state.holder = UnkeyedList::Holder::None;
                // The late answer is over, so a fetch waiting in begin_list can now send its own
                // request.
                lists_changed_.notify_all();
            }
            return;
        case UnkeyedList::Holder::None:
            // Nothing of this kind is outstanding: an unsolicited update, never an answer.
            return;
    }
}

void Connection::end_open_orders_answer() {
    // Also for an answer its caller gave up on: complete, it is the gateway's word all the same.
    OpenOrdersListed listed{std::move(open_orders_.listed)};
    open_orders_.listed = {};
    // Follows the orders themselves on the same streams, so a reader has seen each of them before
    // the summary of the whole answer.
    to_order_streams(OrderUpdate(std::move(listed)));
}

// Reserves the list for one fetch. The caller sends its request only after success and must then
// call end_list, or later fetches of this kind run out their queue limit.
Result<void> Connection::begin_list(ListKind kind, std::string_view request,
                                    std::shared_ptr<MessageBox> sink) {
    using Steady = std::chrono::steady_clock;
    const auto queue_deadline = Steady::now() + timings.fetch_queue;
    std::unique_lock lock(routes_mutex_);
    UnkeyedList& state = list(kind);
    while (open_.load() && state.holder != UnkeyedList::Holder::None) {
        const bool draining = state.holder == UnkeyedList::Holder::Drain;
        const auto drain_deadline = state.drain_deadline;
        const auto now = Steady::now();
        // Looked at before the queue limit: when both have passed, the connection is given up
        // rather than just this fetch.
        if (draining && now >= drain_deadline) {
            // The gateway never ended the late answer: no later answer of this kind could be
            // told from it, so the connection cannot serve this list any more.
            const std::chrono::milliseconds limit =
                kind == ListKind::Positions ? timings.positions : timings.open_orders;
            // lose() and close_reason() lock routes_mutex_ themselves, so holding it here would
            // deadlock.
            lock.unlock();
            lose(errors::earlier_answer_unfinished(request, limit));
            return std::unexpected(errors::connection_closed(request, close_reason()));
        }
        if (now >= queue_deadline) {
            return std::unexpected(errors::queue_wait(request, timings.fetch_queue));
        }
        // Wakes at whichever limit comes first: with 10 s left in the queue and 4 s left for the
        // drain, it looks again after 4 s. While another caller still holds the list there is no
        // drain limit, and end_list wakes this wait.
        lists_changed_.wait_until(
            lock, draining ? std::min(queue_deadline, drain_deadline) : queue_deadline);
    }
    if (!open_.load()) {
        lock.unlock();
        return std::unexpected(errors::connection_closed(request, close_reason()));
    }
    state.holder = UnkeyedList::Holder::Caller;
    state.sink = std::move(sink);
    state.end_seen = false;
    // Clears what an earlier answer may have left, so the summary at the end names only this
    // answer's orders.
    state.listed.clear();
    return {};
}

void Connection::end_list(ListKind kind, std::chrono::milliseconds drain_limit) {
    std::lock_guard lock(routes_mutex_);
    UnkeyedList& state = list(kind);
    state.sink.reset();
    // With the end marker seen or the connection closed nothing more can come, and the list is
    // free at once.
    if (state.end_seen || !open_.load()) {
        state.holder = UnkeyedList::Holder::None;
    } else {
        // The answer is still coming: the reader drops it up to its end marker.
        state.holder = UnkeyedList::Holder::Drain;
        state.drain_deadline = std::chrono::steady_clock::now() + drain_limit;
    }
    // Needed when a drain begins as well: waiting fetches must take its deadline into account.
    lists_changed_.notify_all();
}

void Connection::raise_next_id(std::int32_t at_least) {
    std::int32_t current = next_id.load();
    // A failed exchange reloads current, so the loop also stops when another thread has raised the
    // counter far enough. From 50, a call with 61 gives 61 and a call with 48 leaves 50.
    while (at_least > current && !next_id.compare_exchange_weak(current, at_least)) {
    }
}

void Connection::note_own_order(std::int32_t order_id, std::int32_t order_client_id) {
    // Orders of other clients do not move the counter. The largest 32-bit id is left out because
    // adding one to it would overflow.
    if (order_client_id == client_id && order_id < std::numeric_limits<std::int32_t>::max()) {
        raise_next_id(order_id + 1);
    }
}

void Connection::probe_loop() {
    // A hung gateway keeps its socket open and says nothing, so only a question shows it is gone;
    // a busy one may answer the question late, behind everything queued before it, but every
    // message it sends meanwhile shows it is there. So the probe goes out only after a silence,
    // and while it is unanswered the gateway is lost only once nothing at all has come for the
    // answer's bound.
    struct Outstanding {
        Clock::time_point sent_at;
        std::uint64_t answers_before = 0;
    };
    const Clock& clock = *timings.clock;
    std::unique_lock lock(probe_mutex_);
    std::optional<Outstanding> probe;
    while (!probe_stopped_) {
        const Clock::time_point heard = heard_at();
        const Clock::time_point now = clock.now();
        // Compared by count, so an answer that came while the probe was still being sent is
        // noticed too. The next probe is then due one interval after the last message heard.
        if (probe && answers_seen_ != probe->answers_before) {
            probe.reset();
        }
        if (!probe) {
            const Clock::time_point due = heard + timings.probe_interval;
            if (now < due) {
                // Messages do not wake this wait; on waking, the loop reads heard_at() again and,
                // if something came meanwhile, waits for the later due time.
                clock.wait_until(lock, probe_changed_, due);
                continue;
            }
            // The answer count is taken before the lock is released for the send, otherwise a
            // quick answer would be counted as old and the probe stay open.
            probe = Outstanding{now, answers_seen_};
            // The send may block, and note_alive and stop_prober need this mutex; holding it would
            // stall the reader and the closing thread.
            lock.unlock();
            const bool sent = send("liveness probe", requests::req_current_time()).has_value();
            lock.lock();
            if (!sent) {
                return;  // a failed send has closed the connection already
            }
            continue;
        }
        // Any message extends the bound. With an answer limit of 10 s, a probe sent at second 100
        // and a message heard at 107, the gateway is given up at 117, not 110.
        const Clock::time_point bound = std::max(probe->sent_at, heard) + timings.probe_answer;
        if (now >= bound) {
            // lose() is called without the probe mutex, and the thread then ends; the reader
            // finishes the closing.
            lock.unlock();
            lose(errors::gateway_silent(timings.probe_answer));
            return;
        }
        clock.wait_until(lock, probe_changed_, bound);
    }
}

Clock::time_point Connection::heard_at() const {
    return Clock::time_point(Clock::time_point::duration(heard_ticks_.load()));
}

void Connection::note_heard() {
    // No lock and no wake-up: the probe looks at this only when its own wait is over.
    heard_ticks_.store(timings.clock->now().time_since_epoch().count());
}

void Connection::note_alive() {
    {
        std::lock_guard lock(probe_mutex_);
        ++answers_seen_;
    }
    probe_changed_.notify_all();
}

void Connection::stop_prober() {
    {
        std::lock_guard lock(probe_mutex_);
        // Set under the mutex, so the prober cannot miss it between testing the flag and starting
        // to wait.
        probe_stopped_ = true;
    }
    probe_changed_.notify_all();
}

}  // namespace velmora::ibkr::tws::detail
