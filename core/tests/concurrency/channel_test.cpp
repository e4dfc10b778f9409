#include "concurrency/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::concurrency {
namespace {

using namespace std::chrono_literals;

TEST(Channel, KeepsEachProducersOrderAndClosesAfterTheLastSender) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    auto [sender, receiver] = make_channel<std::pair<int, int>>();
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, tx = sender] mutable {
            for (int i = 0; i < kPerProducer; ++i) {
                ASSERT_TRUE(tx.send({p, i}));
            }
        });
    }
    { auto dropped = std::move(sender); }

    std::map<int, int> next_expected;
    int received = 0;
    for (;;) {
        auto item = receiver.recv_timeout(10s);
        if (!item) {
            EXPECT_EQ(item.error(), RecvError::Closed);
            break;
        }
        auto [producer, sequence] = *item;
        EXPECT_EQ(sequence, next_expected[producer]) << "producer " << producer;
        next_expected[producer] = sequence + 1;
        ++received;
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_EQ(received, kProducers * kPerProducer);
}

TEST(Channel, TellsATimeOutFromAClose) {
    auto [sender, receiver] = make_channel<int>();
    auto result = receiver.recv_timeout(10ms);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RecvError::Timeout);
    { auto dropped = std::move(sender); }
    result = receiver.recv_timeout(10s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RecvError::Closed);
}

TEST(Channel, DeliversWhatWasSentBeforeReportingClosed) {
    auto [sender, receiver] = make_channel<int>();
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(sender.send(2));
    auto copy = sender;
    { auto dropped = std::move(sender); }
    EXPECT_EQ(receiver.recv_timeout(10ms).value_or(0), 1);
    EXPECT_EQ(receiver.recv_timeout(10ms).value_or(0), 2);
    EXPECT_EQ(receiver.recv_timeout(10ms).error(), RecvError::Timeout);  // the copy is still there
    { auto dropped = std::move(copy); }
    EXPECT_EQ(receiver.recv_timeout(10ms).error(), RecvError::Closed);
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(Channel, WakesAWaitingReceiverWhenTheLastSenderGoes) {
    auto [sender, receiver] = make_channel<int>();
    std::thread producer([tx = std::move(sender)] mutable {
        std::this_thread::sleep_for(20ms);
        { auto dropped = std::move(tx); }
    });
    // The time-out is out of reach: only the wake-up can end this wait in a passing run.
    EXPECT_EQ(receiver.recv_timeout(std::chrono::hours(1)).error(), RecvError::Closed);
    producer.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndQueuedValuesAreFreed) {
    auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
    auto queued = std::make_shared<int>(1);
    ASSERT_TRUE(sender.send(queued));
    EXPECT_EQ(queued.use_count(), 2);
    { auto dropped = std::move(receiver); }
    EXPECT_EQ(queued.use_count(), 1);
    EXPECT_FALSE(sender.send(std::make_shared<int>(2)));
    auto copy = sender;
    EXPECT_FALSE(copy.send(std::make_shared<int>(3)));
}

TEST(Channel, TakesEverythingQueuedAtOnceInOrderAndThenTellsWhyNothingCame) {
    auto [sender, receiver] = make_channel<int>();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(sender.send(i));
    }
    auto all = receiver.recv_all_timeout(10s);
    ASSERT_TRUE(all);
    EXPECT_EQ(std::vector<int>(all->begin(), all->end()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(receiver.recv_all_timeout(10ms).error(), RecvError::Timeout);

    ASSERT_TRUE(sender.send(4));
    { auto dropped = std::move(sender); }
    all = receiver.recv_all_timeout(10s);  // what was sent before the close comes first
    ASSERT_TRUE(all);
    EXPECT_EQ(std::vector<int>(all->begin(), all->end()), (std::vector<int>{4}));
    EXPECT_EQ(receiver.recv_all_timeout(10s).error(), RecvError::Closed);
}

TEST(Channel, AWakerEndsTheCurrentOrTheNextWaitOnce) {
    auto [sender, receiver] = make_channel<int>();
    const Waker<int> waker = receiver.waker();
    waker.wake();  // before the wait: the next wait ends at once
    EXPECT_EQ(receiver.recv_all_timeout(30s).error(), RecvError::Woken);

    std::thread other([waker] { waker.wake(); });  // during a wait that only a wake can end
    EXPECT_EQ(receiver.recv_all_timeout(30s).error(), RecvError::Woken);
    other.join();
    EXPECT_EQ(receiver.recv_all_timeout(10ms).error(), RecvError::Timeout);  // woken once only

    waker.wake();  // values waiting win over the wake, which is then spent
    ASSERT_TRUE(sender.send(7));
    auto all = receiver.recv_all_timeout(30s);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->front(), 7);
    EXPECT_EQ(receiver.recv_all_timeout(10ms).error(), RecvError::Timeout);
}

}  // namespace
}  // namespace velmora::concurrency
