#include "app/install/install.h"

std::atomic<int32_t> installmode{INSTALLMODE_NONE};
std::atomic<int32_t> install_flags{0};
std::atomic<int32_t> install_item{0};
