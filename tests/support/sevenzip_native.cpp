// The thread, event and lock functions of C/Threads.h for the archive library's C++ 7z reader on
// this host; on Windows the library's own C/Threads.c has them. The reader's coder mixer runs every
// coder of a block but the one that writes the block's output on a thread of its own, joined to the
// others by stream binders that wait on events; a block of one coder runs on the caller's thread
// and needs none of this.
//
// A handle points to one object_t. Every object is guarded by one lock and one condition, which
// is plenty for the few coders of one block and makes waiting for the first of several events as
// simple as waiting for one.
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "tests/support/sevenzip_native.h"

#include "Threads.h"

namespace {

struct object_t {
    bool is_thread;
    bool manual_reset;
    bool signaled;
    std::thread thread;
};

std::mutex objects_lock;
std::condition_variable objects_changed;

object_t *object(HANDLE handle) { return static_cast<object_t *>(handle); }

// A set object is taken by a wait: an auto-reset event is reset by it; a thread that ended, or a
// manual-reset event, stays set. Called with the lock held.
bool take(object_t *o) {
    if (!o->signaled) return false;
    if (!o->is_thread && !o->manual_reset) o->signaled = false;
    return true;
}

WRes create_event(CEvent *event, bool manual_reset, bool signaled) {
    *event = new object_t{false, manual_reset, signaled, {}};
    return 0;
}

WRes signal(CEvent *event, bool signaled) {
    std::lock_guard<std::mutex> hold(objects_lock);
    object(*event)->signaled = signaled;
    objects_changed.notify_all();
    return 0;
}

} // namespace

// The parameters are named as in C/Threads.h.
extern "C" {

// A thread's handle is closed after the thread was waited for, as the reader does it; closing it
// earlier waits for the thread to end.
WRes HandlePtr_Close(HANDLE *h) {
    if (*h == nullptr) return 0;
    object_t *o = object(*h);
    if (o->thread.joinable()) o->thread.join();
    delete o;
    *h = nullptr;
    return 0;
}

WRes Handle_WaitObject(HANDLE h) {
    std::unique_lock<std::mutex> hold(objects_lock);
    objects_changed.wait(hold, [&] { return take(object(h)); });
    return 0;
}

WRes Thread_Create(CThread *p, THREAD_FUNC_TYPE func, LPVOID param) {
    auto *o = new object_t{true, true, false, {}};
    try {
        o->thread = std::thread([o, func, param] {
            func(param);
            std::lock_guard<std::mutex> hold(objects_lock);
            o->signaled = true;
            objects_changed.notify_all();
        });
    } catch (const std::system_error &e) {
        delete o;
        return e.code().value();
    }
    *p = o;
    return 0;
}

WRes Event_Set(CEvent *p) { return signal(p, true); }
WRes Event_Reset(CEvent *p) { return signal(p, false); }
WRes ManualResetEvent_Create(CManualResetEvent *p, int signaled) {
    return create_event(p, true, signaled != 0);
}
WRes ManualResetEvent_CreateNotSignaled(CManualResetEvent *p) { return create_event(p, true, false); }
WRes AutoResetEvent_Create(CAutoResetEvent *p, int signaled) { return create_event(p, false, signaled != 0); }
WRes AutoResetEvent_CreateNotSignaled(CAutoResetEvent *p) { return create_event(p, false, false); }

// Recursive, as a Windows critical section is.
WRes CriticalSection_Init(CCriticalSection *p) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int res = pthread_mutex_init(p, &attr);
    pthread_mutexattr_destroy(&attr);
    return res;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL all, DWORD milliseconds) {
    if (all || milliseconds != INFINITE || count == 0) return WAIT_FAILED;
    std::unique_lock<std::mutex> hold(objects_lock);
    DWORD index = 0;
    objects_changed.wait(hold, [&] {
        for (index = 0; index < count; index++)
            if (take(object(handles[index]))) return true;
        return false;
    });
    return WAIT_OBJECT_0 + index;
}

} // extern "C"
