// The INF and catalog parser over small INF texts: the records it appends, the install section it
// picks, the checksum, encodings, and inputs larger than any fixed buffer.
#include <cstring>
#include <string>
#include <vector>

#include "engine/inf/decor.h"
#include "engine/inf/inf.h"
#include "tests/support/check.h"
#include "tests/support/native/wide_native.h"

namespace {

// The heaps and tables of one driverpack, as the parser sees them.
struct pack_t {
    heap_t inffile, manufacturer, desc, hwid, text;
    char *b_inffile, *b_manufacturer, *b_desc, *b_hwid, *b_text;
    hashtable_t strings, cat_list;
    infsink_t sink;

    pack_t() {
        heap_init(&inffile, ID_DRIVERPACK_inffile, reinterpret_cast<void **>(&b_inffile), 0,
                  sizeof(inffile_t));
        heap_init(&manufacturer, ID_DRIVERPACK_manufacturer, reinterpret_cast<void **>(&b_manufacturer), 0,
                  sizeof(manufacturer_t));
        heap_init(&desc, ID_DRIVERPACK_desc_list, reinterpret_cast<void **>(&b_desc), 0, sizeof(desc_t));
        heap_init(&hwid, ID_DRIVERPACK_HWID_list, reinterpret_cast<void **>(&b_hwid), 0, sizeof(hwid_t));
        heap_init(&text, ID_DRIVERPACK_text, reinterpret_cast<void **>(&b_text), 0, 1);
        heap_memcpyz(&text, "", 0); // offset 0 reads as an empty text
        hash_init(&strings, ID_STRINGS, 1024, HASH_FLAG_FREEVALUES | HASH_FLAG_NOCASE);
        hash_init(&cat_list, ID_CAT_LIST, 4096, HASH_FLAG_NOCASE);
        sink = {&inffile, &manufacturer, &desc, &hwid, &text, &strings, &cat_list};
    }
    ~pack_t() {
        hash_free(&strings);
        hash_free(&cat_list);
        heap_free(&inffile);
        heap_free(&manufacturer);
        heap_free(&desc);
        heap_free(&hwid);
        heap_free(&text);
    }
    pack_t(const pack_t &) = delete;
    pack_t &operator=(const pack_t &) = delete;

    void index(const std::string &bytes) {
        inf_indexinf(&sink, W_("drv\\"), W_("a.inf"), bytes.data(), int32_t(bytes.size()));
    }
    const char *str(int32_t offset) const { return text.base + offset; }
    inffile_t &inf(int i) { return reinterpret_cast<inffile_t *>(inffile.base)[i]; }
    manufacturer_t &mfg(int i) { return reinterpret_cast<manufacturer_t *>(manufacturer.base)[i]; }
    desc_t &dsc(int i) { return reinterpret_cast<desc_t *>(desc.base)[i]; }
    hwid_t &id(int i) { return reinterpret_cast<hwid_t *>(hwid.base)[i]; }
    std::vector<std::string> sections(int m) {
        std::vector<std::string> names;
        CHECK_EQ(mfg(m).sections % 4, 0); // aligned, so that it can be read in place
        const int32_t *offsets = reinterpret_cast<const int32_t *>(str(mfg(m).sections));
        for (int k = 0; k < mfg(m).sections_n; k++) names.push_back(str(offsets[k]));
        return names;
    }
    std::vector<std::string> ids() {
        std::vector<std::string> all;
        for (int i = 0; i < hwid.itemcount; i++) all.push_back(str(id(i).HWID));
        return all;
    }
};

typedef std::vector<std::string> names_t;

const char MAIN_INF[] = "; a driver for two platforms\r\n"
                        "[Version]\r\n"
                        "Signature=\"$Windows NT$\"\r\n"
                        "Class=Net\r\n"
                        "ClassGuid={4d36e972-e325-11ce-bfc1-08002be10318}\r\n"
                        "Provider=%Mfg%\r\n"
                        "CatalogFile.NTx86=a.cat\r\n"
                        "DriverVer=06/21/2010,6.1.7600.16385\r\n"
                        "\r\n"
                        "[Manufacturer]\r\n"
                        "%Mfg%=Models,NTx86,NTamd64.6.1\r\n"
                        "\r\n"
                        "[Models]\r\n"
                        "%Dev%=Base, PCI\\VEN_1234&DEV_0001, , *pnp0a03\r\n"
                        "[Models.NTx86]\r\n"
                        "%Dev%=DDInstall, pci\\ven_1234&dev_0002\r\n"
                        "[Models.NTamd64.6.1]\r\n"
                        "%Dev%=DDInstall, PCI\\VEN_1234&DEV_0003\r\n"
                        "Other=Lonely, PCI\\VEN_1234&DEV_0004\r\n"
                        "Loose=Spread, PCI\\VEN_1234&DEV_0005\r\n"
                        "\r\n"
                        "[Base.NT]\r\n"
                        "FeatureScore=0x05\r\n"
                        "[DDInstall.NTx86]\r\n"
                        "FeatureScore=0xFF\r\n"
                        "[DDInstall.NTamd64]\r\n"
                        "[Spread.NTx86.6.1]\r\n"
                        "FeatureScore = 0x10\r\n"
                        "[Spread.NTamd64]\r\n"
                        "FeatureScore = 0x20\r\n"
                        "\r\n"
                        "[Strings]\r\n"
                        "Mfg=\"Acme\"\r\n"
                        "Dev=\"Acme Network Adapter\"\r\n"
                        "Mfg=\"Second\"\r\n";

} // namespace

