#include "ui/overlay.h"

void Overlay::Render() {}
