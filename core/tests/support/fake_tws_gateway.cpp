/*
 * Plays the server side of the TWS socket protocol on a loopback port. An acceptor thread gives
 * each connection a session with its own thread, which runs the handshake and then reads, records
 * and dispatches requests one at a time. Handlers build their replies from lists the test has set,
 * while the push methods write from the test's thread to the latest session past its handshake.
 * All of them share one State guarded by its mutex, and its condition variable wakes the waiting
 * test. That mutex must not be held while sending, because the send path takes it too.
 */
#include "support/fake_tws_gateway.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

namespace {

// Long enough never to fire on a loaded machine; it only keeps a broken test from hanging.
constexpr auto kSafetyBound = std::chrono::seconds(60);
// The largest double as text, which the TWS API uses for a number that has no value.
constexpr const char* kMaxDouble = "1.7976931348623157E308";

// Packs the length as four bytes, highest first. A body of 300 bytes (0x12C) gives 00 00 01 2C.
std::string be_length(std::size_t length) {
    return {static_cast<char>((length >> 24) & 0xFF), static_cast<char>((length >> 16) & 0xFF),
            static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

// Each field ends with a NUL, so the last NUL adds no extra empty field, while empty fields in
// between are kept: "62\0\0" gives "62" and "". An empty body gives no fields at all, which is why
// users of the result check for empty before looking at the first field.
TwsFields split_fields(const std::string& body) {
    TwsFields fields;
    std::size_t start = 0;
    while (start < body.size()) {
        // A last field without its NUL makes find return npos; the min cuts that back to the end
        // of the body, so the field is still taken and the loop ends.
        const std::size_t end = std::min(body.find('\0', start), body.size());
        fields.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// A missing or empty field counts as 0, but text that is not a number makes stoi throw.
int field_int(const TwsFields& fields, std::size_t index) {
    if (index >= fields.size() || fields[index].empty()) {
        return 0;
    }
    return std::stoi(fields[index]);
}

}  // namespace

// The length counts the body with its NULs but not the four header bytes. {"62", "1"} has a body
// of 5 bytes (62, NUL, 1, NUL) and goes out as 9 bytes.
std::string tws_frame(const TwsFields& fields) {
    std::string body;
    for (const auto& field : fields) {
        body += field;
        body.push_back('\0');
    }
    return be_length(body.size()) + body;
}

// Opens the gate for good: released_ is never set back, so later waits return at once and a second
// release changes nothing. The destructor of the gateway relies on that when it releases gates the
// test has already opened.
void TwsGate::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

// Has no time limit of its own. A thread parked here goes on only when the test or the gateway's
// destructor releases the gate.
void TwsGate::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return released_; });
}

bool TwsGate::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

// --- One accepted connection -----------------------------------------------------------------

class FakeSession : public TwsSession {
  public:
    // Takes over the accepted socket. The state is held by reference, so it must outlive the
    // serving thread; the gateway's destructor joins that thread first.
    FakeSession(int fd, FakeTwsGateway::State& state) : fd_(fd), state_(state) {}
    ~FakeSession() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // A single message is never a batch, so the Coalesced mode has no effect on it.
    void send(const TwsFields& message) override { write_messages({message}, false); }
    void send_all(const std::vector<TwsFields>& messages) override {
        write_messages(messages, true);
    }
    // Skips framing and write mode, so a test can send broken lengths or half a message.
    void send_raw(const std::string& bytes) override { write_bytes(bytes); }
    // Only shuts the socket down. That wakes the serving thread out of its read, and the
    // descriptor itself stays open until the session is destroyed, so other threads can still use
    // its number.
    void close() override {
        closed_by_fake_ = true;
        ::shutdown(fd_, SHUT_RDWR);
    }
    void reset() override {
        // SO_LINGER with a zero time makes the final close send RST; the serving thread does
        // that close once its read returns.
        linger zero{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &zero, sizeof zero);
        // Must be set before the shutdown: the shutdown wakes the serving thread, which then looks
        // at this flag to decide whether to send the reset. Only the read side is shut, so the
        // client gets no orderly end of stream ahead of the RST.
        reset_requested_ = true;
        ::shutdown(fd_, SHUT_RD);
    }

    void serve();
    void stop() { ::shutdown(fd_, SHUT_RDWR); }
    bool ended() const { return ended_.load(); }

  private:
    bool read_exact(std::string& out, std::size_t size);
    std::optional<std::string> read_body();
    void write_bytes(const std::string& bytes);
    void write_messages(const std::vector<TwsFields>& messages, bool batch);
    bool handshake();
    // Other threads may still shut down or write to fd_ while this runs, so the socket is
    // released by putting /dev/null in its place rather than by a close: fd_ never changes and
    // its number cannot be handed to a new socket that a late shutdown would then hit.
    void finish_reset() {
        if (!reset_requested_) {
            return;
        }
        // dup3 closes the socket that fd_ referred to, and with the zero linger time this close
        // sends the RST. If /dev/null cannot be opened, the socket stays until the destructor
        // closes it, and the reset goes out then.
        const int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (placeholder >= 0) {
            ::dup3(placeholder, fd_, O_CLOEXEC);
            ::close(placeholder);
        }
    }

