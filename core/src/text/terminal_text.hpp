// Outside text (a platform's rejection reason, a reply body) made safe to write to a terminal:
// control characters would let it move the cursor, clear the screen, retitle the window or forge
// further diagnostic lines. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::text {

// `s` with every control character written as an escape: "\n", "\r" and "\t" by name, the other
// C0 controls and DEL as "\x1b"-style bytes, the C1 controls U+0080 to U+009F as "\u{9b}", and a
// lone byte 0x80 to 0x9F (a C1 control to an 8-bit terminal) as "\x9b". Everything else, invalid
// bytes included, is kept as it is.
std::string escape_control_chars(std::string_view s);

}  // namespace velmora::text
