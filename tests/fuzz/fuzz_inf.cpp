// libFuzzer target: any bytes as an INF file and as a catalog file. Build natively with clang,
// with the portable engine/base sources:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. tests/fuzz/fuzz_inf.cpp
//       engine/inf/*.cpp engine/base/heap.cpp engine/base/hashtable.cpp
//       engine/base/log_line.cpp engine/base/hooks.cpp engine/base/system.cpp engine/base/options.cpp
//       engine/base/wide.cpp tests/support/native/*.cpp -o build/fuzz_inf
#include <cstddef>
#include <cstdint>

#include "engine/inf/inf.h"
#include "tests/support/native/wide_native.h"

// The first byte chooses the code page: odd, the double-byte 932, whose second bytes may be
// ASCII letters, brackets and backslashes; even, the single-byte 1252.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    wide_native_codepage(data[0] & 1 ? 932 : 1252);
    strcase_init();
    data++;
    size--;
    heap_t inffile, manufacturer, desc, hwid, text;
    char *b_inffile, *b_manufacturer, *b_desc, *b_hwid, *b_text;
    heap_init(&inffile, ID_DRIVERPACK_inffile, reinterpret_cast<void **>(&b_inffile), 0, sizeof(inffile_t));
    heap_init(&manufacturer, ID_DRIVERPACK_manufacturer, reinterpret_cast<void **>(&b_manufacturer), 0,
              sizeof(manufacturer_t));
    heap_init(&desc, ID_DRIVERPACK_desc_list, reinterpret_cast<void **>(&b_desc), 0, sizeof(desc_t));
    heap_init(&hwid, ID_DRIVERPACK_HWID_list, reinterpret_cast<void **>(&b_hwid), 0, sizeof(hwid_t));
    heap_init(&text, ID_DRIVERPACK_text, reinterpret_cast<void **>(&b_text), 0, 1);
    hashtable_t strings, cats;
    hash_init(&strings, ID_STRINGS, 1024, HASH_FLAG_FREEVALUES | HASH_FLAG_NOCASE);
    hash_init(&cats, ID_CAT_LIST, 4096, HASH_FLAG_NOCASE);
    infsink_t sink = {&inffile, &manufacturer, &desc, &hwid, &text, &strings, &cats};
    const char *bytes = reinterpret_cast<const char *>(data);
    int32_t len = static_cast<int32_t>(size);
    inf_indexinf(&sink, W_("f\\"), W_("f.inf"), bytes, len);
    inf_parsecat(&sink, W_("f\\"), W_("f.cat"), bytes, len);
    hash_free(&strings);
    hash_free(&cats);
    heap_free(&inffile);
    heap_free(&manufacturer);
    heap_free(&desc);
    heap_free(&hwid);
    heap_free(&text);
    return 0;
}
