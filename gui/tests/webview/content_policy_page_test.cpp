// The content security policy as the real web view applies it to pages the shell serves: the
// inline script admitted by its digest runs, any other inline script does not, inline styles
// apply, and only the table's paths are served.
#include <gtest/gtest.h>

#include "support/shell_harness.hpp"
#include "velmora_app_context.hpp"

namespace velmora::gui::testing {
namespace {

// main.js comes before the inline script and is neither async nor deferred, so its violation
// listener is in place before the inline script is reached. The two colours differ, which lets a
// test tell the style attribute from the style sheet.
constexpr std::string_view kTestPage = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="styles.css"></head>
<body>
<div id="styled" style="color: rgb(1, 2, 3)">styled</div>
<div id="sheet">sheet</div>
<script src="main.js"></script>
<script>window.inlineRan = true;</script>
</body></html>
)html";

// Both pages have the same text, so only their place in or out of pages_with_inline_scripts can
// make their inline script behave differently.
shell::AppContext test_pages() {
    std::vector<shell::Asset> assets = {
        {"/index.html", "text/html", std::string(kTestPage)},
        // The same page, but not listed for inline digests: its inline script has none.
        {"/unlisted.html", "text/html", std::string(kTestPage)},
        {"/main.js", "text/javascript",
         "window.mainRan = true; window.violations = [];"
         "document.addEventListener('securitypolicyviolation',"
         " (e) => window.violations.push(e.violatedDirective));"},
        {"/styles.css", "text/css", "#sheet { color: rgb(4, 5, 6); }"},
    };
    return context_with_assets(std::move(assets), {.script_files = {"/main.js"},
                                                   .pages_with_inline_scripts = {"/index.html"}});
}

// A page built as ES modules: an entry module that imports another, and an inline module
// that has no digest in the policy.
constexpr std::string_view kModulePage = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="main.js"></script>
<script type="module" src="modules/entry.js"></script>
<script type="module">window.inlineModuleRan = true;</script>
</head><body></body></html>
)html";

// Module scripts are deferred, so the classic main.js has its listener ready before a module can
// be refused. entryRan becomes 42 only if entry.js ran and its import of shared.js was served too.
// Violations here also carry the blocked URI, so a test can tell which source was refused.
shell::AppContext module_pages() {
    std::vector<shell::Asset> assets = {
        {"/index.html", "text/html", std::string(kModulePage)},
        {"/main.js", "text/javascript",
         "window.violations = [];"
         "document.addEventListener('securitypolicyviolation',"
         " (e) => window.violations.push(e.violatedDirective + ' ' + e.blockedURI));"},
        {"/modules/entry.js", "text/javascript",
         "import { answer } from './shared.js'; window.entryRan = answer;"},
        {"/modules/shared.js", "text/javascript", "export const answer = 42;"},
    };
    return context_with_assets(std::move(assets),
                               {.script_files = {"/main.js"}, .pages_with_inline_scripts = {}});
}

TEST(ModulePage, AModuleThatImportsAnotherRunsAndAnUndigestedInlineModuleDoesNot) {
    ShellHarness shell(module_pages());
    // entryRan is undefined until the module has run, and JSON has no such value; the script turns
    // it into null, and the wait goes on until 42 appears.
    ASSERT_TRUE(shell.wait_for_result("return window.entryRan ?? null;", "42"));
    // Modules run in document order: the inline one would have run before this point.
    auto after = shell.run(R"js(
        return { inline: window.inlineModuleRan === true,
                 blocked: window.violations.filter((v) => v.startsWith("script-src")).length };)js");
    // A script that fails puts its error text into the comparison, so the mismatch shows the
    // reason. One blocked entry is the inline module alone: a refusal of entry.js or shared.js
    // would have raised the count.
    EXPECT_EQ(after.value_or(after.error()), R"({"inline":false,"blocked":1})");
}

TEST(ModulePage, ModulesFromAnotherOriginOrAnUnknownPathAreRefused) {
    ShellHarness shell(module_pages());
    ASSERT_TRUE(shell.wait_for_result("return window.entryRan ?? null;", "42"));
    // Each import's rejection is turned into a string, so a refused one does not end the script
    // before the rest are tried. All three refusals look alike to import(), so the violations are
    // searched as well, for the data URL and the other host; the missing path is only expected to
    // fail.
    auto imports = shell.run(R"js(
        const load = (src) => import(src).then(() => "loaded", () => "refused");
        const results = [await load("./modules/shared.js"),
                         await load("data:text/javascript,window.dataRan=true"),
                         await load("velmora://other/modules/shared.js"),
                         await load("./modules/missing.js")];
        const policy = window.violations.filter((v) => v.startsWith("script-src"));
        return { results, dataRan: window.dataRan === true,
                 refusedByPolicy: [policy.some((v) => v.includes("data")),
                                   policy.some((v) => v.includes("velmora://other"))] };)js");
    EXPECT_EQ(imports.value_or(imports.error()),
              R"({"results":["loaded","refused","refused","refused"],"dataRan":false,)"
              R"("refusedByPolicy":[true,true]})");
}

