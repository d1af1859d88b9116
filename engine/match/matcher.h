// The matcher joins one scanned state with one driverpack collection: for every device, in state
// order, every hardware-ID record whose ID equals one of the device's hardware or compatible IDs
// becomes a scored, validated and classified candidate; each device's candidates are then ordered
// best first and later duplicates marked. Filled once per load on the bundle worker thread and
// only read afterwards.
#pragma once
#include <cstdint>

#include "engine/base/heap.h"
#include "engine/match/candidate.h"

struct state_t;
struct device_t;
struct driver_t;
struct collection_t;

// One per device of the state, in state order.
struct devicematch_t {
    device_t *device;
    driver_t *driver;      // null when the device has none
    int32_t start_matches; // first candidate in hwidmatch_list
    int32_t num_matches;   // a device without candidates keeps one zeroed slot, not counted here
    int32_t status;        // STATUS_NF_* when num_matches is 0, else 0
};

struct matcher_t {
    state_t *state;
    collection_t *col;
    devicematch_t *devicematch_list; // rewritten by devicematch_handle
    heap_t devicematch_handle;       // ID_MATCHER; item count = number of devices
    hwidmatch_t *hwidmatch_list;     // rewritten by hwidmatch_handle
    heap_t hwidmatch_handle;         // ID_MATCHER; item count = number of candidate slots
};

void matcher_init(matcher_t *matcher, state_t *state, collection_t *col);
void matcher_free(matcher_t *matcher);
void matcher_populate(matcher_t *matcher);
// Orders every device's candidates and marks duplicates. Returns the milliseconds of populating
// and sorting, also stored in time_matcher.
int32_t matcher_sort(matcher_t *matcher);

// Looks one device ID up in every driverpack and appends a candidate for every record whose ID
// text equals it. The ANSI ID is upper-cased in place.
void matcher_findhwid(matcher_t *matcher, devicematch_t *devicematch, char *hwid, int32_t pos,
                      int32_t is_hwid);
void hwidmatch_init(hwidmatch_t *hwidmatch, driverpack_t *drp, int32_t HWID_index, int32_t pos,
                    int32_t is_hwid, state_t *state, devicematch_t *devicematch);
void devicematch_init(devicematch_t *devicematch, device_t *device, driver_t *driver, int32_t start);
// Sort order: negative when b goes before a.
int32_t hwidmatch_cmp(const hwidmatch_t *a, const hwidmatch_t *b);

// The device's installed driver, or null when it has none or its index lies outside the state's
// driver array (a damaged snapshot).
driver_t *device_getdriver(const device_t *device, state_t *state);
