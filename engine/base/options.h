// The options that the engine reads. The application's settings parser writes them; every
// thread reads them without a lock.
#pragma once
#include <atomic>
#include <cstdint>

enum : int32_t {
    FLAG_REINDEX = 0x1,
    FLAG_LZMA = 0x2,
    FLAG_INDEX_HR = 0x4,
    FLAG_NOGUI = 0x10,
    FLAG_NOSLOWSYSINFO = 0x20,
    FLAG_DISABLEINSTALL = 0x40,
    FLAG_AUTOINSTALL = 0x80,
    FLAG_FAILSAFE = 0x100,
    FLAG_AUTOCLOSE = 0x200,
    FLAG_NORESTOREPNT = 0x400,
    FLAG_NOLOGFILE = 0x800,
    FLAG_NOSNAPSHOT = 0x1000,
    FLAG_NOSTAMP = 0x2000,
    FLAG_NOFEATURESCORE = 0x4000,
    FLAG_PRESERVECFG = 0x8000,
    FLAG_EXTRACTDIR = 0x10000,
    FLAG_KEEPUNPACKEDINDEX = 0x20000,
    FLAG_KEEPTEMPFILES = 0x40000,
    FLAG_SHOWDRPNAMES = 0x80000,
    FLAG_NOEMPTYNOTICE = 0x100000,
    FLAG_SHOWCONSOLE = 0x200000,
};

enum : int32_t {
    LOG_VERBOSE_ARGS = 0x0001,
    LOG_VERBOSE_SYSINFO = 0x0002,
    LOG_VERBOSE_DEVICES = 0x0004,
    LOG_VERBOSE_MATCHER = 0x0008,
    LOG_VERBOSE_MANAGER = 0x0010,
    LOG_VERBOSE_DRP = 0x0020,
    LOG_VERBOSE_TIMES = 0x0040,
    LOG_VERBOSE_LOG_ERR = 0x0080,
    LOG_VERBOSE_LOG_CON = 0x0100,
    LOG_VERBOSE_LAGCOUNTER = 0x0200,
    LOG_VERBOSE_DEVSYNC = 0x0400,
};

enum : int32_t { RUNMODE_LIVE = 0, RUNMODE_SNAPSHOT = 2, RUNMODE_EXIT = 3 };

extern std::atomic<int32_t> flags; // FLAG_* bits; FLAG_LZMA from the start
extern int32_t log_verbose;        // LOG_VERBOSE_* bits; 0x1FF from the start
extern int32_t virt_arch;          // emulated bitness: 0 real, 32 or 64
extern int32_t virt_ver;           // emulated Windows version as major*10+minor, 0 real
extern int32_t runmode;            // RUNMODE_*
