// Our blocking HTTP/1.1 client on libcurl. `HttpClient` serves one thread at a time: each request
// runs on a new easy handle, and the client's share handle keeps the open connections, TLS
// sessions and name lookups between requests. `HttpAgent` is the thread-safe face: it lends each
// request a client from a small pool, so concurrent requests run side by side and idle
// connections are kept for reuse.
// TLS always verifies the server against the system's root store; there is no switch to turn it
// off. No proxy is used (the environment's proxy variables are ignored) and libcurl's own cookie
// engine stays off: callers keep their own cookies.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http_message.hpp"

namespace velmora::net {

struct HttpSettings {
    std::string user_agent;  // sent as "User-Agent" on every request; empty: none
    std::chrono::milliseconds connect_timeout{30'000};
    // Bounds a whole exchange, redirects included: connect, send and the last byte of the reply.
    std::chrono::milliseconds exchange_timeout{30'000};
    // Redirects are followed only to the same scheme, host and port.
    long max_redirects = 5;
    // The decoded reply body may not grow past this; a larger one is a transport failure.
    std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;
};

class HttpClient {
  public:
    explicit HttpClient(HttpSettings settings);
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    // Sends the request and waits for the whole reply, at most the exchange time-out. A status of
    // 400 or more is a status failure carrying the reply; no reply at all, a redirect to another
    // server or from https to http, any 3xx answer to a request that refuses redirects, and a body
    // past the cap are transport failures.
    HttpResult send(const HttpRequest& request);

  private:
    // One request and its reply, with the absolute URL its Location names for a 3xx answer.
    struct Hop {
        HttpResponse reply;
        std::optional<std::string> location;
    };
    // Failures name `named_url`: the URL the caller asked for.
    std::expected<Hop, HttpFailure> exchange(const HttpRequest& request, std::string_view named_url,
                                             std::chrono::milliseconds time_left);

    struct Shared;
    HttpSettings settings_;
    std::unique_ptr<Shared> shared_;
};

class HttpAgent {
  public:
    explicit HttpAgent(HttpSettings settings) : settings_(std::move(settings)) {}

    // As HttpClient::send; callable from any thread.
    HttpResult send(const HttpRequest& request);

  private:
    HttpClient borrow();
    void give_back(HttpClient client);

    HttpSettings settings_;
    std::mutex mutex_;
    std::vector<HttpClient> idle_;
};

}  // namespace velmora::net
