/*
 * Turns script text into hash sources and merges them into a policy. The HTML scan yields views of
 * the inline script bodies, which a caller passes to the hashing function one by one. The merge
 * splits the policy into directives, extends or creates script-src, and writes the list back in
 * its original order. No state is kept between calls.
 */
#include "shell/content_policy.hpp"

#include <glib.h>

#include <array>
#include <memory>
#include <optional>

namespace velmora::gui::shell {
namespace {

struct Directive {
    std::string name;
    std::string value;  // the sources, separated by single spaces
};

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<Directive> parse_directives(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        const auto end = policy.find(';');
        const std::string_view part = trim(policy.substr(0, end));
        // Without a further semicolon the rest becomes empty, which ends the loop after this part.
        policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
        if (part.empty()) {
            continue;
        }
        const auto space = part.find_first_of(" \t");
        if (space == std::string_view::npos) {
            directives.push_back({std::string(part), {}});
        } else {
            directives.push_back(
                {std::string(part.substr(0, space)), std::string(trim(part.substr(space)))});
        }
    }
    return directives;
}

// Returns the first match, the one browsers apply when a directive is repeated. The pointer goes
// stale once the vector grows.
Directive* find_directive(std::vector<Directive>& directives, std::string_view name) {
    for (Directive& directive : directives) {
        if (directive.name == name) {
            return &directive;
        }
    }
    return nullptr;
}

// Whether the attributes of a <script ...> start tag include src (an external script).
bool has_src_attribute(std::string_view attributes) {
    std::size_t at = 0;
    while ((at = attributes.find("src", at)) != std::string_view::npos) {
        // A match counts only as a whole attribute name: in data-src the preceding character is a
        // hyphen, and in srcset the text after the match starts with "set", so neither makes a
        // script external.
        const bool starts_word = at == 0 || attributes[at - 1] == ' ' ||
                                 attributes[at - 1] == '\t' || attributes[at - 1] == '\n';
        const std::string_view after = trim(attributes.substr(at + 3));
        if (starts_word && (after.empty() || after.front() == '=' || after.front() == '>')) {
            return true;
        }
        at += 3;
    }
    return false;
}

}  // namespace

std::string sha256_source(std::string_view bytes) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
        g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    std::array<guint8, 32> digest{};
    // Goes in as the room in the buffer and comes back as the number of bytes written, 32 for
    // SHA-256.
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(digest.data(), length),
                                                      &g_free);
    return "'sha256-" + std::string(encoded.get()) + "'";
}

std::vector<std::string_view> inline_scripts(std::string_view html) {
    static constexpr std::string_view kOpen = "<script";
    static constexpr std::string_view kClose = "</script>";
    std::vector<std::string_view> scripts;
    std::size_t at = 0;
    while ((at = html.find(kOpen, at)) != std::string_view::npos) {
        const std::size_t after_name = at + kOpen.size();
        const std::size_t tag_end = html.find('>', after_name);
        if (tag_end == std::string_view::npos) {
            break;
        }
        // In range, since a '>' was found at or after this position.
        const char next = html[after_name];
        if (next != '>' && next != ' ' && next != '\t' && next != '\n') {
            at = after_name;  // another element whose name starts with "script"
            continue;
        }
        const std::size_t body = tag_end + 1;
        const std::size_t close = html.find(kClose, body);
        if (close == std::string_view::npos) {
            break;
        }
        // The body is taken untrimmed, because the browser hashes every byte between the tags,
        // whitespace and newlines included.
        if (!has_src_attribute(html.substr(after_name, tag_end - after_name))) {
            scripts.push_back(html.substr(body, close - body));
        }
        // Resuming behind the end tag keeps a "<script" inside the script's own text from being
        // read as another element.
        at = close + kClose.size();
    }
    return scripts;
}

std::string with_script_sources(std::string_view policy, std::span<const std::string> sources) {
    std::vector<Directive> directives = parse_directives(policy);
    Directive* script_src = find_directive(directives, "script-src");
    if (script_src == nullptr) {
        const Directive* fallback = find_directive(directives, "default-src");
        // The fallback's value is copied before the vector grows, and script_src is taken only
        // afterwards, as growth may move the elements. For example, "default-src 'self'" with one
        // source 'sha256-A' becomes "default-src 'self'; script-src 'self' 'sha256-A'".
        directives.push_back({"script-src", fallback != nullptr ? fallback->value : ""});
        script_src = &directives.back();
    }
    for (const std::string& source : sources) {
        if (!script_src->value.empty()) {
            script_src->value += ' ';
        }
        script_src->value += source;
    }
    std::string text;
    for (const Directive& directive : directives) {
        if (!text.empty()) {
            text += "; ";
        }
        text += directive.name;
        // A directive without a value, such as upgrade-insecure-requests, is written as its bare
        // name.
        if (!directive.value.empty()) {
            text += ' ';
            text += directive.value;
        }
    }
    return text;
}

}  // namespace velmora::gui::shell