    const int fd_;
    FakeTwsGateway::State& state_;
    // Separate from the state's mutex, so a send that blocks on a full socket buffer does not stop
    // other threads from reading or changing the state.
    std::mutex write_mutex_;
    std::atomic<bool> reset_requested_{false};
    std::atomic<bool> closed_by_fake_{false};
    // Set as the last step of serve(), after a requested reset is done. The push methods check it
    // to refuse a session that is over.
    std::atomic<bool> ended_{false};

    friend class FakeTwsGateway;
};

struct FakeTwsGateway::State {
    FakeTwsOptions options;
    int listen_fd = -1;
    // Its read end sits in the acceptor's poll; one byte written to it by the destructor ends that
    // thread.
    int wake_pipe[2] = {-1, -1};
    std::uint16_t port = 0;
    std::thread acceptor;

    // Guards the fields below. The options, descriptors and port above are set in the constructor
    // before any other thread starts and do not change while threads run, so they are read without
    // it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::vector<std::shared_ptr<FakeSession>> sessions;
    std::vector<std::thread> session_threads;
    // Stays set after its session ended, until another connection finishes its handshake.
    std::shared_ptr<FakeSession> current;  // the latest session past its handshake
    std::size_t connections = 0;
    std::string banner;
    std::vector<TwsFields> received;
    std::map<int, TwsHandler> handlers;
    std::map<int, std::shared_ptr<TwsGate>> stalls;
    // Keeps gates that a newer stall replaced. A serving thread may still wait on such a gate, and
    // the destructor has to release it before it can join that thread.
    std::vector<std::shared_ptr<TwsGate>> all_gates;
    TwsWriteMode write_mode = TwsWriteMode::Whole;

    std::vector<TwsFields> positions;
    std::vector<TwsFields> open_orders;
    std::vector<FakeSummaryRow> summary;
    std::vector<TwsFields> symbol_samples;
    std::vector<TwsFields> contract_data;
    std::set<int> active_summaries;
    // Orders the client placed and has not cancelled, by order id. They are separate from
    // open_orders, which holds just what the test set, so a placed order does not appear in an
    // open-orders reply by itself.
    std::map<int, tws_messages::OpenOrderSpec> placed;
    // From the latest START_API: the gateway stamps this client's id on the orders it places.
    std::optional<std::int32_t> client_id;

    // Notifies after the lock is let go, so a woken waiter does not run straight into a held
    // mutex.
    void record(TwsFields fields) {
        {
            std::lock_guard lock(mutex);
            received.push_back(std::move(fields));
        }
        changed.notify_all();
    }
    void install_default_handlers();
    void dispatch(const TwsFields& request, TwsSession& session);
};

// TCP may hand over a message in pieces, so this reads on until `size` bytes are there. It returns
// false when the peer closed, the socket was shut down or the read failed, and `out` then holds a
// partial result. A size of 0 succeeds without reading.
bool FakeSession::read_exact(std::string& out, std::size_t size) {
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd_, out.data() + got, size - got, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one frame. No value means the connection is over, for a cut in the middle of a frame just
// as for a clean end, and serve() stops on it.
std::optional<std::string> FakeSession::read_body() {
    std::string header;
    if (!read_exact(header, 4)) {
        return std::nullopt;
    }
    // The step through unsigned char matters: where char is signed, a byte such as 0x80 would
    // otherwise widen to a huge value and spoil the length.
    const auto byte = [&](int i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(header[i]));
    };
    const std::size_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    // The highest length accepted is 16,777,215 bytes, the most that fits in three bytes. Anything
    // above ends the session before memory is reserved for it.
    if (length > 0xFFFFFF) {
        return std::nullopt;
    }
    std::string body;
    if (!read_exact(body, length)) {
        return std::nullopt;
    }
    return body;
}

// One lock covers the whole loop, so the bytes of one call stay together even when send takes them
// in parts. A failed send drops the rest without a word to the caller: the client may be gone, and
// the serving thread learns of it from its own read.
void FakeSession::write_bytes(const std::string& bytes) {
    std::lock_guard lock(write_mutex_);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error result; without it the
        // SIGPIPE would end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void FakeSession::write_messages(const std::vector<TwsFields>& messages, bool batch) {
    // The mode is copied and the state's mutex released before any byte is written. A mode change
    // therefore applies from the next call on, and callers must not hold that mutex, since it is
    // not recursive and locking it again here would deadlock.
    TwsWriteMode mode;
    {
        std::lock_guard lock(state_.mutex);
        mode = state_.write_mode;
    }
    if (mode == TwsWriteMode::Coalesced && batch) {
        std::string all;
        for (const auto& message : messages) {
            all += tws_frame(message);
        }
        write_bytes(all);
        return;
    }
    for (const auto& message : messages) {
        const std::string bytes = tws_frame(message);
        if (mode != TwsWriteMode::Split) {
            write_bytes(bytes);
            continue;
        }
        // Cuts that fall inside the length header and inside fields.
        constexpr std::size_t kPiece = 3;
        // Nine bytes, the frame of {"62", "1"}, go out as three writes of three; the first holds
        // only part of the four-byte length.
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            write_bytes(bytes.substr(at, kPiece));
        }
    }
}

