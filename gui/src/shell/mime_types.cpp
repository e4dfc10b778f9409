/*
 * Finds a page file's media type by comparing the end of its last path component,
 * case-sensitively, with a short table.
 */
#include "shell/mime_types.hpp"

#include <array>
#include <utility>

namespace velmora::gui::shell {

std::optional<std::string_view> mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
    }};
    const auto slash = path.rfind('/');
    // Directories don't count: "lib.js/readme" is looked up as "readme" and gives nullopt.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const auto& [extension, type] : kTypes) {
        // A bare ".js" is a hidden file, not a script.
        if (name.size() > extension.size() && name.ends_with(extension)) {
            return type;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::gui::shell
