#include "app/resource.h"

#include "engine/base/log.h"

HINSTANCE hInst;

void get_resource(int id, const void **data, size_t *size) {
    *data = nullptr;
    *size = 0;
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id & 0xFFFF), MAKEINTRESOURCEW(RES_TYPE_CUSTOM));
    HGLOBAL loaded = found ? LoadResource(self, found) : nullptr;
    const void *bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        log_err("ERROR in get_resource(): failed FindResource(%d)\n", id);
        return;
    }
    *data = bytes;
    *size = SizeofResource(self, found);
}
