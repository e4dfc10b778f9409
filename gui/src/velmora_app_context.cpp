#include "velmora_app_context.hpp"

#include "shell/mime_types.hpp"

namespace velmora::gui {
namespace {

constexpr std::string_view kFrontendFolder = "frontend";

}  // namespace

std::expected<std::vector<shell::Asset>, std::string> frontend_assets(
    std::span<const EmbeddedFile> files) {
    std::vector<shell::Asset> assets;
    for (const EmbeddedFile& file : files) {
        // "frontend/modules/a.js" is served at "/modules/a.js".
        if (!file.name.starts_with(kFrontendFolder) ||
            !file.name.substr(kFrontendFolder.size()).starts_with('/')) {
            continue;
        }
        const std::string_view path = file.name.substr(kFrontendFolder.size());
        const auto mime_type = shell::mime_type_for(path);
        if (!mime_type) {
            return std::unexpected("no media type for the embedded " + std::string(file.name));
        }
        assets.push_back({std::string(path), std::string(*mime_type), std::string(file.bytes)});
    }
    return assets;
}

std::expected<shell::AppContext, std::string> velmora_app_context() {
    auto assets = frontend_assets(embedded_files());
    if (!assets) {
        return std::unexpected(assets.error());
    }
    auto table = shell::AssetTable::build(
        std::move(*assets),
        {.script_files = {}, .pages_with_inline_scripts = {}});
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