TEST(main_inf_yields_its_records) {
    pack_t p;
    p.index(MAIN_INF);
    REQUIRE(p.inffile.itemcount == 1);
    inffile_t &f = p.inf(0);
    CHECK_EQ(p.str(f.infpath), "drv\\");
    CHECK_EQ(p.str(f.inffilename), "a.inf");
    CHECK_EQ(p.str(f.fields[VERSIONKEY_CLASS]), "Net");
    CHECK_EQ(p.str(f.fields[VERSIONKEY_PROVIDER]), "Acme"); // the first definition wins
    CHECK_EQ(p.str(f.fields[VERSIONKEY_CATALOGFILE_NTX86]), "a.cat");
    CHECK_EQ(f.fields[VERSIONKEY_CATALOGFILE], 0);
    CHECK_EQ(f.fields[VERSIONKEY_DRIVERVER], 0);
    CHECK(f.version.month == 6 && f.version.day == 21 && f.version.year == 2010);
    CHECK(f.version.ver1 == 6 && f.version.ver2 == 1 && f.version.ver3 == 7600 && f.version.ver4 == 16385);
    CHECK_EQ(f.infsize, int32_t(sizeof MAIN_INF - 1));

    REQUIRE(p.manufacturer.itemcount == 1);
    CHECK_EQ(p.str(p.mfg(0).manufacturer), "Acme");
    CHECK(p.sections(0) == (names_t{"models", "ntx86", "ntamd64.6.1"}));

    REQUIRE(p.desc.itemcount == 5);
    struct {
        int32_t section_index;
        const char *install, *picked;
        int feature;
    } want[] = {
        {0, "Base", "base.nt", 0x05},                        // step 1: .nt
        {1, "DDInstall", "ddinstall.ntx86", 0xFF},           // exact decoration
        {2, "DDInstall", "ddinstall.ntamd64", FEATURE_NONE}, // longest prefix, no score
        {2, "Lonely", "{missing}", FEATURE_NONE},
        {2, "Spread", "spread.ntamd64", 0x20}, // prefix of ntamd64.6.1
    };
    for (int i = 0; i < 5; i++) {
        desc_t &d = p.dsc(i);
        CHECK_EQ(d.manufacturer_index, 0);
        CHECK_EQ(d.section_index, want[i].section_index);
        CHECK_EQ(p.str(d.install), want[i].install);
        CHECK_EQ(p.str(d.install_picked), want[i].picked);
        CHECK_EQ(int(d.feature), want[i].feature);
    }
    CHECK_EQ(p.str(p.dsc(0).desc), "Acme Network Adapter");
    CHECK(p.dsc(0).desc == p.dsc(1).desc); // repeated texts share one copy

    CHECK(p.ids() == (names_t{"PCI\\VEN_1234&DEV_0001", "*PNP0A03", "PCI\\VEN_1234&DEV_0002",
                              "PCI\\VEN_1234&DEV_0003", "PCI\\VEN_1234&DEV_0004", "PCI\\VEN_1234&DEV_0005"}));
    CHECK(p.id(0).inf_pos == 0 && p.id(1).inf_pos == 1 && p.id(2).inf_pos == 0);
    CHECK(p.id(0).desc_index == 0 && p.id(1).desc_index == 0 && p.id(5).desc_index == 4);
    int found = 1;
    hash_find(&p.strings, "mfg", 3, &found);
    CHECK_EQ(found, 0); // the [Strings] scratch is emptied after the INF
}

