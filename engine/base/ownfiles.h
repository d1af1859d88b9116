// The files that this run writes itself: its log, snapshots, settings, index files and the
// temporaries they are written through. The folder monitors pass over changes to them: a log in
// a watched folder would otherwise report each of its own lines, each report being one more line.
#pragma once
#include "engine/base/wide.h"

// Records path (as its writer names it, relative to the current folder or full) as one of the
// run's own files, for the rest of the run. Writers call it before they create the file, so that
// the first change to it is already known. Any thread.
void ownfile_add(const wchr_t *path);
// An open file (its handle) also counts as the run's own under every other spelling of its path:
// "\\?\", another drive letter, a short name. For the log, which is written all run long.
void ownfile_add_open(void *handle);
// Whether path names a file that ownfile_add recorded (the same full path, in any case) or the
// file of a handle given to ownfile_add_open. Another file, in the same folder or not, is not one,
// whatever its name looks like. Any thread.
bool ownfile_is(const wchr_t *path);
