#include <windows.h>

#include <process.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/base/system.h"
#include "engine/inf/inf.h"
#include "engine/inf/parse.h"
#include "engine/library/archive.h"
#include "engine/library/index.h"
#include "engine/library/indexer.h"
#include "engine/library/progress.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

namespace {

int index_total;           // archives to be indexed in this load (the progress total)
int unpacked_index_loaded; // 1: driverpack 0 came from its index file

enum slot_kind_t : int32_t { SLOT_STOP, SLOT_INF, SLOT_CAT, SLOT_HASH };

int index_counter; // archives indexed so far in this load, across the whole tree

} // namespace

// One job of the ring. Catalogs are parsed on the indexing thread as well, so a driverpack's
// text heap only ever has one writer.
struct inf_slot_t {
    driverpack_t *driverpack; // null: stop job
    int32_t kind;
    wstr_t inf_folder;
    wstr_t inf_name;
    char *data; // owned by the slot until the indexing thread frees it
    int32_t size;
    // 1: the UTF-16 text lost letters when it was converted on the loader thread; the indexing
    // thread, the one writer of the driverpack's records, marks the driverpack.
    int32_t lost_letters;
};

// The ring: a bounded queue with one producer (the loader thread) and one consumer (the indexing
// thread). It is set up by the first job of a load, so a load from index files alone starts no
// thread. A slot passes to the consumer through `filled` and back through `vacant`.
struct index_ring_t {
    inf_slot_t slots[INDEX_RING_SLOTS];
    HANDLE filled; // semaphore: slots that hold a job
    HANDLE vacant; // semaphore: slots that are free
    HANDLE thread; // null when it could not be started: the loader then runs the jobs itself
};

namespace {

bool ends_with(wview_t name, wview_t tail) {
    if (name.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); i++) {
        wchr_t c = name[name.size() - tail.size() + i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchr_t>(c - L'A' + L'a');
        if (c != tail[i]) return false;
    }
    return true;
}

void run_job(inf_slot_t *slot) {
    const wchr_t *folder = slot->inf_folder.c_str(), *name = slot->inf_name.c_str();
    if (slot->kind == SLOT_INF) {
        if (slot->lost_letters) slot->driverpack->lost_letters = 1;
        driverpack_indexinf_ansi(slot->driverpack, folder, name, slot->data, slot->size);
    } else if (slot->kind == SLOT_CAT) {
        driverpack_parsecat(slot->driverpack, folder, name, slot->data, slot->size);
    } else if (slot->kind == SLOT_HASH) {
        driverpack_genhashes(slot->driverpack);
    }
    delete[] slot->data;
    slot->data = nullptr;
}

unsigned __stdcall thread_indexinf(void *arg);

index_ring_t *ring_start(collection_t *col) {
    index_ring_t *ring = new index_ring_t();
    ring->filled = CreateSemaphoreW(nullptr, 0, INDEX_RING_SLOTS, nullptr);
    ring->vacant = CreateSemaphoreW(nullptr, INDEX_RING_SLOTS, INDEX_RING_SLOTS, nullptr);
    col->ring_in = 0;
    col->ring_out = 0;
    col->inf_ring = ring;
    if (ring->filled && ring->vacant)
        ring->thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, thread_indexinf, col, 0, nullptr));
    if (!ring->thread) log_err("ERROR in driverpack_genindex(): failed to start the indexing thread\n");
    return ring;
}

void queue_job(collection_t *col, driverpack_t *drp, int32_t kind, wview_t folder, wview_t name, char *data,
               int32_t size, int32_t lost_letters = 0) {
    index_ring_t *ring = col->inf_ring ? col->inf_ring : ring_start(col);
    if (!ring->thread) {
        inf_slot_t job{drp, kind, wstr_t(folder), wstr_t(name), data, size, lost_letters};
        run_job(&job);
        return;
    }
    WaitForSingleObject(ring->vacant, INFINITE);
    inf_slot_t *slot = &ring->slots[col->ring_in];
    col->ring_in = (col->ring_in + 1) % INDEX_RING_SLOTS;
    slot->driverpack = drp;
    slot->kind = kind;
    slot->inf_folder.assign(folder);
    slot->inf_name.assign(name);
    slot->data = data;
    slot->size = size;
    slot->lost_letters = lost_letters;
    ReleaseSemaphore(ring->filled, 1, nullptr);
}

char *copy_bytes(const char *bytes, int32_t size) {
    char *copy = new (std::nothrow) char[size > 0 ? size : 1];
    if (copy && size > 0) memcpy(copy, bytes, size);
    return copy;
}

unsigned __stdcall thread_indexinf(void *arg) {
    collection_t *col = static_cast<collection_t *>(arg);
    index_ring_t *ring = col->inf_ring;
    for (;;) {
        WaitForSingleObject(ring->filled, INFINITE);
        inf_slot_t *slot = &ring->slots[col->ring_out];
        col->ring_out = (col->ring_out + 1) % INDEX_RING_SLOTS;
        if (!slot->driverpack) return 0;
        run_job(slot);
        ReleaseSemaphore(ring->vacant, 1, nullptr);
    }
}

