/*
 * Scans the embedded table in order for an exact, case-sensitive name match.
 */
#include "embedded_files.hpp"

namespace velmora::gui {

std::optional<std::string_view> embedded_file(std::string_view name) {
    for (const EmbeddedFile& file : embedded_files()) {
        if (file.name == name) {
            return file.bytes;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::gui
