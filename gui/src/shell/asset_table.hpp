// The page's files as the shell serves them, by request path, with the digests of the scripts
// the page's content security policy admits. Built once on the main thread, then read-only.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::gui::shell {

struct Asset {
    std::string path;       // request path, e.g. "/index.html"
    std::string mime_type;  // e.g. "text/html"
    std::string bytes;

    bool is_page() const { return mime_type == "text/html"; }
};

// Which scripts the policy admits by digest: whole script files, admitted on every page, and the
// inline scripts of the listed pages, each admitted on its own page only.
struct ScriptHashing {
    std::vector<std::string> script_files;               // e.g. {"/main.js"}
    std::vector<std::string> pages_with_inline_scripts;  // e.g. {"/index.html"}
};

class AssetTable {
  public:
    // Fails with a text naming the path when a file the hashing names is not among the assets.
    static std::expected<AssetTable, std::string> build(std::vector<Asset> assets,
                                                        const ScriptHashing& hashing);

    // The asset served at `path`, or nullptr: no other path is served.
    const Asset* find(std::string_view path) const;

    // The hash sources ("'sha256-…'") that a page at `path` admits: the script files' first,
    // then the page's own inline scripts, in document order.
    std::vector<std::string> script_sources_for(std::string_view path) const;

  private:
    std::vector<Asset> assets_;
    std::vector<std::string> every_page_sources_;
    std::map<std::string, std::vector<std::string>, std::less<>> page_sources_;
};

}  // namespace velmora::gui::shell
