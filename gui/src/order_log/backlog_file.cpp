/*
 * Appends rows to a file of JSON lines and later hands them back to one claimant at a time. On the
 * way out, keep_in_backlog_file gives the rows of a call one batch id and append_lines flushes
 * them. On the way back, KeptRows::claim enters the path in a process-wide set and parses the
 * file; the caller then calls take_rows, and written once the rows are stored. A KeptRows
 * destroyed without that last call only gives up its claim, so the file stays for another attempt.
 */
#include "order_log/backlog_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "concurrency/process_lifetime.hpp"
#include "error.hpp"
#include "json/parse.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "private_file.hpp"

namespace velmora::gui {
namespace {

// The files a writer of this process has claimed and not yet written. Writers run on threads
// nobody joins: one may still release its claim while the process exits.
struct Claims {
    // Guards `files`, and is held by claim() from the lookup until the file has been read, so two
    // writers cannot both find the path free.
    std::mutex mutex;
    // Paths compare as they are spelled: "orders.db-backlog" and "./orders.db-backlog" would be
    // two separate claims.
    std::set<std::filesystem::path> files;
};

Claims& claims() {
    return concurrency::lives_as_long_as_the_process<Claims>();
}

constexpr std::string_view kBatchKey = "batch";

// The object has to stay on one line, because read_lines splits at every line feed. A column added
// here must be added to read_row as well, under the same name.
void write_row(json::Writer& w, const OrderRow& row, std::string_view batch) {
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
    w.key(kBatchKey);
    w.string(batch);
    w.end_object();
}

// Fails on text that is not JSON as well as on JSON that lacks account_id or raw_json; the
// remaining columns may be absent.
json::JsonResult<KeptRow> read_row(std::string_view line) {
    auto value = json::parse(line);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    OrderRow row;
    std::optional<std::string> batch;
    json::RecordReader r(*value, json::ReadMode::RefuseDuplicates, "order log row", 18);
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
        .required("raw_json", row.raw_json)
        .optional(kBatchKey, batch);
    if (auto read = r.finish(); !read) {
        return std::unexpected(std::move(read.error()));
    }
    // A row without a batch gets the empty string, which claim() leaves out of the batch list and
    // take_rows() always hands over.
    return KeptRow{batch.value_or(""), std::move(row)};
}

std::string os_error_text(int code) {
    return IoError::from_errno(code).message;
}

// One write may take only part of the text: of 10 bytes it may accept 6, and the next round then
// sends the remaining 4. A signal that interrupts the call before any byte is written just leads
// to another try. After a failure, the part already written stays in the file.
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

std::expected<std::string, std::string> read_all(int fd) {
    std::string text;
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error_text(errno));
        }
        // Zero bytes from read mean the end of the file, the only way out of the loop with the
        // text.
        if (got == 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

// True when the file is empty or ends with a line feed: an append then starts a line of its own.
std::expected<bool, std::string> ends_a_line(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    // An empty file has no last byte, and the offset computed below would be -1.
    if (status.st_size == 0) {
        return true;
    }
    char last = '\n';
    if (::pread(fd, &last, 1, status.st_size - 1) != 1) {
        return std::unexpected(os_error_text(errno));
    }
    return last == '\n';
}

// A new file's name is on the disk only once its folder is flushed too.
void sync_folder_of(const std::filesystem::path& file) {
    // A bare name such as "orders.db-backlog" has an empty parent path, which open would reject;
    // "." stands for the current folder.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Nothing is reported when the folder cannot be opened or flushed: the file's own contents
    // have been flushed by then, and append_lines still answers success.
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Appends `text` to the private file `file` on a line of its own and flushes it to the disk.
std::expected<void, std::string> append_lines(const std::filesystem::path& file, std::string text) {
    // Opened for reading too, since ends_a_line reads the last byte; O_APPEND puts each write at
    // the end of the file whatever the descriptor's position.
    auto opened = open_private_file(file, O_RDWR | O_APPEND, IfMissing::create);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    FileDescriptor& fd = **opened;
    auto whole_lines = ends_a_line(fd.get());
    if (!whole_lines) {
        return std::unexpected(std::move(whole_lines.error()));
    }
    struct stat status {};
    // Taken before the write, while a file just created still has size 0. A file that existed but
    // was empty also counts, which costs one extra folder flush.
    const bool was_empty = ::fstat(fd.get(), &status) == 0 && status.st_size == 0;
    // A line an earlier append left cut short stays a line of its own, which the next start
    // sets aside, instead of swallowing the first row of this one.
    if (!*whole_lines) {
        // If the file ends in `{"account_id":"A`, the text becomes a line feed followed by the new
        // rows, so the fragment is closed off as its own unreadable line.
        text.insert(text.begin(), '\n');
    }
    if (auto written = write_all(fd.get(), text); !written) {
        return written;
    }
    if (::fsync(fd.get()) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    // Closed explicitly so that a failure of the close reaches the caller, which a destructor
    // could not return.
    if (auto closed = fd.close(); !closed) {
        return closed;
    }
    if (was_empty) {
        sync_folder_of(file);
    }
    return {};
}

// An id no other close's batch has: drawn at random, so that two processes need not agree.
std::string new_batch_id() {
    std::array<std::uint64_t, 2> bits{};
    if (::getrandom(bits.data(), sizeof(bits), 0) != static_cast<ssize_t>(sizeof(bits))) {
        // Still unique enough on one machine: the time in nanoseconds and the process.
        bits[0] =
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        bits[1] = static_cast<std::uint64_t>(::getpid());
    }
    // Each half is padded to 16 hexadecimal digits, so an id always has 32 characters and two
    // different pairs cannot print alike: 1 and 2 give fifteen zeros, 1, fifteen zeros, 2.
    return fmt::format("{:016x}{:016x}", bits[0], bits[1]);
}

// Splits the file's text into rows and lines that cannot be read. A last line without its line
// feed is a whole row only when it parses: a row cut anywhere before its closing brace does not.
void read_lines(std::string_view text, std::vector<KeptRow>& rows,
                std::vector<UnreadLine>& unread) {
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a line feed `end` is npos, and npos + 1 would wrap to 0: nothing would be
        // removed and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        auto row = read_row(line);
        if (row) {
            rows.push_back(std::move(*row));
        } else if (end == std::string_view::npos) {
            unread.push_back({number, std::string(line), "cut short"});
        } else {
            unread.push_back({number, std::string(line), std::move(row.error().message)});
        }
    }
}

}  // namespace

std::filesystem::path backlog_file_beside(const std::filesystem::path& database) {
    return std::filesystem::path(database.string() + "-backlog");
}

std::filesystem::path unread_lines_file_beside(const std::filesystem::path& backlog_file) {
    return std::filesystem::path(backlog_file.string() + "-unread");
}

// The whole text is built before the file is opened, and each row carries the same batch id, so a
// later start can accept or skip the rows of this call together.
std::expected<void, std::string> keep_in_backlog_file(const std::filesystem::path& file,
                                                      std::span<const HeldRow> rows) {
    const std::string batch = new_batch_id();
    std::string text;
    for (const HeldRow& held : rows) {
        json::Writer w;
        write_row(w, held.row, batch);
        text += w.text();
        text += '\n';
    }
    // Flushed to the disk before the close says the rows are kept: this file is their only copy.
    return append_lines(file, std::move(text));
}

std::expected<KeptRows, std::string> KeptRows::claim(const std::filesystem::path& file) {
    Claims& claimed = claims();
    // Held to the end of the function. A KeptRows destroyed in here must have an empty file_, or
    // its release() would lock the same mutex again.
    const std::lock_guard lock(claimed.mutex);
    if (claimed.files.contains(file)) {
        return KeptRows(std::filesystem::path{});
    }
    auto opened = open_private_file(file, O_RDONLY, IfMissing::skip);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    if (!*opened) {
        return KeptRows(std::filesystem::path{});  // nothing was kept
    }
    auto text = read_all((*opened)->get());
    if (!text) {
        return std::unexpected(fmt::format("{}: {}", file.string(), text.error()));
    }
    std::vector<KeptRow> rows;
    std::vector<UnreadLine> unread;
    read_lines(*text, rows, unread);
    std::vector<std::string> batches;
    for (const KeptRow& read : rows) {
        // Each batch is listed once, in order of first appearance. The search is linear, which
        // suits a file holding few batches.
        if (!read.batch.empty() && std::ranges::find(batches, read.batch) == batches.end()) {
            batches.push_back(read.batch);
        }
    }
    // The claim is entered only after the file has been read, so the failure returns above have
    // nothing to undo.
    claimed.files.insert(file);
    KeptRows kept(file);
    kept.rows_ = std::move(rows);
    kept.batches_ = std::move(batches);
    kept.unread_ = std::move(unread);
    return kept;
}

// Can be used once per claim, as the rows are moved out and rows_ is cleared. The unread lines
// stay for written().
std::vector<OrderRow> KeptRows::take_rows(
    const std::function<bool(const std::string& batch)>& written) {
    std::vector<OrderRow> rows;
    rows.reserve(rows_.size());
    // Dropping the written batches first makes batches_ the list of those still to be stored, both
    // for the loop below and for a caller of batches() afterwards. With batches a and b, and
    // `written` true for a, b remains: rows of b and rows without a batch are returned.
    std::erase_if(batches_, written);
    for (KeptRow& kept : rows_) {
        if (kept.batch.empty() || std::ranges::find(batches_, kept.batch) != batches_.end()) {
            rows.push_back(std::move(kept.row));
        }
    }
    rows_.clear();
    return rows;
}

KeptRows::KeptRows(std::filesystem::path file) : file_(std::move(file)) {}

// The path is exchanged for an empty one because a moved-from path need not be empty. Otherwise
// the source's destructor would free a claim that now belongs to this object.
KeptRows::KeptRows(KeptRows&& other) noexcept
    : file_(std::exchange(other.file_, {})),
      rows_(std::move(other.rows_)),
      batches_(std::move(other.batches_)),
      unread_(std::move(other.unread_)) {}

KeptRows& KeptRows::operator=(KeptRows&& other) noexcept {
    if (this != &other) {
        // A claim held so far is given up before the other's path replaces it; overwritten first,
        // it would stay in the set and block that file for the rest of the process.
        release();
        file_ = std::exchange(other.file_, {});
        rows_ = std::move(other.rows_);
        batches_ = std::move(other.batches_);
        unread_ = std::move(other.unread_);
    }
    return *this;
}

KeptRows::~KeptRows() {
    release();
}

// To be called only after the rows have been committed, since the file is removed here.
std::expected<void, std::string> KeptRows::written() {
    if (file_.empty()) {
        return {};
    }
    if (!unread_.empty()) {
        std::string lines;
        for (const UnreadLine& line : unread_) {
            lines += line.text;
            lines += '\n';
        }
        // The unread lines must be on the disk in their new file before the old one goes, as they
        // exist nowhere else.
        if (auto set_aside = append_lines(unread_lines_file_beside(file_), std::move(lines));
            !set_aside) {
            release();
            return set_aside;
        }
        unread_.clear();
    }
    std::error_code ignored;
    // A failed removal is not reported. The file is then read again at a later claim, where
    // take_rows can leave out the batches the caller knows to be written.
    std::filesystem::remove(file_, ignored);
    release();
    return {};
}

void KeptRows::release() {
    if (file_.empty()) {
        return;
    }
    Claims& claimed = claims();
    const std::lock_guard lock(claimed.mutex);
    // The exchange empties file_ as the claim is erased, so a second release(), such as the
    // destructor's after written(), returns early.
    claimed.files.erase(std::exchange(file_, {}));
}

}  // namespace velmora::gui
