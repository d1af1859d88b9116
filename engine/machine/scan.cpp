#include "engine/machine/scan.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/match/score.h"

enum : int32_t { SCAN_STRINGS_BUCKETS = 1024, SCAN_CATALOG_BUCKETS = 4096, SCAN_EMPTY_FOLDER = 2 };

template <class T> static void init_records(heap_t *heap, heap_id_t id, T **list) {
    heap_init(heap, id, reinterpret_cast<void **>(list), 0, sizeof(T));
}

void scan_begin(scan_t *scan, scan_readfile_t read_file) {
    std::memset(static_cast<void *>(scan), 0, sizeof(*scan));
    init_records(&scan->inffile_handle, ID_DRIVERPACK_inffile, &scan->inffile_list);
    init_records(&scan->manufacturer_handle, ID_DRIVERPACK_manufacturer, &scan->manufacturer_list);
    init_records(&scan->desc_handle, ID_DRIVERPACK_desc_list, &scan->desc_list);
    init_records(&scan->hwid_handle, ID_DRIVERPACK_HWID_list, &scan->hwid_list);
    heap_init(&scan->text_handle, ID_DRIVERPACK_text, reinterpret_cast<void **>(&scan->text), 0, 1);
    // The records take text offset 0 for "none"; the texts start after an empty folder name.
    int32_t empty = heap_alloc(&scan->text_handle, SCAN_EMPTY_FOLDER);
    std::memset(scan->text + empty, 0, SCAN_EMPTY_FOLDER);
    hash_init(&scan->strings, ID_STRINGS, SCAN_STRINGS_BUCKETS, HASH_FLAG_FREEVALUES | HASH_FLAG_NOCASE);
    hash_init(&scan->cat_list, ID_CAT_LIST, SCAN_CATALOG_BUCKETS, HASH_FLAG_NOCASE);
    hash_init(&scan->inf_cache, ID_INF_LIST, SCAN_INF_CACHE_BUCKETS, HASH_FLAG_FREEVALUES);
    scan->read_file = read_file;
}

void scan_end(scan_t *scan) {
    heap_free(&scan->inffile_handle);
    heap_free(&scan->manufacturer_handle);
    heap_free(&scan->desc_handle);
    heap_free(&scan->hwid_handle);
    heap_free(&scan->text_handle);
    hash_free(&scan->strings);
    hash_free(&scan->cat_list);
    hash_free(&scan->inf_cache);
}

// --- the line of the installed INF -----------------------------------------------------------------

static char fold_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

static bool ansi_iequal(const char *a, const std::string &b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); i++)
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return a[i] == 0 && i == b.size();
}

static bool ansi_icontains(const std::string &haystack, const char *needle) {
    size_t n = std::strlen(needle);
    for (size_t start = 0; start + n <= haystack.size(); start++) {
        size_t i = 0;
        while (i < n && fold_ascii(haystack[start + i]) == fold_ascii(needle[i])) i++;
        if (i == n) return true;
    }
    return false;
}

static int32_t catalog_bits(const scan_t *scan, const inffile_t *inf) {
    int32_t bits = 0;
    for (int32_t key = VERSIONKEY_CATALOG_FIRST; key <= VERSIONKEY_CATALOG_LAST; key++)
        if (inf->fields[key] != 0 && scan->text[inf->fields[key]] != 0) bits |= 1 << key;
    return bits;
}

// Every line read so far that names the matching ID and an install section of the driver key:
// the last gives catalog bits and feature score, the smallest position on its line wins.
static bool scan_findline(const scan_t *scan, const std::string &sections, const std::string &matching,
                          scan_infinfo_t *info) {
    bool matched = false;
    for (int32_t i = 0; i < scan->hwid_handle.itemcount; i++) {
        const hwid_t *hwid = &scan->hwid_list[i];
        if (!ansi_iequal(scan->text + hwid->HWID, matching)) continue;
        const desc_t *desc = &scan->desc_list[hwid->desc_index];
        if (!ansi_icontains(sections, scan->text + desc->install)) continue;
        const manufacturer_t *manufacturer = &scan->manufacturer_list[desc->manufacturer_index];
        info->feature = desc->feature;
        info->catalogfile = catalog_bits(scan, &scan->inffile_list[manufacturer->inffile_index]);
        if (info->infpos == -1 || hwid->inf_pos < info->infpos) info->infpos = hwid->inf_pos;
        matched = true;
    }
    return matched;
}

