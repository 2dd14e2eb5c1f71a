// The ring of frame records between the swap and the display callbacks: 7 items, indices
// modulo 7, top 7 meaning empty. Overflow, underflow and reading an empty queue stop the
// console: the swap's wait keeps the queues short, so they mean a broken invariant.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

constexpr u16 kRenderQueueSize = 7;

struct QItem {
    Ptr32<void> writePtr; // FIFO write pointer at the end of the frame's commands
    u32 zero;
    Ptr32<void> xfb; // the frame's external frame buffer
};

struct RenderQueue {
    QItem items[kRenderQueueSize];
    u16 top;    // newest item, kRenderQueueSize when empty
    u16 bottom; // oldest item
};

void init_queue(RenderQueue* q);
void enqueue(RenderQueue* q, QItem* item);
QItem dequeue(RenderQueue* q);
QItem queue_front(RenderQueue* q);
bool queue_empty(RenderQueue* q);
int queue_length(RenderQueue* q);
