// The language and theme vaults: key = value stores over the fixed key tables of keys.h. The
// rest of the program asks for texts and theme values by id through lang_text, theme_value and
// theme_text, from any thread. Loading (listing, applying, freeing) happens on the window's
// thread only; what it loads becomes visible to readers at once and as a whole when a language
// or theme is applied. A text handed out stays valid until vaults_free, so a reader on another
// thread never sees freed memory, whatever the window's thread loads meanwhile.
#pragma once
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/keys.h"
#include "engine/base/hashtable.h"
#include "engine/base/wide.h"

// What a key was last assigned: nothing yet, a number, or a text.
enum value_kind_t : int32_t { VALUE_NONE = 0, VALUE_NUMBER = 1, VALUE_TEXT = 2 };

// One key's value as readers see it. text is terminated; it may hold NULs of its own (a file
// filter list), so length counts its characters without the terminator.
struct vault_value_t {
    int32_t kind;
    int32_t number;
    const wchr_t *text;
    int32_t length;
};

// An applied language or theme: the values of every key and the characters of its texts.
// Never changed once published.
struct vault_generation_t {
    std::vector<vault_value_t> values;
    wstr_t pool;
};

// A key's value while texts are being parsed; it owns its text, so no value depends on the
// file text it came from.
struct vault_slot_t {
    int32_t kind;
    int32_t number;
    wstr_t text;
};

// Starts empty wherever it lies: vault_init frees what a vault with a count holds.
struct vault_t {
    const char *const *names = nullptr; // key names, indexed by id
    int32_t count = 0;
    int32_t resource = 0;           // the built-in text
    const wchr_t *folder = nullptr; // below data_dir: "langs" or "themes"
    std::vector<vault_slot_t> slots;
    std::vector<uint8_t> assigned; // 1 once any text assigned the key; never reset
    // Per combo-box entry, the path of its file; empty for the built-in text alone.
    std::vector<wstr_t> paths;
    hashtable_t keys{}; // 8-bit key name -> id + 1
    // Every generation published, kept to the end so that no reader's text is freed. Applying what
    // a kept one holds shows that one again, so there is one per distinct language or theme applied.
    std::vector<std::unique_ptr<vault_generation_t>> generations;
    std::atomic<const vault_generation_t *> shown{nullptr};
};

extern vault_t vault_lang;
extern vault_t vault_theme;

// --- reading (any thread) ---

// The language text of id; null before a language is applied (so in every run without a main
// window) and for an id out of range; empty when the key holds a number or nothing.
const wchr_t *lang_text(int32_t id);
// The theme number of id; 0 before a theme is applied, out of range, or when the key holds a text.
int32_t theme_value(int32_t id);
// The theme text of id (font, theme and image names); null before a theme is applied and out of
// range; empty when the key holds a number or nothing.
const wchr_t *theme_text(int32_t id);
// The same for any vault.
vault_value_t vault_value(const vault_t *vault, int32_t id);

// Fills a language text's own placeholders: each %d takes the next number (missing ones give
// 0), %% gives %, and any other % stays as written. The text is never used as a printf format.
wstr_t lang_format(const wchr_t *text, std::initializer_list<int64_t> numbers = {});

// --- loading (the window's thread) ---

// Prepares both vaults: every key known, no value yet. Call once before any window.
void vaults_init();
// Frees both vaults, and the theme images through vault_hooks. Only once no other thread reads
// (at shut-down, after the worker has ended): this frees the texts readers were given.
void vaults_free();
void vault_init(vault_t *vault, const char *const *names, int32_t count, int32_t resource,
                const wchr_t *folder);
void vault_free(vault_t *vault);

// The id of the key named by the first word of text (blanks and tabs skipped; the word ends at
// a blank, tab, carriage return or the end), or -1.
int32_t vault_findkey(const vault_t *vault, wview_t text);
// Applies the assignments of a language or theme text to the vault's working values.
void vault_parse(vault_t *vault, wview_t text);
// A value text read as a number: base 16 when it contains "0x", else base 10; clamped to 32 bits.
int32_t vault_readnumber(wview_t text);

// The bytes of a language or theme file as wide text: UTF-8 or UTF-16 (either order) by their
// byte-order mark, else 8-bit text in the ANSI code page with CR LF read as LF.
wstr_t vault_decode(std::string_view bytes);
// Reads a whole file of at most max bytes (Windows: _wfopen; the native build has a stand-in).
enum readfile_t : int32_t { READFILE_OK = 0, READFILE_FAILED = 1, READFILE_TOO_LARGE = 2 };
readfile_t vault_readfile(const wchr_t *path, size_t max, std::string *bytes);
// The rest of an open file, for both of vault_readfile's openers; `bytes` is left empty when the
// file holds more than max bytes.
readfile_t vault_readopen(FILE *file, size_t max, std::string *bytes);
// Reads and decodes a file; false, logged, when it cannot be read.
bool loadfile(const wchr_t *path, wstr_t *text);
// Parses a file into the vault's working values; nothing for an empty path; logged on failure.
void vault_loadfromfile(vault_t *vault, const wchr_t *path);
// Parses a built-in text (each byte one character, a carriage return a blank) and logs the keys
// that no text has assigned yet.
void vault_loadfrombytes(vault_t *vault, std::string_view bytes);
// The same for the program's resource (Windows only).
void vault_loadfromres(vault_t *vault, int32_t id);
// Makes the working values what readers see.
void vault_publish(vault_t *vault);

// Lists language files (full paths, in listing order) as combo-box entries: their labels come
// back in entries, their paths go to vault_lang.paths. locale's low 8 bits choose the automatic
// entry. Leaves the listed files' values in the working values; apply one afterwards.
void lang_enum_files(const std::vector<wstr_t> &files, uint32_t locale, std::vector<wstr_t> *entries);
// The same for theme files: one entry per file, labelled with its THEME_NAME.
void theme_enum_files(const std::vector<wstr_t> &files, std::vector<wstr_t> *entries);
// The files of data_dir\langs or data_dir\themes (Windows only), then the *_enum_files step.
void lang_enum(std::vector<wstr_t> *entries, uint32_t locale);
void theme_enum(std::vector<wstr_t> *entries);
// The path of combo entry index, or an empty view for the built-in text alone (also out of range).
wview_t vault_path(const vault_t *vault, int32_t index);

// Applies combo entry index (-1: none): the built-in text, then the entry's file over it, then
// publishes. theme_set also reloads the theme images through vault_hooks.
void lang_set(int32_t index);
void theme_set(int32_t index);
// The same with the built-in text given as bytes, for tests and for hosts without resources.
void vault_apply(vault_t *vault, std::string_view builtin, int32_t index);

// The drawing code's part in applying and freeing a theme; null members do nothing.
struct vault_hooks_t {
    void (*theme_images_load)(); // after a theme is published: reload the 81 boxes and 8 icons
    void (*theme_images_free)(); // at vaults_free, before the values go
};
extern vault_hooks_t vault_hooks;
