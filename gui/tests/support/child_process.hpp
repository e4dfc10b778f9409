// Test helper: runs the velmora-gui executable (or any program) as a child process with a
// changed environment, its standard output and error going to files the test reads back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// Variables to set (a value) or remove (none) in the child's environment.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ChildProcess {
  public:
    // Starts `argv` (argv[0] is the program's path); a start failure fails the current test.
    ChildProcess(const std::vector<std::string>& argv, const EnvironmentChanges& changes);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the child, and the processes it started, to end and answers its exit status
    // (128 + signal when killed by one); none when it still runs after `deadline`.
    std::optional<int> wait(std::chrono::milliseconds deadline = std::chrono::seconds(120));

    // Ends the child with SIGTERM and waits for it.
    void terminate();

    // Sends `number` to the child alone, without waiting.
    void signal(int number);

    std::string standard_output() const;
    std::string standard_error() const;

    // The child's process id, for a test that signals it.
    pid_t pid() const { return pid_; }

  private:
    // Waits for the processes the child left in its group.
    void reap_the_rest_of_the_group();

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path folder_;
};

// The path of the velmora-gui executable this build made.
std::string velmora_gui_path();

}  // namespace velmora::test
