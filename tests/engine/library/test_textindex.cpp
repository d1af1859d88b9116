#include <string>

#include "engine/base/options.h"
#include "engine/library/textindex.h"
#include "tests/engine/library/fixture_driverpack.h"
#include "tests/support/check.h"

namespace {

struct pack_t {
    collection_t col{};
    driverpack_t drp{};
    pack_t() {
        collection_init(&col, W_("D:\\drivers"), W_("D:\\idx"), W_("D:\\txt"), FLAG_LZMA);
        driverpack_init(&drp, W_("D:\\drivers\\old"), W_("DP_x.7z"), &col);
    }
    ~pack_t() { driverpack_free(&drp); }
};

} // namespace

TEST(text_index_of_an_empty_driverpack) {
    pack_t pack;
    CHECK_EQ(driverpack_printtext(&pack.drp),
             std::string("D:\\drivers\\old\\DP_x.7z (0 inf files)\n  HWIDS:1/0\n"));
}

TEST(text_index_lines) {
    pack_t pack;
    driverpack_t *drp = &pack.drp;
    int32_t a = fixture::add_inf(drp, "net\\", "a.inf", 77);
    drp->inffile_list[a].version = version_t{31, 12, 2010, 1, 2, 3, 4};
    drp->inffile_list[a].fields[VERSIONKEY_CLASS] = fixture::text(drp, "Net");
    drp->inffile_list[a].fields[VERSIONKEY_CATALOGFILE_NTX86] = fixture::text(drp, "a.cat");
    drp->inffile_list[a].cats[VERSIONKEY_CATALOGFILE_NTX86] = fixture::text(drp, "2:5.1");
    int32_t m = fixture::add_manufacturer(drp, a, "Acme", {"models", "ntx86", "ntx86.99"});
    // Records out of section order: section 0's ID is printed first, after a skip.
    int32_t d = fixture::add_desc(drp, m, 1, "LAN x86", "Inst", 5);
    fixture::add_hwid(drp, d, 0, "PCI\\VEN_1");
    fixture::add_hwid(drp, d, 1, "PCI\\VEN_2");
    d = fixture::add_desc(drp, m, 0, "LAN", "Inst");
    fixture::add_hwid(drp, d, 0, "PCI\\VEN_3");
    d = fixture::add_desc(drp, m, 2, "LAN 99", "Inst");
    fixture::add_hwid(drp, d, 0, "PCI\\VEN_4");
    int32_t b = fixture::add_inf(drp, "other\\", "b.inf", 77);
    m = fixture::add_manufacturer(drp, b, "Beep", {"beep"});
    d = fixture::add_desc(drp, m, 0, "Beep", "Snd");
    for (int16_t i = 0; i < 11; i++) fixture::add_hwid(drp, d, i, ("ID" + std::to_string(i)).c_str());

    std::string text = driverpack_printtext(drp);
    std::string id_block;
    for (int i = 0; i < 11; i++) {
        char pos[4];
        std::snprintf(pos, sizeof pos, i ? "%-2d" : "  ", i);
        id_block += "       " + std::string(pos) + " ID" + std::to_string(i) +
                    std::string(i == 10 ? 46 : 47, ' ') + "Snd                 \tBeep\n          feature:FF" +
                    std::string(40, ' ') + "Snd                 \n\n";
    }
    std::string pad50(50, ' ');
    std::string expected = "D:\\drivers\\old\\DP_x.7z (2 inf files)\n"
                           "  net\\a.inf (100 bytes)\n"
                           "**other\\b.inf\n"
                           "    date\t\t\t31/12/2010\n"
                           "    version\t\t\t1.2.3.4\n"
                           "    class                       Net\n"
                           "    catalogfile.ntx86           a.cat\n"
                           "      2:5.1\n"
                           "      {Acme}\n"
                           "        [models]\n"
                           "Skip:0,2\n"
                           "          PCI\\VEN_3" +
                           pad50.substr(9) +
                           "Inst                \tLAN\n"
                           "          feature:FF" +
                           std::string(40, ' ') +
                           "Inst                \n\n"
                           "        [models.ntx86]\n"
                           "          PCI\\VEN_1" +
                           pad50.substr(9) +
                           "Inst                \tLAN x86\n"
                           "          feature:5" +
                           std::string(41, ' ') +
                           "Inst                \n\n"
                           "       1  PCI\\VEN_2" +
                           pad50.substr(9) +
                           "Inst                \tLAN x86\n"
                           "          feature:5" +
                           std::string(41, ' ') +
                           "Inst                \n\n"
                           "!!![models.ntx86.99]\n"
                           "        [models.ntx86.99]\n"
                           "Skip:1,3\n"
                           "          PCI\\VEN_4" +
                           pad50.substr(9) +
                           "Inst                \tLAN 99\n"
                           "          feature:FF" +
                           std::string(40, ' ') +
                           "Inst                \n\n"
                           "  Decors:\n"
                           "    plain          1\n"
                           "    ntx86          2\n"
                           "\n"
                           "  other\\b.inf (100 bytes)\n"
                           "**net\\a.inf\n"
                           "    date\t\t\t0/0/-1\n"
                           "    version\t\t\t-1.0.0.0\n"
                           "      {Beep}\n"
                           "        [beep]\n" +
                           id_block +
                           "  Decors:\n"
                           "    plain          11\n"
                           "\n"
                           "  HWIDS:15/15\n";
    CHECK_EQ(text, expected);
    if (text != expected) std::printf("%s", text.c_str());
}
