// The files that this run writes itself: its log, snapshots, settings, index files and the
// temporaries they are written through. The folder monitors pass over changes to them: a log in
// a watched folder would otherwise report each of its own lines, each report being one more line.
#pragma once
#include "engine/base/wide.h"

// Records path (as its writer names it, relative to the current folder or full) as one of the
// run's own files, for the rest of the run. Writers call it before they create the file, so that
// the first change to it is already known. Any thread.
void ownfile_add(const wchr_t *path);
// Whether path names a file that ownfile_add recorded: the same full path, in any case. Another
// name, in the same folder or not, is not one, whatever it looks like. Any thread.
bool ownfile_is(const wchr_t *path);
