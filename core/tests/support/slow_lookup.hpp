// A name whose lookup takes far longer than any connect bound a test sets, for tests of those
// bounds. The lookup is slowed by a small library preloaded into the test process
// (slow_lookup/slow_getaddrinfo.cpp), which stands in front of getaddrinfo for this one name and
// passes every other name on. Any thread.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <string_view>

namespace velmora::testing {

inline constexpr std::string_view kSlowLookupHost = "slow-lookup.velmora.test";
// Five times the bound the tests set, so that even a loaded machine tells the two apart.
inline constexpr std::chrono::seconds kSlowLookupDelay{5};

// Whether the preloaded library is in this process; the tests that need it skip without it.
inline bool slow_lookup_installed() {
    return ::dlsym(RTLD_DEFAULT, "velmora_slow_lookup_installed") != nullptr;
}

}  // namespace velmora::testing
