// The Windows names that the archive library's C++ 7z reader expects beyond those of its own
// Common/MyWindows.h, for its build on this host (the fuzz build; see cmake/libraries.cmake). Put in
// front of every unit of it, and of every unit that includes its headers. Written for the few
// calls the reader makes: handles of threads and events (C/Threads.h, sevenzip_native.cpp), waiting
// for the first of several events (the stream binder between two coders of a block), and critical
// sections. Also compiled as C++98, as the library is.
#pragma once
#include <pthread.h>

#include "Common/MyWindows.h"

typedef void *HANDLE;
typedef void *LPVOID;
typedef int BOOL;
#define FALSE 0
#define TRUE 1
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_FAILED 0xFFFFFFFFu

// Waits, with `all` false and INFINITE only, for the first of `count` events to be set; an
// auto-reset event is reset by the wait that takes it. Gives WAIT_OBJECT_0 plus its index.
extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL all, DWORD milliseconds);

typedef pthread_mutex_t CRITICAL_SECTION;
inline void EnterCriticalSection(CRITICAL_SECTION *section) { pthread_mutex_lock(section); }
inline void LeaveCriticalSection(CRITICAL_SECTION *section) { pthread_mutex_unlock(section); }
inline void DeleteCriticalSection(CRITICAL_SECTION *section) { pthread_mutex_destroy(section); }
