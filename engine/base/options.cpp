#include "engine/base/options.h"

std::atomic<int32_t> flags{FLAG_LZMA};
int32_t log_verbose = 0x1FF;
int32_t virt_arch = 0;
int32_t virt_ver = 0;
int32_t runmode = RUNMODE_LIVE;
