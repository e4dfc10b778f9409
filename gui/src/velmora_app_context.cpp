#include "velmora_app_context.hpp"

#include "embedded_files.hpp"

namespace velmora::gui {
namespace {

struct PageFile {
    std::string_view path;
    std::string_view embedded_name;
    std::string_view mime_type;
};

constexpr PageFile kPageFiles[] = {
    {"/index.html", "frontend/index.html", "text/html"},
    {"/main.js", "frontend/main.js", "text/javascript"},
    {"/styles.css", "frontend/styles.css", "text/css"},
};

std::expected<std::vector<shell::Asset>, std::string> page_assets() {
    std::vector<shell::Asset> assets;
    for (const PageFile& file : kPageFiles) {
        const auto bytes = embedded_file(file.embedded_name);
        if (!bytes) {
            return std::unexpected("the build did not embed " + std::string(file.embedded_name));
        }
        assets.push_back(
            {std::string(file.path), std::string(file.mime_type), std::string(*bytes)});
    }
    return assets;
}

}  // namespace

std::expected<shell::AppContext, std::string> velmora_app_context() {
    auto assets = page_assets();
    if (!assets) {
        return std::unexpected(assets.error());
    }
    auto table = shell::AssetTable::build(
        std::move(*assets),
        {.script_files = {"/main.js"}, .pages_with_inline_scripts = {"/index.html"}});
    if (!table) {
        return std::unexpected(table.error());
    }
    const auto icon = embedded_file("icons/32x32.png");
    if (!icon) {
        return std::unexpected("the build did not embed icons/32x32.png");
    }
    return shell::AppContext{
        .product_name = "velmora",
        .identifier = "com.ostrand.velmora",
        .origin = {.scheme = "velmora", .host = "app"},
        .window = {.label = std::string(kMainWindowLabel),
                   .title = "velmora",
                   .page = "/index.html",
                   .width = 1000,
                   .height = 620,
                   .min_width = 900,
                   .min_height = 500,
                   .icon_png = std::string(*icon)},
        .content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline';",
        .assets = std::move(*table),
    };
}

}  // namespace velmora::gui
