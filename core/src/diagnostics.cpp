#include "diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "text/terminal_text.hpp"
#include "text/utf8.hpp"

namespace velmora::diagnostics {

bool debug_requested_by_environment() {
    const char* value = std::getenv("VELMORA_DEBUG");
    return value != nullptr && text::is_valid_utf8(value);
}

void write_line(std::string_view line) {
    // Lines repeat what platforms send (rejection reasons, reply bodies); escaped here, every line
    // stays one line and none can steer the user's terminal.
    std::string whole = text::escape_control_chars(line);
    whole += '\n';
    std::string_view rest = whole;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nowhere to report a failure to write a diagnostic
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace velmora::diagnostics