// Sends the stop job, waits for the indexing thread and releases the ring.
void ring_stop(collection_t *col) {
    index_ring_t *ring = col->inf_ring;
    if (!ring) return;
    if (ring->thread) {
        queue_job(col, nullptr, SLOT_STOP, wview_t(), wview_t(), nullptr, 0);
        WaitForSingleObject(ring->thread, INFINITE);
        closehandle_log(ring->thread, L"driverpack_genindex", L"thr");
    }
    if (ring->filled) closehandle_log(ring->filled, L"driverpack_genindex", L"filled");
    if (ring->vacant) closehandle_log(ring->vacant, L"driverpack_genindex", L"vacant");
    for (inf_slot_t &slot : ring->slots) delete[] slot.data;
    delete ring;
    col->inf_ring = nullptr;
}

// The whole of a loose file, or false when it cannot be read.
bool read_file(const wstr_t &path, std::vector<char> *out) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < INT32_MAX;
    if (ok) {
        out->resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = out->empty() || (ReadFile(file, out->data(), static_cast<DWORD>(out->size()), &got, nullptr) &&
                              got == out->size());
    }
    CloseHandle(file);
    return ok;
}

// The folder of a loose file as the parser wants it: below the driverpack folder, ending with a
// backslash ("\" for the driverpack folder itself, "sub\" for its sub-folder sub).
wstr_t loose_inf_folder(const collection_t *col, const wstr_t &folder) {
    size_t root = wlen(col->driverpack_dir);
    wstr_t sub = root + 1 <= folder.size() ? folder.substr(root + 1) : wstr_t();
    sub.push_back(L'\\');
    return sub;
}

void index_loose(collection_t *col, const wstr_t &folder, const wchar_t *name, bool is_cat) {
    wstr_t path = folder + L"\\" + name;
    std::vector<char> bytes;
    if (!read_file(path, &bytes)) {
        log_err("ERROR in collection_scanfolder(): failed to read '%ws'\n", path.c_str());
        return;
    }
    driverpack_t *drp0 = col->driverpack_list[0];
    wstr_t inf_folder = loose_inf_folder(col, folder);
    int32_t size = static_cast<int32_t>(bytes.size());
    if (is_cat) {
        driverpack_parsecat(drp0, inf_folder.c_str(), name, bytes.data(), size);
    } else {
        driverpack_indexinf(drp0, inf_folder.c_str(), name, bytes.data(), size);
    }
}

void show_progress(collection_t *col, const wstr_t &folder, const wchar_t *name) {
    if (index_total <= index_counter) index_total = index_counter + 1;
    wstr_t text = folder + L"\\" + name;
    progress_show(INDEXING_SCAN, index_counter, index_total, text.c_str(),
                  index_counter * 1000 / index_total);
}

void scan_archive(collection_t *col, const wstr_t &folder, const wchar_t *name) {
    driverpack_t *drp = collection_adddriverpack(col, folder.c_str(), name);
    if (!(flags & FLAG_REINDEX) && driverpack_loadindex(drp)) return;
    show_progress(col, folder, name);
    driverpack_indexarchive(drp);
    index_counter++;
}

// Calls visit(folder, entry) for every entry of a folder but "." and "..", in listing order.
template <class F> void list_folder(const wstr_t &folder, F visit) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
        visit(found);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Junctions and symbolic links to folders are not followed: one that points back up would make
// the walk endless.
bool walkable_dir(const WIN32_FIND_DATAW &found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// --- archives ------------------------------------------------------------------------------------

ISzAlloc alloc_main = {SzAlloc, SzFree};
ISzAlloc alloc_temp = {SzAllocTemp, SzFreeTemp};

struct archive_file_t {
    CFileInStream file;
    CLookToRead look;
    CSzArEx db;
};

// Queues one INF or catalog entry that extracted.
void queue_entry(driverpack_t *drp, const archive_entry_t &e, const char *bytes, size_t size) {
    if (size > INT32_MAX) {
        drp->incomplete = 1;
        return;
    }
    size_t cut = e.name.rfind(L'\\');
    wstr_t folder = cut == wstr_t::npos ? wstr_t() : e.name.substr(0, cut);
    wstr_t name = cut == wstr_t::npos ? e.name : e.name.substr(cut + 1);
    folder.push_back(L'\\');
    if (!e.is_cat) {
        driverpack_indexinf_async(drp, drp->col, folder.c_str(), name.c_str(), bytes,
                                  static_cast<int32_t>(size));
        return;
    }
    char *copy = copy_bytes(bytes, static_cast<int32_t>(size));
    if (!copy) {
        drp->incomplete = 1;
        return;
    }
    queue_job(drp->col, drp, SLOT_CAT, folder, name, copy, static_cast<int32_t>(size));
}

} // namespace

