// The user's view of the previous list carried over to a new one after a load caused by the
// system (a device change) or by the end of an installation: check marks, statuses, progress,
// visibility with expanded groups, texts, positions, and the row the installer works on. A load
// that the user asked for starts fresh.
#pragma once
#include <cstdint>

struct manager_t;
struct drvitem_t;

// Similarity of row a of the new list and row b of the previous list, 0 when they do not match.
// Two rows with candidates match only for the same device and the same candidate of the same
// driverpack. Otherwise the device's driver key decides, and without one its description. The
// text bases are those of the two rows' states.
int32_t drvitem_compare(const drvitem_t *a, const drvitem_t *b, const char *text_a, const char *text_b);
// Carries the previous list's row state over when install_flags has INSTFLAG_CARRYOVER, and sets
// that bit when it lacks it; a previous list that is a style preview carries nothing. Marks the
// previous rows it took (VISIBLE_TAKEN).
void manager_restorepos(manager_t *manager, manager_t *previous);
