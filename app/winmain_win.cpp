#include <windows.h>

#include <cstdio>

#include "version.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    std::printf("Corvane %s (%s)\n", CVN_VERSION, CVN_BUILD_DATE);
    return 0;
}
