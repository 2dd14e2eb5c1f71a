// The sample figure's "ragdoll" descriptor, "figure_ragdoll" (descriptor names are unique across
// types): eleven bodies fitted to the figure's bind pose (boxes for the pelvis and the chest,
// capsules for the head and limbs), ragdoll joints at the waist, neck, shoulders and hips and hinges
// at the elbows and knees.
#pragma once
#include <string>

class DescXmlWriter;

void FigureRagdoll_Write(DescXmlWriter& w, const std::string& name = "figure_ragdoll");
// A descriptor file holding only that descriptor.
std::string FigureRagdoll_Xml(const std::string& name = "figure_ragdoll");
