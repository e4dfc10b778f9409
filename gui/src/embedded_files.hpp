// The files the executable carries from gui/frontend and gui/icons, embedded when it is built
// (gui/cmake/embed_files.cmake writes the table). Immutable; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmora::gui {

struct EmbeddedFile {
    std::string_view name;  // path relative to gui/, e.g. "frontend/index.html"
    std::string_view bytes;
};

// Every embedded file; the bytes live for the whole process.
std::span<const EmbeddedFile> embedded_files();

// The bytes of the file with this name, or nullopt when the build did not embed it.
std::optional<std::string_view> embedded_file(std::string_view name);

}  // namespace velmora::gui
