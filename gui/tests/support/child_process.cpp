/*
 * Starts a program in a process group of its own, waits for it by polling, and collects the whole
 * group before the folder holding its output is removed. The constructor builds the argument and
 * environment arrays, redirects the standard streams and spawns; wait() turns the raw wait result
 * into status_, which then stays the answer for later calls. A pid_ above zero with no status_
 * means the child has not been collected, and signal(), terminate() and the destructor act on it
 * only in that state.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

extern char** environ;

namespace velmora::test {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Merges the changes into this process's environment by way of a map, so a changed name replaces
// the inherited entry instead of standing beside it. With HOME=/a inherited, a change of HOME to
// /b yields the one entry HOME=/b, and a change without a value yields none.
std::vector<std::string> environment_with(const EnvironmentChanges& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        variables[text.substr(0, equals)] =
            equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers lead into the strings of `texts`, so that vector must stay alive and unchanged
// until the spawn is done. The closing null is how posix_spawn finds the end of the array.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const EnvironmentChanges& changes) {
    char folder_template[] = "/tmp/velmora-child-XXXXXX";
    folder_ = mkdtemp(folder_template);
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = environment_with(changes);
    auto argument_pointers = pointers_to(arguments);
    auto environment_pointers = pointers_to(environment);

    // The child leads a process group of its own, and the processes it starts (the web view's)
    // stay in it; as a subreaper this process inherits any of them its child leaves behind, so
    // the child's end can be waited for as a whole, never leaving one writing into a folder the
    // test is about to remove.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 asks for a new group whose id is the child's own pid; reap_the_rest_of_the_group()
    // depends on that when it waits for -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder_ / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder_ / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = posix_spawn(&pid_, arguments.front().c_str(), &actions, &attributes,
                                   argument_pointers.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        // Marks that there is no child, so wait() returns none at once and nothing is signalled.
        pid_ = -1;
        ADD_FAILURE() << "could not start " << arguments.front();
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        terminate();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (pid_ > 0 && !status_) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A child that exits with 3 gives 3; one killed by SIGTERM, 15, gives 143.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            reap_the_rest_of_the_group();
        } else if (std::chrono::steady_clock::now() >= end) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return status_;
}

void ChildProcess::reap_the_rest_of_the_group() {
    // The child's own children end once their connection to it closes. Any still running after
    // ten seconds is killed.
    const auto stop_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool killed = false;
    for (;;) {
        // A negative pid waits for any child of this process in that group, and fails once none is
        // left, which ends the loop. After SIGKILL the wait may block, since the processes are
        // then bound to end.
        const pid_t done = waitpid(-pid_, nullptr, killed ? 0 : WNOHANG);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            return;  // none left
        }
        if (done == 0) {
            if (std::chrono::steady_clock::now() >= stop_by) {
                kill(-pid_, SIGKILL);
                killed = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
}

void ChildProcess::terminate() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGTERM);
        if (!wait(std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
}

void ChildProcess::signal(int number) {
    // Once status_ is set the pid has been collected and the system may give it to another
    // process, so it must not be signalled any more.
    if (pid_ > 0 && !status_) {
        kill(pid_, number);
    }
}

std::string ChildProcess::standard_output() const {
    return read_all(folder_ / "out");
}

std::string ChildProcess::standard_error() const {
    return read_all(folder_ / "err");
}

std::string velmora_gui_path() {
    return VELMORA_GUI_EXECUTABLE;
}

}  // namespace velmora::test
