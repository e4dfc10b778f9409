// The compiled-in description the shell builds the application from: identity, the main
// window, the content security policy and the page's assets. Built on the main thread before
// the application exists; the shell keeps it, unchanged, for the process's lifetime.
#pragma once

#include <string>

#include "shell/asset_table.hpp"
#include "shell/origin.hpp"

namespace velmora::gui::shell {

struct WindowSettings {
    std::string label;  // how the application finds the window, e.g. "main"
    std::string title;
    std::string page;  // the asset path the window opens, e.g. "/index.html"
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string icon_png;  // the window's own icon
};

struct AppContext {
    std::string product_name;  // the application's name for the desktop
    std::string identifier;    // reverse-domain id; the window class the desktop matches
    AppOrigin origin;
    WindowSettings window;
    std::string content_security_policy;  // before the script digests are added
    AssetTable assets;
};

}  // namespace velmora::gui::shell
