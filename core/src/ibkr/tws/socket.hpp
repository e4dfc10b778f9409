// The one TCP socket of a TWS connection (RAII): connect with a time limit, whole-message sends
// with a time limit, reads that wait until a deadline (during the handshake) or until data or the
// end (on the reader thread), and a shutdown that wakes a blocked reader from another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::ibkr::tws {

class Socket {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    // What a read found.
    enum class ReadStatus { Data, End, Reset, TimedOut, Failed };
    struct ReadResult {
        ReadStatus status;
        std::size_t size = 0;  // bytes read, for Data
        int error_number = 0;  // for Failed
    };

    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    ~Socket();

    // Connects to "host:port" (a name or a numeric address; the port in decimal). The error
    // carries the system's text, e.g. "Connection refused (os error 111)".
    static Result<Socket> connect(std::string_view address, std::chrono::milliseconds limit,
                                  std::chrono::milliseconds send_limit);

    // Sends every byte or fails (a send that waited longer than the send limit fails too).
    Result<void> send_all(std::string_view bytes);

    // Reads what is there, waiting until `deadline` for something.
    ReadResult read_until(char* buffer, std::size_t size, Deadline deadline);
    // Reads what is there, waiting as long as it takes (the reader thread; shutdown() ends it).
    ReadResult read(char* buffer, std::size_t size);

    // Ends both directions; a read blocked on another thread returns End. Safe from any thread,
    // also while another thread reads.
    void shutdown();

  private:
    explicit Socket(int fd) : fd_(fd) {}
    ReadResult receive(char* buffer, std::size_t size);
    int fd_ = -1;
};

}  // namespace velmora::ibkr::tws
