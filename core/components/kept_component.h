// A component of another container kept by pointer: it is let go (null) when that container goes, so
// a component made later at the same address is never taken for it, nor a freed one read.
#pragma once

class Component;
class ComponentContainer;

class KeptComponent {
  public:
    KeptComponent() = default;
    ~KeptComponent() { Unlink(); }
    KeptComponent(const KeptComponent&) = delete;
    KeptComponent& operator=(const KeptComponent&) = delete;

    // Kept until its container goes (one without a container is kept as given).
    void Set(Component* c);
    Component* Get() const { return mpComponent; }

  private:
    void Link();
    void Unlink();
    static void ContainerGoing(ComponentContainer* c);

    Component* mpComponent = nullptr;
    ComponentContainer* mpContainer = nullptr; // compared, so the component itself is not read
    KeptComponent* mpPrev = nullptr;
    KeptComponent* mpNext = nullptr;
    bool mbLinked = false;
    static KeptComponent* spFirst;
};
