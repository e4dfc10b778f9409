// The inside of one TWS connection: the socket, the reader thread and the routing table that
// hands each decoded message to whoever waits for it. TwsClient owns exactly one; subscriptions
// reach it only through the client, so they never keep it alive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "ibkr/tws/mailbox.hpp"
#include "ibkr/tws/pacer.hpp"
#include "ibkr/tws/socket.hpp"
#include "ibkr/tws/wire.hpp"

namespace velmora::ibkr::tws::detail {

// A turnstile for requests of one kind: at most `capacity` at once (the account summary).
class TurnGate {
  public:
    explicit TurnGate(int capacity) : free_(capacity) {}
    enum class Outcome { Entered, TimedOut, Closed };
    Outcome enter(std::chrono::steady_clock::time_point deadline);
    void leave();
    void close();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int free_;
    bool closed_ = false;
};

// The bookkeeping of one kind of list whose answer carries no request id (positions, open
// orders). At most one such request is outstanding on the wire: rows and end marker belong to
// it alone. A caller that gives up before the end marker leaves the answer to be drained: the
// next caller waits until it has ended, so a late answer never feeds a later request. Guarded
// by the connection's routes mutex.
struct UnkeyedList {
    enum class Holder { None, Caller, Drain };
    Holder holder = Holder::None;
    std::shared_ptr<Mailbox<IncomingMessage>> sink;  // the caller's, while it holds the list
    bool end_seen = false;                           // the caller's end marker has arrived
    std::chrono::steady_clock::time_point drain_deadline;
    // Open orders: every order the outstanding answer has listed so far.
    std::vector<OpenOrdersListed::Listed> listed;
};

// What the handshake learnt, and the bytes it read past "ready".
struct Handshake {
    std::string connection_time;
    std::vector<std::string> accounts;
    std::int32_t next_valid_id = 0;
    std::vector<Notice> notices;
    std::vector<OrderUpdate> order_updates;
    std::string leftover;
};

// Runs the handshake on `socket` (banner, version check, START_API, ready rule).
Result<Handshake> run_handshake(Socket& socket, std::int32_t client_id, const Timings& timings);

using MessageBox = Mailbox<IncomingMessage>;
using UpdateBox = Mailbox<OrderUpdate>;
using PnlBox = Mailbox<PnlUpdate>;
using LinkBox = Mailbox<LinkChange>;

// One live P&L subscription: where its updates go and what its request asked for.
struct PnlRoute {
    std::shared_ptr<PnlBox> box;
    std::string account;
    std::string model_code;
};

struct Connection {
    Connection(Socket socket_in, std::int32_t client_id_in, Timings timings_in,
               Handshake handshake);
    ~Connection();

    // Starts the reader and the liveness probe threads; once.
    void start_reader(std::string leftover);
    // Sends one framed message; a failed send closes the connection (the stream would be torn).
    Result<void> send(std::string_view request, const std::string& bytes);
    // Takes the next order id and sends the order `build` makes for it in one step under the
    // send lock, so order ids reach the socket in increasing order (the gateway refuses an id at
    // or below one already used). An order that cannot be built gives its id back when no other
    // id was taken meanwhile.
    Result<std::int32_t> send_with_next_id(
        std::string_view request, const std::function<Result<std::string>(std::int32_t)>& build);
    // Ends the connection as lost from any thread but the reader's, without waiting for the
    // reader: the socket is shut down, the reader sees the end and wakes every waiter.
    void lose(const Error& why);
    // Ends the connection: socket shut down, reader joined, every waiter woken. Idempotent.
    void close(std::string reason);
    bool is_open() const { return open_.load(); }
    std::string close_reason() const;

    // Routing table entries; each returns the mailbox the reader will fill.
    std::shared_ptr<MessageBox> expect_request(std::int32_t req_id);
    void forget_request(std::int32_t req_id);
    // The P&L subscriptions. Opening one routes its id and sends REQ_PNL; closing one drops its
    // route and sends CANCEL_PNL for the id it has now; renewing sends every one again under a
    // new id. Each runs whole against the others, so no request overtakes another's.
    Result<std::pair<std::int32_t, std::shared_ptr<PnlBox>>> open_pnl(std::string_view account,
                                                                      std::string_view model_code);
    void close_pnl(const std::shared_ptr<PnlBox>& box);
    Result<void> renew_pnl();
    // A stream of the gateway's connectivity changes; it begins with Lost while the link is down.
    std::shared_ptr<LinkBox> open_link_stream();
    bool ib_link_lost() const { return ib_link_lost_.load(); }
    std::shared_ptr<UpdateBox> expect_cancel_replies(std::int32_t order_id);
    void forget_cancel_replies(std::int32_t order_id, const std::shared_ptr<UpdateBox>& box);
    std::shared_ptr<UpdateBox> open_order_stream();
    // The unkeyed lists. begin_list waits (at most Timings::fetch_queue) until no request of
    // the kind is outstanding and installs `sink`; a drain that outlives its deadline ends the
    // connection. end_list gives the kind back: at once when the end marker came (or the
    // connection closed), else after the reader has drained the answer to its end marker.
    enum class ListKind { Positions, OpenOrders };
    Result<void> begin_list(ListKind kind, std::string_view request,
                            std::shared_ptr<MessageBox> sink);
    void end_list(ListKind kind, std::chrono::milliseconds drain_limit);

