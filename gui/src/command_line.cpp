/*
 * Lets CLI11 parse the arguments into Args and turns its exceptions into an EarlyExit, so the
 * caller sees a value either way; the debug switch reaches the environment only through the
 * separate second call.
 */
#include "command_line.hpp"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include <cstdlib>
#include <vector>

namespace velmora::gui {
namespace {

constexpr int kUsageErrorStatus = 2;

}  // namespace

std::variant<Args, EarlyExit> parse_command_line(std::span<const char* const> argv) {
    Args args;
    CLI::App app("Velmora GUI", "velmora-gui");
    app.add_flag("-d,--debug", args.debug, "Enable debug logging to stderr")
        ->disable_flag_override();
    // CLI11 reads its arguments last to first.
    std::vector<std::string> rest;
    // Stops one short of rend() to leave out argv[0]: `velmora-gui -d` gives just "-d".
    for (auto it = argv.rbegin(); it + 1 < argv.rend(); ++it) {
        rest.emplace_back(*it);
    }
    // CallForHelp derives from ParseError, so its handler must come first, or --help would end
    // with status 2.
    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        return EarlyExit{0, app.help(), ""};
    } catch (const CLI::ParseError& error) {
        return EarlyExit{kUsageErrorStatus, "",
                         std::string(error.what()) + "\n" +
                             CLI::Formatter().make_usage(&app, app.get_name()) +
                             "Run with --help for more information.\n"};
    }
    return args;
}

void apply_debug_switch(const Args& args) {
    if (args.debug) {
        setenv("VELMORA_DEBUG", "1", 1);
    }
}

}  // namespace velmora::gui
