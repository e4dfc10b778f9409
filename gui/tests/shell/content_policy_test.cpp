/*
 * Checks how a page's own scripts are admitted under a Content-Security-Policy. Inline script text
 * is cut out of the HTML, hashed into a quoted source, and added to the policy's script-src.
 * AssetTable joins the first two steps when it is built and then hands out the sources that belong
 * to one page.
 */
#include "shell/content_policy.hpp"

#include <gtest/gtest.h>

#include "shell/asset_table.hpp"

namespace velmora::gui::shell {
namespace {

TEST(ContentPolicy, DigestsAreBase64Sha256InHashSourceForm) {
    EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// The text must come back byte for byte, because the browser hashes exactly what stands between
// the tags; dropping a newline would give another digest.
TEST(ContentPolicy, FindsInlineScriptsExactlyAsWrittenAndSkipsExternalOnes) {
    struct Case {
        std::string_view html;
        std::vector<std::string_view> scripts;
    };
    // The near misses matter: data-source is not src, <scripts> is not <script>, and an unclosed
    // script yields nothing, while an empty one yields one empty text.
    const Case cases[] = {
        {"<p>no scripts</p>", {}},
        {"<script>a();</script>", {"a();"}},
        {"<script>\n  a();\n</script>", {"\n  a();\n"}},
        {"<script src=\"main.js\"></script><script>b()</script>", {"b()"}},
        {"<script type=\"module\" src=x.js></script>", {}},
        {"<script type=\"text/javascript\">c()</script>", {"c()"}},
        {"<script data-source=\"x\">d()</script>", {"d()"}},
        {"<scripts>e()</scripts><script>f()</script>", {"f()"}},
        {"<script>g()", {}},
        {"<script></script>", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
    }
}

// Once script-src exists, a browser no longer falls back to default-src for scripts. The sources
// of default-src are therefore copied into the new directive, or 'self' would be lost.
TEST(ContentPolicy, AddsHashesToScriptSourcesWithoutNarrowingThePolicy) {
    const std::vector<std::string> hashes = {"'sha256-A'", "'sha256-B'"};
    struct Case {
        std::string_view policy;
        std::string_view expected;
    };
    const Case cases[] = {
        {"default-src 'self'; style-src 'self' 'unsafe-inline';",
         "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-A' "
         "'sha256-B'"},
        {"default-src 'self'; script-src 'self' 'wasm-unsafe-eval'",
         "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-A' 'sha256-B'"},
        {"  img-src   data: ;;", "img-src data:; script-src 'sha256-A' 'sha256-B'"},
        {"", "script-src 'sha256-A' 'sha256-B'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_script_sources(c.policy, hashes), c.expected) << c.policy;
    }
    EXPECT_EQ(with_script_sources("default-src 'self'", {}),
              "default-src 'self'; script-src 'self'");
}

TEST(AssetTable, CarriesTheScriptFileDigestsForEveryPageAndInlineOnesForTheirOwn) {
    auto table = AssetTable::build(
        {
            {"/index.html", "text/html", "<script>one()</script><script>two()</script>"},
            {"/other.html", "text/html", "<script>three()</script>"},
            {"/main.js", "text/javascript", "main()"},
        },
        {.script_files = {"/main.js"}, .pages_with_inline_scripts = {"/index.html"}});
    ASSERT_TRUE(table) << table.error();
    // Digests of script files come first, then the page's inline ones in document order.
    EXPECT_EQ(
        table->script_sources_for("/index.html"),
        (std::vector{sha256_source("main()"), sha256_source("one()"), sha256_source("two()")}));
    // This page has an inline script too but is not listed in pages_with_inline_scripts, so it
    // gets the file's digest alone.
    EXPECT_EQ(table->script_sources_for("/other.html"), (std::vector{sha256_source("main()")}));
    EXPECT_NE(table->find("/main.js"), nullptr);
    EXPECT_EQ(table->find("/missing.js"), nullptr);
    EXPECT_EQ(table->find("main.js"), nullptr);
}

// A name that is not in the table fails the build with a message naming it, so a misspelt path
// shows up before any page is served.
TEST(AssetTable, RefusesHashingAFileItDoesNotCarry) {
    auto no_script =
        AssetTable::build({}, {.script_files = {"/main.js"}, .pages_with_inline_scripts = {}});
    ASSERT_FALSE(no_script);
    EXPECT_EQ(no_script.error(), "no embedded script /main.js");
    auto no_page =
        AssetTable::build({}, {.script_files = {}, .pages_with_inline_scripts = {"/index.html"}});
    ASSERT_FALSE(no_page);
    EXPECT_EQ(no_page.error(), "no embedded page /index.html");
}

}  // namespace
}  // namespace velmora::gui::shell
