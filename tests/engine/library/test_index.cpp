/*
 * Checks the ID hash table of a driverpack and the index that stores a pack on disk: its file
 * name, its flat body, and the file image with header and code page. Most tests fill a pack with
 * fixture records, call driverpack_genhashes so that the table exists, turn the pack into bytes,
 * and read those bytes, intact or altered, into a fresh pack. A refused read must leave that pack
 * empty but still knowing its own folder and name. The native code page is state shared by the
 * whole process, so the tests that change it put 1252 back before they end.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/options.h"
#include "engine/library/driverpack.h"
#include "engine/library/index.h"
#include "tests/engine/library/fixture_driverpack.h"
#include "tests/support/check.h"
#include "tests/support/native/wide_native.h"

namespace {

const wchr_t DRP_DIR[] = W_("D:\\drivers");

// A pack together with the collection it belongs to. driverpack_init is given the address of col,
// so the two live in one object and col is still there when the destructor frees drp. The third
// argument is the collection's root, from which a pack's subfolder is worked out.
struct pack_t {
    collection_t col{};
    driverpack_t drp{};
    pack_t(const wchr_t *folder = DRP_DIR, const wchr_t *name = W_("DP_x.7z"), const wchr_t *root = DRP_DIR) {
        collection_init(&col, root, W_("D:\\idx"), W_("D:\\txt"), FLAG_LZMA);
        driverpack_init(&drp, folder, name, &col);
    }
    ~pack_t() { driverpack_free(&drp); }
};

// The writer has no length argument and trusts index_body_size, so the end it returns must fall
// exactly on the size announced; a difference would mean that the two disagree about the layout.
std::vector<char> body_of(const driverpack_t *drp) {
    std::vector<char> body(index_body_size(drp));
    char *end = index_body_write(drp, body.data());
    CHECK_EQ(size_t(end - body.data()), body.size());
    return body;
}

// The table is part of the body, so driverpack_genhashes has to run after the last record is added
// and before the body is written.
std::vector<char> sample_body(const wchr_t *folder = DRP_DIR, const wchr_t *name = W_("DP_x.7z")) {
    pack_t pack(folder, name);
    fixture::fill_sample(&pack.drp);
    driverpack_genhashes(&pack.drp);
    return body_of(&pack.drp);
}

// Every value found under the hash code of an ID.
std::vector<intptr_t> finds(driverpack_t *drp, const char *id) {
    // The table's key is the 4-byte hash code, not the ID's text, so two different IDs with the
    // same code would both turn up here. The found flag carries the walk: hash_findnext_b goes on
    // from the last hit and clears it at the end of the chain.
    uint32_t code = hash_getcode(id, int32_t(std::strlen(id)));
    std::vector<intptr_t> out;
    int found = 0;
    intptr_t v = hash_find(&drp->indexes, &code, 4, &found);
    while (found) {
        out.push_back(v);
        v = hash_findnext_b(&drp->indexes, &found);
    }
    return out;
}

// The state a pack must be in after a refused read: no records, no table, not marked as loaded,
// and with the folder and name it was made with rather than those in the body.
bool is_empty_pack(const driverpack_t *drp, const wchr_t *folder, const wchr_t *name) {
    return drp->inffile_handle.itemcount == 0 && drp->HWID_handle.itemcount == 0 && drp->indexes.size == 0 &&
           wstr_t(driverpack_getdrppath(drp)) == folder && wstr_t(driverpack_getdrpfilename(drp)) == name &&
           drp->loaded == 0;
}

// Copied with memcpy because the offsets need not be multiples of 4: the version in a file's
// header starts at byte 3.
int32_t get_i32(const std::vector<char> &b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void put_i32(std::vector<char> *b, size_t at, int32_t v) { std::memcpy(b->data() + at, &v, 4); }

// Where each flat form of the body starts: the five heaps, then the table.
std::vector<size_t> form_starts(const std::vector<char> &b) {
    // Each heap is written as its byte count, its item count and then its bytes, so the next one
    // starts 8 plus the byte count further on. The sixth entry is where the table starts, which is
    // also the end of the text.
    std::vector<size_t> at;
    size_t p = 0;
    for (int i = 0; i < 5; i++) {
        at.push_back(p);
        p += 8 + size_t(get_i32(b, p));
    }
    at.push_back(p);
    return at;
}

} // namespace

// The bucket count is half the number of IDs, rounded down but at least 1 once there is an ID: 3
// IDs give 1 bucket and 10 give 5. Without IDs the table has size 0, and a lookup must still end
// with nothing found.
TEST(genhashes_buckets_and_finds) {
    struct {
        int ids;
        int buckets;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {10, 5}};
    for (auto c : cases) {
        pack_t pack;
        int32_t inf = fixture::add_inf(&pack.drp, "\\", "x.inf");
        int32_t man = fixture::add_manufacturer(&pack.drp, inf, "M", {"m"});
        int32_t d = fixture::add_desc(&pack.drp, man, 0, "dev", "inst");
        for (int i = 0; i < c.ids; i++)
            fixture::add_hwid(&pack.drp, d, 0, ("PCI\\VEN_" + std::to_string(i)).c_str());
        driverpack_genhashes(&pack.drp);
        CHECK_EQ(pack.drp.indexes.size, c.buckets);
        // Each value is the ID's index in HWID_list, and it has to be the sole value under its
        // code, even with three IDs chained in one bucket.
        for (int i = 0; i < c.ids; i++)
            CHECK(finds(&pack.drp, ("PCI\\VEN_" + std::to_string(i)).c_str()) == std::vector<intptr_t>{i});
        CHECK(finds(&pack.drp, "PCI\\VEN_X").empty());
    }
}

// A lookup has to cope with a table that was not built, both in a new pack and in one that has
// records but no driverpack_genhashes call yet.
TEST(duplicate_ids_and_a_pack_without_table) {
    pack_t pack;
    CHECK(finds(&pack.drp, "PCI\\VEN_1234&DEV_0001").empty()); // no indexes table yet
    fixture::fill_sample(&pack.drp);
    CHECK(finds(&pack.drp, "PCI\\VEN_1234&DEV_0001").empty());
    driverpack_genhashes(&pack.drp);
    // Equal IDs stay as separate entries and come out in the order of their records, so no driver
    // that names the same ID is lost.
    CHECK((finds(&pack.drp, "PCI\\VEN_1234&DEV_0001") == std::vector<intptr_t>{0, 2}));
    CHECK((finds(&pack.drp, "HDAUDIO\\FUNC_01") == std::vector<intptr_t>{3}));
}

// The name is the archive's stem, then its subfolder below the root, with backslashes and spaces
// turned into underscores: "DP x.7z" in "my packs\sub" gives DP_x_my_packs_sub. An archive in the
// root, or one with an empty folder, gets no suffix.
TEST(index_file_names) {
    struct {
        const wchr_t *folder, *name, *bin;
    } cases[] = {
        {DRP_DIR, W_("DP_LAN_x.7z"), W_("D:\\idx\\DP_LAN_x.bin")},
        {W_("D:\\drivers\\old"), W_("DP_LAN_x.7z"), W_("D:\\idx\\DP_LAN_x_old.bin")},
        {W_("D:\\drivers\\my packs\\sub"), W_("DP x.7z"), W_("D:\\idx\\DP_x_my_packs_sub.bin")},
        {DRP_DIR, W_("unpacked.7z"), W_("D:\\idx\\unpacked.bin")},
        {W_(""), W_("windir.7z"), W_("D:\\idx\\windir.bin")},
    };
    for (auto c : cases) {
        pack_t pack(c.folder, c.name);
        CHECK(driverpack_getindexfilename(&pack.drp, pack.col.index_dir_bin, W_("bin")) == c.bin);
    }
    // The directory and the extension come from the caller, so the text index is named by the same
    // rule.
    pack_t txt(W_("D:\\drivers\\old"), W_("DP_LAN_x.7z"));
    CHECK(driverpack_getindexfilename(&txt.drp, txt.col.index_dir_txt, W_("txt")) ==
          W_("D:\\txt\\DP_LAN_x_old.txt"));
}

TEST(body_round_trip) {
    pack_t src;
    fixture::fill_sample(&src.drp);
    driverpack_genhashes(&src.drp);
    std::vector<char> body = body_of(&src.drp);
    // The fixed 52 bytes are five heaps with 8 bytes of counts each, 40 in all, plus 12 bytes of
    // table header. Each table item takes 16 more.
    CHECK_EQ(body.size(), size_t(52 + src.drp.inffile_handle.used + src.drp.manufacturer_handle.used +
                                 src.drp.desc_handle.used + src.drp.HWID_handle.used +
                                 src.drp.text_handle.used + 16 * src.drp.indexes.items_heap.itemcount));
    pack_t dst;
    REQUIRE(index_body_read(&dst.drp, body.data(), body.size()));
    CHECK_EQ(dst.drp.loaded, 1);
    CHECK_EQ(dst.drp.HWID_handle.itemcount, 4);
    CHECK(std::memcmp(dst.drp.inffile_list, src.drp.inffile_list, size_t(src.drp.inffile_handle.used)) == 0);
    CHECK(std::memcmp(dst.drp.text, src.drp.text, size_t(src.drp.text_handle.used)) == 0);
    CHECK((finds(&dst.drp, "PCI\\VEN_1234&DEV_0001") == std::vector<intptr_t>{0, 2}));
    // Writing the loaded pack again must give the same bytes, which covers whatever the checks
    // above don't compare, the layout of the table included.
    CHECK(body_of(&dst.drp) == body);
    CHECK(wstr_t(driverpack_getdrpfilename(&dst.drp)) == W_("DP_x.7z"));
}

TEST(body_moved_drive_and_identity) {
    // Written on D:, loaded from E: (a stick with another letter): accepted, with the new folder.
    std::vector<char> body = sample_body(W_("D:\\drivers\\old"), W_("DP_x.7z"));
    // What counts as identity is the subfolder below the root and the file name, compared without
    // regard to case: "old" with "DP_x.7z" matches "old" with "dp_X.7z", though root and drive
    // differ.
    pack_t moved(W_("E:\\drv\\old"), W_("dp_X.7z"), W_("E:\\drv"));
    REQUIRE(index_body_read(&moved.drp, body.data(), body.size()));
    // Path and name must be those of the pack being loaded. Keeping the ones from the body would
    // point at the drive it was written on.
    CHECK(wstr_t(driverpack_getdrppath(&moved.drp)) == W_("E:\\drv\\old"));
    CHECK(wstr_t(driverpack_getdrpfilename(&moved.drp)) == W_("dp_X.7z"));
    CHECK_EQ(moved.drp.HWID_handle.itemcount, 4);

    // Archives that share the index name DP_x_old.bin, or x_a_b_c.bin, are not the same archive.
    struct {
        const wchr_t *folder, *name;
    } others[] = {
        {DRP_DIR, W_("DP_x_old.7z")},
        {W_("D:\\drivers\\new"), W_("DP_x.7z")},
    };
    // The first archive has the same index name as old\DP_x.7z, and the second differs from it
    // just in the subfolder. Both must be told apart by what the body says, since a file name
    // can't do it.
    for (auto o : others) {
        pack_t other(o.folder, o.name);
        CHECK(!index_body_read(&other.drp, body.data(), body.size()));
        CHECK(is_empty_pack(&other.drp, o.folder, o.name));
    }
    // "a\b c" and "a\b_c" both become x_a_b_c.bin, so the comparison has to use the folder as it
    // was before blanks were replaced.
    std::vector<char> blank = sample_body(W_("D:\\drivers\\a\\b c"), W_("x.7z"));
    pack_t under(W_("D:\\drivers\\a\\b_c"), W_("x.7z"));
    CHECK(!index_body_read(&under.drp, blank.data(), blank.size()));
}

// Each damage, applied to a valid body, must make the body count as missing.
TEST(damaged_bodies_are_refused) {
    const std::vector<char> good = sample_body();
    const std::vector<size_t> at = form_starts(good);
    // The names follow the order of form_starts, so at[DESC] is the start of the desc heap.
    enum { INF, MAN, DESC, HWID, TEXT, TABLE };
    // The offsets skip the 8 bytes of counts before a heap's records, or the 12-byte header before
    // the table's items. Records take 16 bytes for a manufacturer, 24 for a desc and 12 for an ID;
    // a change to one of these structs has to be followed here.
    auto man_rec = [&](int i) { return at[MAN] + 8 + size_t(i) * 16; };
    auto desc_rec = [&](int i) { return at[DESC] + 8 + size_t(i) * 24; };
    auto hwid_rec = [&](int i) { return at[HWID] + 8 + size_t(i) * 12; };
    // A table item holds the hash code at 0, the value at 4, the next item at 8 and the key length
    // at 12. In the next field 0 marks an unused slot and -1 the end of a chain.
    auto item = [&](int i) { return at[TABLE] + 12 + size_t(i) * 16; };
    // Valid offsets run from 0 to text_used - 1, so text_used itself is the first one that must be
    // refused.
    int32_t text_used = get_i32(good, at[TEXT]);
    int32_t buckets = get_i32(good, at[TABLE]);
    struct damage_t {
        const char *what;
        std::function<void(std::vector<char> *)> apply;
    };
    // Many entries use the first value outside the range: INF 2 where there are 0 and 1, desc 3
    // where there are 0 to 2, section 2 in a list of two. A sections list at text_used - 4 starts
    // inside the text, but its two offsets need 8 bytes and run 4 past the end.
    std::vector<damage_t> damages = {
        {"truncated", [&](std::vector<char> *b) { b->pop_back(); }},
        {"trailing byte", [&](std::vector<char> *b) { b->push_back(0); }},
        {"empty", [&](std::vector<char> *b) { b->clear(); }},
        {"inf heap not whole records", [&](std::vector<char> *b) { put_i32(b, at[INF] + 4, 3); }},
        {"negative count", [&](std::vector<char> *b) { put_i32(b, at[MAN] + 4, -1); }},
        {"heap longer than the body", [&](std::vector<char> *b) { put_i32(b, at[TEXT], 1 << 30); }},
        {"inf text offset past the text",
         [&](std::vector<char> *b) { put_i32(b, at[INF] + 8 + 4, text_used); }},
        {"negative text offset", [&](std::vector<char> *b) { put_i32(b, at[INF] + 8 + 8 + 3 * 4, -5); }},
        {"manufacturer of a missing inf", [&](std::vector<char> *b) { put_i32(b, man_rec(0), 2); }},
        {"manufacturers out of order",
         [&](std::vector<char> *b) {
             // Both INF indices exist, so a range check alone would accept this; what is broken is
             // that manufacturers must follow the order of their INFs.
             put_i32(b, man_rec(0), 1);
             put_i32(b, man_rec(1), 0);
         }},
        {"sections list past the text",
         [&](std::vector<char> *b) { put_i32(b, man_rec(0) + 8, text_used - 4); }},
        {"sections count negative", [&](std::vector<char> *b) { put_i32(b, man_rec(1) + 12, -1); }},
        {"desc of a missing manufacturer", [&](std::vector<char> *b) { put_i32(b, desc_rec(2), 9); }},
        {"section index past the list", [&](std::vector<char> *b) { put_i32(b, desc_rec(1) + 4, 2); }},
        {"desc text offset past the text",
         [&](std::vector<char> *b) { put_i32(b, desc_rec(0) + 16, text_used + 1); }},
        {"hwid of a missing desc", [&](std::vector<char> *b) { put_i32(b, hwid_rec(3), 3); }},
        {"hwid text past the text", [&](std::vector<char> *b) { put_i32(b, hwid_rec(0) + 8, text_used); }},
        {"text without its last terminator", [&](std::vector<char> *b) { (*b)[at[TABLE] - 1] = 'x'; }},
        {"no buckets for ids", [&](std::vector<char> *b) { put_i32(b, at[TABLE], 0); }},
        {"more buckets than items", [&](std::vector<char> *b) { put_i32(b, at[TABLE], buckets + 100); }},
        {"item value past the ids",
         [&](std::vector<char> *b) {
             for (int i = 0; i < buckets; i++)
                 if (get_i32(*b, item(i) + 8) != 0) {
                     // The sample has IDs 0 to 3, so 4 is the first value without a record.
                     put_i32(b, item(i) + 4, 4);
                     break;
                 }
         }},
        {"item under a wrong code",
         [&](std::vector<char> *b) {
             for (int i = 0; i < buckets; i++)
                 if (get_i32(*b, item(i) + 8) != 0) {
                     // Flipping one bit leaves the item well formed, but its code is no longer
                     // that of the ID it points to, so a lookup of that ID would miss it.
                     put_i32(b, item(i), get_i32(*b, item(i)) ^ 1);
                     break;
                 }
         }},
        {"item key length",
         [&](std::vector<char> *b) {
             for (int i = 0; i < buckets; i++)
                 if (get_i32(*b, item(i) + 8) != 0) {
                     // Keys are the 4-byte hash codes, so no other length can be right.
                     put_i32(b, item(i) + 12, 5);
                     break;
                 }
         }},
        {"chain that loops",
         [&](std::vector<char> *b) {
             // The first items are the bucket heads, so a head whose next is -1 is a chain of one.
             // Pointing it at itself gives a walk that would never end.
             for (int i = 0; i < buckets; i++)
                 if (get_i32(*b, item(i) + 8) == -1) {
                     put_i32(b, item(i) + 8, i);
                     break;
                 }
         }},
        {"an id left out",
         [&](std::vector<char> *b) {
             for (int i = 0; i < buckets; i++)
                 if (get_i32(*b, item(i) + 8) == -1) {
                     // With next at 0 the bucket reads as unused, so its ID record still exists
                     // but can't be reached through the table.
                     put_i32(b, item(i) + 8, 0);
                     break;
                 }
         }},
    };
    for (const damage_t &d : damages) {
        std::vector<char> body = good;
        d.apply(&body);
        pack_t pack;
        bool loaded = index_body_read(&pack.drp, body.data(), body.size());
        // CHECK runs in a loop over all the damages, so the name of the one that got through is
        // printed here.
        if (loaded) std::printf("  accepted: %s\n", d.what);
        CHECK(!loaded);
        CHECK(is_empty_pack(&pack.drp, DRP_DIR, W_("DP_x.7z")));
    }
}

// Whatever a byte or the length becomes, the reader neither crashes nor hands out records that
// point outside their heaps (the sanitizers watch the accessors' reads).
TEST(every_byte_and_every_length) {
    const std::vector<char> good = sample_body();
    // The full length is left out on purpose: each shorter prefix must be refused, the empty one
    // included.
    for (size_t len = 0; len < good.size(); len++) {
        pack_t pack;
        CHECK(!index_body_read(&pack.drp, good.data(), len));
    }
    // Zero, one, the largest positive signed byte, the sign bit alone and all bits set: put into a
    // count or an offset, they make it small, huge or negative.
    const unsigned char values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    for (size_t i = 0; i < good.size(); i++) {
        for (unsigned char v : values) {
            std::vector<char> body = good;
            body[i] = static_cast<char>(v);
            pack_t pack;
            // Some changes give a valid body, such as another letter in a description, so
            // acceptance is no failure here. What was accepted must then be usable.
            if (!index_body_read(&pack.drp, body.data(), body.size())) continue;
            for (int32_t h = 0; h < pack.drp.HWID_handle.itemcount; h++) {
                // Follows the links from ID to desc to manufacturer to INF, so that an index let
                // through out of range is actually used for a read.
                const hwid_t &hwid = pack.drp.HWID_list[h];
                const desc_t &desc = pack.drp.desc_list[hwid.desc_index];
                const manufacturer_t &man = pack.drp.manufacturer_list[desc.manufacturer_index];
                const inffile_t &inf = pack.drp.inffile_list[man.inffile_index];
                // strlen reads up to the terminator and would run off the heap if an offset or the
                // last terminator were wrong. The limit of 1000 is simply far above the length of
                // the sample's strings.
                CHECK(std::strlen(pack.drp.text + hwid.HWID) + std::strlen(pack.drp.text + inf.inffilename) <
                      1000);
            }
        }
    }
}

TEST(file_image_round_trip_and_damage) {
    pack_t src;
    fixture::fill_sample(&src.drp);
    driverpack_genhashes(&src.drp);
    // The image is written both compressed and plain, and read back with the flags it was written
    // with.
    for (int32_t file_flags : {int32_t(FLAG_LZMA), int32_t(0)}) {
        std::vector<char> image;
        REQUIRE(index_file_encode(&src.drp, file_flags, &image));
        CHECK_EQ(index_file_header(image.data(), image.size()), INDEX_HEADER_OK);
        // The header is 11 bytes: "CVM", the version as a little-endian 4-byte number (05 02 00 00
        // is 0x205), and the code page, which is 0 here because the sample's texts are ASCII.
        CHECK(std::memcmp(image.data(), "CVM\x05\x02\x00\x00\x00\x00\x00\x00", 11) == 0);
        pack_t dst;
        REQUIRE(index_file_decode(&dst.drp, image.data(), image.size(), file_flags));
        CHECK_EQ(dst.drp.HWID_handle.itemcount, 4);
    }
    std::vector<char> image;
    REQUIRE(index_file_encode(&src.drp, FLAG_LZMA, &image));
    std::vector<std::vector<char>> bad(4, image);
    bad[0][3] = 0x02;                     // format version 0x202
    bad[1][11 + 6] ^= 0x10;               // declared body size
    bad[2][image.size() / 2 + 8] ^= 0x55; // the LZMA stream itself
    bad[3].resize(image.size() - 3);      // a cut stream
    for (const std::vector<char> &b : bad) {
        pack_t dst;
        CHECK(!index_file_decode(&dst.drp, b.data(), b.size(), FLAG_LZMA));
        CHECK(is_empty_pack(&dst.drp, DRP_DIR, W_("DP_x.7z")));
    }
}

namespace {

// "Сеть" in code page 1251, where it reads as "Ñåòü" under 1252 and as other letters under 932.
const char CYRILLIC[] = "\xD1\xE5\xF2\xFC";

// One INF with every kind of 8-bit text the records name; the one called `where` is Cyrillic, or
// with a '?' before its name ("?desc") holds a '?', as a letter lost in a conversion does.
void fill_texts(driverpack_t *drp, std::string_view where) {
    // With an empty `where` every text stays ASCII. The size is tested before where[0] is read,
    // since an empty view has no first character.
    auto pick = [&](const char *name, const char *ascii) {
        if (where == name) return CYRILLIC;
        return where.size() > 1 && where[0] == '?' && where.substr(1) == name ? "F?" : ascii;
    };
    int32_t a = fixture::add_inf(drp, pick("infpath", "net\\"), pick("inffilename", "a.inf"));
    drp->inffile_list[a].fields[VERSIONKEY_PROVIDER] = fixture::text(drp, pick("field", "Acme"));
    drp->inffile_list[a].cats[VERSIONKEY_CATALOGFILE] = fixture::text(drp, pick("cat", "2:6.1"));
    int32_t m =
        fixture::add_manufacturer(drp, a, pick("manufacturer", "Acme"), {"models", pick("section", "ntx86")});
    // Section index 1 makes the desc use the decoration, the entry that the "section" case
    // replaces.
    int32_t d = fixture::add_desc(drp, m, 1, pick("desc", "Acme LAN"), pick("install", "lan_inst"));
    // add_desc put the install text into install_picked as well. Setting it again here means that
    // "install" marks one field alone, so each field's check is tested by itself.
    drp->desc_list[d].install_picked = fixture::text(drp, pick("install_picked", "lan_inst"));
    fixture::add_hwid(drp, d, 0, pick("hwid", "PCI\\VEN_1234"));
    driverpack_genhashes(drp);
}

// The image of such a pack written under a code page, in the current version or in an older one:
// 0x204 (the same header) or 0x203, whose header ends after the version.
std::vector<char> image_under(unsigned codepage, std::string_view where, int32_t version = INDEX_VERSION) {
    // Has to come before the encoding, which writes the current code page into the header when the
    // texts call for it.
    wide_native_codepage(codepage);
    pack_t pack;
    fill_texts(&pack.drp, where);
    std::vector<char> image;
    CHECK(index_file_encode(&pack.drp, FLAG_LZMA, &image));
    // Cuts out the 4 bytes of the code page, leaving the 7 bytes of "CVM" and the version before
    // the data. The version is patched afterwards; it sits at byte 3 in both layouts.
    if (version == INDEX_VERSION_ASCII)
        image.erase(image.begin() + INDEX_HEADER_SIZE_ASCII, image.begin() + INDEX_HEADER_SIZE);
    put_i32(&image, 3, version);
    return image;
}

bool loads_under(unsigned codepage, const std::vector<char> &image) {
    wide_native_codepage(codepage);
    pack_t pack;
    bool loaded = index_file_decode(&pack.drp, image.data(), image.size(), FLAG_LZMA);
    // An image is either read whole, with its one ID, or leaves the pack empty; nothing in between
    // is allowed.
    CHECK(loaded ? pack.drp.HWID_handle.itemcount == 1 : is_empty_pack(&pack.drp, DRP_DIR, W_("DP_x.7z")));
    return loaded;
}

} // namespace

// A file whose texts hold a byte above 0x7F names the code page it was written in and is read
// only under it; one of ASCII texts is read everywhere. A file of 0x203 names no code page, so it
// is read only when its texts are ASCII. Every text of the records counts.
TEST(index_files_and_code_pages) {
    const char *const places[] = {"",        "infpath",        "inffilename", "field",
                                  "cat",     "manufacturer",   "section",     "desc",
                                  "install", "install_picked", "hwid"};
    for (const char *where : places) {
        bool ascii = *where == 0;
        std::vector<char> image = image_under(1251, where);
        std::vector<char> older = image_under(1251, where, INDEX_VERSION_ASCII);
        // The header of the older version gives this answer whatever the texts hold; whether they
        // are ASCII shows when the body is decoded.
        CHECK_EQ(index_file_header(older.data(), older.size()), INDEX_HEADER_ASCII_ONLY);
        bool older_loads = loads_under(1251, older);
        if (get_i32(image, 7) != (ascii ? 0 : 1251) || older_loads != ascii)
            std::printf("  text: %s\n", where);
        CHECK_EQ(get_i32(image, 7), ascii ? 0 : 1251);
        CHECK_EQ(older_loads, ascii);
    }
    struct {
        const char *what, *where;
        int32_t version;
        unsigned writer, reader;
        bool loads;
    } cases[] = {
        {"ASCII under another code page", "", INDEX_VERSION, 1251, 932, true},
        {"8-bit under its own code page", "infpath", INDEX_VERSION, 1251, 1251, true},
        {"8-bit under another code page", "infpath", INDEX_VERSION, 1251, 932, false},
        {"8-bit of 932 under 1252", "desc", INDEX_VERSION, 932, 1252, false},
        {"older, ASCII", "", INDEX_VERSION_ASCII, 1251, 932, true},
        {"older, 8-bit under its own code page", "infpath", INDEX_VERSION_ASCII, 1251, 1251, false},
        // A '?' of 0x204 and code page 0 may be a letter its writer's code page lacked.
        {"0x204, ASCII", "", INDEX_VERSION_UNMARKED, 1251, 932, true},
        {"0x204, a '?'", "?infpath", INDEX_VERSION_UNMARKED, 1251, 932, false},
        {"0x204, a '?' of a description", "?desc", INDEX_VERSION_UNMARKED, 1251, 1251, false},
        {"0x204, 8-bit under its own code page", "infpath", INDEX_VERSION_UNMARKED, 1251, 1251, true},
        {"0x204, 8-bit under another code page", "infpath", INDEX_VERSION_UNMARKED, 1251, 932, false},
        {"a '?' of the current version", "?infpath", INDEX_VERSION, 1251, 932, true},
    };
    for (auto c : cases) {
        std::vector<char> image = image_under(c.writer, c.where, c.version);
        bool loaded = loads_under(c.reader, image);
        if (loaded != c.loads) std::printf("  %s: %s\n", c.what, loaded ? "loaded" : "refused");
        CHECK_EQ(loaded, c.loads);
        // A file of another code page is refused by its header alone, as the pending count reads it.
        index_header_t header = index_file_header(image.data(), image.size());
        // Older versions are left out because their header can't settle the matter: the texts have
        // to be looked at as well.
        if (c.version == INDEX_VERSION) CHECK_EQ(header == INDEX_HEADER_OK, c.loads);
    }
    // The next test encodes its first image without setting a code page and expects 1252.
    wide_native_codepage(1252);
}

// A letter that the code page lacks becomes '?' on its way into it: ASCII, yet another code page
// may hold it, so the file names its code page (and is indexed again elsewhere). The loss counts
// in the INF's folder and name and in a UTF-16 INF's text; a '?' of the name itself is no loss.
TEST(letters_lost_in_conversion_bind_the_file_to_its_code_page) {
    // Makes a UTF-16 little-endian file: the byte order mark FF FE, then the low byte of each unit
    // before the high one, so U+30BD becomes BD 30.
    auto utf16 = [](std::u16string_view text) {
        std::string out("\xFF\xFE");
        for (char16_t c : text) {
            out.push_back(char(c & 0xFF));
            out.push_back(char(c >> 8));
        }
        return out;
    };
    const std::string ansi = "[Manufacturer]\r\nM=Models\r\n[Models]\r\nD=I,PCI\\VEN_1\r\n";
    struct {
        const char *what;
        const wchr_t *folder, *name;
        std::string bytes;
        uint32_t codepage;
    } cases[] = {
        {"ASCII", W_("net\\"), W_("a.inf"), ansi, 0},
        {"a folder's letter", W_("\u30BD\\"), W_("a.inf"), ansi, 1252},
        {"a name's letter", W_("net\\"), W_("\u0401.inf"), ansi, 1252},
        {"a '?' of the folder", W_("what?\\"), W_("a.inf"), ansi, 0},
        {"a UTF-16 INF's letter", W_("net\\"), W_("a.inf"), utf16(u"[Strings]\r\nD=\"\u30BD?\"\r\n"), 1252},
        {"a '?' of a UTF-16 INF", W_("net\\"), W_("a.inf"), utf16(u"[Strings]\r\nD=\"Why?\"\r\n"), 0},
    };
    // These packs go through driverpack_indexinf instead of the fixture, because a loss can be
    // noticed just while a text is being converted.
    for (auto &c : cases) {
        pack_t pack;
        driverpack_indexinf(&pack.drp, c.folder, c.name, c.bytes.data(), int32_t(c.bytes.size()));
        driverpack_genhashes(&pack.drp);
        // Holds in all six cases, as a lost letter is by now a plain '?'. The record bytes thus
        // can't tell a loss from a real question mark, and the pack has to remember it from the
        // parsing.
        CHECK(index_texts_ascii(&pack.drp));
        std::vector<char> image;
        REQUIRE(index_file_encode(&pack.drp, FLAG_LZMA, &image));
        if (uint32_t(get_i32(image, 7)) != c.codepage) std::printf("  %s\n", c.what);
        CHECK_EQ(uint32_t(get_i32(image, 7)), c.codepage);
        wide_native_codepage(932);
        // Under 932 the header must be accepted where it names no code page and refused where it
        // names 1252.
        CHECK_EQ(index_file_header(image.data(), image.size()) == INDEX_HEADER_OK, c.codepage == 0);
        // Put back inside the loop, because the next case is encoded under 1252.
        wide_native_codepage(1252);
    }
}
