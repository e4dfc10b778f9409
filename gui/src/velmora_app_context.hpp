// Velmora's own application context: the shell's AppContext filled in with its identity, the main
// window, the content security policy and the embedded page. Built once by run() on the main
// thread.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "embedded_files.hpp"
#include "shell/app_context.hpp"

namespace velmora::gui {

// The label the setup hook finds the main window by.
inline constexpr std::string_view kMainWindowLabel = "main";

// The page's files among `files`: each one under frontend/, served at its path below that
// folder with the media type its name gives. Fails, naming the file, on a name the shell has no
// media type for.
std::expected<std::vector<shell::Asset>, std::string> frontend_assets(
    std::span<const EmbeddedFile> files);

// The context from the embedded files; fails only when the build left one out.
std::expected<shell::AppContext, std::string> velmora_app_context();

}  // namespace velmora::gui
