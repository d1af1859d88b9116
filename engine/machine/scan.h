// What a device scan does with a device's installed driver once its registry values are read:
// where its MatchingDeviceId stands in the device's lists, which line of its installed INF names
// it (catalog bits, feature score, position on the line), its identifier score, date and version.
// The platform part of the scan reads the devices and driver keys; this part needs only the
// state and a way to read files, so that it also runs on states built by hand.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/base/hashtable.h"
#include "engine/base/heap.h"
#include "engine/inf/inf.h"
#include "engine/machine/state.h"

// Reads a whole file; false when it cannot be opened.
typedef bool (*scan_readfile_t)(const wchr_t *path, std::vector<char> *bytes);

enum : int32_t { SCAN_INF_CACHE_BUCKETS = 200 };

// The cached result of one installed INF for one matching ID.
struct scan_infinfo_t {
    int32_t catalogfile;
    int32_t feature;
    int32_t infpos; // -1 when no line matched
};

// Lives for one scan. Every installed INF read during the scan is parsed into the same records,
// which the line search walks whole.
struct scan_t {
    heap_t inffile_handle;
    inffile_t *inffile_list;
    heap_t manufacturer_handle;
    manufacturer_t *manufacturer_list;
    heap_t desc_handle;
    desc_t *desc_list;
    heap_t hwid_handle;
    hwid_t *hwid_list;
    heap_t text_handle;
    char *text;
    hashtable_t strings;
    hashtable_t cat_list;
    hashtable_t inf_cache; // ANSI INF path + matching ID -> scan_infinfo_t
    scan_readfile_t read_file;
    int32_t inf_reads; // INF files opened during the scan
};

void scan_begin(scan_t *scan, scan_readfile_t read_file);
void scan_end(scan_t *scan);

// Fills catalogfile, feature, identifierscore and version of the driver of a device whose driver
// record holds the registry values.
void scan_finishdriver(scan_t *scan, state_t *state, const device_t *device, driver_t *driver);
