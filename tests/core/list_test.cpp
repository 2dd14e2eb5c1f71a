/*
 * Checks a doubly linked list whose links sit inside the items and whose header words double as
 * the sentinels at both ends. The null tail word serves as next of the end sentinel and as prev of
 * the front one, so walks in both directions stop on a null link. Tests read the ids forwards and
 * backwards, since a wrong prev link would not show in a forward walk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/list.h"

namespace {

// The node has to stay the first member: the walks cast a Node_t pointer straight to Item.
struct Item {
    Node_t node;
    int id;
};

std::vector<int> Ids(const List_t& list) {
    std::vector<int> ids;
    for (Node_t* n = List_First(&list); n; n = Node_Next(n))
        ids.push_back(reinterpret_cast<Item*>(n)->id);
    return ids;
}

// Walks backwards from tailPred to the head word.
std::vector<int> IdsBackwards(const List_t& list) {
    std::vector<int> ids;
    for (Node_t* n = list.tailPred; n->prev; n = n->prev)
        ids.insert(ids.begin(), reinterpret_cast<Item*>(n)->id);
    return ids;
}

} // namespace

TEST(List, EmptyListPointsAtItsOwnSentinels) {
    List_t list;
    List_Init(&list);
    EXPECT_EQ(list.head, reinterpret_cast<Node_t*>(&list.tail));
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.tailPred, reinterpret_cast<Node_t*>(&list.head));
    EXPECT_TRUE(List_IsEmpty(&list));
    EXPECT_EQ(List_First(&list), nullptr);
}

TEST(List, AddTailKeepsOrderAndEndsOnTheTailWord) {
    List_t list;
    List_Init(&list);
    Item items[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
    for (Item& it : items)
        List_AddTail(&list, &it.node);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(IdsBackwards(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(items[2].node.next, reinterpret_cast<Node_t*>(&list.tail));
    EXPECT_EQ(items[0].node.prev, reinterpret_cast<Node_t*>(&list.head));
    EXPECT_EQ(list.tailPred, &items[2].node);
}

TEST(List, RemovingDuringAWalk) {
    struct Case {
        std::vector<int> remove; // ids removed while walking 0..5
        std::vector<int> left;
    } cases[] = {
        {{0}, {1, 2, 3, 4, 5}},
        {{5}, {0, 1, 2, 3, 4}},
        {{1, 3, 5}, {0, 2, 4}},
        {{0, 1, 2, 3, 4, 5}, {}},
    };
    for (const Case& c : cases) {
        List_t list;
        List_Init(&list);
        Item items[6];
        for (int i = 0; i < 6; ++i) {
            items[i].id = i;
            List_AddTail(&list, &items[i].node);
        }
        // A walk that may remove the node it stands on fetches the next link first.
        for (Node_t* n = list.head; n->next;) {
            // Node_Remove nulls both links, so reading next after it would give null and the loop
            // condition would then dereference that.
            Node_t* next = n->next;
            int id = reinterpret_cast<Item*>(n)->id;
            if (std::find(c.remove.begin(), c.remove.end(), id) != c.remove.end()) {
                Node_Remove(n);
                EXPECT_EQ(n->next, nullptr);
                EXPECT_EQ(n->prev, nullptr);
            }
            n = next;
        }
        EXPECT_EQ(Ids(list), c.left);
        EXPECT_EQ(IdsBackwards(list), c.left);
        EXPECT_EQ(List_IsEmpty(&list), c.left.empty());

        // The list stays usable: a node added now comes last.
        Item extra{{}, 9};
        // Adding at the tail relies on tailPred, so this also covers the cases where the last
        // node, or the whole list, was removed.
        List_AddTail(&list, &extra.node);
        std::vector<int> expected = c.left;
        expected.push_back(9);
        EXPECT_EQ(Ids(list), expected);
    }
}

// Covers an insert at the front and one in the middle. No list is passed: before the first node,
// prev is the head word itself, so linking through it updates the list's head. The ids go from 1,
// 3 to 0, 1, 3 and then 0, 1, 2, 3.
TEST(List, InsertBeforeAListedNode) {
    List_t list;
    List_Init(&list);
    Item a{{}, 1}, b{{}, 3}, c{{}, 0}, d{{}, 2};
    List_AddTail(&list, &a.node);
    List_AddTail(&list, &b.node);
    Node_InsertBefore(&a.node, &c.node);
    Node_InsertBefore(&b.node, &d.node);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(IdsBackwards(list), (std::vector<int>{0, 1, 2, 3}));
}
