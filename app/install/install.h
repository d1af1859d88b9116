// The installation state that the installer thread, the main window and the driver list share.
// Every field is read without a lock; the installer writes the list's rows under sync_cs.
#pragma once
#include <atomic>
#include <cstdint>

enum : int32_t {
    INSTALLMODE_NONE = 0,
    INSTALLMODE_INSTALLING = 1,
    INSTALLMODE_STOPPING = 2,
    INSTALLMODE_FINISHED = 3,
};

enum : int32_t {
    INSTFLAG_INSTALL = 0x1,   // install the checked drivers (else only extract them)
    INSTFLAG_EXTRACT = 0x2,   // extract into a chosen folder
    INSTFLAG_CARRYOVER = 0x4, // the next list takes the user's state from the previous one
};

extern std::atomic<int32_t> installmode;   // INSTALLMODE_*
extern std::atomic<int32_t> install_flags; // INSTFLAG_*
extern std::atomic<int32_t> install_item;  // row of the list on show that the installer works on
