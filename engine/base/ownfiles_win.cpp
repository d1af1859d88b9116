#include "engine/base/ownfiles.h"

#include <windows.h>

#include <set>

#include "engine/base/system.h"

namespace {

// Writers record from the worker's threads while the monitors ask on the main thread. The sets
// are never freed: a thread that is still writing while the process ends finds them in place.
struct ownfiles_t {
    CRITICAL_SECTION lock;
    std::set<wstr_t> *keys = nullptr;
    std::set<file_identity_t> *ids = nullptr;
    ownfiles_t() { InitializeCriticalSection(&lock); }
};
ownfiles_t own;

// The full path in upper case: what two spellings of one file have in common. Empty when the
// path has no full form.
wstr_t file_key(const wchr_t *path) {
    wstr_t key = path && *path ? full_path(path) : wstr_t();
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

bool has_ids() {
    EnterCriticalSection(&own.lock);
    bool any = own.ids != nullptr;
    LeaveCriticalSection(&own.lock);
    return any;
}

} // namespace

void ownfile_add(const wchr_t *path) {
    wstr_t key = file_key(path);
    if (key.empty()) return;
    EnterCriticalSection(&own.lock);
    if (!own.keys) own.keys = new std::set<wstr_t>;
    own.keys->insert(std::move(key));
    LeaveCriticalSection(&own.lock);
}

void ownfile_add_open(void *handle) {
    file_identity_t id;
    if (handle_identity(handle, &id) != 0) return;
    EnterCriticalSection(&own.lock);
    if (!own.ids) own.ids = new std::set<file_identity_t>;
    own.ids->insert(id);
    LeaveCriticalSection(&own.lock);
}

bool ownfile_is(const wchr_t *path) {
    wstr_t key = file_key(path);
    if (key.empty()) return false;
    EnterCriticalSection(&own.lock);
    bool found = own.keys && own.keys->count(key) != 0;
    LeaveCriticalSection(&own.lock);
    // Another spelling of an open file of ours: only the file itself tells (opened without
    // access, so that no writer is kept out).
    file_identity_t id;
    if (!found && has_ids() && file_identity(path, &id) == 0) {
        EnterCriticalSection(&own.lock);
        found = own.ids->count(id) != 0;
        LeaveCriticalSection(&own.lock);
    }
    return found;
}
