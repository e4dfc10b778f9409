// The content security policy as the shell sends it with a page: the application's policy with
// the hash sources of the admitted scripts added to its script sources. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::gui::shell {

// The policy's hash-source form of the SHA-256 digest of `bytes`: "'sha256-<base64>'".
std::string sha256_source(std::string_view bytes);

// The texts of the inline scripts of an HTML document (script elements without a src
// attribute), exactly as they stand between the tags, in document order.
std::vector<std::string_view> inline_scripts(std::string_view html);

// `policy` with `sources` appended to its script-src directive. Without one, a script-src is
// added that starts with default-src's sources, so that adding hashes never narrows what the
// policy already allowed scripts. Directives are written "name value; name value".
std::string with_script_sources(std::string_view policy, std::span<const std::string> sources);

}  // namespace velmora::gui::shell
