// Velmora's own application context: the shell's AppContext filled in with its identity, the main
// window, the content security policy and the embedded page. Built once by run() on the main
// thread.
#pragma once

#include <expected>
#include <string>

#include "shell/app_context.hpp"

namespace velmora::gui {

// The label the setup hook finds the main window by.
inline constexpr std::string_view kMainWindowLabel = "main";

// The context from the embedded files; fails only when the build left one out.
std::expected<shell::AppContext, std::string> velmora_app_context();

}  // namespace velmora::gui
