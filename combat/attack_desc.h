// Descriptor types of combat: "attackdefinition", "attacklist", "attackDescriptorList" and
// "attackbuttonmapping".
#pragma once

void AttackDefinitionDesc_Register();
