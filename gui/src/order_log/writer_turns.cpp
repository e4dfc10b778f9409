#include "order_log/writer_turns.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace velmora::gui {
namespace {

struct Waiting {
    std::uint64_t id;
    std::function<void()> on_turn;
};

// The writers of each database, first the one whose turn it is.
std::mutex lines_mutex;
std::map<std::string, std::deque<Waiting>> lines;
std::uint64_t last_id = 0;

// One name for one file however the path was spelt, as far as the names tell.
std::string line_name(const std::filesystem::path& database) {
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(database, failure);
    return (failure ? database : absolute).lexically_normal().string();
}

}  // namespace

WriterTurn WriterTurn::join(const std::filesystem::path& database, std::function<void()> on_turn) {
    std::string name = line_name(database);
    const std::lock_guard lock(lines_mutex);
    std::deque<Waiting>& line = lines[name];
    const std::uint64_t id = ++last_id;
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
    const std::lock_guard lock(lines_mutex);
    const auto found = lines.find(line_);
    if (found == lines.end()) {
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
        lines.erase(found);
    } else if (had_the_turn) {
        line.front().on_turn();
    }
}

}  // namespace velmora::gui
