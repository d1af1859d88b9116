// The extractor's command for one driverpack, built from names that come out of an archive or an
// index. Such a name is only ever a name: it never acts as a switch, a list file or a wildcard in
// the command, and it never leads out of the output folder.
#pragma once
#include <vector>

#include "engine/base/wide.h"

enum : size_t { INSTALL_COMMAND_MAX = 4095 }; // characters of a command, terminator not counted

// Whether an INF's folder, as the index stores it (ending with a backslash), lies at the archive's
// root: empty, or a lone backslash.
bool install_isrootfolder(wview_t folder);

// Whether a folder path from an index is safe as a filter: relative, without "." or ".." levels,
// drive or stream colons, wildcards, quotes or control characters, and not starting with '@'
// (a list file) or '-' (a switch).
bool install_safefolder(wview_t folder);

// Whether a path we pass in a quoted token (archive, output folder) keeps its meaning there: no
// quote, no control character, no wildcard.
bool install_safepath(wview_t path);

// "app x -y -o"OUT" -- "ARCHIVE"" followed by " "FOLDER"" for each folder. After "--" nothing is
// read as a switch; the folders must have passed install_safefolder and none may be a root folder
// (a root INF takes the whole archive: pass no folders). Returns an empty text when the command
// would not fit in INSTALL_COMMAND_MAX characters.
wstr_t install_command(wview_t archive, wview_t outdir, const std::vector<wstr_t> &folders);

// Quotes one argument for a command line so that the system's splitter (CommandLineToArgvW) gives
// it back unchanged: blanks, quotes and backslashes before quotes or the closing quote included.
wstr_t install_quotearg(wview_t arg);
