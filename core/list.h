// Intrusive doubly linked list with a tail sentinel. Node_t is the first two words of any listed
// record; the list's tail word is always null and ends every walk.
//
// The list's head and tail words double as the links of two dummy nodes, so a List_t's words are
// read and written through Node_t; both types are marked may_alias to keep the optimiser from
// assuming that such accesses cannot overlap.
#pragma once

struct __attribute__((may_alias)) Node_t {
    Node_t* next;
    Node_t* prev;
};

struct __attribute__((may_alias)) List_t {
    Node_t* head;
    Node_t* tail; // always null
    Node_t* tailPred;
};

// An empty list: head = the address of its tail word, tailPred = the address of its head word.
inline void List_Init(List_t* list) {
    list->head = reinterpret_cast<Node_t*>(&list->tail);
    list->tail = nullptr;
    list->tailPred = reinterpret_cast<Node_t*>(&list->head);
}
inline bool List_IsEmpty(const List_t* list) {
    return list->head->next == nullptr;
}
// The first node, or null when the list is empty.
inline Node_t* List_First(const List_t* list) {
    return list->head->next ? list->head : nullptr;
}
// The node after n, or null at the end.
inline Node_t* Node_Next(const Node_t* n) {
    return n->next->next ? n->next : nullptr;
}

inline void List_AddTail(List_t* list, Node_t* n) {
    n->prev = list->tailPred;
    n->next = reinterpret_cast<Node_t*>(&list->tail);
    list->tailPred->next = n;
    list->tailPred = n;
}
// Inserts n before the listed node at.
inline void Node_InsertBefore(Node_t* at, Node_t* n) {
    n->next = at;
    n->prev = at->prev;
    at->prev->next = n;
    at->prev = n;
}
inline void Node_Remove(Node_t* n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = nullptr;
    n->prev = nullptr;
}