    std::vector<Notice> recent_notices() const;

    const std::int32_t client_id;
    const Timings timings;
    const std::string connection_time;
    std::atomic<std::int32_t> next_id;
    // The gateway allows two account-summary subscriptions at once, and one matching-symbols
    // request a second.
    TurnGate account_summary_turn{2};
    Pacer matching_symbols_turn{timings.clock, timings.matching_symbols_spacing};

    std::vector<std::string> accounts() const;

  private:
    void reader_loop(std::string leftover);
    // Decodes and routes every complete body; false once the stream cannot go on.
    bool route_frames(wire::FrameBuffer& frames);
    // False for a message for a request id nobody waits for.
    bool awaited(std::string_view body) const;
    // Ends the request waiting for `req_id` (if any) with a message it could not be given.
    void fail_request(std::optional<std::int32_t> req_id, const Error& why);
    void route(IncomingMessage message);
    void route_notice(Notice notice);
    void route_order_update(const OrderUpdate& update, std::int32_t order_id,
                            bool to_open_orders_fetch);
    void to_order_streams(const OrderUpdate& update);
    void log_notice(Notice notice);
    // A connectivity notice (1100, 1101, 1102) to the link streams; with routes_mutex_ held.
    void note_link_notice(std::int32_t code);
    void end_everything();
    // Only ever forward: an id already handed out must not come back.
    void raise_next_id(std::int32_t at_least);
    // An order of this client that the gateway reports: the next id goes above it.
    void note_own_order(std::int32_t order_id, std::int32_t order_client_id);
    // The list state of `kind`; with routes_mutex_ held.
    UnkeyedList& list(ListKind kind);
    // A row or the end marker of an unkeyed list, from the reader; with routes_mutex_ held.
    void to_list(ListKind kind, IncomingMessage message, bool is_end);
    // The end of a whole open-orders answer: the order streams learn what it listed, right after
    // its last order; with routes_mutex_ held.
    void end_open_orders_answer();
    Result<void> send_locked(std::string_view request, std::string_view bytes);
    void probe_loop();
    // When the gateway last sent a whole message, by the probe's clock; the reader notes each.
    Clock::time_point heard_at() const;
    void note_heard();
    // A probe's answer (CURRENT_TIME) arrived.
    void note_alive();
    void stop_prober();

    Socket socket_;
    std::mutex send_mutex_;
    std::atomic<bool> open_{true};
    std::thread reader_;
    std::thread prober_;
    std::mutex lifecycle_mutex_;
    std::atomic<Clock::time_point::rep> heard_ticks_;

    // The liveness probe's state: answers counted by the reader, the stop asked by the end.
    std::mutex probe_mutex_;
    std::condition_variable probe_changed_;
    std::uint64_t answers_seen_ = 0;
    bool probe_stopped_ = false;

    mutable std::mutex routes_mutex_;
    std::string close_reason_;
    std::vector<std::string> accounts_;
    std::map<std::int32_t, std::shared_ptr<MessageBox>> requests_;
    std::map<std::int32_t, PnlRoute> pnl_;
    // The ids of renewed P&L requests: a late reply to one (its cancel's) concerns no order.
    std::set<std::int32_t> retired_pnl_ids_;
    std::vector<std::weak_ptr<LinkBox>> link_streams_;
    std::atomic<bool> ib_link_lost_{false};
    std::mutex pnl_requests_mutex_;
    std::multimap<std::int32_t, std::shared_ptr<UpdateBox>> cancels_;
    std::vector<std::weak_ptr<UpdateBox>> order_streams_;
    bool order_stream_opened_ = false;
    std::deque<OrderUpdate> order_backlog_;
    UnkeyedList positions_;
    UnkeyedList open_orders_;
    std::condition_variable lists_changed_;
    std::deque<Notice> notices_;
};

}  // namespace velmora::ibkr::tws::detail
