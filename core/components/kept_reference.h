// What keeps a pointer into a container of the world, let go (null) when that container goes: one list
// of every kept reference and one hook of the container manager while any is kept. KeptComponent and
// KeptContainer are its two faces.
#pragma once

class ComponentContainer;

class KeptReference {
  protected:
    KeptReference() = default;
    // A copy is kept on its own (a record holding one may be copied or moved in its array).
    KeptReference(const KeptReference& o) { Keep(o.mpHeld, o.mpOwner); }
    KeptReference& operator=(const KeptReference& o) {
        if (this != &o) Keep(o.mpHeld, o.mpOwner);
        return *this;
    }
    ~KeptReference() { Unlink(); }

    // Kept until `owner` goes (one without an owner is kept as given).
    void Keep(void* held, ComponentContainer* owner);
    void* Held() const { return mpHeld; }
    ComponentContainer* Owner() const { return mpOwner; }

  private:
    void Link();
    void Unlink();
    static void ContainerGoing(ComponentContainer* c);

    void* mpHeld = nullptr;
    ComponentContainer* mpOwner = nullptr; // compared, so the held object itself is not read
    KeptReference* mpPrev = nullptr;
    KeptReference* mpNext = nullptr;
    bool mbLinked = false;
    static KeptReference* spFirst;
};
