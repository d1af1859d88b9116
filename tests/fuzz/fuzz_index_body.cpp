// libFuzzer target: the body of a binary index file as read back into a driverpack. A body that
// passes the checks must be safe to walk the way the matcher and the text index walk it, and must
// write back to the same bytes.
//
// Seed it with a body from test_index (or any index file's body after Lzma86 decoding).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/options.h"
#include "engine/library/driverpack.h"
#include "engine/library/index.h"

namespace {

const wchr_t DRP_DIR[] = W_("D:\\drivers");
const wchr_t DRP_NAME[] = W_("DP_x.7z");

size_t walk(const driverpack_t *drp) {
    size_t sum = 0;
    for (int32_t h = 0; h < drp->HWID_handle.itemcount; h++) {
        const hwid_t &hwid = drp->HWID_list[h];
        const desc_t &desc = drp->desc_list[hwid.desc_index];
        const manufacturer_t &man = drp->manufacturer_list[desc.manufacturer_index];
        const inffile_t &inf = drp->inffile_list[man.inffile_index];
        int32_t section;
        std::memcpy(&section, drp->text + man.sections + desc.section_index * 4, sizeof section);
        sum += std::strlen(drp->text + hwid.HWID) + std::strlen(drp->text + desc.install_picked);
        sum += std::strlen(drp->text + section) + std::strlen(drp->text + inf.infpath);
        for (int32_t k = 0; k < VERSIONKEY_COUNT; k++) sum += std::strlen(drp->text + inf.cats[k]);
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    collection_t col{};
    collection_init(&col, DRP_DIR, W_("D:\\idx"), W_("D:\\txt"), FLAG_LZMA);
    driverpack_t drp{};
    driverpack_init(&drp, DRP_DIR, DRP_NAME, &col);
    // The length chooses what the texts must be besides, as a file of an older version asks.
    const index_texts_t texts[] = {INDEX_TEXTS_ANY, INDEX_TEXTS_ASCII, INDEX_TEXTS_ASCII_NO_QUESTION};
    if (index_body_read(&drp, reinterpret_cast<const char *>(data), size, texts[size % 3])) {
        volatile size_t sum = walk(&drp);
        (void)sum;
        // Unless the folder or name had to be stored anew (they differ in case only), the body
        // writes back as it was read.
        if (drp.drppath == 0) {
            std::vector<char> again(index_body_size(&drp));
            index_body_write(&drp, again.data());
            if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
        }
    }
    driverpack_free(&drp);
    return 0;
}
