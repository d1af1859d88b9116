// The INF and catalog parser: one INF file becomes an inffile_t, its [Manufacturer] lines
// manufacturer_t records, their models lines desc_t records and the IDs on them hwid_t records.
#include "engine/inf/inf.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/log.h"
#include "engine/inf/decor.h"

const versionkey_entry_t versionkey_table[VERSIONKEY_COUNT] = {
    {"classguid", 9},
    {"class", 5},
    {"provider", 8},
    {"catalogfile", 11},
    {"catalogfile.nt", 14},
    {"catalogfile.ntx86", 17},
    {"catalogfile.ntia64", 18},
    {"catalogfile.ntamd64", 19},
    {"driverver", 9},
    {"driverpackagedisplayname", 24},
    {"driverpackagetype", 17},
};

namespace {

// Names of one INF's sections, lower case, to their indexes in order of appearance.
typedef std::unordered_map<std::string, std::vector<int32_t>> section_index_t;

// What the choice of an install section found for one install text and decoration.
struct install_choice_t {
    std::string picked;       // stored as install_picked
    std::string feature_from; // section read for the feature score, empty when none
};

struct infparse_t {
    infsink_t *sink;
    const wchr_t *folder;
    const wchr_t *name;
    std::string text; // the parse's own copy: keys are lower-cased in place
    int32_t inf_index;
    std::vector<inf_section_t> sections;
    section_index_t section_index;
    parse_t top;                                               // [Strings], [Version], [Manufacturer]
    parse_t models;                                            // models sections
    parse_t install;                                           // install sections, for their feature score
    std::unordered_map<std::string, install_choice_t> choices; // by install text '\0' decoration
    std::unordered_map<std::string, uint8_t> features;         // by section name
};

std::string lowered(std::string_view s) {
    std::string out(s);
    strtolower(out.data(), static_cast<int32_t>(out.size()));
    return out;
}

std::string uppered(std::string_view s) {
    std::string out(s);
    strtoupper(out.data(), static_cast<int32_t>(out.size()));
    return out;
}

std::string_view token(const parse_t *parse) {
    if (parse->token_start == nullptr) return {};
    return std::string_view(parse->token_start, static_cast<size_t>(parse->token_end - parse->token_start));
}

int32_t text_copy(infsink_t *sink, std::string_view s) {
    return heap_memcpyz(sink->text, s.data(), static_cast<int32_t>(s.size()));
}

int32_t text_dup(infsink_t *sink, std::string_view s) {
    return heap_memcpyz_dup(sink->text, s.data(), static_cast<int32_t>(s.size()));
}

// An array of int32 offsets, followed by one NUL. NUL bytes before it align it to 4 bytes, so
// that readers may take it in place.
int32_t text_copy_offsets(infsink_t *sink, const std::vector<int32_t> &offsets) {
    int32_t misaligned = sink->text->used % static_cast<int32_t>(sizeof(int32_t));
    if (misaligned) {
        int32_t pad = static_cast<int32_t>(sizeof(int32_t)) - misaligned;
        int32_t at = heap_alloc(sink->text, pad);
        std::memset(sink->text->base + at, 0, static_cast<size_t>(pad));
    }
    return heap_memcpyz(sink->text, offsets.data(), static_cast<int32_t>(offsets.size() * sizeof(int32_t)));
}

template <class T> int32_t append_record(heap_t *heap) {
    int32_t index = heap_allocitem_index(heap);
    std::memset(reinterpret_cast<T *>(heap->base) + index, 0, sizeof(T));
    return index;
}

template <class T> T *record(heap_t *heap, int32_t index) {
    return reinterpret_cast<T *>(heap->base) + index;
}

void skip_values(parse_t *parse) {
    while (parse_readvalue(parse)) {
    }
}

// --- section table and checksum ------------------------------------------------------------

int32_t add_signed(int32_t sum, char c) {
    return static_cast<int32_t>(static_cast<uint32_t>(sum) +
                                static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))));
}

// The ']' that ends the section name from i on (or len), each byte added to the checksum. In a
// double-byte code page a ']' after a lead byte is part of its letter.
int32_t section_name_end(const char *text, int32_t i, int32_t len, int32_t *checksum) {
    while (i < len && text[i] != ']') {
        if (text_isleadbyte(static_cast<unsigned char>(text[i])) && i + 1 < len)
            *checksum = add_signed(*checksum, text[i++]);
        *checksum = add_signed(*checksum, text[i++]);
    }
    return i;
}

