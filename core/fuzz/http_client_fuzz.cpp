// libFuzzer entry: any bytes as a platform's answer to the HTTP client, on a connection that
// already carried an ordinary reply, from a server on 127.0.0.1. The client must never crash,
// hang, or read or free memory it does not own, whatever comes back (status lines, folded or
// broken header lines, chunking, encodings); and an ordinary reply afterwards must still read as
// exactly what it is.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "net/http_client.hpp"

namespace {

constexpr std::string_view kOrdinary =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Request: 1\r\nContent-Length: 2\r\n"
    "\r\n{}";

// A listening socket on 127.0.0.1 with a free port, made once for the whole run.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

bool wait_readable(int fd, int timeout_ms = 2'000) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
}

// Reads one request head (the client sends GETs without a body); false when the client left.
bool read_request(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (!wait_readable(fd)) {
            return false;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return false;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Serves connections one after the other until `done`: the first request gets the ordinary
// reply on a connection kept open, the second the fuzzer's bytes, after which the server ends
// that connection; every later one (a retry of libcurl's on a new connection, the request after
// the answer) gets the ordinary reply on a connection closed after it.
void serve(const Listener& listener, std::string_view answer, const std::atomic<bool>& done) {
    constexpr std::string_view kClosing =
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}";
    int requests = 0;
    while (!done.load()) {
        if (!wait_readable(listener.fd(), 5)) {
            continue;
        }
        const int fd = ::accept(listener.fd(), nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        while (read_request(fd)) {
            const int request = requests++;
            write_all(fd, request == 0 ? kOrdinary : request == 1 ? answer : kClosing);
            if (request != 0) {
                break;
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Listener listener;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
    using velmora::net::HttpClient;
    using velmora::net::HttpRequest;
    std::atomic<bool> done{false};
    std::thread server([&] { serve(listener, answer, done); });
    {
        HttpClient client(
            velmora::net::HttpSettings{.connect_timeout = std::chrono::milliseconds(2'000),
                                       .exchange_timeout = std::chrono::milliseconds(2'000),
                                       .max_redirects = 0,
                                       .max_body_bytes = 64 * 1024});
        if (!client.send(HttpRequest::get(base + "/ordinary"))) {
            std::abort();
        }
        (void)client.send(HttpRequest::get(base + "/answer"));
        const auto after = client.send(HttpRequest::get(base + "/ordinary"));
        if (!after || after->status != 200 || after->body != "{}") {
            std::abort();
        }
    }
    done.store(true);
    server.join();
    return 0;
}
