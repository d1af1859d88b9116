#include "app/ui/vault.h"

#include <algorithm>
#include <cstring>

#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "resources/resource_ids.h"

vault_t vault_lang;
vault_t vault_theme;
vault_hooks_t vault_hooks;

namespace {

constexpr wchr_t CH_LF = 0x0A;
constexpr wchr_t CH_CR = 0x0D;
constexpr wchr_t CH_TAB = 0x09;
constexpr wchr_t CH_BLANK = 0x20;
constexpr wchr_t CH_QUOTE = 0x22;
constexpr wchr_t CH_PERCENT = 0x25;
constexpr wchr_t CH_BACKSLASH = 0x5C;

// Files larger than this are not language or theme files; the built-in theme is about 36 KB.
constexpr size_t VAULT_FILE_MAX = 16u << 20;
constexpr size_t VAULT_READ_CHUNK = 16384;
// Enough to saturate any 32-bit value without overflowing the accumulator.
constexpr int64_t NUMBER_SATURATED = int64_t{1} << 40;

const wchr_t EMPTY_TEXT[1] = {0};

bool is_word_gap(wchr_t c) { return c == CH_BLANK || c == CH_TAB; }
bool is_word_end(wchr_t c) { return is_word_gap(c) || c == CH_CR; }
// The blanks a number may start with, as the C library skips them.
bool is_number_gap(wchr_t c) { return c == CH_BLANK || (c >= CH_TAB && c <= CH_CR); }

int digit_value(wchr_t c, int base) {
    int d = 99;
    if (c >= W_('0') && c <= W_('9'))
        d = c - W_('0');
    else if (c >= W_('a') && c <= W_('f'))
        d = c - W_('a') + 10;
    else if (c >= W_('A') && c <= W_('F'))
        d = c - W_('A') + 10;
    return d < base ? d : -1;
}

// Every backslash followed by `letter` becomes `replacement`; other backslashes stay.
wstr_t replace_escape(wview_t text, wchr_t letter, wchr_t replacement) {
    wstr_t out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == CH_BACKSLASH && i + 1 < text.size() && text[i + 1] == letter) {
            out.push_back(replacement);
            i++;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A quoted value: "\n" is a line feed, then "\0" a NUL; nothing else is an escape.
wstr_t unescape(wview_t text) {
    wstr_t lines = replace_escape(text, W_('n'), CH_LF);
    return replace_escape(lines, W_('0'), 0);
}

void assign_value(vault_t *vault, int32_t id, wview_t value) {
    vault_slot_t &slot = vault->slots[id];
    size_t open = value.find(CH_QUOTE);
    size_t close = open == wview_t::npos ? wview_t::npos : value.find(CH_QUOTE, open + 1);
    if (close != wview_t::npos) {
        slot = {VALUE_TEXT, 0, unescape(value.substr(open + 1, close - open - 1))};
        return;
    }
    int32_t ref = vault_findkey(vault, value);
    if (ref >= 0) {
        vault_slot_t copy = vault->slots[ref];
        slot = std::move(copy);
        return;
    }
    slot = {VALUE_NUMBER, vault_readnumber(value), {}};
}

void parse_line(vault_t *vault, wview_t line) {
    size_t comment = line.find(wview_t(W_("//")));
    if (comment != wview_t::npos) line = line.substr(0, comment);
    size_t equals = line.find(W_('='));
    if (equals == wview_t::npos) return;
    int32_t id = vault_findkey(vault, line.substr(0, equals));
    if (id < 0) return;
    assign_value(vault, id, line.substr(equals + 1));
    vault->assigned[id] = 1;
}

bool same_values(const vault_generation_t &gen, const std::vector<vault_slot_t> &slots) {
    if (gen.values.size() != slots.size()) return false;
    for (size_t i = 0; i < slots.size(); i++) {
        const vault_value_t &v = gen.values[i];
        const vault_slot_t &s = slots[i];
        if (v.kind != s.kind || v.number != s.number) return false;
        if (s.kind == VALUE_TEXT && wview_t(v.text, static_cast<size_t>(v.length)) != s.text) return false;
    }
    return true;
}

void set_slot_text(vault_t *vault, int32_t id, wview_t text) {
    vault->slots[id] = {VALUE_TEXT, 0, wstr_t(text)};
}

// The file's own name, for an entry whose file does not name itself.
wstr_t file_label(wview_t path) {
    size_t slash = path.find_last_of(wview_t(W_("\\/")));
    wview_t name = slash == wview_t::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind(W_('.'));
    return wstr_t(dot == wview_t::npos || dot == 0 ? name : name.substr(0, dot));
}

const wchr_t *text_of(vault_value_t value) { return value.kind == VALUE_TEXT ? value.text : EMPTY_TEXT; }

const wchr_t *hook_text_unknown() { return lang_text(STR_HINT_UNKNOWN); }
const wchr_t *hook_text_version() { return lang_text(STR_HINT_VERSION); }

} // namespace

// --- reading ---

vault_value_t vault_value(const vault_t *vault, int32_t id) {
    const vault_generation_t *gen = vault->shown.load(std::memory_order_acquire);
    if (!gen || id < 0 || static_cast<size_t>(id) >= gen->values.size()) return {VALUE_NONE, 0, nullptr, 0};
    return gen->values[static_cast<size_t>(id)];
}

static bool vault_shown(const vault_t *vault, int32_t id) {
    return vault->shown.load(std::memory_order_acquire) && id >= 0 && id < vault->count;
}

const wchr_t *lang_text(int32_t id) {
    return vault_shown(&vault_lang, id) ? text_of(vault_value(&vault_lang, id)) : nullptr;
}

int32_t theme_value(int32_t id) {
    vault_value_t value = vault_value(&vault_theme, id);
    return value.kind == VALUE_NUMBER ? value.number : 0;
}

const wchr_t *theme_text(int32_t id) {
    return vault_shown(&vault_theme, id) ? text_of(vault_value(&vault_theme, id)) : nullptr;
}

wstr_t lang_format(const wchr_t *text, std::initializer_list<int64_t> numbers) {
    wstr_t out;
    if (!text) return out;
    const int64_t *next = numbers.begin();
    for (size_t i = 0; text[i]; i++) {
        wchr_t c = text[i];
        if (c == CH_PERCENT && text[i + 1] == W_('d')) {
            int64_t n = next != numbers.end() ? *next++ : 0;
            std::string digits = std::to_string(n);
            out.append(digits.begin(), digits.end());
            i++;
        } else if (c == CH_PERCENT && text[i + 1] == CH_PERCENT) {
            out.push_back(CH_PERCENT);
            i++;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// --- setting up ---

void vault_init(vault_t *vault, const char *const *names, int32_t count, int32_t resource,
                const wchr_t *folder) {
    if (vault->count) vault_free(vault);
    vault->names = names;
    vault->count = count;
    vault->resource = resource;
    vault->folder = folder;
    vault->slots.assign(static_cast<size_t>(count), vault_slot_t{VALUE_NONE, 0, {}});
    vault->assigned.assign(static_cast<size_t>(count), 0);
    vault->paths.clear();
    hash_init(&vault->keys, ID_INF_LIST, count * 4, 0);
    for (int32_t i = 0; i < count; i++) {
        hash_add(&vault->keys, names[i], static_cast<int32_t>(std::strlen(names[i])), i + 1,
                 HASH_MODE_INTACT);
    }
}

void vault_free(vault_t *vault) {
    vault->shown.store(nullptr, std::memory_order_release);
    vault->generations.clear();
    vault->slots.clear();
    vault->assigned.clear();
    vault->paths.clear();
    if (vault->count) hash_free(&vault->keys);
    vault->count = 0;
}

void vaults_init() {
    vault_init(&vault_lang, lang_key_names, STR_COUNT, RES_LANG_ENGLISH, W_("langs"));
    vault_init(&vault_theme, theme_key_names, THEME_COUNT, RES_THEME, W_("themes"));
    engine_hooks.text_unknown = hook_text_unknown;
    engine_hooks.text_version = hook_text_version;
}

void vaults_free() {
    if (vault_hooks.theme_images_free) vault_hooks.theme_images_free();
    vault_free(&vault_lang);
    vault_free(&vault_theme);
}

// --- parsing ---

int32_t vault_findkey(const vault_t *vault, wview_t text) {
    size_t start = 0;
    while (start < text.size() && is_word_gap(text[start])) start++;
    size_t end = start;
    while (end < text.size() && !is_word_end(text[end])) end++;
    if (end == start || !vault->count) return -1;
    std::string key;
    key.reserve(end - start);
    for (size_t i = start; i < end; i++) {
        if (text[i] <= CH_BLANK || text[i] >= 0x7F) return -1; // no key name holds such a character
        key.push_back(static_cast<char>(text[i]));
    }
    int found = 0;
    // The lookup only counts statistics in the table; the keys are not changed.
    hashtable_t *keys = const_cast<hashtable_t *>(&vault->keys);
    intptr_t value = hash_find(keys, key.data(), static_cast<int32_t>(key.size()), &found);
    return found ? static_cast<int32_t>(value - 1) : -1;
}

int32_t vault_readnumber(wview_t text) {
    int base = text.find(wview_t(W_("0x"))) != wview_t::npos ? 16 : 10;
    size_t i = 0;
    while (i < text.size() && is_number_gap(text[i])) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == W_('-') || text[i] == W_('+'))) negative = text[i++] == W_('-');
    if (base == 16 && i + 1 < text.size() && text[i] == W_('0') &&
        (text[i + 1] == W_('x') || text[i + 1] == W_('X')))
        i += 2;
    int64_t value = 0;
    for (; i < text.size(); i++) {
        int d = digit_value(text[i], base);
        if (d < 0) break;
        value = std::min(value * base + d, NUMBER_SATURATED);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void vault_parse(vault_t *vault, wview_t text) {
    if (!vault->count) return;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find(CH_LF, pos);
        if (end == wview_t::npos) end = text.size();
        parse_line(vault, text.substr(pos, end - pos));
        if (end >= text.size()) break;
        pos = end + 1;
    }
}

wstr_t vault_decode(std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && byte(0) == 0xEF && byte(1) == 0xBB) {
        // The third byte of the mark is skipped whatever it is.
        return text_widen(bytes.substr(std::min<size_t>(3, bytes.size())), CODEPAGE_UTF8);
    }
    bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    if (little || big) {
        size_t lo = little ? 0 : 1, hi = 1 - lo;
        wstr_t out;
        out.reserve((bytes.size() - 2) / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            out.push_back(static_cast<wchr_t>(byte(i + lo) | byte(i + hi) << 8));
        }
        return out;
    }
    std::string lines;
    lines.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        lines.push_back(bytes[i]);
    }
    return text_widen(lines, CODEPAGE_ANSI);
}

readfile_t vault_readopen(FILE *file, size_t max, std::string *bytes) {
    bytes->clear();
    char chunk[VAULT_READ_CHUNK];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes->size() + got > max) {
            bytes->clear();
            return READFILE_TOO_LARGE;
        }
        bytes->append(chunk, got);
    }
    return READFILE_OK;
}

