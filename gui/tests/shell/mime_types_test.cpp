/*
 * Checks that a file's type is chosen by its name's ending.
 */
#include "shell/mime_types.hpp"

#include <gtest/gtest.h>

namespace velmora::gui::shell {
namespace {

TEST(MimeTypes, ServesPagesScriptsAndStyleSheetsByTheirNames) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> type;
    };
    // The ending must be the last one, in lower case, with a name before it: "/notes.js.txt",
    // "/Index.HTML" and "/modules/.js" get no type, nor does a directory called "modules.js".
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/main.js", "text/javascript"},
        {"/modules/bridge.js", "text/javascript"},
        {"/modules/bridge.mjs", "text/javascript"},
        {"/styles.css", "text/css"},
        {"/icon.png", std::nullopt},
        {"/notes.js.txt", std::nullopt},
        {"/modules/.js", std::nullopt},
        {"/modules.js/readme", std::nullopt},
        {"/Index.HTML", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
    }
}

}  // namespace
}  // namespace velmora::gui::shell
