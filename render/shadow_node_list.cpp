// The shadow maps and projected textures a mesh takes this frame: a list whose nodes stay between frames.
#include "render/shadow_map.h"

ShadowNodeList::~ShadowNodeList() {
    while (mpFirst) {
        Node* n = mpFirst->next;
        delete mpFirst;
        mpFirst = n;
    }
}

int ShadowNodeList::AddNode(ShadowMap* map) {
    Node* at;
    if (mCount == 0) {
        if (!mpFirst) mpFirst = new Node{nullptr, nullptr};
        at = mpFirst;
    } else {
        // Walks to the last used node, then takes the kept one after it if there is one: after
        // Clear, refilling allocates nothing until the old length is passed.
        Node* last = mpFirst;
        for (int i = 0; i < mCount - 1; ++i)
            last = last->next;
        if (!last->next) last->next = new Node{nullptr, nullptr};
        at = last->next;
    }
    at->map = map;
    return mCount++;
}

void ShadowNodeList::Remove(const ShadowMap* map) {
    Node* to = mpFirst;
    int kept = 0, i = 0;
    // Packs the list in one walk: A B A C without A becomes B C with mCount 2. The write node
    // never gets ahead of the read node, so no map is lost.
    for (Node* n = mpFirst; n && i < mCount; n = n->next, ++i) {
        if (n->map == map) continue;
        to->map = n->map;
        to = to->next;
        ++kept;
    }
    mCount = kept;
}

ShadowMap* ShadowNodeList::At(int i) const {
    if (i < 0 || i >= mCount) return nullptr;
    Node* n = mpFirst;
    while (i-- > 0)
        n = n->next;
    return n->map;
}

int ShadowNodeList::Nodes() const {
    int n = 0;
    for (Node* p = mpFirst; p; p = p->next)
        ++n;
    return n;
}
