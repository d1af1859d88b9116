// The native build's ANSI code page, which tests and fuzzers may set: 1252 at start; 932, 936, 949
// and 950 bring their lead bytes.
#pragma once

void wide_native_codepage(unsigned codepage);
