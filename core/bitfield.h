// Flag lists in text ("a|b, c") to bit masks and back.
#pragma once

// Splits text at '|', ',' and ' ' and sets bit i for each token equal, ignoring case, to names[i]
// (the first such name); unknown tokens are ignored. Null or empty text gives 0.
int ParseBitField(const char* text, const char** names, int count);

// Sets, for each of the n keys, the bit of its first equal entry in table[0 .. count - 1].
int ParseBitField(const int* keys, int n, const int* table, int count);

// Writes the names of the set bits 0 .. count - 1 in bit order joined by '|' ("" for none). The
// caller provides room for them.
void BitField2String(int mask, char* out, const char** names, int count);
