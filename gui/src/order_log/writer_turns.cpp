#include "order_log/writer_turns.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "concurrency/process_lifetime.hpp"

namespace velmora::gui {
namespace {

struct Waiting {
    std::uint64_t id;
    std::function<void()> on_turn;
};

struct Lines {
    std::mutex mutex;
    // The writers of each database, first the one whose turn it is.
    std::map<std::string, std::deque<Waiting>> of_database;
    std::uint64_t last_id = 0;
};

// Writers run on threads nobody joins: one may still leave its line while the process exits.
Lines& all_lines() {
    return concurrency::lives_as_long_as_the_process<Lines>();
}

// One name for one file however the path was spelt, as far as the names tell.
std::string line_name(const std::filesystem::path& database) {
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(database, failure);
    return (failure ? database : absolute).lexically_normal().string();
}

}  // namespace

WriterTurn WriterTurn::join(const std::filesystem::path& database, std::function<void()> on_turn) {
    std::string name = line_name(database);
    Lines& lines = all_lines();
    const std::lock_guard lock(lines.mutex);
    std::deque<Waiting>& line = lines.of_database[name];
    const std::uint64_t id = ++lines.last_id;
    line.push_back(Waiting{id, std::move(on_turn)});
    if (line.size() == 1) {
        line.front().on_turn();
    }
    return WriterTurn(std::move(name), id);
}

WriterTurn::WriterTurn(WriterTurn&& other) noexcept
    : line_(std::move(other.line_)), id_(std::exchange(other.id_, 0)) {}

WriterTurn::~WriterTurn() {
    if (id_ == 0) {
        return;
    }
    Lines& lines = all_lines();
    const std::lock_guard lock(lines.mutex);
    const auto found = lines.of_database.find(line_);
    if (found == lines.of_database.end()) {
        return;
    }
    std::deque<Waiting>& line = found->second;
    const auto mine = std::ranges::find(line, id_, &Waiting::id);
    if (mine == line.end()) {
        return;
    }
    const bool had_the_turn = mine == line.begin();
    line.erase(mine);
    if (line.empty()) {
        lines.of_database.erase(found);
    } else if (had_the_turn) {
        line.front().on_turn();
    }
}

}  // namespace velmora::gui
