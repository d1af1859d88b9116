// Stand-in for the native build: this host has no device classes to describe, so the class line
// of a device block is empty, as for a class the system does not know.
#include "engine/base/log.h"
#include "engine/machine/state.h"

void device_printclass(const guid_t *) { log_file("\n"); }