bool loadfile(const wchr_t *path, wstr_t *text) {
    text->clear();
    std::string bytes;
    switch (vault_readfile(path, VAULT_FILE_MAX, &bytes)) {
    case READFILE_OK: *text = vault_decode(bytes); return true;
    case READFILE_TOO_LARGE: log_err("ERROR in loadfile(): file too large '%ws'\n", path); return false;
    default: log_err("ERROR in loadfile(): failed _wfopen(%ws)\n", path); return false;
    }
}

void vault_loadfromfile(vault_t *vault, const wchr_t *path) {
    if (!path || !*path) return;
    wstr_t text;
    if (!loadfile(path, &text)) {
        log_err("ERROR in vault_loadfromfile(): failed to load '%ws'\n", path);
        return;
    }
    vault_parse(vault, text);
}

void vault_loadfrombytes(vault_t *vault, std::string_view bytes) {
    wstr_t text;
    text.reserve(bytes.size());
    for (char b : bytes)
        text.push_back(b == '\r' ? CH_BLANK : static_cast<wchr_t>(static_cast<unsigned char>(b)));
    vault_parse(vault, text);
    for (int32_t i = 0; i < vault->count; i++) {
        if (!vault->assigned[i])
            log_err("ERROR in vault_loadfromres: not initialized '%s'\n", vault->names[i]);
    }
}

