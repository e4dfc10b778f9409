/*
 * Ties the served files to the digests that let their scripts run. Building hashes the listed
 * script files into one shared list and the listed pages' inline scripts into a list per path. A
 * request for a page's sources then joins the two lists without hashing again.
 */
#include "shell/asset_table.hpp"

#include <algorithm>

#include "shell/content_policy.hpp"

namespace velmora::gui::shell {

std::expected<AssetTable, std::string> AssetTable::build(std::vector<Asset> assets,
                                                         const ScriptHashing& hashing) {
    AssetTable table;
    table.assets_ = std::move(assets);
    // The assets have to be in the table before this loop, because both loops look their files up
    // through find().
    for (const std::string& path : hashing.script_files) {
        const Asset* script = table.find(path);
        if (script == nullptr) {
            return std::unexpected("no embedded script " + path);
        }
        table.every_page_sources_.push_back(sha256_source(script->bytes));
    }
    for (const std::string& path : hashing.pages_with_inline_scripts) {
        const Asset* page = table.find(path);
        if (page == nullptr) {
            return std::unexpected("no embedded page " + path);
        }
        std::vector<std::string>& sources = table.page_sources_[path];
        for (std::string_view script : inline_scripts(page->bytes)) {
            sources.push_back(sha256_source(script));
        }
    }
    return table;
}

const Asset* AssetTable::find(std::string_view path) const {
    const auto found =
        std::ranges::find_if(assets_, [&](const Asset& asset) { return asset.path == path; });
    // Points into the table's own vector, so it is valid only as long as that vector is.
    return found == assets_.end() ? nullptr : &*found;
}

std::vector<std::string> AssetTable::script_sources_for(std::string_view path) const {
    std::vector<std::string> sources = every_page_sources_;
    if (const auto own = page_sources_.find(path); own != page_sources_.end()) {
        sources.insert(sources.end(), own->second.begin(), own->second.end());
    }
    return sources;
}

}  // namespace velmora::gui::shell
