/*
 * Checks which URIs count as the application's own and how the origin writes its own URIs.
 */
#include "shell/origin.hpp"

#include <gtest/gtest.h>

namespace velmora::gui::shell {
namespace {

const AppOrigin kOrigin{"velmora", "app"};

TEST(AppOrigin, ContainsOnlyUrisOfExactlyItsSchemeAndHost) {
    struct Case {
        std::string_view uri;
        bool contained;
    };
    // After the host may come the end of the text or one of / ? #. A plain prefix test would also
    // accept "app.evil", "app:8080", "app@evil" and "apps".
    const Case cases[] = {
        {"velmora://app/index.html", true},
        {"velmora://app/", true},
        {"velmora://app", true},
        {"velmora://app?x=1", true},
        {"velmora://app#top", true},
        {"velmora://app.evil/index.html", false},
        {"velmora://app:8080/index.html", false},
        {"velmora://app@evil/index.html", false},
        {"velmora://apps/index.html", false},
        {"velmora://other/index.html", false},
        {"velmoras://app/index.html", false},
        {"http://app/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kOrigin.contains(c.uri), c.contained) << c.uri;
    }
}

TEST(AppOrigin, NamesItsUrisAndItsPattern) {
    EXPECT_EQ(kOrigin.text(), "velmora://app");
    EXPECT_EQ(kOrigin.uri_of("/index.html"), "velmora://app/index.html");
    // A path without its leading slash gets one, so both spellings give the same URI.
    EXPECT_EQ(kOrigin.uri_of("index.html"), "velmora://app/index.html");
    EXPECT_EQ(kOrigin.match_pattern(), "velmora://app/*");
}

}  // namespace
}  // namespace velmora::gui::shell
