#include "concurrency/detached_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "concurrency/channel.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::concurrency {
namespace {

using namespace std::chrono_literals;

TEST(DetachedThread, DroppingTheHandleLeavesTheThreadRunning) {
    auto [go_tx, go_rx] = make_channel<int>();
    auto [done_tx, done_rx] = make_channel<int>();
    {
        auto thread =
            DetachedThread::spawn([rx = std::move(go_rx), tx = std::move(done_tx)] mutable {
                auto value = rx.recv();
                (void)tx.send(value.value_or(-1) + 1);
            });
        ASSERT_TRUE(thread);
        EXPECT_TRUE(thread->joinable());
    }  // a std::thread would end the process here
    ASSERT_TRUE(go_tx.send(41));
    EXPECT_EQ(done_rx.recv_timeout(10s).value_or(0), 42);
}

TEST(DetachedThread, AnEscapingExceptionEndsOnlyThatThreadAndIsReported) {
    test_support::StderrCapture capture;
    auto thread = DetachedThread::spawn([] { throw std::runtime_error("stream broke"); });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_FALSE(thread->joinable());
    EXPECT_EQ(capture.text(), "[thread] background thread stopped by an exception: stream broke\n");
}

TEST(DetachedThread, MovingOntoAHandleDetachesItsFormerThread) {
    auto [done_tx, done_rx] = make_channel<int>();
    auto [go_tx, go_rx] = make_channel<int>();
    // The first thread runs until the handle has been moved onto: joining it there would never
    // end, ending the process would fail the test.
    auto first = DetachedThread::spawn([tx = done_tx, go = std::move(go_rx)] mutable {
        (void)go.recv();
        (void)tx.send(1);
    });
    auto second = DetachedThread::spawn([tx = std::move(done_tx)] mutable { (void)tx.send(2); });
    ASSERT_TRUE(first && second);
    *first = std::move(*second);
    ASSERT_TRUE(go_tx.send(0));
    first->join();
    int sum = 0;
    for (auto v = done_rx.recv(); v; v = done_rx.recv()) {
        sum += *v;
    }
    EXPECT_EQ(sum, 3);
}

}  // namespace
}  // namespace velmora::concurrency
