/*
 * Opens a TCP connection within one overall time limit, sends whole buffers and reads with or
 * without a deadline. `connect` splits the address, looks up the host and tries each result in
 * turn, then hands out a socket in blocking mode. A Socket owns its descriptor, and -1 marks one
 * that owns none. Reads share `receive`, which reports end, reset and failure as a status, while
 * connecting and sending return an Error.
 */
#include "ibkr/tws/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include "net/name_lookup.hpp"

namespace velmora::ibkr::tws {

namespace {

Error io_error(std::string_view what, int error_number) {
    return Error::io(
        IoError{fmt::format("{}: {}", what, IoError::from_errno(error_number).message)});
}

int remaining_ms(Socket::Deadline deadline) {
    // A passed deadline gives 0, since a negative time-out would make poll wait forever. The cap
    // of 1 << 30 ms, about 12 days, keeps the value within an int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

struct AddressParts {
    std::string host;
    std::string port;
};

Result<AddressParts> split_address(std::string_view address) {
    // The last colon is the split, so `[::1]:7497` gives `[::1]` and 7497; the brackets come off
    // below because the lookup wants the bare address.
    const std::size_t colon = address.rfind(':');
    int port = 0;
    const std::string_view port_text =
        colon == std::string_view::npos ? std::string_view() : address.substr(colon + 1);
    const auto parsed =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // `74x` fails because parsing stops before the end. A number too large for an int leaves
    // `port` at 0, which the range check refuses.
    if (colon == std::string_view::npos || colon == 0 || port_text.empty() ||
        parsed.ptr != port_text.data() + port_text.size() || port < 1 || port > 65535) {
        return std::unexpected(Error::io(IoError{fmt::format(
            "invalid TWS address `{}`: expected host:port with a port from 1 to 65535", address)}));
    }
    std::string host(address.substr(0, colon));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return AddressParts{std::move(host), std::string(port_text)};
}

// A non-blocking connect finished within `limit`, or the reason it did not.
int connect_within(int fd, const addrinfo& target, std::chrono::milliseconds limit) {
    if (::connect(fd, target.ai_addr, target.ai_addrlen) == 0) {
        return 0;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect; any other error is final for
    // this address.
    if (errno != EINPROGRESS) {
        return errno;
    }
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
    if (ready == 0) {
        return ETIMEDOUT;
    }
    if (ready < 0) {
        return errno;
    }
    // A failed connect makes the descriptor ready too, so readiness alone proves nothing. SO_ERROR
    // holds the outcome, 0 for success.
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) {
        return errno;
    }
    return failure;
}

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Result<Socket> Socket::connect(std::string_view address, std::chrono::milliseconds limit,
                               std::chrono::milliseconds send_limit) {
    auto parts = split_address(address);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    // The limit covers the name lookup too: a name server that does not answer must not hold
    // the connect past it.
    const Deadline deadline = std::chrono::steady_clock::now() + limit;
    auto found = net::look_up_tcp(parts->host, parts->port, limit);
    if (!found) {
        return std::unexpected(Error::io(IoError{
            fmt::format("cannot resolve TWS host `{}`: {}", parts->host, found.error().text())}));
    }
    // This is the reason reported if the lookup yields an empty list.
    int last_failure = ECONNREFUSED;
    for (const addrinfo* target = found->get(); target != nullptr; target = target->ai_next) {
        // Owned from the start, so each `continue` below closes the descriptor of the failed
        // attempt.
        Socket socket(::socket(target->ai_family,
                               target->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                               target->ai_protocol));
        if (socket.fd_ < 0) {
            last_failure = errno;
            continue;
        }
        // Attempts share one deadline: with a limit of 5 s, a lookup of 1 s and a first address
        // that takes 3 s, the second gets 1 s.
        last_failure =
            connect_within(socket.fd_, *target, std::chrono::milliseconds(remaining_ms(deadline)));
        if (last_failure != 0) {
            continue;
        }
        // Blocking from here on: reads wait in poll or on the reader thread, sends are bounded
        // by the send time-out.
        const int flags = ::fcntl(socket.fd_, F_GETFL);
        ::fcntl(socket.fd_, F_SETFL, flags & ~O_NONBLOCK);
        // Small requests go out at once instead of waiting to be merged with later ones.
        const int one = 1;
        ::setsockopt(socket.fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval send_timeout{};
        // 2500 ms becomes 2 s and 500000 µs. A limit of 0 would mean no time-out at all.
        send_timeout.tv_sec = static_cast<time_t>(send_limit.count() / 1000);
        send_timeout.tv_usec = static_cast<suseconds_t>((send_limit.count() % 1000) * 1000);
        ::setsockopt(socket.fd_, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
        return socket;
    }
    return std::unexpected(io_error(fmt::format("cannot connect to {}", address), last_failure));
}

Result<void> Socket::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE could end
        // the process. A send may take only part of the bytes, so the loop goes on with the rest.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The time-out bounds one send call, not the whole loop. Earlier passes may have sent
            // part of the message, so it cannot simply be sent again from its start.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return std::unexpected(
                    Error::io(IoError{"TWS stopped reading: the send timed out"}));
            }
            return std::unexpected(io_error("cannot send to TWS", errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

Socket::ReadResult Socket::receive(char* buffer, std::size_t size) {
    while (true) {
        // `size` must be above 0, because a zero-length read returns 0 and would be taken for the
        // end of the stream.
        const ssize_t got = ::recv(fd_, buffer, size, 0);
        if (got > 0) {
            return {ReadStatus::Data, static_cast<std::size_t>(got)};
        }
        if (got == 0) {
            return {ReadStatus::End};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == ECONNRESET) {
            return {ReadStatus::Reset};
        }
        return {ReadStatus::Failed, 0, errno};
    }
}

Socket::ReadResult Socket::read_until(char* buffer, std::size_t size, Deadline deadline) {
    while (true) {
        pollfd waiting{fd_, POLLIN, 0};
        // The wait is worked out anew on each pass, so interruptions by signals do not extend the
        // deadline.
        const int ready = ::poll(&waiting, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return {ReadStatus::Failed, 0, errno};
        }
        if (ready == 0) {
            return {ReadStatus::TimedOut};
        }
        // poll also wakes for a hang-up or an error; `receive` then tells which it was.
        return receive(buffer, size);
    }
}

Socket::ReadResult Socket::read(char* buffer, std::size_t size) {
    return receive(buffer, size);
}

// Wakes a thread blocked in `read`. The descriptor stays open until the destructor, so its number
// cannot be reused under that thread.
void Socket::shutdown() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

}  // namespace velmora::ibkr::tws