void vault_publish(vault_t *vault) {
    const vault_generation_t *shown = vault->shown.load(std::memory_order_acquire);
    if (shown && same_values(*shown, vault->slots)) return; // readers keep what they have
    // A language or theme shown before comes back as it was, so switching between a few of them
    // (or saving a file again unchanged) does not pile up copies that are never freed.
    for (const auto &kept : vault->generations) {
        if (!same_values(*kept, vault->slots)) continue;
        vault->shown.store(kept.get(), std::memory_order_release);
        return;
    }
    auto gen = std::make_unique<vault_generation_t>();
    std::vector<size_t> offsets(vault->slots.size());
    for (size_t i = 0; i < vault->slots.size(); i++) {
        if (vault->slots[i].kind != VALUE_TEXT) continue;
        offsets[i] = gen->pool.size();
        gen->pool.append(vault->slots[i].text);
        gen->pool.push_back(0);
    }
    gen->values.resize(vault->slots.size());
    for (size_t i = 0; i < vault->slots.size(); i++) {
        const vault_slot_t &s = vault->slots[i];
        bool is_text = s.kind == VALUE_TEXT;
        gen->values[i] = {s.kind, s.number, is_text ? gen->pool.data() + offsets[i] : nullptr,
                          is_text ? static_cast<int32_t>(s.text.size()) : 0};
    }
    const vault_generation_t *next = gen.get();
    vault->generations.push_back(std::move(gen));
    vault->shown.store(next, std::memory_order_release);
}

