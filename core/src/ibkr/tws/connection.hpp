// The inside of one TWS connection: the socket, the reader thread and the routing table that
// hands each decoded message to whoever waits for it. TwsClient owns exactly one; subscriptions
// reach it only through the client, so they never keep it alive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "ibkr/tws/mailbox.hpp"
#include "ibkr/tws/socket.hpp"
#include "ibkr/tws/wire.hpp"

namespace velmora::ibkr::tws::detail {

// A turnstile for requests whose answers carry no request id: at most `capacity` at once.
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

struct Connection {
    Connection(Socket socket_in, std::int32_t client_id_in, Timings timings_in,
               Handshake handshake);
    ~Connection();

    // Starts the reader thread; once.
    void start_reader(std::string leftover);
    // Sends one framed message; a failed send closes the connection (the stream would be torn).
    Result<void> send(std::string_view request, const std::string& bytes);
    // Ends the connection: socket shut down, reader joined, every waiter woken. Idempotent.
    void close(std::string reason);
    bool is_open() const { return open_.load(); }
    std::string close_reason() const;

    // Routing table entries; each returns the mailbox the reader will fill.
    std::shared_ptr<MessageBox> expect_request(std::int32_t req_id);
    void forget_request(std::int32_t req_id);
    std::shared_ptr<PnlBox> expect_pnl(std::int32_t req_id);
    void forget_pnl(std::int32_t req_id);
    std::shared_ptr<UpdateBox> expect_cancel_replies(std::int32_t order_id);
    void forget_cancel_replies(std::int32_t order_id, const std::shared_ptr<UpdateBox>& box);
    std::shared_ptr<UpdateBox> open_order_stream();
    // The sink of the one positions / open-orders fetch in flight (null to clear).
    void set_positions_sink(std::shared_ptr<MessageBox> sink);
    void set_open_orders_sink(std::shared_ptr<MessageBox> sink);

    std::vector<Notice> recent_notices() const;

    const std::int32_t client_id;
    const Timings timings;
    const std::string connection_time;
    std::atomic<std::int32_t> next_id;
    TurnGate positions_turn{1};
    TurnGate open_orders_turn{1};
    // The gateway allows two account-summary subscriptions at once.
    TurnGate account_summary_turn{2};

    std::vector<std::string> accounts() const;

  private:
    void reader_loop(std::string leftover);
    // Decodes and routes every complete body; false once the stream cannot go on.
    bool route_frames(wire::FrameBuffer& frames);
    void route(IncomingMessage message);
    void route_notice(Notice notice);
    void route_order_update(const OrderUpdate& update, std::int32_t order_id,
                            bool to_open_orders_fetch);
    void to_order_streams(const OrderUpdate& update);
    void log_notice(Notice notice);
    void end_everything();

    Socket socket_;
    std::mutex send_mutex_;
    std::atomic<bool> open_{true};
    std::thread reader_;
    std::mutex lifecycle_mutex_;

    mutable std::mutex routes_mutex_;
    std::string close_reason_;
    std::vector<std::string> accounts_;
    std::map<std::int32_t, std::shared_ptr<MessageBox>> requests_;
    std::map<std::int32_t, std::shared_ptr<PnlBox>> pnl_;
    std::multimap<std::int32_t, std::shared_ptr<UpdateBox>> cancels_;
    std::vector<std::weak_ptr<UpdateBox>> order_streams_;
    bool order_stream_opened_ = false;
    std::deque<OrderUpdate> order_backlog_;
    std::shared_ptr<MessageBox> positions_sink_;
    std::shared_ptr<MessageBox> open_orders_sink_;
    std::deque<Notice> notices_;
};

}  // namespace velmora::ibkr::tws::detail