int driverpack_indexarchive(driverpack_t *drp) {
    const wchr_t *folder = driverpack_getdrppath(drp), *file = driverpack_getdrpfilename(drp);
    log_con("Indexing %ws\\%ws\n", folder, file);
    wstr_t path = wstr_t(folder) + L"\\" + file;
    std::unique_ptr<archive_file_t> ar(new (std::nothrow) archive_file_t());
    if (!ar || InFile_OpenW(&ar->file.file, path.c_str()) != 0) {
        log_err("ERROR in driverpack_indexarchive(): failed to open '%ws'\n", path.c_str());
        drp->incomplete = 1;
        return 1;
    }
    FileInStream_CreateVTable(&ar->file);
    LookToRead_CreateVTable(&ar->look, False);
    ar->look.realStream = &ar->file.s;
    LookToRead_Init(&ar->look);
    CrcGenerateTable();
    SzArEx_Init(&ar->db);
    SRes res = SzArEx_Open(&ar->db, &ar->look.s, &alloc_main, &alloc_temp);
    if (res == SZ_OK) {
        archive_readentries(
            &ar->db, &ar->look.s,
            [&](const archive_entry_t &e, const char *bytes, size_t size) {
                queue_entry(drp, e, bytes, size);
            },
            [&](const archive_entry_t &e, SRes err) {
                log_err("ERROR in driverpack_indexarchive(): failed to extract '%ws' from '%ws' (%d)\n",
                        e.name.c_str(), path.c_str(), err);
                drp->incomplete = 1;
            });
    } else {
        log_err("ERROR in driverpack_indexarchive(): failed to list '%ws' (%d)\n", path.c_str(), res);
        drp->incomplete = 1;
    }
    SzArEx_Free(&ar->db, &alloc_main);
    File_Close(&ar->file.file);
    queue_job(drp->col, drp, SLOT_HASH, wview_t(), wview_t(), nullptr, 0);
    return 1;
}

void driverpack_indexinf_async(driverpack_t *drp, collection_t *col, const wchr_t *inf_folder,
                               const wchr_t *inf_name, const char *bytes, int32_t size) {
    // The text is made before a slot is claimed: a claimed slot must always be handed over.
    char *data = nullptr;
    int32_t data_size = size;
    bool lost = false;
    if (inf_isutf16(bytes, size)) {
        std::string ansi;
        try {
            ansi = unicode_to_ansi(bytes, size, &lost);
            data = copy_bytes(ansi.data(), static_cast<int32_t>(ansi.size()));
        } catch (const std::bad_alloc &) {
            data = nullptr;
        }
        data_size = static_cast<int32_t>(ansi.size());
    } else {
        data = copy_bytes(bytes, size);
    }
    if (!data) {
        log_err("ERROR in driverpack_indexinf: malloc(%d)\n", size + 2);
        drp->incomplete = 1;
        return;
    }
    queue_job(col, drp, SLOT_INF, inf_folder, inf_name, data, data_size, lost ? 1 : 0);
}

int collection_countpending(collection_t *col, const wchr_t *folder) {
    int count = 0;
    wstr_t base = folder;
    list_folder(base, [&](const WIN32_FIND_DATAW &found) {
        wstr_t path = base + L"\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (walkable_dir(found)) count += collection_countpending(col, path.c_str());
            return;
        }
        if (!ends_with(found.cFileName, L".7z")) return;
        if (flags & FLAG_REINDEX) {
            count++;
            return;
        }
        driverpack_t probe;
        driverpack_init(&probe, base.c_str(), found.cFileName, col);
        if (!driverpack_checkindex(&probe)) count++;
        driverpack_free(&probe);
    });
    return count;
}

void collection_scanfolder(collection_t *col, const wchr_t *folder) {
    wstr_t base = folder;
    list_folder(base, [&](const WIN32_FIND_DATAW &found) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (walkable_dir(found)) collection_scanfolder(col, (base + L"\\" + found.cFileName).c_str());
        } else if (ends_with(found.cFileName, L".7z")) {
            scan_archive(col, base, found.cFileName);
        } else if (unpacked_index_loaded) {
            return;
        } else if (ends_with(found.cFileName, L".inf")) {
            index_loose(col, base, found.cFileName, false);
        } else if (ends_with(found.cFileName, L".cat")) {
            index_loose(col, base, found.cFileName, true);
        }
    });
}

void driverpack_genindex(collection_t *col) {
    DWORD start = GetTickCount();
    collection_free(col);
    driverpack_t *drp0 = collection_adddriverpack(col, col->driverpack_dir, DRIVERPACK_UNPACKED);
    col->inf_ring = nullptr;
    unpacked_index_loaded = (flags & FLAG_KEEPUNPACKEDINDEX) ? driverpack_loadindex(drp0) : 0;
    index_total = collection_countpending(col, col->driverpack_dir);
    index_counter = 0;
    collection_scanfolder(col, col->driverpack_dir);
    progress_hide();
    // Also hidden again once archives are back, so that the notice never stands over their drivers.
    progress_nodrivers(col->driverpack_list.size() == 1 && !(flags & FLAG_NOEMPTYNOTICE));
    if (!drp0->loaded) driverpack_genhashes(drp0);
    flags &= ~FLAG_REINDEX;
    time_indexes = static_cast<long>(GetTickCount() - start);
    ring_stop(col);
}