// One pass: the sections by name, and the checksum of header names and content lines (blank
// lines, comment lines and the indentation of lines do not count).
int32_t scan_sections(infparse_t *inf) {
    const char *text = inf->text.data();
    int32_t len = static_cast<int32_t>(inf->text.size());
    int32_t checksum = 0;
    int32_t i = 0;
    while (i < len) {
        char c = text[i];
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            i++;
        } else if (c == ';') {
            while (i < len && text[i] != '\r' && text[i] != '\n') i++;
        } else if (c == '[') {
            if (!inf->sections.empty()) inf->sections.back().end = i;
            int32_t name = ++i;
            i = section_name_end(text, i, len, &checksum);
            std::string key = lowered(std::string_view(text + name, static_cast<size_t>(i - name)));
            if (i < len) i++;
            inf->section_index[key].push_back(static_cast<int32_t>(inf->sections.size()));
            inf->sections.push_back({i, len});
        } else {
            while (i < len && text[i] != '\r' && text[i] != '\n') checksum = add_signed(checksum, text[i++]);
        }
    }
    return checksum;
}

const std::vector<int32_t> *find_sections(infparse_t *inf, const std::string &lower_name) {
    auto it = inf->section_index.find(lower_name);
    return it == inf->section_index.end() ? nullptr : &it->second;
}

bool section_exists(infparse_t *inf, const std::string &lower_name) {
    return find_sections(inf, lower_name) != nullptr;
}

std::string narrow(const wchr_t *s) { return s ? text_narrow(wview_t(s, wlen(s))) : std::string(); }

void note_lost_letters(infsink_t *sink, bool lost) {
    if (lost && sink->lost_letters) *sink->lost_letters = 1;
}

// A folder or file name as the records keep it, in the ANSI code page.
std::string narrow_name(infsink_t *sink, const wchr_t *s) {
    if (!s) return {};
    wview_t name(s, wlen(s));
    std::string out = text_narrow(name);
    note_lost_letters(sink, text_lost_letters(name, out));
    return out;
}

// --- [Strings] -----------------------------------------------------------------------------

void read_strings(infparse_t *inf) {
    const std::vector<int32_t> *list = find_sections(inf, "strings");
    if (!list) {
        log_index("ERROR: missing [strings] in %ws%ws\n", inf->folder, inf->name);
        return;
    }
    for (size_t n = 0; n < list->size(); n++) {
        if (n > 0) log_index("NOTE: multiple [strings] in %ws%ws\n", inf->folder, inf->name);
        parse_t *parse = &inf->top;
        parse_setsection(parse, inf->text.data(), &inf->sections[(*list)[n]]);
        while (parse_readkey(parse)) {
            // The key is copied: substituting the value may move the token heap it lies in.
            std::string key(token(parse));
            parse_readvalue(parse); // a line without a value maps its key to an empty text
            std::string_view value = token(parse);
            int found = 0;
            hash_find(inf->sink->strings, key.data(), static_cast<int32_t>(key.size()), &found);
            if (found) continue;
            char *copy = memdupz(value.data(), static_cast<int32_t>(value.size()));
            hash_add(inf->sink->strings, key.data(), static_cast<int32_t>(key.size()),
                     reinterpret_cast<intptr_t>(copy), HASH_MODE_INTACT);
        }
    }
}

// --- [Version] -----------------------------------------------------------------------------

int versionkey_find(const std::string &key) {
    for (int k = 0; k < VERSIONKEY_COUNT; k++)
        if (key.size() == static_cast<size_t>(versionkey_table[k].len) && key == versionkey_table[k].name)
            return k;
    return -1;
}

void read_driverver(infparse_t *inf, parse_t *parse) {
    parse_readvalue(parse);
    inffile_t *file = record<inffile_t>(inf->sink->inffile, inf->inf_index);
    int code = parse_date(parse, &file->version);
    if (code != DATE_OK)
        log_index("ERROR: invalid date(%d.%d.%d)[%d] in %ws%ws\n", file->version.day, file->version.month,
                  file->version.year, code, inf->folder, inf->name);
    if (parse_readvalue(parse)) parse_version(parse, &file->version);
}

