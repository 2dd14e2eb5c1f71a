// The overlay element that shows a 3D object (a component container) at a screen position, drawn in
// a small orthographic space of its own. It borrows a container of the world (hidden from the world
// while shown) or makes one from an archetype.
#pragma once
#include "core/components/kept_container.h"
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class ComponentContainer;

class CompContainerElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("compcontainerelement");
    // The orthographic box: 9.6 by 7.2 units, 200 deep.
    static constexpr float kHalfW = 4.8f, kHalfH = 3.6f, kDepth = 100.0f;

    // Shows a container of the world; x, y and sizes in screen units.
    CompContainerElement(ComponentContainer* container, float x, float y, float width, float height, float scaleX,
                         float scaleY, int layer, float alpha, int shown);
    // Makes the container from an archetype.
    CompContainerElement(int archetype, float x, float y, float width, float height, float scaleX, float scaleY,
                         int layer, float alpha, int shown);
    ~CompContainerElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();

    // The object's matrix in the box: its world matrix with the translation moved so the element's
    // screen position maps linearly into the box.
    void BoxMatrix(Mtx_t* out) const;

    // Held by a lock while shown, never deleted here; let go when the world's teardown or a data file's
    // unload deletes it regardless (the element then removes itself at its next update).
    KeptContainer mpContainer;
    float mfScaleX = 1, mfScaleY = 1;

  private:
    void Hold(ComponentContainer* c);
    static KeptClassTable spClass;
};