static std::string narrow_text(const state_t *state, int32_t offset) {
    return text_narrow(state_gettext(state, offset));
}

// Appends the INF's records to the scan's; false when the file cannot be opened.
static bool scan_parseinf(scan_t *scan, const state_t *state, const driver_t *driver, const wstr_t &path) {
    std::vector<char> bytes;
    if (!scan->read_file(path.c_str(), &bytes)) {
        log_err("ERROR: Not found '%ws'\n", path.c_str());
        return false;
    }
    scan->inf_reads++;
    if (bytes.empty() || bytes.size() > INT32_MAX) return true;
    infsink_t sink = {&scan->inffile_handle, &scan->manufacturer_handle, &scan->desc_handle,
                      &scan->hwid_handle,    &scan->text_handle,         &scan->strings,
                      &scan->cat_list};
    inf_indexinf(&sink, state_gettext(state, state->windir), state_gettext(state, driver->InfPath),
                 bytes.data(), static_cast<int32_t>(bytes.size()));
    return true;
}

// Catalog bits and feature score into the driver, and the position of its ID on the INF line.
static int32_t scan_readinf(scan_t *scan, const state_t *state, driver_t *driver) {
    if (flags.load() & FLAG_FAILSAFE) return 0;
    wstr_t path = wstr_t(state_gettext(state, state->windir)) + state_gettext(state, driver->InfPath);
    std::string matching = narrow_text(state, driver->MatchingDeviceId);
    std::string key = text_narrow(path) + matching;

    int found = 0;
    intptr_t cached = hash_find(&scan->inf_cache, key.data(), static_cast<int32_t>(key.size()), &found);
    if (found) {
        const scan_infinfo_t *info = reinterpret_cast<const scan_infinfo_t *>(cached);
        driver->catalogfile = info->catalogfile;
        driver->feature = info->feature;
        return info->infpos;
    }

    if (!scan_parseinf(scan, state, driver, path)) return -1;

    std::string sections = narrow_text(state, driver->InfSection) + narrow_text(state, driver->InfSectionExt);
    scan_infinfo_t info = {0, 0, -1};
    if (scan_findline(scan, sections, matching, &info)) {
        driver->catalogfile = info.catalogfile;
        driver->feature = info.feature;
    } else {
        log_err("ERROR: not found '%s'\n", sections.c_str());
    }
    scan_infinfo_t *entry = static_cast<scan_infinfo_t *>(std::malloc(sizeof(scan_infinfo_t)));
    if (entry == nullptr) return info.infpos;
    *entry = info;
    hash_add(&scan->inf_cache, key.data(), static_cast<int32_t>(key.size()),
             reinterpret_cast<intptr_t>(entry), HASH_MODE_INTACT);
    return info.infpos;
}

// The registry's texts as the tokenizer's current token.
static void scan_parsedate(const state_t *state, driver_t *driver) {
    std::string date = narrow_text(state, driver->DriverDate);
    std::string version = narrow_text(state, driver->DriverVersion);
    parse_t parse{};
    parse.token_start = date.data();
    parse.token_end = date.data() + date.size();
    parse_date(&parse, &driver->version);
    parse.token_start = version.data();
    parse.token_end = version.data() + version.size();
    parse_version(&parse, &driver->version);
}

void scan_finishdriver(scan_t *scan, state_t *state, const device_t *device, driver_t *driver) {
    int is_hwid = 0, pos = -1;
    device_findidpos(device, state, &is_hwid, &pos);
    int32_t infpos = driver->InfPath != 0 ? scan_readinf(scan, state, driver) : -1;
    driver->identifierscore = calc_identscore(pos, is_hwid, infpos);
    scan_parsedate(state, driver);
}
