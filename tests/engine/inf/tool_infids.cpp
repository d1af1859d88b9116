// Hand check against real INF files (not part of the test run): prints, for each INF named on the
// command line, the number of distinct hardware and compatible IDs that the parser finds and the
// number of models lines; for each catalog (.cat), its longest OSAttr value.
// Build natively with the portable engine/base sources:
//   g++ -std=c++20 -O2 -I. tests/engine/inf/tool_infids.cpp engine/inf/*.cpp engine/base/heap.cpp
//   engine/base/hashtable.cpp
//       engine/base/log_line.cpp engine/base/hooks.cpp engine/base/system.cpp engine/base/options.cpp
//       engine/base/wide.cpp tests/support/native/{device,log,system,wide}_native.cpp -o build/infids
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/inf/inf.h"

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        heap_t inffile, manufacturer, desc, hwid, text;
        char *b_inffile, *b_manufacturer, *b_desc, *b_hwid, *b_text;
        heap_init(&inffile, ID_DRIVERPACK_inffile, reinterpret_cast<void **>(&b_inffile), 0,
                  sizeof(inffile_t));
        heap_init(&manufacturer, ID_DRIVERPACK_manufacturer, reinterpret_cast<void **>(&b_manufacturer), 0,
                  sizeof(manufacturer_t));
        heap_init(&desc, ID_DRIVERPACK_desc_list, reinterpret_cast<void **>(&b_desc), 0, sizeof(desc_t));
        heap_init(&hwid, ID_DRIVERPACK_HWID_list, reinterpret_cast<void **>(&b_hwid), 0, sizeof(hwid_t));
        heap_init(&text, ID_DRIVERPACK_text, reinterpret_cast<void **>(&b_text), 0, 1);
        heap_memcpyz(&text, "", 0);
        hashtable_t strings, cats;
        hash_init(&strings, ID_STRINGS, 1024, HASH_FLAG_FREEVALUES | HASH_FLAG_NOCASE);
        hash_init(&cats, ID_CAT_LIST, 4096, HASH_FLAG_NOCASE);
        infsink_t sink = {&inffile, &manufacturer, &desc, &hwid, &text, &strings, &cats};
        std::string name(argv[i]);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cat") == 0) {
            inf_parsecat(&sink, W_("x\\"), W_("x.cat"), bytes.data(), static_cast<int32_t>(bytes.size()));
            int found = 0;
            intptr_t offset = hash_find(&cats, "x\\x.cat", 7, &found);
            std::printf("%s\t%s\n", argv[i], found ? text.base + offset : "(none)");
        } else {
            inf_indexinf(&sink, W_("x\\"), W_("x.inf"), bytes.data(), static_cast<int32_t>(bytes.size()));
        }
        std::set<std::string> ids;
        for (int32_t k = 0; k < hwid.itemcount; k++)
            ids.insert(text.base + reinterpret_cast<hwid_t *>(hwid.base)[k].HWID);
        if (inffile.itemcount) std::printf("%s\t%zu\t%d\n", argv[i], ids.size(), desc.itemcount);
        hash_free(&strings);
        hash_free(&cats);
        heap_free(&inffile);
        heap_free(&manufacturer);
        heap_free(&desc);
        heap_free(&hwid);
        heap_free(&text);
    }
}
