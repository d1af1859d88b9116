// The binary index files on disk: written under a temporary name and renamed, read in one go,
// and the sweep of the index folder after a load.
#include <windows.h>

#include <cstdio>
#include <set>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/base/hooks.h"
#include "engine/base/system.h"
#include "engine/library/index.h"
#include "engine/library/progress.h"

namespace {

const wchar_t INDEX_EXT[] = L"bin";

wstr_t index_name(const driverpack_t *drp) {
    return driverpack_getindexfilename(drp, drp->col->index_dir_bin, INDEX_EXT);
}

// Reads up to `limit` bytes of a file (all of it when limit is 0); false when it cannot be read.
bool read_file(const wstr_t &path, size_t limit, std::vector<char> *out) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= INDEX_BODY_MAX;
    if (ok) {
        size_t want = static_cast<size_t>(size.QuadPart);
        if (limit && want > limit) want = limit;
        out->resize(want);
        DWORD got = 0;
        ok = want == 0 ||
             (ReadFile(file, out->data(), static_cast<DWORD>(want), &got, nullptr) && got == want);
    }
    CloseHandle(file);
    return ok;
}

// --- the sweep -----------------------------------------------------------------------------------

// A folder's full path without trailing backslashes; empty when it has none.
wstr_t full_folder(const wchar_t *folder) {
    if (!folder || !*folder) return wstr_t();
    DWORD n = GetFullPathNameW(folder, 0, nullptr, nullptr);
    if (n == 0) return wstr_t();
    wstr_t full(n, 0);
    n = GetFullPathNameW(folder, n, full.data(), nullptr);
    full.resize(n);
    while (!full.empty() && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return full;
}

wstr_t program_folder() {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    wstr_t folder(path, n < MAX_PATH * 4 ? n : 0);
    size_t cut = folder.rfind(L'\\');
    return folder.substr(0, cut == wstr_t::npos ? 0 : cut);
}

wstr_t current_folder() {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, path);
    return wstr_t(path, n < MAX_PATH * 4 ? n : 0);
}

// "C:" or "\\server\share": the root of a drive or share.
bool is_root(const wstr_t &full) {
    if (full.size() <= 2) return true;
    if (full.compare(0, 2, L"\\\\") != 0) return false;
    size_t sep = full.find(L'\\', 2);
    return sep == wstr_t::npos || full.find(L'\\', sep + 1) == wstr_t::npos;
}

// The sweep deletes every file it does not know, so it runs only in a folder of the indexes' own:
// never in a drive's root or in a folder that holds the user's or the program's other files.
bool sweep_allowed(const collection_t *col) {
    wstr_t index = full_folder(col->index_dir_bin);
    const wchar_t *why = nullptr;
    if (index.empty()) {
        why = L"no index folder";
    } else if (is_root(index)) {
        why = L"a drive's root";
    } else {
        const wstr_t others[] = {current_folder(), program_folder(), full_folder(hooks_data_folder()),
                                 full_folder(log_dir_full), full_folder(col->driverpack_dir)};
        for (const wstr_t &other : others) {
            if (!other.empty() && lstrcmpiW(full_folder(other.c_str()).c_str(), index.c_str()) == 0)
                why = L"a folder of other files";
        }
    }
    if (why) log_con("Not sweeping the index folder '%ws': %ws\n", col->index_dir_bin, why);
    return why == nullptr;
}

// Archives, INFs and catalogs are never index files, whatever the folder.
bool is_protected(const wchar_t *name) {
    static const wchar_t *const keep[] = {L".7z", L".inf", L".cat"};
    size_t len = wcslen(name);
    for (const wchar_t *ext : keep) {
        size_t n = wcslen(ext);
        if (len >= n && lstrcmpiW(name + len - n, ext) == 0) return true;
    }
    return false;
}

void collection_sweep(collection_t *col) {
    std::set<wstr_t> names;
    bool keep_unpacked = flags & FLAG_KEEPUNPACKEDINDEX;
    for (size_t i = keep_unpacked ? 0 : 1; i < col->driverpack_list.size(); i++) {
        if (!col->driverpack_list[i]->incomplete) names.insert(index_name(col->driverpack_list[i]));
    }
    wstr_t folder = col->index_dir_bin;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || is_protected(found.cFileName)) continue;
        wstr_t path = folder + L"\\" + found.cFileName;
        if (names.count(path)) continue;
        std::printf("Deleting %s\n", text_narrow(path).c_str());
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

} // namespace