void read_version_section(infparse_t *inf, const inf_section_t *section) {
    parse_t *parse = &inf->top;
    parse_setsection(parse, inf->text.data(), section);
    while (parse_readkey(parse)) {
        int k = versionkey_find(lowered(token(parse)));
        if (k == VERSIONKEY_DRIVERVER) {
            read_driverver(inf, parse);
        } else if (k >= 0) {
            parse_readvalue(parse);
            int32_t offset = text_copy(inf->sink, token(parse));
            record<inffile_t>(inf->sink->inffile, inf->inf_index)->fields[k] = offset;
        }
        skip_values(parse);
    }
}

void read_version(infparse_t *inf) {
    inffile_t *file = record<inffile_t>(inf->sink->inffile, inf->inf_index);
    file->version.year = -1;
    file->version.ver1 = -1;
    const std::vector<int32_t> *list = find_sections(inf, "version");
    if (!list) {
        log_index("ERROR: missing [version] in %ws%ws\n", inf->folder, inf->name);
    } else {
        for (size_t n = 0; n < list->size(); n++) {
            if (n > 0) log_index("NOTE:  multiple [version] in %ws%ws\n", inf->folder, inf->name);
            read_version_section(inf, &inf->sections[(*list)[n]]);
        }
    }
    file = record<inffile_t>(inf->sink->inffile, inf->inf_index);
    if (file->version.year == -1) log_index("ERROR: missing date in %ws%ws\n", inf->folder, inf->name);
    if (file->version.ver1 == -1)
        log_index("ERROR: missing build number in %ws%ws\n", inf->folder, inf->name);
}

// --- install sections ----------------------------------------------------------------------

enum : size_t { FEATURESCORE_LEN = 12 };

uint8_t read_feature(infparse_t *inf, const std::string &section_name) {
    auto cached = inf->features.find(section_name);
    if (cached != inf->features.end()) return cached->second;
    uint8_t feature = FEATURE_NONE;
    if (const std::vector<int32_t> *list = find_sections(inf, section_name)) {
        parse_t *parse = &inf->install;
        for (int32_t s : *list) {
            parse_setsection(parse, inf->text.data(), &inf->sections[s]);
            while (parse_readkey(parse)) {
                std::string key = lowered(token(parse));
                if (key.size() == FEATURESCORE_LEN && key == "featurescore") {
                    parse_readvalue(parse);
                    feature = static_cast<uint8_t>(parse_readhex(parse));
                }
                skip_values(parse);
            }
        }
    }
    inf->features.emplace(section_name, feature);
    return feature;
}

install_choice_t choose_install(infparse_t *inf, const std::string &install,
                                const std::vector<std::string> &list) {
    install_choice_t choice;
    std::string base = lowered(install);
    std::string name = base + ".nt";
    if (section_exists(inf, name)) return {name, name};
    if (section_exists(inf, base)) return {base, base};
    if (list.size() > 1) {
        // The longest existing prefix of the install section decorated as the models section
        // is, down to the bare install section.
        name = base + "." + list.back();
        for (size_t n = name.size(); n >= base.size() && n != 0; n--) {
            std::string prefix = name.substr(0, n);
            if (section_exists(inf, prefix)) return {prefix, prefix};
        }
    }
    std::string found;
    for (int32_t d = 0; d < DECOR_COUNT; d++) {
        name = base + "." + decor_table[d].name;
        if (!section_exists(inf, name)) continue;
        if (choice.feature_from.empty()) choice.feature_from = name;
        found += name + ",";
    }
    choice.picked = found.empty() ? std::string(INSTALL_MISSING) : "$" + found;
    return choice;
}

const install_choice_t &choose_install_cached(infparse_t *inf, const std::string &install,
                                              const std::vector<std::string> &list) {
    std::string key = install;
    key.push_back('\0');
    if (list.size() > 1) key += list.back();
    auto it = inf->choices.find(key);
    if (it == inf->choices.end()) it = inf->choices.emplace(key, choose_install(inf, install, list)).first;
    return it->second;
}

// --- models sections -----------------------------------------------------------------------

