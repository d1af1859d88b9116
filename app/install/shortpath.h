// Paths for the system calls that take no more than MAX_PATH characters: the device installation
// service copies the INF path into a buffer of MAX_PATH characters (its documentation sets the same
// limit), so a longer one overruns the caller's stack, and a program of a longer path cannot be
// started. Only <windows.h> and no standard library beyond the C one: the 64-bit helper builds
// this too and stays small.
#pragma once

enum : unsigned { SHORTPATH_CHARS = 260 }; // MAX_PATH: a fitting path and its terminator

// A path shorter than MAX_PATH characters (also as a full path) comes back unchanged. A longer
// one comes back in its short form (the system's short names of the same folders, which exist
// once the file does) when that is shorter than MAX_PATH. Returns 0 with the path in out (room
// for SHORTPATH_CHARS characters), else ERROR_FILENAME_EXCED_RANGE (206) with out empty: no form
// of the path fits.
unsigned long shortpath_fit(const wchar_t *path, wchar_t *out);

// The long-path form of a full path, which the wide file functions take at any length: "\\?\"
// before a drive, "\\?\UNC\" in place of a share's "\\"; a prefixed path stays as it is. out has
// room for wcslen(full) + SHORTPATH_PREFIX_ROOM characters.
enum : unsigned { SHORTPATH_PREFIX_ROOM = 8 };
void shortpath_prefixed(const wchar_t *full, wchar_t *out);