// Returns true when the session should go on to serve requests. Each scripted failure returns
// false, after closing or resetting where the mode asks for it. Both switches look at the same
// option: the first handles modes that act before the server's version is sent, the second those
// that act once START_API has arrived.
bool FakeSession::handshake() {
    using Handshake = FakeTwsOptions::Handshake;
    const FakeTwsOptions& options = state_.options;
    std::string prefix;
    // The prefix is bare bytes without a length. The explicit 4 is needed because a string built
    // from the literal alone would stop before the NUL.
    if (!read_exact(prefix, 4) || prefix != std::string("API\0", 4)) {
        return false;
    }
    auto banner = read_body();
    if (!banner) {
        return false;
    }
    {
        std::lock_guard lock(state_.mutex);
        state_.banner = *banner;
    }
    state_.changed.notify_all();
    switch (options.handshake) {
        case Handshake::CloseBeforeReply:
            close();
            return false;
        case Handshake::ResetBeforeReply:
            reset();
            return false;
        case Handshake::StallBeforeReply: {
            // Holds the connection open, silent, until the client gives up or the fake stops.
            std::string ignored;
            while (read_exact(ignored, 1)) {
            }
            return false;
        }
        default:
            break;
    }
    // The reply to the banner is an ordinary frame with two fields and no message id.
    send({options.server_version, options.connection_time});
    auto start_api = read_body();
    if (!start_api) {
        return false;
    }
    TwsFields start_fields = split_fields(*start_api);
    // The client id is the third field. It is stored before the request is recorded, so a test
    // that waits for START_API with wait_for finds client_id() already set. A shorter message
    // leaves the id as it was.
    if (start_fields.size() > 2) {
        std::lock_guard lock(state_.mutex);
        state_.client_id = std::stoi(start_fields[2]);
    }
    state_.record(std::move(start_fields));
    switch (options.handshake) {
        case Handshake::RejectClientId:
            send(tws_messages::notice(
                -1, 326,
                "Unable to connect as the client id is already in use. Retry with a unique client "
                "id."));
            close();
            return false;
        case Handshake::CloseAfterStartApi:
            close();
            return false;
        case Handshake::ResetAfterStartApi:
            reset();
            return false;
        // This mode and the next send half of the usual greeting and still return true, so the
        // session becomes the current one and answers requests.
        case Handshake::OnlyManagedAccounts:
            send(tws_messages::managed_accounts(options.accounts));
            return true;
        case Handshake::OnlyNextValidId:
            send(tws_messages::next_valid_id(options.next_valid_id));
            return true;
        default:
            break;
    }
    // The greeting goes out as one batch, so in Coalesced mode the client gets all of its messages
    // from a single write.
    std::vector<TwsFields> ready = {tws_messages::managed_accounts(options.accounts),
                                    tws_messages::next_valid_id(options.next_valid_id)};
    if (options.farm_notices) {
        ready.push_back(tws_messages::notice(-1, 2104, "Market data farm connection is OK:usfarm"));
        ready.push_back(tws_messages::notice(-1, 2106, "HMDS data farm connection is OK:ushmds"));
        ready.push_back(
            tws_messages::notice(-1, 2158, "Sec-def data farm connection is OK:secdefnj"));
    }
    send_all(ready);
    return true;
}

void FakeSession::serve() {
    if (handshake()) {
        {
            std::lock_guard lock(state_.mutex);
            // Looks up its own shared pointer in the list, since `this` alone cannot share
            // ownership. The acceptor adds the session to the list before it starts this thread,
            // so the entry is there.
            for (auto& session : state_.sessions) {
                if (session.get() == this) {
                    state_.current = session;
                }
            }
        }
        state_.changed.notify_all();
        while (auto body = read_body()) {
            TwsFields request = split_fields(*body);
            // Recorded before the dispatch, so a test can see a request that a stall is holding
            // back. Requests of one connection run one after another: while one is stalled, the
            // ones behind it stay unread in the socket.
            state_.record(request);
            state_.dispatch(request, *this);
        }
    }
    // Also reached after a failed handshake, which is how the ResetBeforeReply and
    // ResetAfterStartApi modes get their RST sent.
    finish_reset();
    ended_.store(true);
    state_.changed.notify_all();
}

