#include "net/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "net/redirect_policy.hpp"

namespace velmora::net {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global state must exist before the first easy handle, once per process.
void ensure_curl_global_init() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

// What the requests of one client have in common: open connections, TLS sessions and name
// lookups. A client serves one thread at a time, so the share needs no locks of its own.
ShareHandle new_share() {
    ShareHandle share(curl_share_init());
    if (share) {
        for (const curl_lock_data kind :
             {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, kind);
        }
    }
    return share;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// An owned curl_slist that grows by appending.
class HeaderList {
  public:
    bool append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
        if (grown == nullptr) {
            return false;
        }
        (void)list_.release();
        list_.reset(grown);
        return true;
    }
    curl_slist* get() const { return list_.get(); }

  private:
    std::unique_ptr<curl_slist, SlistDeleter> list_;
};

// What arrives while a transfer runs: the body and the headers of the latest reply (an interim
// 1xx reply starts a new list). The body stops at `max_body` decoded bytes.
struct Incoming {
    std::string body;
    Headers headers;
    std::size_t max_body = 0;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& incoming = *static_cast<Incoming*>(user);
    const std::size_t bytes = size * count;
    if (bytes > incoming.max_body - incoming.body.size()) {
        incoming.too_large = true;
        return 0;  // anything but `bytes` ends the transfer
    }
    incoming.body.append(data, bytes);
    return bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& incoming = *static_cast<Incoming*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        incoming.headers.clear();
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return size * count;
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    incoming.headers.push_back(Header{std::string(line.substr(0, colon)), std::string(value)});
    return size * count;
}

// curl leaves out a header given as "Name:"; "Name;" is its way to send one with no value.
std::string header_line(const Header& h) {
    return h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
}

TransportFailure classify(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return TransportFailure::BadUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return TransportFailure::UnknownScheme;
        case CURLE_COULDNT_RESOLVE_HOST:
            return TransportFailure::DnsFailed;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return TransportFailure::ProxyConnect;
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return TransportFailure::ConnectionFailed;
        case CURLE_TOO_MANY_REDIRECTS:
            return TransportFailure::TooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
            return TransportFailure::BadStatus;
        default:
            return TransportFailure::NetworkError;
    }
}

// The answers that name another place for the request; those that are followed are fewer.
bool is_redirection_status(int status) {
    return status >= 300 && status <= 399;
}

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request that follows a redirect: 303 turns every method into a GET without a body, 301 and
// 302 turn a POST into one (as browsers do); 307 and 308 repeat the request as it was.
HttpRequest redirected_request(const HttpRequest& from, long status, std::string url) {
    HttpRequest next = from;
    next.url = std::move(url);
    const bool to_get =
        status == 303 || ((status == 301 || status == 302) && from.method == Method::Post);
    if (to_get) {
        next.method = Method::Get;
        next.body.reset();
        std::erase_if(next.headers,
                      [](const Header& h) { return iequals(h.name, "Content-Type"); });
    }
    return next;
}

std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return fmt::format("{} MiB", bytes / kMiB);
    }
    return fmt::format("{} bytes", bytes);
}

}  // namespace

struct HttpClient::Shared {
    ShareHandle handle;
};

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) {
    ensure_curl_global_init();
    shared_ = std::make_unique<Shared>();
    shared_->handle = new_share();
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

// Redirects are followed here rather than by libcurl, which would follow them to any server.
HttpResult HttpClient::send(const HttpRequest& request) {
    const auto deadline = Clock::now() + settings_.exchange_timeout;
    HttpRequest current = request;
    for (long redirects = 0;; ++redirects) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto hop = exchange(current, request.url, std::max(left, std::chrono::milliseconds(1)));
        if (!hop) {
            return std::unexpected(std::move(hop.error()));
        }
        const auto transport = [&](TransportFailure kind, std::string detail) {
            return std::unexpected(HttpFailure::transport(
                http_transport_error(request.url, kind, detail, std::nullopt)));
        };
        const int status = hop->reply.status;
        if (request.redirects == RedirectRule::Refuse && is_redirection_status(status)) {
            Error refused =
                http_transport_error(request.url, TransportFailure::NetworkError,
                                     refused_order_redirect(status, hop->location), std::nullopt);
            return std::unexpected(
                HttpFailure::refused_redirect(std::move(refused), std::move(hop->location)));
        }
        if (!is_followed_redirect(status) || !hop->location) {
            HttpResponse reply = std::move(hop->reply);
            reply.requested_url = request.url;
            reply.redirected = redirects > 0;
            if (reply.status >= 400) {
                return std::unexpected(HttpFailure::status(std::move(reply)));
            }
            return reply;
        }
        if (redirects >= settings_.max_redirects) {
            return transport(
                TransportFailure::TooManyRedirects,
                fmt::format("Maximum ({}) redirects followed", settings_.max_redirects));
        }
        if (auto refused = refused_redirect(current.url, *hop->location)) {
            return transport(TransportFailure::NetworkError, std::move(*refused));
        }
        current = redirected_request(current, status, std::move(*hop->location));
    }
}

