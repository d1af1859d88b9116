#include "engine/library/index.h"

wstr_t driverpack_getindexfilename(const driverpack_t *drp, const wchr_t *folder, const wchr_t *ext) {
    wstr_t name = driverpack_getdrpfilename(drp);
    name.resize(name.size() >= 3 ? name.size() - 3 : 0);
    wview_t path = driverpack_getdrppath(drp);
    if (!path.empty()) {
        size_t root = drp->col && drp->col->driverpack_dir ? wlen(drp->col->driverpack_dir) : 0;
        if (root < path.size()) name.append(path.substr(root));
    }
    name.push_back(W_('.'));
    name.append(ext);
    for (wchr_t &c : name) {
        if (c == W_(' ') || c == W_('\\')) c = W_('_');
    }
    wstr_t out = folder;
    out.push_back(W_('\\'));
    out.append(name);
    return out;
}
