// The binary index files on disk: written under a temporary name and renamed, read in one go,
// and the sweep of the index folder after a load.
#include <windows.h>

#include <cstdio>
#include <cstring>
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

// 0 with the folder's identity, else the Windows error that kept it unknown (ERROR_DIRECTORY for
// a file).
DWORD folder_identity(const wchar_t *folder, file_identity_t *id) {
    bool is_folder = false;
    DWORD error = file_identity(folder, id, &is_folder);
    return error == 0 && !is_folder ? ERROR_DIRECTORY : error;
}

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

wstr_t program_folder() {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    wstr_t folder(path, n < MAX_PATH * 4 ? n : 0);
    size_t cut = folder.rfind(L'\\');
    return folder.substr(0, cut == wstr_t::npos ? 0 : cut);
}

// Whether the folder is the root of a drive letter (also one mapped onto a folder of another
// drive) or of the volume that holds it (a share, a mounted folder). 0 with the answer, else the
// error that kept the volume's root unknown.
DWORD is_drive_root(const wchar_t *folder, const file_identity_t &id, bool *root) {
    *root = false;
    // Every letter is tried, not only those GetLogicalDrives lists, which can lag behind a letter
    // mapped a moment ago; a drive without a medium fails quietly instead of asking for one.
    UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (int letter = 0; letter < 26 && !*root; letter++) {
        const wchar_t drive[] = {wchar_t(L'A' + letter), L':', L'\\', 0};
        file_identity_t other;
        if (folder_identity(drive, &other) == 0) *root = other == id;
    }
    SetErrorMode(mode);
    if (*root) return 0;
    wchar_t volume[MAX_PATH * 4];
    if (!GetVolumePathNameW(folder, volume, MAX_PATH * 4)) return GetLastError();
    file_identity_t other;
    DWORD error = folder_identity(volume, &other);
    *root = error == 0 && other == id;
    return error;
}

// The sweep runs only in a folder of the indexes' own: never in a drive's root or in the current,
// program, data, log or driverpack folder, however either is spelled. When a folder's identity
// cannot be read, it does not run either.
bool sweep_allowed(const collection_t *col) {
    const wchar_t *index = col->index_dir_bin;
    file_identity_t id;
    DWORD error = folder_identity(index, &id);
    bool root = false;
    if (error == 0) error = is_drive_root(index, id, &root);
    if (error) {
        log_con("Not sweeping the index folder '%ws': its identity cannot be read (error %lu)\n", index,
                error);
        return false;
    }
    if (root) {
        log_con("Not sweeping the index folder '%ws': a drive's root\n", index);
        return false;
    }
    const struct {
        const wchar_t *what;
        wstr_t folder;
    } others[] = {{L"current", L"."},
                  {L"program", program_folder()},
                  {L"data", hooks_data_folder()},
                  {L"log", log_dir_full},
                  {L"driverpack", col->driverpack_dir}};
    for (const auto &other : others) {
        if (other.folder.empty()) continue;
        file_identity_t other_id;
        error = folder_identity(other.folder.c_str(), &other_id);
        if (error == 0 && other_id == id) {
            log_con("Not sweeping the index folder '%ws': it is the %ws folder\n", index, other.what);
            return false;
        }
        // A folder that does not exist is not the index folder; one that cannot be asked may be.
        if (error && !is_missing(error)) {
            log_con("Not sweeping the index folder '%ws': the identity of the %ws folder '%ws' cannot be "
                    "read (error %lu)\n",
                    index, other.what, other.folder.c_str(), error);
            return false;
        }
    }
    return true;
}

// Deletes the file when it begins as an index file does: the magic and one of the index
// versions (a snapshot has the same magic with a version of its own). The file stays open, and
// closed to writers, from the test until it is gone.
void delete_if_index(const wstr_t &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char header[INDEX_HEADER_SIZE_ASCII];
    DWORD got = 0;
    int32_t version = 0;
    bool index = ReadFile(file, header, sizeof(header), &got, nullptr) && got == sizeof(header) &&
                 std::memcmp(header, INDEX_MAGIC, sizeof(INDEX_MAGIC)) == 0;
    if (index) {
        std::memcpy(&version, header + sizeof(INDEX_MAGIC), sizeof(version));
        index =
            version == INDEX_VERSION || version == INDEX_VERSION_UNMARKED || version == INDEX_VERSION_ASCII;
    }
    if (index) {
        std::printf("Deleting %s\n", text_narrow(path).c_str());
        DeleteFileW(path.c_str()); // takes effect when the handle closes
    }
    CloseHandle(file);
}

// Deletes the index files that belong to no driverpack of the collection (removed archives, and
// unpacked.bin unless it is kept); every other file and every sub-folder stays.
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
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        wstr_t path = folder + L"\\" + found.cFileName;
        if (!names.count(path)) delete_if_index(path);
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
    if (!index_header_older(header)) return header == INDEX_HEADER_OK ? 1 : 0;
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
        const char *why =
            header == INDEX_HEADER_ASCII_ONLY    ? "is of an older version with 8-bit names, is damaged"
            : header == INDEX_HEADER_NO_QUESTION ? "is of an older version with '?' in its names, is damaged"
                                                 : "is damaged";
        log_con("Index '%ws' %s or belongs to another archive; indexing '%ws\\%ws' again\n", name.c_str(),
                why, driverpack_getdrppath(drp), driverpack_getdrpfilename(drp));
        return 0;
    }
    // Written again, so that from the next load on its header alone answers driverpack_checkindex.
    drp->resave = index_header_older(header);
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