std::expected<HttpClient::Hop, HttpFailure> HttpClient::exchange(
    const HttpRequest& request, std::string_view named_url, std::chrono::milliseconds time_left) {
    const auto transport = [&](TransportFailure kind, std::optional<std::string_view> detail,
                               std::optional<std::string_view> cause = std::nullopt) {
        return std::unexpected(
            HttpFailure::transport(http_transport_error(named_url, kind, detail, cause)));
    };
    HeaderList header_list;
    for (const Header& h : request.headers) {
        if (!is_valid_header_name(h.name) || !is_safe_header_value(h.value)) {
            return transport(TransportFailure::BadHeader,
                             fmt::format("header `{}` is not a valid header line", h.name));
        }
        header_list.append(header_line(h));
    }
    // libcurl would add "Expect: 100-continue" to larger bodies and a form content type to a
    // POST that names none; the request carries exactly what the caller set.
    header_list.append("Expect:");
    if (request.method != Method::Get && find_header(request.headers, "Content-Type") == nullptr) {
        header_list.append("Content-Type:");
    }

    Incoming incoming;
    incoming.max_body = settings_.max_body_bytes;
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    // Every request gets an easy handle of its own: a handle that carried an earlier transfer
    // keeps parts of that transfer's reply state in this libcurl (7.88), and a crafted header
    // of the next reply makes it read and free them again. Connections, TLS sessions and name
    // lookups outlive the handle in the share, so they are still reused. The handle is made
    // after the buffers it is given, so it is cleaned up before them.
    const EasyHandle easy(curl_easy_init());
    CURL* curl = easy.get();
    CURLSH* share = shared_ ? shared_->handle.get() : nullptr;
    if (curl == nullptr || share == nullptr) {
        return transport(TransportFailure::NetworkError, "could not create a transfer");
    }

    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer.data());
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    // The connect time-out covers the name lookup, which runs on libcurl's resolver thread (this
    // libcurl is built with the threaded resolver). At the time-out libcurl would still wait for
    // that thread, which a hanging name server holds for as long as it likes; quick exit makes
    // it leave the thread behind instead, to end and clean up by itself.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    // The whole exchange is bounded: a server that takes a request and never answers must not
    // hold the caller (and whatever the caller waits for) forever.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(time_left.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty list asks for every encoding this libcurl decodes; a request's own
    // Accept-Encoding header replaces the advertised list, decoding stays on.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (!settings_.user_agent.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &incoming);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &incoming);

    switch (request.method) {
        case Method::Get:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Post:
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            break;
        case Method::Put:
        case Method::Delete:
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name(request.method).data());
            break;
    }
    if (request.body || request.method == Method::Post || request.method == Method::Put) {
        const std::string& body = request.body ? *request.body : std::string();
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }

    const CURLcode code = curl_easy_perform(curl);
    if (incoming.too_large) {
        return transport(TransportFailure::NetworkError,
                         fmt::format("reply body over {} refused", size_text(incoming.max_body)));
    }
    if (code != CURLE_OK) {
        const std::string_view detail = error_buffer[0] != '\0'
                                            ? std::string_view(error_buffer.data())
                                            : std::string_view(curl_easy_strerror(code));
        long os_errno = 0;
        curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
        std::optional<std::string> cause;
        if (os_errno != 0) {
            cause = IoError::from_errno(static_cast<int>(os_errno)).message;
        }
        return transport(classify(code), detail, cause);
    }

    Hop hop;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char* redirect_url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect_url);
    if (is_redirection_status(static_cast<int>(status)) && redirect_url != nullptr) {
        hop.location = std::string(redirect_url);
    }
    hop.reply.status = static_cast<int>(status);
    hop.reply.url = request.url;
    hop.reply.headers = std::move(incoming.headers);
    hop.reply.body = std::move(incoming.body);
    return hop;
}

HttpResult HttpAgent::send(const HttpRequest& request) {
    HttpClient client = borrow();
    HttpResult result = client.send(request);
    give_back(std::move(client));
    return result;
}

HttpClient HttpAgent::borrow() {
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            HttpClient client = std::move(idle_.back());
            idle_.pop_back();
            return client;
        }
    }
    return HttpClient(settings_);
}

void HttpAgent::give_back(HttpClient client) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(client));
}

}  // namespace velmora::net
