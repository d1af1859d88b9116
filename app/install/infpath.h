// The INF path as the device installation service can take it. The service copies the path into a
// buffer of MAX_PATH characters (its documentation sets the same limit), so a longer one overruns
// the caller's stack. Both the program and the 64-bit helper pass every path through this first.
// Only <windows.h> and the standard library: the helper builds it too.
#pragma once
#include <string>

// A path shorter than MAX_PATH characters (also as a full path) comes back unchanged. A longer
// one comes back in its short form (the system's short names of the same folders, which exist
// once the files do) when that is shorter than MAX_PATH. Returns 0 with the path in *out, else
// ERROR_FILENAME_EXCED_RANGE (206) with *out empty: no form of the path fits the service.
unsigned long infpath_forservice(const wchar_t *inf, std::wstring *out);
