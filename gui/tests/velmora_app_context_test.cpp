/*
 * Checks how embedded files become the page's assets: frontend_assets runs on small hand-made
 * lists, for paths, media types and the refusal, and then the built context is compared with the
 * files really embedded.
 */
#include "velmora_app_context.hpp"

#include <gtest/gtest.h>

namespace velmora::gui {
namespace {

TEST(FrontendAssets, ServesEveryFrontendFileAtItsPathWithItsMediaType) {
    const EmbeddedFile files[] = {
        {"frontend/index.html", "<html>"},
        {"frontend/modules/entry.js", "import './bridge.js';"},
        {"frontend/styles.css", "body {}"},
        {"icons/32x32.png", "png"},
        {"frontendish/main.js", "elsewhere"},
    };
    auto assets = frontend_assets(files);
    ASSERT_TRUE(assets) << assets.error();
    // The icons/ and frontendish/ entries stay out, which leaves 3 of the 5: the prefix counts
    // only with its slash.
    ASSERT_EQ(assets->size(), 3u);
    EXPECT_EQ((*assets)[0].path, "/index.html");
    EXPECT_EQ((*assets)[0].mime_type, "text/html");
    EXPECT_EQ((*assets)[1].path, "/modules/entry.js");
    EXPECT_EQ((*assets)[1].mime_type, "text/javascript");
    EXPECT_EQ((*assets)[1].bytes, "import './bridge.js';");
    EXPECT_EQ((*assets)[2].path, "/styles.css");
    EXPECT_EQ((*assets)[2].mime_type, "text/css");
}

TEST(FrontendAssets, RefusesAFrontendFileWithoutAMediaType) {
    const EmbeddedFile files[] = {{"frontend/index.html", "<html>"},
                                  {"frontend/logo.svg", "<svg>"}};
    auto assets = frontend_assets(files);
    // One file of unknown type fails the whole call, although index.html has a known one.
    ASSERT_FALSE(assets);
    EXPECT_EQ(assets.error(), "no media type for the embedded frontend/logo.svg");
}

TEST(FrontendAssets, TheBuiltContextServesEveryEmbeddedFrontendFile) {
    auto context = velmora_app_context();
    ASSERT_TRUE(context) << context.error();
    int served = 0;
    for (const EmbeddedFile& file : embedded_files()) {
        if (file.name.starts_with("frontend/")) {
            // Drops the 8 characters of the folder name and keeps the slash, so
            // frontend/index.html is looked up as /index.html.
            const std::string path(file.name.substr(std::string_view("frontend").size()));
            const shell::Asset* asset = context->assets.find(path);
            ASSERT_NE(asset, nullptr) << path;
            EXPECT_EQ(asset->bytes, file.bytes) << path;
            ++served;
        }
    }
    // Without this the loop would pass with nothing embedded.
    EXPECT_GE(served, 3);
    EXPECT_EQ(context->assets.find("/frontend/index.html"), nullptr);
}

}  // namespace
}  // namespace velmora::gui