// --- Default handlers ------------------------------------------------------------------------

void FakeTwsGateway::State::dispatch(const TwsFields& request, TwsSession& session) {
    if (request.empty()) {
        return;
    }
    const int id = field_int(request, 0);
    // Handler and gate are copied out under the lock and used without it, so that handlers can
    // lock the state themselves and other threads can go on. The handler is chosen before the
    // wait: one set with on() during a stall applies to the next request, not to the held one.
    TwsHandler handler;
    std::shared_ptr<TwsGate> gate;
    {
        std::lock_guard lock(mutex);
        if (auto found = stalls.find(id); found != stalls.end()) {
            gate = found->second;
        }
        if (auto found = handlers.find(id); found != handlers.end()) {
            handler = found->second;
        }
    }
    if (gate) {
        gate->wait();
    }
    // A request without a handler gets no answer, though it was recorded and any stall on it was
    // waited out.
    if (!handler) {
        return;
    }
    try {
        handler(request, session);
    } catch (const std::exception&) {
        // A request the handler cannot read: TWS answers such requests with 320, and the
        // serving thread must go on.
        session.send(
            tws_messages::notice(-1, 320, "Server error when reading an API client request."));
    }
}

// Fills the table before the acceptor starts, hence without the lock. The keys are ids of client
// requests, which are numbered apart from the ids in replies: request 62 asks for the account
// summary, while a 62 sent by the server ends the positions. Each handler copies what it needs
// under the lock and sends after letting it go, because sending locks the same mutex.
void FakeTwsGateway::State::install_default_handlers() {
    handlers[61] = [this](const TwsFields&, TwsSession& session) {
        std::vector<TwsFields> reply;
        {
            std::lock_guard lock(mutex);
            reply = positions;
        }
        // The end marker is sent even when there are no positions, so the client's request still
        // completes.
        reply.push_back({"62", "1"});
        session.send_all(reply);
    };
    const auto open_orders_handler = [this](const TwsFields&, TwsSession& session) {
        std::vector<TwsFields> reply;
        {
            std::lock_guard lock(mutex);
            reply = open_orders;
        }
        reply.push_back({"53", "1"});
        session.send_all(reply);
    };
    handlers[16] = open_orders_handler;
    handlers[5] = open_orders_handler;
    handlers[62] = [this](const TwsFields& request, TwsSession& session) {
        // at() throws on a request that is too short, and dispatch answers that with notice 320.
        const std::string req_id = request.at(2);
        std::vector<TwsFields> reply;
        {
            std::lock_guard lock(mutex);
            // With two summaries active a third request gets the notice and no rows, and it is not
            // added to the set. Request 63 with the id of an active summary frees its place.
            if (active_summaries.size() >= 2) {
                // The limit of two: the exact code is not known, an error for the request is.
                reply.push_back(tws_messages::notice(
                    std::stoi(req_id), 322,
                    "Error processing request:-'bd' : cause - Maximum number of account summary "
                    "requests exceeded"));
            } else {
                // Rows and end marker carry the request's own id, so the client can tell two
                // running summaries apart.
                active_summaries.insert(std::stoi(req_id));
                for (const auto& row : summary) {
                    reply.push_back(
                        {"63", "1", req_id, row.account, row.tag, row.value, row.currency});
                }
                reply.push_back({"64", "1", req_id});
            }
        }
        session.send_all(reply);
    };
    handlers[63] = [this](const TwsFields& request, TwsSession&) {
        std::lock_guard lock(mutex);
        active_summaries.erase(field_int(request, 2));
    };
    // All samples travel in one message, with their number ahead of them: {"79", request id, "2",
    // fields of the first, fields of the second}. With no samples the count is "0" and the message
    // ends there.
    handlers[81] = [this](const TwsFields& request, TwsSession& session) {
        TwsFields reply = {"79", request.at(1)};
        {
            std::lock_guard lock(mutex);
            reply.push_back(std::to_string(symbol_samples.size()));
            for (const auto& sample : symbol_samples) {
                reply.insert(reply.end(), sample.begin(), sample.end());
            }
        }
        session.send(reply);
    };
    handlers[9] = [this](const TwsFields& request, TwsSession& session) {
        const std::string req_id = request.at(2);
        std::vector<TwsFields> reply;
        {
            std::lock_guard lock(mutex);
            for (const auto& contract : contract_data) {
                // The stored contracts have no message id or request id; both are put in front
                // here, one message per contract.
                TwsFields message = {"10", req_id};
                message.insert(message.end(), contract.begin(), contract.end());
                reply.push_back(std::move(message));
            }
        }
        // With no contracts the notice is the whole answer, and the end marker is not sent.
        if (reply.empty()) {
            session.send(tws_messages::notice(
                std::stoi(req_id), 200, "No security definition has been found for the request"));
            return;
        }
        reply.push_back({"52", "1", req_id});
        session.send_all(reply);
    };
    handlers[3] = [this](const TwsFields& request, TwsSession& session) {
        const int order_id = field_int(request, 1);
        // The count is checked first because the lines below index up to field 23 without a bounds
        // check. A request of any other length is refused with its actual number of fields in the
        // text.
        if (request.size() != 115) {
            session.send(tws_messages::notice(order_id, 321,
                                              "Error validating request:-'bW' : cause - " +
                                                  std::to_string(request.size()) + " fields"));
            return;
        }
        tws_messages::OpenOrderSpec spec;
        spec.order_id = order_id;
        spec.symbol = request[3];
        spec.action = request[16];
        spec.quantity = request[17];
        spec.order_type = request[18];
        // An order without a limit price has an empty field here; the reply to the client shows
        // "0.0" in its place.
        spec.limit_price = request[19].empty() ? "0.0" : request[19];
        spec.tif = request[21];
        spec.account = request[23];
        {
            std::lock_guard lock(mutex);
            // Keeps the default of the spec when no START_API has given a client id.
            spec.client_id = client_id.value_or(spec.client_id);
            // A second request with the same order id overwrites the first, so a changed order is
            // answered and later cancelled with its new values.
            placed[order_id] = spec;
        }
        session.send_all({tws_messages::open_order(spec),
                          tws_messages::order_status(order_id, "Submitted", "0", spec.quantity, "0",
                                                     spec.perm_id, spec.client_id)});
    };
    handlers[4] = [this](const TwsFields& request, TwsSession& session) {
        const int order_id = field_int(request, 2);
        std::optional<tws_messages::OpenOrderSpec> known;
        {
            std::lock_guard lock(mutex);
            // The order is copied out and erased under the same lock, so a second cancel of it
            // gets the "not found" notice.
            if (auto found = placed.find(order_id); found != placed.end()) {
                known = found->second;
                placed.erase(found);
            }
        }
        if (!known) {
            session.send(tws_messages::notice(order_id, 10147,
                                              "OrderId " + std::to_string(order_id) +
                                                  " that needs to be cancelled is not found."));
            return;
        }
        // The remaining quantity is that of the whole order with nothing filled, since this fake
        // fills no orders by itself.
        session.send_all({tws_messages::order_status(order_id, "Cancelled", "0", known->quantity,
                                                     "0", known->perm_id, known->client_id),
                          tws_messages::notice(order_id, 202, "Order Canceled - reason:")});
    };
    handlers[17] = [this](const TwsFields&, TwsSession& session) {
        session.send(tws_messages::managed_accounts(options.accounts));
    };
    // Sends the configured id each time; placing orders does not move it forward.
    handlers[8] = [this](const TwsFields&, TwsSession& session) {
        session.send(tws_messages::next_valid_id(options.next_valid_id));
    };
    // REQ_CURRENT_TIME, the client's liveness probe.
    handlers[49] = [](const TwsFields&, TwsSession& session) {
        // A fixed time, so the reply has the same bytes in each run.
        session.send({"49", "1", "1709219047"});
    };
}

