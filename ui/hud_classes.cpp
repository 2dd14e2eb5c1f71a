/*
 * Passes one teardown call on to the static class teardown of seven display element types.
 */
#include "ui/hud_classes.h"

#include "ui/bar_element.h"
#include "ui/button_element.h"
#include "ui/circular_element.h"
#include "ui/counter_element.h"
#include "ui/digital_timer_element.h"

// The overlay's destructor calls this last, once its elements and buttons are deleted.
void OverlayHud_DestroyKestrelClasses() {
    BarElement::DestroyKestrelClass();
    TickBarElement::DestroyKestrelClass();
    CounterElement::DestroyKestrelClass();
    RollingScoreElement::DestroyKestrelClass();
    CircularElement::DestroyKestrelClass();
    DigitalTimerElement::DestroyKestrelClass();
    ButtonElement::DestroyKestrelClass();
}
