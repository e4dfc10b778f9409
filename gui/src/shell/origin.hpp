// The application's own origin: the URI scheme and host its page is served from. Everything the
// page may reach, and the only place the page API exists, is this origin. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::gui::shell {

struct AppOrigin {
    std::string scheme;  // lower case, e.g. "velmora"
    std::string host;    // lower case, e.g. "app"

    // "velmora://app"
    std::string text() const;
    // The URI of a path on this origin: "velmora://app/index.html" for "/index.html".
    std::string uri_of(std::string_view path) const;
    // The pattern that matches every URI of this origin, for script allow-lists: "velmora://app/*".
    std::string match_pattern() const;
    // Whether `uri` is on exactly this origin: same scheme and host, no port, no user part.
    bool contains(std::string_view uri) const;
};

}  // namespace velmora::gui::shell