// --- FakeTwsGateway --------------------------------------------------------------------------

FakeTwsGateway::FakeTwsGateway(FakeTwsOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->install_default_handlers();
    state_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state_->listen_fd < 0 || ::pipe(state_->wake_pipe) != 0) {
        throw std::runtime_error("fake TWS gateway: no socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(state_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state_->listen_fd, 16) != 0 ||
        ::getsockname(state_->listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("fake TWS gateway: cannot listen");
    }
    state_->port = ntohs(address.sin_port);
    State* state = state_.get();
    state_->acceptor = std::thread([state] {
        while (true) {
            // Waits without a time limit on both the listening socket and the wake pipe, so the
            // thread needs no polling interval and still ends promptly.
            pollfd waits[2] = {{state->listen_fd, POLLIN, 0}, {state->wake_pipe[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Checked before accepting, so a client that connects during shutdown does not delay
            // the end.
            if (waits[1].revents != 0) {
                return;
            }
            const int fd = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // Turns off Nagle's algorithm. Otherwise the kernel could hold back and merge the
            // small writes of the Split mode.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto session = std::make_shared<FakeSession>(fd, *state);
            std::lock_guard lock(state->mutex);
            // Once the destructor has set this flag no session is added, so its lists are final
            // after the acceptor is joined. Returning drops the last pointer to this session,
            // which closes the socket.
            if (state->stopping) {
                return;
            }
            ++state->connections;
            state->sessions.push_back(session);
            state->session_threads.emplace_back([session] { session->serve(); });
        }
    });
}

// Unblocks every thread before joining it. Gates are released for threads stalled in dispatch,
// sockets are shut down for those in a read, and the pipe wakes the acceptor. The descriptors are
// closed last, when no thread uses them any more.
FakeTwsGateway::~FakeTwsGateway() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        for (auto& gate : state_->all_gates) {
            gate->release();
        }
        for (auto& [id, gate] : state_->stalls) {
            gate->release();
        }
        for (auto& session : state_->sessions) {
            session->stop();
        }
    }
    const char wake = 1;
    (void)::write(state_->wake_pipe[1], &wake, 1);
    state_->acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& session : state_->sessions) {
            session->stop();
        }
        // The threads are moved out and joined without the lock, since a session that is still
        // finishing may need the mutex to record or look up a request.
        threads.swap(state_->session_threads);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ::close(state_->listen_fd);
    ::close(state_->wake_pipe[0]);
    ::close(state_->wake_pipe[1]);
}

std::uint16_t FakeTwsGateway::port() const {
    return state_->port;
}
std::string FakeTwsGateway::address() const {
    return "127.0.0.1:" + std::to_string(state_->port);
}

// Rows are sent as they are, so each must be a complete message with its id, as
// tws_messages::position builds it. The new list replaces the old one from the next request on.
void FakeTwsGateway::set_positions(std::vector<TwsFields> rows) {
    std::lock_guard lock(state_->mutex);
    state_->positions = std::move(rows);
}
void FakeTwsGateway::set_open_orders(std::vector<TwsFields> messages) {
    std::lock_guard lock(state_->mutex);
    state_->open_orders = std::move(messages);
}
void FakeTwsGateway::set_account_summary(std::vector<FakeSummaryRow> rows) {
    std::lock_guard lock(state_->mutex);
    state_->summary = std::move(rows);
}
// Samples are bare field groups without a message id, as symbol_sample builds them; the handler
// adds the head of the message.
void FakeTwsGateway::set_symbol_samples(std::vector<TwsFields> samples) {
    std::lock_guard lock(state_->mutex);
    state_->symbol_samples = std::move(samples);
}
void FakeTwsGateway::set_contract_data(std::vector<TwsFields> contracts) {
    std::lock_guard lock(state_->mutex);
    state_->contract_data = std::move(contracts);
}

// Replaces the default handler or one set earlier. START_API is read inside the handshake and
// never dispatched, so a handler or stall for it has no effect.
void FakeTwsGateway::on(int message_id, TwsHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handlers[message_id] = std::move(handler);
}

// Holds requests with this id, on any connection, until the returned gate is released. The stall
// stays registered afterwards, but its open gate lets later requests through. A new stall for the
// same id does not release requests waiting at the old gate.
std::shared_ptr<TwsGate> FakeTwsGateway::stall(int message_id) {
    auto gate = std::make_shared<TwsGate>();
    std::lock_guard lock(state_->mutex);
    if (auto old = state_->stalls.find(message_id); old != state_->stalls.end()) {
        state_->all_gates.push_back(old->second);
    }
    state_->stalls[message_id] = gate;
    state_->all_gates.push_back(gate);
    return gate;
}

namespace {
// Gives a test time to connect: it waits for the first session past its handshake and returns null
// if none comes within the bound. It may return a session that has already ended, which is why the
// push methods check ended() as well.
std::shared_ptr<FakeSession> current_session(FakeTwsGateway::State& state) {
    std::unique_lock lock(state.mutex);
    state.changed.wait_for(lock, kSafetyBound, [&] { return state.current != nullptr; });
    return state.current;
}
}  // namespace

bool FakeTwsGateway::push(const TwsFields& message) {
    return push_all({message});
}

// False means there was no live session to write to. True only says the write was tried: a
// connection that breaks meanwhile is not reported. After a reconnect the old session stays
// current until the new handshake is done, so a push in between returns false.
bool FakeTwsGateway::push_all(const std::vector<TwsFields>& messages) {
    auto session = current_session(*state_);
    if (!session || session->ended()) {
        return false;
    }
    session->send_all(messages);
    return true;
}

bool FakeTwsGateway::push_raw(const std::string& bytes) {
    auto session = current_session(*state_);
    if (!session || session->ended()) {
        return false;
    }
    session->send_raw(bytes);
    return true;
}

void FakeTwsGateway::close_connection() {
    if (auto session = current_session(*state_)) {
        session->close();
    }
}

// Returns before the RST is sent, as the serving thread does that part; wait_for_disconnect()
// waits for it.
void FakeTwsGateway::reset_connection() {
    if (auto session = current_session(*state_)) {
        session->reset();
    }
}

void FakeTwsGateway::set_write_mode(TwsWriteMode mode) {
    std::lock_guard lock(state_->mutex);
    state_->write_mode = mode;
}

// Empty until the first START_API with a client id arrives; it keeps its value after the
// connection ends.
std::optional<std::int32_t> FakeTwsGateway::client_id() const {
    std::lock_guard lock(state_->mutex);
    return state_->client_id;
}

std::string FakeTwsGateway::banner() const {
    std::lock_guard lock(state_->mutex);
    return state_->banner;
}

// A copy of the whole list over all connections, START_API included.
std::vector<TwsFields> FakeTwsGateway::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::size_t FakeTwsGateway::received_count(int message_id) const {
    const std::string id = std::to_string(message_id);
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::ranges::count_if(
        state_->received,
        [&](const TwsFields& fields) { return !fields.empty() && fields.front() == id; }));
}