TEST(install_choice_lists_decorated_sections_in_table_order) {
    pack_t p;
    p.index("[Manufacturer]\nM=Models\n[Models]\nD=DDInstall,ID1\nS=Self.ntx86,ID2\nX=Models,"
            "ID3\nfeaturescore=9\n"
            "[DDInstall.NTamd64]\n[DDInstall.NTx86.6.1]\nfeaturescore=3\n[Self.ntx86.nt]\n"
            "[Models.ntx86]\n[Version]\nDriverVer=01/01/2011\n");
    REQUIRE(p.desc.itemcount == 4);
    CHECK_EQ(p.str(p.dsc(0).install_picked), "$ddinstall.ntx86.6.1,ddinstall.ntamd64,");
    CHECK_EQ(int(p.dsc(0).feature), 3);
    CHECK_EQ(p.str(p.dsc(1).install_picked), "self.ntx86.nt");
    // A models section named as its own install section is not read for a feature score.
    CHECK_EQ(p.str(p.dsc(2).install_picked), "models");
    CHECK_EQ(int(p.dsc(2).feature), FEATURE_NONE);
    CHECK_EQ(p.inf(0).version.ver1, -1);
    CHECK_EQ(p.inf(0).version.year, 2011);
}

TEST(inf_without_sections_keeps_defaults) {
    pack_t p;
    p.index("; nothing but a comment\r\n[Strings]\r\nA=1\r\n");
    REQUIRE(p.inffile.itemcount == 1);
    CHECK(p.manufacturer.itemcount == 0 && p.desc.itemcount == 0 && p.hwid.itemcount == 0);
    CHECK(p.inf(0).version.year == -1 && p.inf(0).version.ver1 == -1);
    for (int k = 0; k < VERSIONKEY_COUNT; k++) CHECK_EQ(p.inf(0).fields[k], 0);
    pack_t empty;
    empty.index("");
    CHECK(empty.inffile.itemcount == 1 && empty.inf(0).infsize == 0 && empty.inf(0).checksum == 0);
}

TEST(checksum_ignores_layout_and_comments_only) {
    const std::string base = "[Version]\r\nClass=Net\r\n[Models]\r\nD=I,ID\r\n";
    auto sum = [](const std::string &text) {
        pack_t p;
        p.index(text);
        return p.inf(0).checksum;
    };
    int32_t want = sum(base);
    CHECK_EQ(sum("; header\n[Version]\n\n  Class=Net\n\t[Models]\n;x\nD=I,ID"), want);
    CHECK_EQ(sum("[Version]\nClass=Net\n[Models]\nD=I,ID\n"), want);
    CHECK(sum("[Version]\r\nClass =Net\r\n[Models]\r\nD=I,ID\r\n") != want);
    CHECK(sum("[Version]\r\nClass=Net ;x\r\n[Models]\r\nD=I,ID\r\n") != want);
    // Bytes above 0x7F count as negative.
    CHECK_EQ(sum("\xE9"), -23);
    CHECK_EQ(sum("[\xE9]"), -23);
}

