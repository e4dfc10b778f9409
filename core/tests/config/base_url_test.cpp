// Which base URLs may carry the login: https anywhere, plain http only to this machine.
#include "config/base_url.hpp"

#include <gtest/gtest.h>

namespace velmora::config {
namespace {

TEST(BaseUrl, HttpsAnywhereAndHttpOnlyToThisMachine) {
    const std::string_view allowed[] = {
        "https://trade.example.com",
        "HTTPS://trade.example.com/",
        "https://trade.example.com:8443/platform",
        "http://127.0.0.1:43003",
        "http://127.255.0.9/",
        "http://localhost",
        "http://LocalHost:8080/dx?x=1",
        "http://[::1]:43003",
        "http://[::1]",
        "HTTP://127.0.0.1",
        // The HTTP client reads these as 127.0.0.1, and the session sends to what it read.
        "http://127.1",
        "http://0x7f.0.0.1",
    };
    for (const std::string_view url : allowed) {
        EXPECT_TRUE(check_base_url(url)) << url;
    }
    const std::string_view refused[] = {
        "",
        "127.0.0.1:43003",
        "trade.example.com",
        "http://trade.example.com",
        "http://10.0.0.1:8080",
        "http://128.0.0.1",
        "http://127.0.0.1.example.com",
        "http://127.0.0.1@example.com/",
        "http://localhost@example.com",
        "http://localhost.example.com",
        "http://127.0.0.256",
        "http://[::2]:80",
        "http://[::1]x",
        "http://127.0.0.1:80:81",
        "http://127.0.0.1:port",
        " https://trade.example.com",
        "ftp://trade.example.com",
        "ws://127.0.0.1",
        "//trade.example.com",
    };
    for (const std::string_view url : refused) {
        const auto checked = check_base_url(url);
        ASSERT_FALSE(checked) << url;
        EXPECT_EQ(checked.error().display(), "config error: base_url must start with https://")
            << url;
    }
}

// What the session works with is the HTTP client's own reading of the address: the scheme in
// small letters, without the trailing "/", whatever the user typed.
TEST(BaseUrl, TheSessionUsesTheAddressAsTheHttpClientReadsIt) {
    const struct {
        std::string_view typed;
        std::string_view read;
    } cases[] = {
        {"HTTPS://Trade.Example.com/Platform//", "https://Trade.Example.com/Platform"},
        {"HTTP://127.0.0.1:43003", "http://127.0.0.1:43003"},
        {"Https://trade.example.com:8443", "https://trade.example.com:8443"},
        {"https://trade.example.com", "https://trade.example.com"},
    };
    for (const auto& c : cases) {
        const auto read = check_base_url(c.typed);
        ASSERT_TRUE(read) << c.typed;
        EXPECT_EQ(*read, c.read) << c.typed;
    }
}

TEST(BaseUrl, AnAddressHoldingALoginIsRefusedWhateverItsScheme) {
    for (const std::string_view url :
         {"https://demo:demo-pass@trade.example.com", "https://demo@trade.example.com/",
          "HTTPS://:demo-pass@trade.example.com", "https://@trade.example.com",
          "http://demo:demo-pass@127.0.0.1:43003"}) {
        const auto checked = check_base_url(url);
        ASSERT_FALSE(checked) << url;
        EXPECT_EQ(checked.error().display(),
                  "config error: the login goes in the keyring, not in base_url")
            << url;
    }
}

}  // namespace
}  // namespace velmora::config
