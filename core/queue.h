// A fixed-capacity ring of fixed-size elements; the record and its buffer are one allocation from
// the current heap.
#pragma once

struct Queue {
    int count;
    char* read;
    char* write;
    int elementSize;
    int capacity;
    char* bufferStart;
    char* bufferEnd;
    // the buffer of capacity x elementSize bytes follows
};

Queue* Queue_New(int capacity, int elementSize);
// Copies the element in at the write position: 1, or 0 when the queue is full.
int Queue_Put(Queue* q, const void* element);
// Copies the oldest element out: 1, or 0 when the queue is empty.
int Queue_Get(Queue* q, void* out);
// The i-th element from the read position (i is not checked against the count), or null when the
// queue is empty.
void* Queue_PeekEntry(const Queue* q, int i);
// Removes the i-th element from the read position, closing the gap.
void Queue_DeleteEntry(Queue* q, int i);
void Queue_Flush(Queue* q);
void Queue_Delete(Queue* q);