TEST(mended_tokenizer_keeps_vendor_data) {
    // No last line break: the last string keeps its value. A blank before a comma keeps the rest
    // of the line. A DriverVer after a line without '=' is still found.
    pack_t p;
    p.index("[Version]\r\nCatalogFile=a.cat\r\n  ; note\r\n  bare\r\n  DriverVer = 01/02/2012, 1.2.3.4\r\n"
            "[Manufacturer]\r\n\"Acme\" = Models , NTamd64\r\n"
            "[Models.NTamd64]\r\n\"Dev\" = Inst , \"ID1\" , ID2\r\n[Inst]\r\n"
            "[Strings]\r\nlast=\"no break\"");
    CHECK(p.inf(0).version.year == 2012 && p.inf(0).version.ver4 == 4);
    REQUIRE(p.manufacturer.itemcount == 1);
    CHECK(p.sections(0) == (names_t{"models", "ntamd64"}));
    CHECK(p.ids() == (names_t{"ID1", "ID2"}));
    pack_t q;
    q.index("[Version]\nProvider=%last%\n[Strings]\nlast=no break");
    CHECK_EQ(q.str(q.inf(0).fields[VERSIONKEY_PROVIDER]), "no break");
}

TEST(comments_after_quoted_values_add_nothing) {
    pack_t p;
    p.index("[Version]\r\nProvider=\"Acme\" ; provider = Bogus\r\n"
            "[Manufacturer]\r\n%Mfg%=Models\r\n"
            "[Models]\r\n%Dev%=Inst, PCI\\VEN_1234&DEV_0001\r\n"
            "Spare=\"Inst\" ; note = Inst, PCI\\VEN_DEAD&DEV_BEEF\r\n"
            "%hw%=Inst, PCI\\VEN_1234&DEV_0002\r\n"
            "[Inst]\r\n"
            "[Strings]\r\nMfg=\"Acme\"\r\nDev=\"Acme Device\" ; hw = PCI\\VEN_9999\r\n");
    CHECK_EQ(p.str(p.inf(0).fields[VERSIONKEY_PROVIDER]), "Acme");
    CHECK(p.ids() == (names_t{"PCI\\VEN_1234&DEV_0001", "PCI\\VEN_1234&DEV_0002"}));
    REQUIRE(p.desc.itemcount == 3); // Dev, Spare (no IDs) and %hw%
    CHECK_EQ(p.str(p.dsc(0).desc), "Acme Device");
    CHECK_EQ(p.str(p.dsc(2).desc), "%hw%"); // the comment made no [Strings] key
}