void read_models_line(infparse_t *inf, int32_t manufacturer_index, const std::string &models_name,
                      const std::vector<std::string> &list) {
    parse_t *parse = &inf->models;
    int32_t desc_index = append_record<desc_t>(inf->sink->desc);
    int32_t desc = text_dup(inf->sink, token(parse));
    int more = parse_readvalue(parse);
    std::string install(token(parse));
    const install_choice_t &choice = choose_install_cached(inf, install, list);

    uint8_t feature = FEATURE_NONE;
    if (!choice.feature_from.empty()) {
        if (choice.feature_from == models_name)
            log_index("ERROR: [%s] refers to itself in %ws%ws\n", choice.feature_from.c_str(), inf->folder,
                      inf->name);
        else
            feature = read_feature(inf, choice.feature_from);
    }
    desc_t *d = record<desc_t>(inf->sink->desc, desc_index);
    d->manufacturer_index = manufacturer_index;
    d->section_index = static_cast<int32_t>(list.size()) - 1;
    d->desc = desc;
    d->feature = feature;
    d->install = text_dup(inf->sink, install);
    d->install_picked = text_dup(inf->sink, choice.picked);

    int16_t pos = 0;
    while (more && parse_readvalue(parse)) {
        if (parse->token_start == parse->token_end) continue;
        int32_t hwid = text_dup(inf->sink, uppered(token(parse)));
        int32_t index = append_record<hwid_t>(inf->sink->hwid);
        hwid_t *h = record<hwid_t>(inf->sink->hwid, index);
        h->desc_index = desc_index;
        h->inf_pos = pos++;
        h->HWID = hwid;
    }
}

void read_models(infparse_t *inf, int32_t manufacturer_index, const std::vector<std::string> &list) {
    std::string name = list.size() == 1 ? list[0] : list[0] + "." + list.back();
    const std::vector<int32_t> *sections = find_sections(inf, name);
    if (!sections) {
        if (list.size() > 1)
            log_index("ERROR: missing [%s] in %ws%ws\n", name.c_str(), inf->folder, inf->name);
        return;
    }
    for (size_t n = 0; n < sections->size(); n++) {
        if (n > 0) log_index("NOTE:  multiple [%s] in %ws%ws\n", name.c_str(), inf->folder, inf->name);
        parse_t *parse = &inf->models;
        parse_setsection(parse, inf->text.data(), &inf->sections[(*sections)[n]]);
        while (parse_readkey(parse)) read_models_line(inf, manufacturer_index, name, list);
    }
}

// --- [Manufacturer] ------------------------------------------------------------------------

void read_manufacturer_line(infparse_t *inf, parse_t *parse) {
    int32_t index = append_record<manufacturer_t>(inf->sink->manufacturer);
    int32_t name = text_copy(inf->sink, token(parse));
    manufacturer_t *m = record<manufacturer_t>(inf->sink->manufacturer, index);
    m->inffile_index = inf->inf_index;
    m->manufacturer = name;

    std::vector<std::string> list;
    std::vector<int32_t> offsets;
    while (parse_readvalue(parse)) {
        list.push_back(lowered(token(parse)));
        offsets.push_back(text_copy(inf->sink, list.back()));
        read_models(inf, index, list);
    }
    int32_t array = text_copy_offsets(inf->sink, offsets);
    m = record<manufacturer_t>(inf->sink->manufacturer, index);
    m->sections = array;
    m->sections_n = static_cast<int32_t>(offsets.size());
}

void read_manufacturers(infparse_t *inf) {
    const std::vector<int32_t> *list = find_sections(inf, "manufacturer");
    if (!list) {
        log_index("ERROR: missing [manufacturer] in %ws%ws\n", inf->folder, inf->name);
        return;
    }
    for (size_t n = 0; n < list->size(); n++) {
        if (n > 0) log_index("NOTE:  multiple [manufacturer] in %ws%ws\n", inf->folder, inf->name);
        parse_t *parse = &inf->top;
        parse_setsection(parse, inf->text.data(), &inf->sections[(*list)[n]]);
        while (parse_readkey(parse)) read_manufacturer_line(inf, parse);
    }
}

void parse_inf(infparse_t *inf) {
    inf->inf_index = append_record<inffile_t>(inf->sink->inffile);
    int32_t infpath = text_copy(inf->sink, narrow_name(inf->sink, inf->folder));
    int32_t inffilename = text_copy(inf->sink, narrow_name(inf->sink, inf->name));
    int32_t checksum = scan_sections(inf);
    inffile_t *file = record<inffile_t>(inf->sink->inffile, inf->inf_index);
    file->infpath = infpath;
    file->inffilename = inffilename;
    file->infsize = static_cast<int32_t>(inf->text.size());
    file->checksum = checksum;
    read_strings(inf);
    read_version(inf);
    read_manufacturers(inf);
}

} // namespace