// --- listing and applying ---

void lang_enum_files(const std::vector<wstr_t> &files, uint32_t locale, std::vector<wstr_t> *entries) {
    vault_t *vault = &vault_lang;
    entries->clear();
    vault->paths.clear();
    if (!vault->count) return;
    if (files.empty()) {
        entries->push_back(W_("English"));
        vault->paths.push_back({});
        return;
    }
    wstr_t auto_label = W_("Auto"), auto_path;
    for (const wstr_t &path : files) {
        // Each file is listed with what it says itself, never with the name or code of another.
        vault->slots[STR_LANG_NAME] = {VALUE_NONE, 0, {}};
        vault->slots[STR_LANG_CODE] = {VALUE_NONE, 0, {}};
        vault_loadfromfile(vault, path.c_str());
        const vault_slot_t &name = vault->slots[STR_LANG_NAME];
        const vault_slot_t &code = vault->slots[STR_LANG_CODE];
        wstr_t label = name.kind == VALUE_TEXT && !name.text.empty() ? name.text : file_label(path);
        if (code.kind == VALUE_NUMBER && code.number == static_cast<int32_t>(locale & 0xFF)) {
            auto_label = W_("Auto (") + label + W_(")");
            auto_path = path;
        }
        entries->push_back(label);
        vault->paths.push_back(path);
    }
    entries->push_back(auto_label);
    vault->paths.push_back(auto_path);
}

void theme_enum_files(const std::vector<wstr_t> &files, std::vector<wstr_t> *entries) {
    vault_t *vault = &vault_theme;
    entries->clear();
    vault->paths.clear();
    if (!vault->count) return;
    if (files.empty()) {
        entries->push_back(W_("(default)"));
        vault->paths.push_back({});
        return;
    }
    for (const wstr_t &path : files) {
        set_slot_text(vault, THEME_NAME, {});
        vault_loadfromfile(vault, path.c_str());
        const vault_slot_t &name = vault->slots[THEME_NAME];
        entries->push_back(name.kind == VALUE_TEXT && !name.text.empty() ? name.text : file_label(path));
        vault->paths.push_back(path);
    }
}

wview_t vault_path(const vault_t *vault, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= vault->paths.size()) return {};
    return vault->paths[static_cast<size_t>(index)];
}

void vault_apply(vault_t *vault, std::string_view builtin, int32_t index) {
    if (!vault->count) return;
    // What listing left behind does not count: the applied values come from these two texts alone.
    vault->slots.assign(static_cast<size_t>(vault->count), vault_slot_t{VALUE_NONE, 0, {}});
    vault_loadfrombytes(vault, builtin);
    wstr_t path(vault_path(vault, index));
    vault_loadfromfile(vault, path.c_str());
    vault_publish(vault);
}
