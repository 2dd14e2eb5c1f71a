/*
 * Exercises a fixed-capacity ring buffer of equal-sized entries that are copied in and out by
 * pointer. Puts advance the write position, gets advance the read position, and both wrap at the
 * end of the buffer, while the count tells a full queue from an empty one. Deletion from the
 * middle must keep the order of the remaining entries, which is compared with a std::deque over
 * the possible layouts of a small queue.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "core/queue.h"

namespace {

struct QueueDeleter {
    void operator()(Queue* q) const { Queue_Delete(q); }
};
using QueuePtr = std::unique_ptr<Queue, QueueDeleter>;

// Reads the entries oldest first without removing them, so a test can check the contents and go on
// using the queue.
std::vector<int> Peeked(const Queue* q) {
    std::vector<int> out;
    for (int i = 0; i < q->count; ++i)
        out.push_back(*static_cast<int*>(Queue_PeekEntry(q, i)));
    return out;
}

} // namespace

TEST(Queue, OneAllocationWithTheBufferBehindTheRecord) {
    QueuePtr q(Queue_New(4, 12));
    ASSERT_TRUE(q);
    // The buffer starts right behind the Queue record, and 4 entries of 12 bytes make it 48 bytes
    // long.
    EXPECT_EQ(q->bufferStart, reinterpret_cast<char*>(q.get() + 1));
    EXPECT_EQ(q->bufferEnd - q->bufferStart, 48);
    EXPECT_EQ(q->read, q->bufferStart);
    EXPECT_EQ(q->write, q->bufferStart);
    EXPECT_EQ(Queue_New(-1, 4), nullptr);
    EXPECT_EQ(Queue_New(4, 0), nullptr);
}

TEST(Queue, RefusesPutWhenFullAndGetWhenEmpty) {
    QueuePtr q(Queue_New(2, sizeof(int)));
    int a = 1, b = 2, c = 3, out = 0;
    EXPECT_EQ(Queue_Put(q.get(), &a), 1);
    EXPECT_EQ(Queue_Put(q.get(), &b), 1);
    EXPECT_EQ(Queue_Put(q.get(), &c), 0);
    EXPECT_EQ(Queue_Get(q.get(), &out), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(Queue_Get(q.get(), &out), 1);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(Queue_Get(q.get(), &out), 0);
    // A refused get leaves the output as it was, so the 2 from the previous get is still there.
    EXPECT_EQ(out, 2);
    EXPECT_EQ(Queue_PeekEntry(q.get(), 0), nullptr);
}

TEST(Queue, WrapsAroundTheBuffer) {
    QueuePtr q(Queue_New(3, sizeof(int)));
    int out;
    for (int round = 0; round < 10; ++round) {
        int v = round;
        ASSERT_EQ(Queue_Put(q.get(), &v), 1);
        // The first two rounds only put. From then on each round puts one and gets one, so the
        // queue swings between 3 and 2 entries while its positions go round the three slots; after
        // round 9 the values 8 and 9 remain.
        if (round >= 2) {
            ASSERT_EQ(Queue_Get(q.get(), &out), 1);
            EXPECT_EQ(out, round - 2);
        }
        EXPECT_GE(q->write, q->bufferStart);
        EXPECT_LT(q->write, q->bufferEnd);
    }
    EXPECT_EQ(Peeked(q.get()), (std::vector<int>{8, 9}));
    // Peeking past the count still stays inside the buffer.
    for (int i = 0; i < 7; ++i) {
        char* p = static_cast<char*>(Queue_PeekEntry(q.get(), i));
        EXPECT_TRUE(p >= q->bufferStart && p + sizeof(int) <= q->bufferEnd) << i;
    }
    Queue_Flush(q.get());
    EXPECT_EQ(q->count, 0);
    EXPECT_EQ(q->read, q->bufferStart);
    EXPECT_EQ(q->write, q->bufferStart);
}

TEST(Queue, DeleteEntryFirstKeepsTheReadPosition) {
    QueuePtr q(Queue_New(4, sizeof(int)));
    for (int v : {10, 20, 30})
        Queue_Put(q.get(), &v);
    char* read = q->read;
    Queue_DeleteEntry(q.get(), 0);
    // With the read position unchanged, the later entries must have moved down one slot: 20 now
    // sits where 10 was.
    EXPECT_EQ(q->read, read);
    EXPECT_EQ(Peeked(q.get()), (std::vector<int>{20, 30}));
    Queue_DeleteEntry(q.get(), 2); // no such entry
    Queue_DeleteEntry(q.get(), -1);
    EXPECT_EQ(q->count, 2);
}

// Every read position, fill level and deleted index against a model.
TEST(Queue, DeleteEntryAcrossTheWrap) {
    constexpr int kCap = 4;
    for (int start = 0; start < kCap; ++start) {
        for (int fill = 1; fill <= kCap; ++fill) {
            for (int del = 0; del < fill; ++del) {
                QueuePtr q(Queue_New(kCap, sizeof(int)));
                int v = -1, out;
                for (int i = 0; i < start; ++i) { // move the read position round
                    Queue_Put(q.get(), &v);
                    Queue_Get(q.get(), &out);
                }
                std::deque<int> model;
                for (int i = 0; i < fill; ++i) {
                    v = 100 + i;
                    Queue_Put(q.get(), &v);
                    model.push_back(v);
                }
                // With start 3, fill 4 and delete 1, the values 100 to 103 lie in slots 3, 0, 1
                // and 2. Removing 101 must leave 100, 102, 103, and the next put adds 104.
                Queue_DeleteEntry(q.get(), del);
                model.erase(model.begin() + del);
                SCOPED_TRACE(testing::Message()
                             << "start " << start << " fill " << fill << " delete " << del);
                EXPECT_EQ(Peeked(q.get()), std::vector<int>(model.begin(), model.end()));
                // Puts land where the model expects them, and everything comes out in order.
                while (Queue_Put(q.get(), &++v))
                    model.push_back(v);
                // The loop ends at the first refused put, whose value never enters the model.
                // Reaching kCap shows that the deletion gave back exactly one slot.
                EXPECT_EQ(int(model.size()), kCap);
                for (int expected : model) {
                    ASSERT_EQ(Queue_Get(q.get(), &out), 1);
                    EXPECT_EQ(out, expected);
                }
            }
        }
    }
}
