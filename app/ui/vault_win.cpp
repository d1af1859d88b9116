// The vaults' ties to Windows: reading files, the built-in texts, listing the data folders.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "app/resource.h"
#include "app/settings.h"
#include "app/ui/vault.h"

namespace {

struct file_closer_t {
    void operator()(FILE *f) const { std::fclose(f); }
};

struct find_closer_t {
    void operator()(HANDLE h) const { FindClose(h); }
};

bool has_txt_extension(const wchar_t *name) {
    size_t n = wcslen(name);
    return n >= 4 && _wcsicmp(name + n - 4, L".txt") == 0;
}

// The files (not folders) of data_dir\folder\*.txt, with full paths, in the listing's order.
std::vector<wstr_t> list_files(const wchar_t *folder) {
    std::vector<wstr_t> files;
    wstr_t dir = data_dir + L"\\" + folder + L"\\";
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"*.txt").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return files;
    std::unique_ptr<void, find_closer_t> guard(h);
    do {
        // The pattern also matches short names, so the long name must end in .txt itself.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || !has_txt_extension(found.cFileName))
            continue;
        files.push_back(dir + found.cFileName);
    } while (FindNextFileW(h, &found));
    return files;
}

std::string_view resource_bytes(int32_t id) {
    const void *data;
    size_t size;
    get_resource(id, &data, &size);
    return data ? std::string_view(static_cast<const char *>(data), size) : std::string_view();
}

} // namespace

readfile_t vault_readfile(const wchr_t *path, size_t max, std::string *bytes) {
    bytes->clear();
    std::unique_ptr<FILE, file_closer_t> f(_wfopen(path, L"rb"));
    if (!f) return READFILE_FAILED;
    return vault_readopen(f.get(), max, bytes);
}

void vault_loadfromres(vault_t *vault, int32_t id) { vault_loadfrombytes(vault, resource_bytes(id)); }

void lang_enum(std::vector<wstr_t> *entries, uint32_t locale) {
    lang_enum_files(list_files(vault_lang.folder), locale, entries);
}

void theme_enum(std::vector<wstr_t> *entries) { theme_enum_files(list_files(vault_theme.folder), entries); }

void lang_set(int32_t index) { vault_apply(&vault_lang, resource_bytes(vault_lang.resource), index); }

void theme_set(int32_t index) {
    vault_apply(&vault_theme, resource_bytes(vault_theme.resource), index);
    if (vault_hooks.theme_images_load) vault_hooks.theme_images_load();
}
