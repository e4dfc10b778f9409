// A thread that nobody has to join: dropping its handle detaches it instead of ending the process,
// and an exception that escapes the thread's body is reported on standard error and stops only
// that thread. For background loops (broker streams, the order log) that end by themselves when
// their channel closes. Any thread may spawn; the handle belongs to one thread at a time.
#pragma once

#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "error.hpp"

namespace velmora::concurrency {

class DetachedThread {
  public:
    DetachedThread() = default;
    DetachedThread(const DetachedThread&) = delete;
    DetachedThread& operator=(const DetachedThread&) = delete;
    DetachedThread(DetachedThread&&) noexcept = default;
    DetachedThread& operator=(DetachedThread&& other) noexcept {
        release();
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~DetachedThread() { release(); }

    // Runs `body` on a new thread. Fails with Error::Io when the system refuses a thread; `body`
    // is then dropped without running.
    template <class Body>
    static Result<DetachedThread> spawn(Body body) {
        try {
            return DetachedThread(std::thread([body = std::move(body)]() mutable noexcept {
                try {
                    body();
                } catch (const std::exception& failure) {
                    report_escaped_exception(failure.what());
                } catch (...) {
                    report_escaped_exception("unknown exception");
                }
            }));
        } catch (const std::system_error& failure) {
            return std::unexpected(Error::io(IoError::from_errno(failure.code().value())));
        }
    }

    // Whether the handle still refers to a running or finished, unjoined thread.
    bool joinable() const { return thread_.joinable(); }

    // Waits for the thread to end. Only for callers that must know it ended (tests, shutdown);
    // never call it from the thread itself.
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::thread::id id() const { return thread_.get_id(); }

  private:
    explicit DetachedThread(std::thread thread) : thread_(std::move(thread)) {}

    void release() {
        if (thread_.joinable()) {
            thread_.detach();
        }
    }

    // One line on standard error; the thread then ends normally.
    static void report_escaped_exception(std::string_view what) noexcept;

    std::thread thread_;
};

}  // namespace velmora::concurrency
