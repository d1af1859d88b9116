// The archive reader against the SDK's own whole-block extraction, on the archives of the
// indexing tests: every INF and catalog comes out byte for byte the same, whichever path it takes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/library/archive.h"
#include "tests/engine/library/driverpacks.h"
#include "tests/support/check.h"

extern "C" {
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

namespace {

ISzAlloc alloc_main = {SzAlloc, SzFree};
ISzAlloc alloc_temp = {SzAllocTemp, SzFreeTemp};

struct opened_t {
    CFileInStream file;
    CLookToRead look;
    CSzArEx db;
    bool ok = false;
    std::string path;
    explicit opened_t(const fixture::driverpack_file_t &f) {
        path = "/tmp/cvn_archive_" + std::to_string(reinterpret_cast<uintptr_t>(f.bytes)) + ".7z";
        FILE *out = std::fopen(path.c_str(), "wb");
        std::fwrite(f.bytes, 1, f.size, out);
        std::fclose(out);
        CrcGenerateTable();
        SzArEx_Init(&db);
        if (InFile_Open(&file.file, path.c_str()) != 0) return;
        FileInStream_CreateVTable(&file);
        LookToRead_CreateVTable(&look, False);
        look.realStream = &file.s;
        LookToRead_Init(&look);
        ok = SzArEx_Open(&db, &look.s, &alloc_main, &alloc_temp) == SZ_OK;
    }
    ~opened_t() {
        SzArEx_Free(&db, &alloc_main);
        File_Close(&file.file);
        std::remove(path.c_str());
    }
};

const fixture::driverpack_file_t &archive(const char *path) {
    for (const fixture::driverpack_file_t &f : fixture::DRIVERPACK_FILES) {
        if (std::strcmp(f.path, path) == 0) return f;
    }
    return fixture::DRIVERPACK_FILES[0];
}

struct read_t {
    std::vector<std::pair<std::string, std::string>> taken; // narrow name, bytes
    std::vector<std::string> failed;
};

read_t read_all(opened_t *ar) {
    read_t r;
    archive_readentries(
        &ar->db, &ar->look.s,
        [&](const archive_entry_t &e, const char *bytes, size_t size) {
            r.taken.emplace_back(text_narrow(e.name, CODEPAGE_UTF8), std::string(bytes, size));
        },
        [&](const archive_entry_t &e, SRes) { r.failed.push_back(text_narrow(e.name, CODEPAGE_UTF8)); });
    return r;
}

// The same entries through SzArEx_Extract alone.
std::vector<std::string> extracted(opened_t *ar) {
    std::vector<std::string> out;
    UInt32 block = 0xFFFFFFFF;
    Byte *buf = nullptr;
    size_t buf_size = 0;
    for (const archive_entry_t &e : archive_wanted(&ar->db)) {
        size_t offset = 0, size = 0;
        if (SzArEx_Extract(&ar->db, &ar->look.s, e.index, &block, &buf, &buf_size, &offset, &size,
                           &alloc_main, &alloc_temp) == SZ_OK)
            out.emplace_back(reinterpret_cast<const char *>(buf) + offset, size);
    }
    IAlloc_Free(&alloc_main, buf);
    return out;
}

} // namespace

TEST(stepwise_and_whole_block_reads_agree) {
    struct {
        const char *archive;
        bool streamed;
        size_t entries;
    } cases[] = {
        {"DP_LAN_solid.7z", true, 3},                                        // LZMA, solid
        {"old\\DP_LAN_solid.7z", true, 2},                                   // LZMA2, a block per file
        {"DP_bcj.7z", true, 1},                                              // x86 filter and LZMA
        {"my packs\\d\xC3\xA9j\xC3\xA0 vu\\DP Sound \xC3\xA9.7z", false, 1}, // BCJ2
    };
    for (auto c : cases) {
        opened_t ar(archive(c.archive));
        REQUIRE(ar.ok);
        std::vector<archive_entry_t> wanted = archive_wanted(&ar.db);
        CHECK_EQ(wanted.size(), c.entries);
        CHECK_EQ(archive_streamable(&ar.db, ar.db.FileIndexToFolderIndexMap[wanted[0].index]), c.streamed);
        read_t r = read_all(&ar);
        CHECK(r.failed.empty());
        std::vector<std::string> whole = extracted(&ar);
        REQUIRE(r.taken.size() == whole.size());
        for (size_t i = 0; i < whole.size(); i++) CHECK(r.taken[i].second == whole[i]);
    }
    opened_t bcj(archive("DP_bcj.7z"));
    read_t r = read_all(&bcj);
    REQUIRE(r.taken.size() == 1);
    CHECK_EQ(r.taken[0].first, std::string("b\\caf\xC3\xA9.inf"));
    CHECK(r.taken[0].second.find("Soci\xE9t\xE8 \xE8\xE8\xE8 maker") != std::string::npos);
}

TEST(a_block_that_does_not_decode_is_reported_once) {
    opened_t bzip(archive("bzip.7z"));
    REQUIRE(bzip.ok);
    read_t r = read_all(&bzip);
    CHECK(r.taken.empty());
    CHECK(r.failed == std::vector<std::string>{"bz\\bz.inf"});

    // A solid LZMA block damaged in the middle: reported, and nothing wrong is handed on.
    const fixture::driverpack_file_t &good = archive("DP_LAN_solid.7z");
    std::vector<unsigned char> bytes(good.bytes, good.bytes + good.size);
    for (size_t i = 40; i < 400 && i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
    fixture::driverpack_file_t damaged{"damaged.7z", bytes.data(), bytes.size()};
    opened_t ar(damaged);
    REQUIRE(ar.ok);
    read_t d = read_all(&ar);
    CHECK(!d.failed.empty());
    std::vector<std::string> whole;
    opened_t clean(good);
    for (const auto &t : read_all(&clean).taken) whole.push_back(t.second);
    for (const auto &t : d.taken) CHECK(std::find(whole.begin(), whole.end(), t.second) != whole.end());
}

TEST(a_damaged_block_still_gives_the_entries_decoded_before_the_damage) {
    // The last bytes of each block's main packed stream garbled: the entries that lie before them
    // come out as from the intact archive, those after them fail (a block that fails after its
    // last wanted entry is still reported through that entry when it is read in steps). The
    // decoder's failure used to take all it had decoded in that step, or the whole block, with it.
    struct {
        const char *archive;
        std::vector<std::string> taken, failed;
    } cases[] = {
        {"DP_LAN_solid.7z", {"lan\\net1.cat", "lan\\net1.inf"}, {"usb\\u16.inf"}}, // LZMA, in steps
        {"DP_bcj.7z", {"b\\caf\xC3\xA9.inf"}, {"b\\caf\xC3\xA9.inf"}},             // x86 filter, in steps
        {"my packs\\d\xC3\xA9j\xC3\xA0 vu\\DP Sound \xC3\xA9.7z",
         {"audio\\d\xC3\xA9j\xC3\xA0 vu\\snd.inf"},
         {}}, // BCJ2
    };
    for (const auto &c : cases) {
        const fixture::driverpack_file_t &good = archive(c.archive);
        opened_t clean(good);
        REQUIRE(clean.ok);
        std::vector<std::pair<std::string, std::string>> intact = read_all(&clean).taken;
        // Pack stream 0 is the main coder's in every layout here (BCJ2's main stream included).
        UInt64 end = clean.db.dataPos + clean.db.db.PackSizes[0];
        std::vector<unsigned char> bytes(good.bytes, good.bytes + good.size);
        for (UInt64 i = end - 24; i < end; i++) bytes[i] ^= 0x5A;
        fixture::driverpack_file_t damaged{"damaged.7z", bytes.data(), bytes.size()};
        opened_t ar(damaged);
        REQUIRE(ar.ok);
        read_t r = read_all(&ar);
        std::vector<std::string> names;
        for (const auto &t : r.taken) {
            names.push_back(t.first);
            CHECK(std::find(intact.begin(), intact.end(), t) != intact.end());
        }
        CHECK(names == c.taken);
        CHECK(r.failed == c.failed);
    }
}
