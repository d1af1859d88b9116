#include "engine/base/ownfiles.h"

#include <windows.h>

#include <set>

#include "engine/base/system.h"

namespace {

// Writers record from the worker's threads while the monitors ask on the main thread. The set is
// never freed: a thread that is still writing while the process ends finds it in place.
struct ownfiles_t {
    CRITICAL_SECTION lock;
    std::set<wstr_t> *keys = nullptr;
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

} // namespace

void ownfile_add(const wchr_t *path) {
    wstr_t key = file_key(path);
    if (key.empty()) return;
    EnterCriticalSection(&own.lock);
    if (!own.keys) own.keys = new std::set<wstr_t>;
    own.keys->insert(std::move(key));
    LeaveCriticalSection(&own.lock);
}

bool ownfile_is(const wchr_t *path) {
    wstr_t key = file_key(path);
    if (key.empty()) return false;
    EnterCriticalSection(&own.lock);
    bool found = own.keys && own.keys->count(key) != 0;
    LeaveCriticalSection(&own.lock);
    return found;
}
