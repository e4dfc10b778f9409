#include "order_log/backlog_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "json/parse.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace velmora::gui {
namespace {

// The files a writer of this process has claimed and not yet written.
std::mutex claims_mutex;
std::set<std::filesystem::path> claimed_files;

void write_row(json::Writer& w, const OrderRow& row) {
    w.begin_object();
    w.key("account_id");
    w.string(row.account_id);
    json::write_field(w, "order_id", row.order_id);
    json::write_field(w, "order_chain_id", row.order_chain_id);
    json::write_field(w, "version", row.version);
    json::write_field(w, "instrument", row.instrument);
    json::write_field(w, "side", row.side);
    json::write_field(w, "order_type", row.order_type);
    json::write_field(w, "status", row.status);
    json::write_field(w, "final_status", row.final_status);
    json::write_field(w, "quantity", row.quantity);
    json::write_field(w, "limit_price", row.limit_price);
    json::write_field(w, "average_price", row.average_price);
    json::write_field(w, "filled_quantity", row.filled_quantity);
    json::write_field(w, "tif", row.tif);
    json::write_field(w, "issue_time", row.issue_time);
    json::write_field(w, "transaction_time", row.transaction_time);
    w.key("raw_json");
    w.string(row.raw_json);
    w.end_object();
}

json::JsonResult<OrderRow> read_row(std::string_view line) {
    auto value = json::parse(line);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    OrderRow row;
    json::RecordReader r(*value, json::ReadMode::RefuseDuplicates, "order log row", 17);
    r.required("account_id", row.account_id)
        .optional("order_id", row.order_id)
        .optional("order_chain_id", row.order_chain_id)
        .optional("version", row.version)
        .optional("instrument", row.instrument)
        .optional("side", row.side)
        .optional("order_type", row.order_type)
        .optional("status", row.status)
        .optional("final_status", row.final_status)
        .optional("quantity", row.quantity)
        .optional("limit_price", row.limit_price)
        .optional("average_price", row.average_price)
        .optional("filled_quantity", row.filled_quantity)
        .optional("tif", row.tif)
        .optional("issue_time", row.issue_time)
        .optional("transaction_time", row.transaction_time)
        .required("raw_json", row.raw_json);
    if (auto read = r.finish(); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return row;
}

std::string os_error_text(int code) {
    return IoError::from_errno(code).message;
}

std::expected<void, std::string> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error_text(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

std::filesystem::path backlog_file_beside(const std::filesystem::path& database) {
    return std::filesystem::path(database.string() + "-backlog");
}

std::expected<void, std::string> keep_in_backlog_file(const std::filesystem::path& file,
                                                      std::span<const HeldRow> rows) {
    std::string text;
    for (const HeldRow& held : rows) {
        json::Writer w;
        write_row(w, held.row);
        text += w.text();
        text += '\n';
    }
    // Appended, so that the rows of every writer the close drains are kept. No fsync: the process
    // ends here, not the machine, and a disk this slow would hold the close up once more.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(os_error_text(errno));
    }
    auto written = write_all(fd, text);
    if (::close(fd) != 0 && written) {
        written = std::unexpected(os_error_text(errno));
    }
    return written;
}

std::expected<KeptRows, std::string> KeptRows::claim(const std::filesystem::path& file) {
    const std::lock_guard lock(claims_mutex);
    if (claimed_files.contains(file)) {
        return KeptRows(std::filesystem::path{});
    }
    std::ifstream in(file);
    if (!in) {
        return KeptRows(std::filesystem::path{});  // nothing was kept
    }
    std::vector<OrderRow> rows;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        auto row = read_row(line);
        if (!row) {
            return std::unexpected(
                fmt::format("{}: line {}: {}", file.string(), number, row.error().message));
        }
        rows.push_back(std::move(*row));
    }
    if (in.bad()) {
        return std::unexpected(fmt::format("{}: {}", file.string(), os_error_text(EIO)));
    }
    claimed_files.insert(file);
    KeptRows kept(file);
    kept.rows_ = std::move(rows);
    return kept;
}

KeptRows::KeptRows(std::filesystem::path file) : file_(std::move(file)) {}

KeptRows::KeptRows(KeptRows&& other) noexcept
    : file_(std::exchange(other.file_, {})), rows_(std::move(other.rows_)) {}

KeptRows& KeptRows::operator=(KeptRows&& other) noexcept {
    if (this != &other) {
        release();
        file_ = std::exchange(other.file_, {});
        rows_ = std::move(other.rows_);
    }
    return *this;
}

KeptRows::~KeptRows() {
    release();
}

void KeptRows::written() {
    if (!file_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    release();
}

void KeptRows::release() {
    if (file_.empty()) {
        return;
    }
    const std::lock_guard lock(claims_mutex);
    claimed_files.erase(std::exchange(file_, {}));
}

}  // namespace velmora::gui