static std::string utf16(const std::string &text, bool mark) {
    std::string out = mark ? std::string("\xFF\xFE") : std::string();
    for (char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    return out;
}

TEST(utf16_inf_parses_like_its_ansi_text) {
    std::string big(MAIN_INF);
    for (int i = 0; i < 2000; i++) big += "; padding beyond any first buffer size\r\n";
    pack_t ansi, wide;
    ansi.index(big);
    wide.index(utf16(big, true));
    CHECK_EQ(wide.ids().size(), size_t(6));
    CHECK(wide.ids() == ansi.ids());
    CHECK_EQ(wide.inf(0).checksum, ansi.inf(0).checksum);
    CHECK_EQ(wide.inf(0).infsize, int32_t(big.size()));
    // Without a byte-order mark, a text that begins with a NUL byte counts as UTF-16 too.
    pack_t bare;
    bare.index(std::string(1, '\0') + utf16("[Version]\nClass=Net\n", false).substr(0, 39));
    CHECK_EQ(bare.inf(0).infsize, 20);
}

// A line that ends with a backslash goes on on the next one: a models line after an ID or after
// its install section, and a [Manufacturer] line after its models section; UTF-16 text alike.
TEST(continued_lines_keep_their_ids) {
    struct {
        const char *manufacturer, *models;
        names_t sections, ids;
    } cases[] = {
        {"%M%=Models\r\n",
         "[Models]\r\n%D%=Inst,PCI\\VEN_7C7C&DEV_0101,\\\r\n   PCI\\VEN_7C7C&DEV_0102\r\n",
         {"models"},
         {"PCI\\VEN_7C7C&DEV_0101", "PCI\\VEN_7C7C&DEV_0102"}},
        {"%M%=Models,\\\r\nNTx86,NTamd64\r\n",
         "[Models.NTamd64]\r\n%D%=Inst,PCI\\VEN_7C7C&DEV_0201\r\n",
         {"models", "ntx86", "ntamd64"},
         {"PCI\\VEN_7C7C&DEV_0201"}},
        {"%M%=Models\r\n",
         "[Models]\r\n%D%=Inst,\\ ; the ID follows\r\n\tPCI\\VEN_7C7C&DEV_0301\r\n",
         {"models"},
         {"PCI\\VEN_7C7C&DEV_0301"}},
    };
    for (auto &c : cases) {
        std::string inf = std::string("[Version]\r\nDriverVer=01/01/2020,1.0\r\n[Manufacturer]\r\n") +
                          c.manufacturer + c.models + "[Inst]\r\n[Strings]\r\nM=\"Acme\"\r\nD=\"Device\"\r\n";
        for (bool wide : {false, true}) {
            pack_t p;
            p.index(wide ? utf16(inf, true) : inf);
            CHECK(p.ids() == c.ids);
            REQUIRE(p.manufacturer.itemcount == 1);
            CHECK(p.sections(0) == c.sections);
            REQUIRE(p.desc.itemcount == 1);
            CHECK_EQ(p.str(p.dsc(0).desc), "Device");
            CHECK_EQ(p.str(p.dsc(0).install_picked), "inst");
        }
    }
}

// In 932 the byte after a lead byte belongs to its letter: the ']' of ゾ (83 5D) ends no section
// name, and the 'A' of ア (83 41) folds neither in a section name nor in a [Strings] key.
TEST(double_byte_letters_are_no_syntax_and_fold_as_letters) {
    wide_native_codepage(932);
    strcase_init();
    pack_t p;
    p.index("[Version]\r\nDriverVer=01/01/2020,1.0\r\n"
            "[Manufacturer]\r\n%\x83\x41%=\x83\x5D\x83\x93\r\n%\x83\x61%=\x83\x4A\r\n"
            "[\x83\x5D\x83\x93]\r\nA=Inst,PCI\\VEN_1\r\n"
            "[\x83\x6A]\r\nB=Inst,PCI\\VEN_2\r\n"
            "[Strings]\r\n\x83\x41=\"one\"\r\n\x83\x61=\"two\"\r\n");
    wide_native_codepage(1252);
    strcase_init();
    CHECK(p.ids() == names_t{"PCI\\VEN_1"});
    REQUIRE(p.manufacturer.itemcount == 2);
    CHECK_EQ(p.str(p.mfg(0).manufacturer), "one");
    CHECK_EQ(p.str(p.mfg(1).manufacturer), "two");
    CHECK(p.sections(1) == names_t{"\x83\x4A"});
}

TEST(long_names_and_many_decorations_are_kept) {
    std::string line = "M=Models";
    std::string sections;
    for (int i = 0; i < 20; i++) {
        std::string decoration = "d" + std::to_string(i);
        line += "," + decoration;
        sections += "[Models." + decoration + "]\nD" + std::to_string(i) + "=I,ID" + std::to_string(i) + "\n";
    }
    std::string longname(6000, 'n');
    std::string inf = "[Manufacturer]\n" + line + "\nL=" + longname + "\n[Strings]\n[" + longname +
                      "]\nD=" + longname + ",LONGID\n[" + longname + ".nt]\nfeaturescore=7\n" + sections;
    pack_t p;
    p.index(inf);
    REQUIRE(p.manufacturer.itemcount == 2);
    CHECK_EQ(p.mfg(0).sections_n, 21);
    CHECK_EQ(p.sections(0).back(), std::string("d19"));
    CHECK_EQ(p.desc.itemcount, 21);
    CHECK_EQ(p.dsc(19).section_index, 20);
    CHECK_EQ(p.str(p.dsc(20).install_picked), longname + ".nt");
    CHECK_EQ(int(p.dsc(20).feature), 7);
    CHECK(p.ids().back() == "LONGID");
}

TEST(large_inf_keeps_every_line) {
    // 1,000 install sections of 20 lines, and 20,000 models lines that all refer to them.
    std::string inf = "[Manufacturer]\nM=Models\n[Models]\n";
    for (int i = 0; i < 20000; i++)
        inf += "D" + std::to_string(i) + "=I" + std::to_string(i % 1000) + ",ID" + std::to_string(i) + "\n";
    for (int s = 0; s < 1000; s++) {
        inf += "[I" + std::to_string(s) + ".NT]\n";
        for (int k = 0; k < 20; k++) inf += "AddReg=reg" + std::to_string(k) + "\n";
        inf += "FeatureScore=0x" + std::to_string(s % 10) + "\n";
    }
    pack_t p;
    p.index(inf);
    CHECK_EQ(p.hwid.itemcount, 20000);
    CHECK_EQ(int(p.dsc(12345).feature), 5);
}

TEST(catalog_records_its_longest_osattr) {
    auto catalog = [](std::initializer_list<const char *> values) {
        std::string bytes = "\x30\x82junk";
        for (const char *v : values) {
            bytes += utf16("OSAttr", false);
            bytes.resize(bytes.size() - 1); // the mark ends at the 'r'
            bytes += std::string(19 - 11, '\x01');
            bytes += utf16(v, false) + std::string(2, '\0');
            bytes += "pad";
        }
        return bytes;
    };
    pack_t p;
    std::string cat = catalog({"2:5.1", "2:5.1,2:6.0", "2:6.1,2:6.2"});
    inf_parsecat(&p.sink, W_("Drv\\"), W_("A.cat"), cat.data(), int32_t(cat.size()));
    int found = 0;
    intptr_t offset = hash_find(&p.cat_list, "drv\\a.cat", 9, &found);
    REQUIRE(found);
    CHECK_EQ(p.str(int32_t(offset)), "2:5.1,2:6.0");

    // A second catalog of the same name does not replace the first; one without OSAttr adds nothing.
    std::string other = catalog({"2:10.0,2:10.0,2:10.0"});
    inf_parsecat(&p.sink, W_("drv\\"), W_("a.CAT"), other.data(), int32_t(other.size()));
    CHECK_EQ(p.str(int32_t(hash_find(&p.cat_list, "drv\\a.cat", 9, &found))), "2:5.1,2:6.0");
    inf_parsecat(&p.sink, W_("drv\\"), W_("b.cat"), "nothing here at all", 19);
    hash_find(&p.cat_list, "drv\\b.cat", 9, &found);
    CHECK_EQ(found, 0);

    // A value at the very end of the file, without its NUL, is read up to the end only.
    std::string cut = catalog({"2:6.3"});
    cut.resize(cut.size() - 6); // drop "pad", the NUL and the last character's high byte
    std::vector<char> exact(cut.begin(), cut.end());
    inf_parsecat(&p.sink, W_("drv\\"), W_("c.cat"), exact.data(), int32_t(exact.size()));
    CHECK_EQ(p.str(int32_t(hash_find(&p.cat_list, "drv\\c.cat", 9, &found))), "2:6.");
}

TEST(calc_decorindex_finds_the_decoration) {
    struct {
        const char *name;
        int32_t index;
    } cases[] = {
        {"mfg.ntamd64.6.1", 26}, {"mfg.ntx86.6.0.1", 21}, {"mfg.ntamd64...1", 42}, {"mfg", -1},
        {"mfg.win2000", -1},     {"a.b.NTx86", 37},       {"mfg.nt.5", 0},         {"mfg.ntia64..", 43}};
    for (auto &c : cases) CHECK_EQ(calc_decorindex(c.name), c.index);
    CHECK(decor_table[26].score == 161 && decor_table[26].arch == DECOR_ARCH_AMD64 &&
          decor_table[26].minver == 61);
    CHECK(decor_table[36].score == 10 && decor_table[36].minver == 0);
}
