// "system.cnf": the disc's start-up configuration, a boot line naming the product and a video mode.
#pragma once
#include "host/os/types.h"

struct SystemCnf {
    u32 number;           // the five-digit product number
    char numberText[6];   // its five digits
    char country[5];      // four lower-case letters, such as "slps"
    char productCode[14]; // such as "BISLPS-99999"
    char videoMode[10];   // "ntsc" or "pal"
};

void SystemCnf_Init(SystemCnf* cnf);
// Parses size bytes of text in place (the text is lower-cased) and updates the record. Nothing
// is read or written outside the size bytes; a zero byte ends the text early.
void SystemCnf_Parse(SystemCnf* cnf, char* text, unsigned int size);
