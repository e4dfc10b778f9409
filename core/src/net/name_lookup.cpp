/*
 * Resolves a host and port to TCP addresses within a time bound. The host is first tried as a
 * numeric address on the calling thread; only a name goes on to a detached thread, which reports
 * through a shared, mutex-guarded record. The caller waits on that record until the answer or the
 * deadline.
 */
#include "net/name_lookup.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "concurrency/detached_thread.hpp"

namespace velmora::net {
namespace {

addrinfo tcp_hints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

Error lookup_error(int code) {
    return Error::io(IoError{::gai_strerror(code)});
}

// What a lookup thread hands over. Shared by the caller and the thread: whichever lets go last
// frees it, with the addresses when nobody took them.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    int code = 0;
    AddressList found;
};

}  // namespace

Result<AddressList> look_up_tcp(const std::string& host, const std::string& service,
                                std::chrono::milliseconds bound) {
    // Taken before the first attempt, so time spent there counts: with a bound of 2000 ms and 5 ms
    // gone, the wait lasts at most 1995 ms.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // An address literal needs no name server: read it here and spare a thread.
    const addrinfo numeric = tcp_hints(AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo* list = nullptr;
    const int numeric_code = ::getaddrinfo(host.c_str(), service.c_str(), &numeric, &list);
    if (numeric_code == 0) {
        return AddressList(list);
    }
    // Under AI_NUMERICHOST this code means the host is no numeric address, so a real lookup
    // follows; other codes end here.
    if (numeric_code != EAI_NONAME) {
        return std::unexpected(lookup_error(numeric_code));
    }

    auto pending = std::make_shared<PendingLookup>();
    // Captures are copies because the thread may outlive the caller's arguments.
    auto thread = concurrency::DetachedThread::spawn([pending, host, service] {
        const addrinfo hints = tcp_hints(AI_NUMERICSERV);
        addrinfo* answer = nullptr;
        const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &answer);
        // Locked only after the slow call, so a caller can time out and leave while the lookup is
        // still running.
        const std::lock_guard lock(pending->mutex);
        pending->code = code;
        pending->found.reset(code == 0 ? answer : nullptr);
        pending->done = true;
        pending->answered.notify_all();
    });
    if (!thread) {
        return std::unexpected(thread.error());
    }
    std::unique_lock lock(pending->mutex);
    // Testing done covers spurious wake-ups and an answer that came before the wait began.
    if (!pending->answered.wait_until(lock, deadline, [&] { return pending->done; })) {
        return std::unexpected(
            Error::io(IoError{fmt::format("no answer within {} ms", bound.count())}));
    }
    if (pending->code != 0) {
        return std::unexpected(lookup_error(pending->code));
    }
    return std::move(pending->found);
}

}  // namespace velmora::net
