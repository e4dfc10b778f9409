// Name lookups that give up at a bound. getaddrinfo cannot be cancelled and waits for an
// unreachable name server far longer than any connect bound, so a name is looked up on a thread
// of its own, and a caller whose bound passes leaves that thread behind: it ends by itself when
// the system answers and frees what it found. Numeric addresses are read at once, without a
// thread. For the socket clients (WebSocket, TWS); any thread may call.
#pragma once

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>

#include "error.hpp"

namespace velmora::net {

struct AddressListDeleter {
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};
// A getaddrinfo answer: a list of one or more addresses, in the system's order of preference.
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// The addresses for a TCP connection to `host` (a name or a numeric address) on `service` (a
// port in decimal), waiting at most `bound`. The error is an Error::Io with the reason alone, for
// the caller to name the host its own way: the system's text ("Name or service not known") or,
// past the bound, "no answer within {bound} ms".
Result<AddressList> look_up_tcp(const std::string& host, const std::string& service,
                                std::chrono::milliseconds bound);

}  // namespace velmora::net