void inf_indexinf_ansi(infsink_t *sink, const wchr_t *folder, const wchr_t *name, const char *text,
                       int32_t len) {
    infparse_t inf;
    inf.sink = sink;
    inf.folder = folder;
    inf.name = name;
    inf.text.assign(text, len > 0 ? static_cast<size_t>(len) : 0);
    parse_init(&inf.top, sink->strings);
    parse_init(&inf.models, sink->strings);
    parse_init(&inf.install, sink->strings);
    parse_inf(&inf);
    parse_free(&inf.top);
    parse_free(&inf.models);
    parse_free(&inf.install);
    hash_clear(sink->strings, 1);
}

enum : int32_t { UTF16_MIN_LEN = 4 };

bool inf_isutf16(const char *bytes, int32_t len) {
    if (len <= UTF16_MIN_LEN) return false;
    return (static_cast<unsigned char>(bytes[0]) == 0xFF && bytes[3] == 0) || bytes[0] == 0;
}

void inf_indexinf(infsink_t *sink, const wchr_t *folder, const wchr_t *name, const char *bytes, int32_t len) {
    if (!inf_isutf16(bytes, len)) {
        inf_indexinf_ansi(sink, folder, name, bytes, len);
        return;
    }
    std::string text;
    bool lost = false;
    try {
        text = unicode_to_ansi(bytes, len, &lost);
    } catch (const std::bad_alloc &) {
        log_err("ERROR in driverpack_indexinf: malloc(%d)\n", len + 2);
        return;
    }
    note_lost_letters(sink, lost);
    inf_indexinf_ansi(sink, folder, name, text.data(), static_cast<int32_t>(text.size()));
}

// --- catalogs ------------------------------------------------------------------------------

enum : int32_t { OSATTR_MARK_LEN = 11, OSATTR_VALUE_OFFSET = 19, OSATTR_SCAN_TAIL = 12 };
static const char OSATTR_MARK[OSATTR_MARK_LEN] = {'O', 0, 'S', 0, 'A', 0, 't', 0, 't', 0, 'r'};

// The NUL-terminated UTF-16 text at offset `at`, never read past the end of the file; *lost tells
// whether its conversion lost a letter.
static std::string osattr_value(const char *bytes, int32_t len, int32_t at, bool *lost) {
    wstr_t value;
    for (int32_t i = at; i + 1 < len; i += 2) {
        wchr_t c = static_cast<wchr_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (c == 0) break;
        value.push_back(c);
    }
    std::string out = text_narrow(value);
    *lost = text_lost_letters(value, out);
    return out;
}

void inf_parsecat(infsink_t *sink, const wchr_t *folder, const wchr_t *name, const char *bytes, int32_t len) {
    std::string key = lowered(narrow(folder) + narrow(name));
    std::string best;
    bool have_best = false;
    bool best_lost = false;
    for (int32_t p = 0; p <= len - OSATTR_SCAN_TAIL; p++) {
        const void *hit = std::memchr(bytes + p, 'O', static_cast<size_t>(len - OSATTR_SCAN_TAIL - p) + 1);
        if (!hit) break;
        p = static_cast<int32_t>(static_cast<const char *>(hit) - bytes);
        if (std::memcmp(bytes + p, OSATTR_MARK, OSATTR_MARK_LEN) != 0) continue;
        bool lost = false;
        std::string value = osattr_value(bytes, len, p + OSATTR_VALUE_OFFSET, &lost);
        if (!have_best || value.size() > best.size()) {
            best = value;
            best_lost = lost;
            have_best = true;
        }
    }
    if (!have_best) return;
    note_lost_letters(sink, best_lost);
    int32_t offset = heap_memcpyz_dup(sink->text, best.data(), static_cast<int32_t>(best.size()));
    int found = 0;
    hash_find(sink->cat_list, key.data(), static_cast<int32_t>(key.size()), &found);
    if (!found)
        hash_add(sink->cat_list, key.data(), static_cast<int32_t>(key.size()), offset, HASH_MODE_INTACT);
}
