// The order log's writers of one database take turns, one at a time, in the order they were
// started: a session's retired writer may still be retrying its rows behind a lock when the next
// session's writer starts, and rows must reach the file in the order the session applied their
// lists, whichever writer holds them. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora::gui {

class WriterTurn {
  public:
    // Joins the line of writers of `database`. `on_turn` runs once, when every writer that joined
    // before has left: at once on this thread, or on the thread of the one leaving before it.
    // It must not throw, and must not join or leave a line itself.
    static WriterTurn join(const std::filesystem::path& database, std::function<void()> on_turn);

    WriterTurn(WriterTurn&& other) noexcept;
    WriterTurn& operator=(WriterTurn&&) = delete;
    // Leaves the line; the next writer's turn comes.
    ~WriterTurn();

  private:
    WriterTurn(std::string line, std::uint64_t id) : line_(std::move(line)), id_(id) {}

    std::string line_;
    std::uint64_t id_ = 0;  // 0: moved from
};

}  // namespace velmora::gui
