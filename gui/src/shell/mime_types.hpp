// The media types the shell serves the page's files with, chosen by file name. Module scripts
// run only when served as JavaScript, so every script form the page uses must be here. Pure.
#pragma once

#include <optional>
#include <string_view>

namespace velmora::gui::shell {

// The media type of a page file named `path` (".html", ".js", ".mjs", ".css"), or nullopt for
// a name the shell does not serve.
std::optional<std::string_view> mime_type_for(std::string_view path);

}  // namespace velmora::gui::shell
