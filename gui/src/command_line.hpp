// The command line of velmora-gui: one switch, -d / --debug, besides -h / --help. Parsing has no
// side effects; main() prints what it is told to and ends the process. Main thread.
#pragma once

#include <span>
#include <string>
#include <variant>

namespace velmora::gui {

struct Args {
    bool debug = false;
};

// The process ends before anything runs: help (status 0, on standard output) or a usage error
// (status 2, on standard error).
struct EarlyExit {
    int status = 0;
    std::string standard_output;
    std::string standard_error;
};

// Reads the process arguments (argv[0] first).
std::variant<Args, EarlyExit> parse_command_line(std::span<const char* const> argv);

// With --debug, sets VELMORA_DEBUG to "1", replacing any value. Call before any other thread
// exists and before anything reads the variable.
void apply_debug_switch(const Args& args);

}  // namespace velmora::gui
