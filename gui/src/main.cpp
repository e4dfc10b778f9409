// velmora-gui: the command line, the debug switch, then run().
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>

#include "allocator.hpp"
#include "command_line.hpp"
#include "run.hpp"

namespace {

// A process started with a standard stream closed would hand that descriptor number to the
// next file it opens, and a later write to the "stream" would land in that file.
void make_standard_streams_valid() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened != -1 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

void write_all(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    velmora::gui::tune_allocator();
    make_standard_streams_valid();
    // A peer that goes away mid-write must fail that write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // So must a write past a file-size limit: it then fails with EFBIG, as on a full disk, and
    // the order log keeps its rows queued and retries them.
    std::signal(SIGXFSZ, SIG_IGN);

    const auto parsed = velmora::gui::parse_command_line(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    if (const auto* early = std::get_if<velmora::gui::EarlyExit>(&parsed)) {
        write_all(stdout, early->standard_output);
        write_all(stderr, early->standard_error);
        return early->status;
    }
    velmora::gui::apply_debug_switch(std::get<velmora::gui::Args>(parsed));
    velmora::gui::run();
}
