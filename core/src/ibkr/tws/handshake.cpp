// The handshake runs on the connecting thread, before the reader thread exists, so its reads
// carry the handshake's deadline and its failures reach the caller directly.
#include <fmt/format.h>

#include <array>
#include <charconv>

#include "ibkr/tws/connection.hpp"
#include "ibkr/tws/decode.hpp"
#include "ibkr/tws/errors.hpp"
#include "ibkr/tws/requests.hpp"

namespace velmora::ibkr::tws::detail {

namespace {

using Steady = std::chrono::steady_clock;

class HandshakeReader {
  public:
    HandshakeReader(Socket& socket, Steady::time_point deadline, std::chrono::milliseconds limit)
        : socket_(socket), deadline_(deadline), limit_(limit) {}

    // The next body, or why none came. `waiting_for` names the step for the time-out text.
    Result<std::string> next_body(std::string_view waiting_for, std::string_view said) {
        while (true) {
            auto body = frames_.next();
            if (!body) {
                return std::unexpected(errors::framing(body.error()));
            }
            if (*body) {
                return std::string(**body);
            }
            std::array<char, 16 * 1024> buffer{};
            const auto read = socket_.read_until(buffer.data(), buffer.size(), deadline_);
            switch (read.status) {
                case Socket::ReadStatus::Data:
                    frames_.append(std::string_view(buffer.data(), read.size));
                    break;
                case Socket::ReadStatus::End:
                    return std::unexpected(errors::handshake_ended(said));
                case Socket::ReadStatus::Reset:
                    return std::unexpected(errors::handshake_reset());
                case Socket::ReadStatus::TimedOut:
                    return std::unexpected(errors::handshake_timed_out(waiting_for, limit_));
                case Socket::ReadStatus::Failed:
                    return std::unexpected(errors::handshake_read_failed(read.error_number));
            }
        }
    }

    std::string leftover() const { return std::string(frames_.pending()); }

  private:
    Socket& socket_;
    Steady::time_point deadline_;
    std::chrono::milliseconds limit_;
    wire::FrameBuffer frames_;
};

// The server's reply is the first message of exactly two fields: version and connection time.
// Anything before it is skipped, as the gateway may send news first.
struct ServerReply {
    std::string version;
    std::string connection_time;
};
std::optional<ServerReply> as_server_reply(std::string_view body) {
    wire::FieldCursor fields(body);
    auto version = fields.next();
    auto time = fields.next();
    if (!version || !time || !fields.at_end()) {
        return std::nullopt;
    }
    return ServerReply{std::string(*version), std::string(*time)};
}

Result<void> check_version(std::string_view answered) {
    int version = 0;
    const auto parsed =
        std::from_chars(answered.data(), answered.data() + answered.size(), version);
    const bool numeric = parsed.ptr == answered.data() + answered.size() && !answered.empty();
    if (numeric && version < 0) {
        return std::unexpected(errors::redirected(answered));
    }
    if (!numeric || version != wire::kServerVersion) {
        return std::unexpected(errors::unsupported_server_version(answered));
    }
    return {};
}

std::string_view ready_step(bool have_id, bool have_accounts) {
    if (!have_id && !have_accounts) {
        return "NEXT_VALID_ID and MANAGED_ACCTS";
    }
    return have_id ? "MANAGED_ACCTS" : "NEXT_VALID_ID";
}

}  // namespace

Result<Handshake> run_handshake(Socket& socket, std::int32_t client_id, const Timings& timings) {
    const auto deadline = Steady::now() + timings.handshake;
    HandshakeReader reader(socket, deadline, timings.handshake);
    Handshake got;

    if (auto sent = socket.send_all(requests::banner()); !sent) {
        return std::unexpected(sent.error());
    }
    while (true) {
        auto body = reader.next_body("server version reply", "");
        if (!body) {
            return std::unexpected(body.error());
        }
        if (auto reply = as_server_reply(*body)) {
            if (auto valid = check_version(reply->version); !valid) {
                return std::unexpected(valid.error());
            }
            got.connection_time = std::move(reply->connection_time);
            break;
        }
    }
    // START_API only after the version is known to be ours.
    if (auto sent = socket.send_all(requests::start_api(client_id)); !sent) {
        return std::unexpected(sent.error());
    }
    // Ready once both NEXT_VALID_ID and MANAGED_ACCTS arrived, in either order: requests sent
    // before that may be dropped by the gateway.
    bool have_id = false;
    bool have_accounts = false;
    std::string said;
    while (!have_id || !have_accounts) {
        auto body = reader.next_body(ready_step(have_id, have_accounts), said);
        if (!body) {
            return std::unexpected(body.error());
        }
        auto message = decode_message(*body);
        if (!message) {
            continue;  // skipped by its length, as the reader thread does later
        }
        if (auto* next = std::get_if<NextValidId>(&*message)) {
            got.next_valid_id = next->order_id;
            have_id = true;
        } else if (auto* accounts = std::get_if<ManagedAccounts>(&*message)) {
            got.accounts = std::move(accounts->accounts);
            have_accounts = true;
        } else if (auto* notice = std::get_if<Notice>(&*message)) {
            said = fmt::format("{} {}", notice->code, notice->message);
            got.notices.push_back(std::move(*notice));
        } else {
            std::visit(
                [&](auto& record) {
                    using T = std::decay_t<decltype(record)>;
                    if constexpr (std::is_constructible_v<OrderUpdate, T>) {
                        got.order_updates.emplace_back(std::move(record));
                    }
                },
                *message);
        }
    }
    got.leftover = reader.leftover();
    return got;
}

}  // namespace velmora::ibkr::tws::detail
