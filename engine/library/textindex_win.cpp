#include <windows.h>

#include <cstdio>

#include "engine/base/log.h"
#include "engine/library/index.h"
#include "engine/library/textindex.h"

void driverpack_print(const driverpack_t *drp) {
    wstr_t name = driverpack_getindexfilename(drp, drp->col->index_dir_txt, L"txt");
    std::string text = driverpack_printtext(drp);
    // Text mode: every line feed is written as CR LF.
    FILE *file = _wfopen(name.c_str(), L"wt");
    if (!file) {
        log_err("ERROR in driverpack_print(): failed to create '%ws'\n", name.c_str());
        return;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) log_err("ERROR in driverpack_print(): failed to write '%ws'\n", name.c_str());
}

void collection_printindexes(const collection_t *col) {
    DWORD start = GetTickCount();
    for (const driverpack_t *drp : col->driverpack_list) driverpack_print(drp);
    time_indexprint = static_cast<long>(GetTickCount() - start);
}
