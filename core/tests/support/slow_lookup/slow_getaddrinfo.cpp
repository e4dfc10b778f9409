// Preloaded into a test process (LD_PRELOAD): getaddrinfo that asks a name server for the slow test
// name waits kSlowLookupDelay and then fails as a lookup that got no answer in time (EAI_AGAIN);
// every other name goes to the C library's own getaddrinfo. The wait happens on whichever thread
// asked, as a resolver that hangs on an unreachable name server would.
#include <dlfcn.h>
#include <netdb.h>

#include <cstring>
#include <thread>

#include "slow_lookup.hpp"

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo next_getaddrinfo() {
    static const auto next = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

}  // namespace

extern "C" {

// Found with dlsym by the tests, to tell that the library is loaded.
__attribute__((visibility("default"))) extern const int velmora_slow_lookup_installed;
const int velmora_slow_lookup_installed = 1;

__attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                       const addrinfo* hints, addrinfo** res) {
    // A lookup of address literals only asks no name server, so it is not slowed.
    const bool asks_name_server = hints == nullptr || (hints->ai_flags & AI_NUMERICHOST) == 0;
    if (asks_name_server && node != nullptr && velmora::testing::kSlowLookupHost == node) {
        std::this_thread::sleep_for(velmora::testing::kSlowLookupDelay);
        return EAI_AGAIN;
    }
    const GetAddrInfo next = next_getaddrinfo();
    return next != nullptr ? next(node, service, hints, res) : EAI_SYSTEM;
}

}  // extern "C"
