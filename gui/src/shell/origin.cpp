/*
 * Builds and tests URIs of one origin by plain text comparison, with text() as the common prefix.
 */
#include "shell/origin.hpp"

namespace velmora::gui::shell {

std::string AppOrigin::text() const {
    return scheme + "://" + host;
}

std::string AppOrigin::uri_of(std::string_view path) const {
    std::string uri = text();
    if (!path.starts_with('/')) {
        uri += '/';
    }
    uri += path;
    return uri;
}

std::string AppOrigin::match_pattern() const {
    return text() + "/*";
}

bool AppOrigin::contains(std::string_view uri) const {
    const std::string prefix = text();
    if (!uri.starts_with(prefix)) {
        return false;
    }
    // What follows the host decides: "velmora://app.evil/", "velmora://app:8/" and
    // "velmora://app@evil/" name other origins.
    const std::string_view rest = uri.substr(prefix.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace velmora::gui::shell