TEST(ContentPolicyInThePage, AdmitsTheHashedInlineScriptAndRefusesAnyOther) {
    ShellHarness shell(test_pages());
    // nope.png is not in the asset table, so its load fails and the onerror attribute is tried.
    // settled is also called once directly: both refusals may have been counted before the
    // listener was added, and then no further event would come to resolve the promise.
    auto first = shell.run(R"js(
        const added = document.createElement("script");
        added.textContent = "window.addedRan = true;";
        document.body.appendChild(added);
        const handler = document.createElement("img");
        handler.setAttribute("onerror", "window.handlerRan = true");
        handler.src = "nope.png";
        document.body.appendChild(handler);
        // The handler's refusal comes once the image failed to load: wait for both refusals
        // (the page's own listener counts each before this one runs), not for a time.
        const blocked = () => window.violations.filter((d) => d.startsWith("script-src")).length;
        await new Promise((resolve) => {
            const settled = () => blocked() >= 2 && resolve();
            document.addEventListener("securitypolicyviolation", settled);
            settled();
        });
        return { main: window.mainRan === true, inline: window.inlineRan === true,
                 added: window.addedRan === true, handler: window.handlerRan === true,
                 blocked: blocked() };)js");
    // The two refusals are the added script and the onerror attribute. A refusal of the page's own
    // digested script would make it three.
    EXPECT_EQ(first.value_or(first.error()),
              R"({"main":true,"inline":true,"added":false,"handler":false,"blocked":2})");

    ASSERT_TRUE(shell.open("/unlisted.html"));
    // The new document starts with fresh globals. mainRan being true shows that the page loaded
    // and may run script files, so the false beside it belongs to the inline script alone.
    auto unlisted = shell.run("return [window.mainRan === true, window.inlineRan === true];");
    EXPECT_EQ(unlisted.value_or(unlisted.error()), "[true,false]");
}

TEST(ContentPolicyInThePage, InlineStylesAndTheStyleSheetApply) {
    ShellHarness shell(test_pages());
    // Computed colours are those the engine really applied, so a style that was refused would show
    // up here as the inherited colour.
    auto colours = shell.run(R"js(
        return [getComputedStyle(document.getElementById("styled")).color,
                getComputedStyle(document.getElementById("sheet")).color];)js");
    EXPECT_EQ(colours.value_or(colours.error()), R"j(["rgb(1, 2, 3)","rgb(4, 5, 6)"])j");
}

TEST(ContentPolicyInThePage, TheRealPageRunsItsVersionScriptUnderThePolicy) {
    auto context = velmora_app_context();
    ASSERT_TRUE(context);
    ShellHarness shell(std::move(*context), [](shell::Invocation& call) {
        // Only get_version is answered; for any other command the handler returns false and leaves
        // the responder untouched.
        if (call.command != "get_version") {
            return false;
        }
        // The answer is JSON text, hence the inner quotes. Resolving consumes the responder, so a
        // call can be answered once.
        std::move(call.responder).resolve("\"9.9.9 (test)\"");
        return true;
    });
    // The page itself puts the "v" in front, so this text appears only after its script has run,
    // called the command and written the answer. That happens some time after loading, hence the
    // wait.
    EXPECT_TRUE(shell.wait_for_result(
        "return document.getElementById('version-badge').textContent;", R"j("v9.9.9 (test)")j"));
}

TEST(AssetScheme, ServesOnlyTheTablesPathsOnTheAppsOwnHost) {
    ShellHarness shell(test_pages());
    // The loads run one after another, each with a new script element, since an element fetches
    // its script only once. onerror does not say whether the policy or the scheme refused the
    // source. The query case shows that "?x=1" plays no part in finding the path. Each successful
    // load runs main.js again and empties window.violations, so violations cannot be counted
    // across these loads.
    auto loads = shell.run(R"js(
        const load = (src) => new Promise((resolve) => {
          const script = document.createElement("script");
          script.src = src;
          script.onload = () => resolve("loaded");
          script.onerror = () => resolve("refused");
          document.head.appendChild(script);
        });
        return [await load("main.js"), await load("missing.js"), await load("/main.js?x=1"),
                await load("velmora://other/main.js"), await load("/index.html/../main.js")];)js");
    // "/index.html/../main.js" is normalised by the page to "/main.js" before it is requested.
    EXPECT_EQ(loads.value_or(loads.error()), R"(["loaded","refused","loaded","refused","loaded"])");
}

}  // namespace
}  // namespace velmora::gui::testing