void driverpack_saveindex(driverpack_t *drp) {
    wstr_t name = index_name(drp);
    if (!can_write(name.c_str())) {
        log_err("ERROR in driverpack_saveindex(): Write-protected,'%ws'\n", name.c_str());
        return;
    }
    std::vector<char> image;
    if (!index_file_encode(drp, drp->col->flags, &image)) {
        log_err("ERROR in driverpack_saveindex(): failed to compress '%ws'\n", name.c_str());
        return;
    }
    if (DWORD error = file_replace(name.c_str(), image.data(), image.size(), false)) {
        print_error(static_cast<int>(error), L"driverpack_saveindex()");
        log_err("ERROR in driverpack_saveindex(): failed to write '%ws'\n", name.c_str());
    }
}

int driverpack_checkindex(driverpack_t *drp) {
    if (drp->col->external) return 0;
    wstr_t name = index_name(drp);
    std::vector<char> image;
    if (!read_file(name, INDEX_HEADER_SIZE, &image)) return 0;
    index_header_t header = index_file_header(image.data(), image.size());
    if (header != INDEX_HEADER_ASCII_ONLY) return header == INDEX_HEADER_OK ? 1 : 0;
    // Only the texts of an older file tell whether the loader takes it; it is read once, as
    // driverpack_loadindex writes it again in the current version.
    if (!read_file(name, 0, &image)) return 0;
    driverpack_t probe;
    driverpack_init(&probe, driverpack_getdrppath(drp), driverpack_getdrpfilename(drp), drp->col);
    bool ok = index_file_decode(&probe, image.data(), image.size(), drp->col->flags);
    driverpack_free(&probe);
    return ok ? 1 : 0;
}

int driverpack_loadindex(driverpack_t *drp) {
    if (drp->col->external) return 0;
    wstr_t name = index_name(drp);
    std::vector<char> image;
    if (!read_file(name, 0, &image)) return 0;
    index_header_t header = index_file_header(image.data(), image.size());
    if (header == INDEX_HEADER_FOREIGN) return 0;
    if (!index_file_decode(drp, image.data(), image.size(), drp->col->flags)) {
        // Two archives can share an index name (old\DP_x.7z and DP_x_old.7z): say which one this is.
        const char *why = header == INDEX_HEADER_ASCII_ONLY
                              ? "is of an older version with 8-bit names, is damaged"
                              : "is damaged";
        log_con("Index '%ws' %s or belongs to another archive; indexing '%ws\\%ws' again\n", name.c_str(),
                why, driverpack_getdrppath(drp), driverpack_getdrpfilename(drp));
        return 0;
    }
    // Written again, so that from the next load on its header alone answers driverpack_checkindex.
    drp->resave = header == INDEX_HEADER_ASCII_ONLY;
    return 1;
}

void collection_save(collection_t *col) {
    DWORD start = GetTickCount();
    if (col->external) {
        time_indexsave = 0;
        return;
    }
    int n = 0;
    for (driverpack_t *drp : col->driverpack_list) n += drp->loaded == 0 || drp->resave;
    log_con("Saving indexes...\n");
    bool keep_unpacked = flags & FLAG_KEEPUNPACKEDINDEX;
    int i = 1;
    for (size_t k = 0; k < col->driverpack_list.size(); k++) {
        driverpack_t *drp = col->driverpack_list[k];
        if (k == 0 && !keep_unpacked) {
            i++;
            continue;
        }
        if (drp->loaded && !drp->resave) continue;
        if (drp->incomplete) {
            // Counted in n but never saved, so that the next load reads the archive again.
            i++;
            continue;
        }
        if (col->flags & FLAG_LZMA) {
            wstr_t text = wstr_t(driverpack_getdrppath(drp)) + L"\\" + driverpack_getdrpfilename(drp);
            log_con("Saving indexes for '%ws'\n", text.c_str());
            progress_show(INDEXING_SAVE, i - 1, n - 1, text.c_str(), i * 1000 / n);
            i++;
        }
        driverpack_saveindex(drp);
    }
    progress_hide();
    log_con("done\n");
    if (!can_write(col->index_dir_bin)) {
        log_err("ERROR in collection_save(): Write-protected,'%ws'\n", col->index_dir_bin);
    } else if (sweep_allowed(col)) {
        collection_sweep(col);
    }
    time_indexsave = static_cast<long>(GetTickCount() - start);
}