// `nth` counts from 1 over all requests recorded so far, so a request that arrived before the call
// is found at once. With nth 2 the first match only raises `seen` to 1 and the scan goes on. Each
// wake-up scans from the start again with a fresh count. No value means the time ran out.
std::optional<TwsFields> FakeTwsGateway::wait_for(int message_id, std::size_t nth) const {
    std::unique_lock lock(state_->mutex);
    std::optional<TwsFields> found;
    state_->changed.wait_for(lock, kSafetyBound, [&] {
        std::size_t seen = 0;
        for (const auto& fields : state_->received) {
            if (!fields.empty() && fields[0] == std::to_string(message_id) && ++seen == nth) {
                found = fields;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Looks only at the connection accepted last. One that failed in its handshake counts as well, as
// its serve() ends too.
bool FakeTwsGateway::wait_for_disconnect() const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, kSafetyBound, [&] {
        return !state_->sessions.empty() && state_->sessions.back()->ended();
    });
}

// Counts accepted connections, whether or not their handshake succeeded, so a test can check how
// often a client retried.
std::size_t FakeTwsGateway::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

// --- Messages --------------------------------------------------------------------------------

namespace tws_messages {

TwsFields managed_accounts(const std::string& accounts) {
    return {"15", "1", accounts};
}
TwsFields next_valid_id(std::int32_t order_id) {
    return {"9", "1", std::to_string(order_id)};
}

// An `id` of -1 marks a notice that belongs to no request or order, such as the farm messages in
// the greeting.
TwsFields notice(std::int32_t id, std::int32_t code, const std::string& text,
                 const std::string& advanced_json) {
    return {"4", "2", std::to_string(id), std::to_string(code), text, advanced_json};
}

// Derives the permanent id from the order id, so that separately built messages about one order
// agree: order 7 gets 1376327563 in open_order and order_status alike.
std::int64_t default_perm_id(std::int32_t order_id) {
    return std::int64_t{1376327556} + order_id;
}

// Builds a message of 136 fields that the client reads purely by position. The numbers in the
// comments count from 1, with the message id "5" as #1, and this first list covers #1 to #31.
// Adding or removing one field shifts all that follow, so each block has to keep its exact length.
TwsFields open_order(const OpenOrderSpec& s) {
    const std::string perm = std::to_string(s.perm_id.value_or(default_perm_id(s.order_id)));
    TwsFields f = {"5",
                   std::to_string(s.order_id),
                   std::to_string(s.con_id),
                   s.symbol,
                   "STK",
                   "",
                   "0",
                   "?",
                   "",
                   "SMART",
                   "USD",
                   s.symbol,
                   "NMS",
                   s.action,
                   s.quantity,
                   s.order_type,
                   s.limit_price,
                   "0.0",
                   s.tif,
                   "",
                   s.account,
                   "",
                   "0",
                   "",
                   std::to_string(s.client_id),
                   perm,
                   "0",
                   "0",
                   "0",
                   "",
                   perm + ".0/" + s.account + "/" + s.quantity};
    // #32-#62: faGroup .. volatilityType
    const TwsFields middle = {"",   "",  "",  "",  "", "",  "",  "",           "",  "0", "",
                              "-1", "0", "",  "",  "", "",  "",  "2147483647", "0", "0", "0",
                              "",   "3", "0", "0", "", "0", "0", "",           "0"};
    f.insert(f.end(), middle.begin(), middle.end());
    // #63-#72: "None" as TWS sends it, so the delta-neutral block follows.
    const TwsFields delta_neutral = {"None", "", "0", "", "", "", "?", "0", "0", ""};
    f.insert(f.end(), delta_neutral.begin(), delta_neutral.end());
    // #73-#94
    const TwsFields rest = {"0",          "0", "", "",  "", "",   "",  "0", "0", "0", "2147483647",
                            "2147483647", "",  "", "0", "", "IB", "0", "0", "",  "0", "0"};
    f.insert(f.end(), rest.begin(), rest.end());
    f.push_back(s.status);  // #95
    // Nine fields, #96 to #104, all without a value.
    for (int i = 96; i <= 104; ++i) {
        f.push_back(kMaxDouble);
    }
    const TwsFields state_tail = {"", "", "", "", "", "0", "0", "0", "None"};  // #105-#113
    f.insert(f.end(), state_tail.begin(), state_tail.end());
    for (int i = 114; i <= 119; ++i) {
        f.push_back(kMaxDouble);
    }
    const TwsFields end = {"0", "", "",  "", "0", "1", "0", "0", "0",
                           "",  "", "0", "", "",  "",  "",  ""};  // #120-#136
    f.insert(f.end(), end.begin(), end.end());
    return f;
}

// Quantities and prices are passed as text and go out exactly as given, so a test controls their
// format. Without a `perm_id` the one derived from the order id is used.
TwsFields order_status(std::int32_t order_id, const std::string& status, const std::string& filled,
                       const std::string& remaining, const std::string& avg_fill_price,
                       std::optional<std::int64_t> perm_id, std::int32_t client_id) {
    return {"3",
            std::to_string(order_id),
            status,
            filled,
            remaining,
            avg_fill_price,
            std::to_string(perm_id.value_or(default_perm_id(order_id))),
            "0",
            "0",
            std::to_string(client_id),
            "",
            "0"};
}

// A whole message of 16 fields, message id included, ready for set_positions or a push.
TwsFields position(const std::string& account, std::int32_t con_id, const std::string& symbol,
                   const std::string& quantity, const std::string& avg_cost) {
    return {"61",   "3",   account,  std::to_string(con_id),
            symbol, "STK", "",       "0.0",
            "",     "",    "NASDAQ", "USD",
            symbol, "NMS", quantity, avg_cost};
}

// Everything but the order id, execution id, shares and price is fixed. Shares and price appear
// twice, the second time as cumulative quantity and average price, as for an order filled by this
// one execution. The fixed permanent id is the one default_perm_id gives for order 7.
TwsFields execution(std::int32_t order_id, const std::string& exec_id, const std::string& shares,
                    const std::string& price) {
    return {"11",
            "-1",
            std::to_string(order_id),
            "265598",
            "AAPL",
            "STK",
            "",
            "0.0",
            "",
            "",
            "ISLAND",
            "USD",
            "AAPL",
            "NMS",
            exec_id,
            "20240229 15:04:07 America/New_York",
            "DU1234567",
            "ISLAND",
            "BOT",
            shares,
            price,
            "1376327563",
            "17",
            "0",
            shares,
            price,
            "",
            "",
            "",
            "",
            "2"};
}

// Tied to its execution by `exec_id` alone, so that must be the same text as in the execution
// message.
TwsFields commission_report(const std::string& exec_id, const std::string& commission) {
    return {"59", "1", exec_id, commission, "USD", kMaxDouble, kMaxDouble, ""};
}

TwsFields pnl(std::int32_t req_id, const std::string& daily, const std::string& unrealized,
              const std::string& realized) {
    return {"94", std::to_string(req_id), daily, unrealized, realized};
}

// The number of derivative types stands before the types, so the reader knows where the
// description starts. Two types give 10 fields, none gives 8.
TwsFields symbol_sample(std::int32_t con_id, const std::string& symbol,
                        const std::string& primary_exchange, const std::string& currency,
                        const std::vector<std::string>& derivative_sec_types,
                        const std::string& description) {
    TwsFields f = {std::to_string(con_id), symbol,   "STK",
                   primary_exchange,       currency, std::to_string(derivative_sec_types.size())};
    f.insert(f.end(), derivative_sec_types.begin(), derivative_sec_types.end());
    f.push_back(description);
    f.push_back("");  // issuerId
    return f;
}

// The 38 fields that follow the message id and request id in a contract reply. The symbol and the
// trading hours each fill two positions from one argument.
TwsFields contract_data_fields(const std::string& symbol, std::int32_t con_id,
                               const std::string& min_tick, const std::string& long_name,
                               const std::string& trading_hours) {
    return {symbol,
            "STK",
            "",
            "0",
            "",
            "SMART",
            "USD",
            symbol,
            "NMS",
            "NMS",
            std::to_string(con_id),
            min_tick,
            "",
            "LMT,MKT",
            "SMART,NASDAQ",
            "1",
            "0",
            long_name,
            "NASDAQ",
            "",
            "Technology",
            "Computers",
            "Computers",
            "US/Eastern",
            trading_hours,
            trading_hours,
            "",
            "",
            "0",
            "1",
            "",
            "",
            "26,26",
            "",
            "COMMON",
            "1",
            "1",
            "100"};
}

}  // namespace tws_messages

}  // namespace velmora::testing
