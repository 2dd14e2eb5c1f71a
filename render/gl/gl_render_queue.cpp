/*
 * Passes frame records on in first-in, first-out order, copying them in at top and out at bottom.
 * init_queue must run before any other call.
 */
#include "render/gl/gl_render_queue.h"

#include "host/os/os.h"

void init_queue(RenderQueue* q) {
    q->top = kRenderQueueSize;
    q->bottom = 0;
}

void enqueue(RenderQueue* q, QItem* item) {
    if (q->top == kRenderQueueSize) {
        q->top = q->bottom = 0;
    } else {
        q->top = (u16)((q->top + 1) % kRenderQueueSize);
        // Checked after top has advanced: with bottom 0 and top 6 the ring is full, and top wraps
        // to 0.
        if (q->top == q->bottom) OSPanic("renderqueue", 38, "queue overflow");
    }
    q->items[q->top] = *item;
}

QItem dequeue(RenderQueue* q) {
    if (q->top == kRenderQueueSize) OSPanic("renderqueue", 58, "queue underflow");
    QItem item = q->items[q->bottom];
    if (q->bottom == q->top)
        q->top = kRenderQueueSize;
    else
        q->bottom = (u16)((q->bottom + 1) % kRenderQueueSize);
    return item;
}

QItem queue_front(RenderQueue* q) {
    if (q->top == kRenderQueueSize) OSPanic("renderqueue", 84, "queue_top: queue empty");
    return q->items[q->bottom];
}

bool queue_empty(RenderQueue* q) {
    return q->top == kRenderQueueSize;
}

int queue_length(RenderQueue* q) {
    if (q->top == kRenderQueueSize) return 0;
    // With bottom 5 and top 1 this is -3; adding 7 gives 4 items: 5, 6, 0 and 1.
    int n = q->top - q->bottom + 1;
    return q->top < q->bottom ? n + kRenderQueueSize : n;
}
