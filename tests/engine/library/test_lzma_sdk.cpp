// The archive library's C part as the engine uses it: Lzma86 for index files and snapshots, the 7z
// reader for the indexer. Runs on this host under the sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "7z.h"
extern "C" {
#include "7zAlloc.h" // the one header of the part without its own C linkage
}
#include "7zCrc.h"
#include "7zFile.h"
#include "Lzma86.h"
#include "tests/support/archives.h"
#include "tests/support/check.h"

namespace {

constexpr int LZMA86_LEVEL = 0;
constexpr UInt32 LZMA86_DICTIONARY = 1u << 23;

std::vector<Byte> sample_bytes() {
    std::vector<Byte> bytes;
    for (int i = 0; i < 40000; i++) {
        bytes.push_back(static_cast<Byte>("[Version]\r\nSignature=\"$Windows NT$\"\r\n"[i % 37]));
        if (i % 97 == 0) { // calls, as in x86 code, for the branch filter to consider
            const Byte call[] = {0xE8, static_cast<Byte>(i), 0x10, 0x00, 0x00};
            bytes.insert(bytes.end(), call, call + sizeof call);
        }
    }
    return bytes;
}

std::vector<Byte> encode(const std::vector<Byte> &src) {
    size_t size = src.size() + src.size() / 2 + (1 << 16);
    std::vector<Byte> out(size);
    SRes res = Lzma86_Encode(out.data(), &size, src.data(), src.size(), LZMA86_LEVEL, LZMA86_DICTIONARY,
                             SZ_FILTER_AUTO);
    out.resize(res == SZ_OK ? size : 0);
    return out;
}

} // namespace

TEST(lzma86_round_trip_and_damaged_input) {
    std::vector<Byte> src = sample_bytes();
    std::vector<Byte> packed = encode(src);
    REQUIRE(!packed.empty());
    CHECK(packed.size() < src.size() / 4);

    UInt64 unpack_size = 0;
    CHECK_EQ(Lzma86_GetUnpackSize(packed.data(), packed.size(), &unpack_size), SZ_OK);
    CHECK_EQ(unpack_size, static_cast<UInt64>(src.size()));

    std::vector<Byte> back(src.size());
    SizeT back_size = back.size(), packed_size = packed.size();
    CHECK_EQ(Lzma86_Decode(back.data(), &back_size, packed.data(), &packed_size), SZ_OK);
    CHECK(back == src);

    // Cut short: an error, never a read outside.
    for (size_t cut : {size_t{5}, size_t{LZMA86_HEADER_SIZE}, packed.size() / 2}) {
        std::vector<Byte> part(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
        SizeT out_size = back.size(), in_size = part.size();
        CHECK(Lzma86_Decode(back.data(), &out_size, part.data(), &in_size) != SZ_OK);
    }
    // A buffer smaller than the stored size is filled and the call still succeeds: a caller sizes
    // the buffer from Lzma86_GetUnpackSize and compares the decoded length with it.
    std::vector<Byte> small(100);
    SizeT small_size = small.size();
    packed_size = packed.size();
    CHECK_EQ(Lzma86_Decode(small.data(), &small_size, packed.data(), &packed_size), SZ_OK);
    CHECK_EQ(small_size, SizeT{100});
}

TEST(seven_zip_reader_lists_and_extracts_through_one_block_cache) {
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/cvn_sdk_reader.7z";
    FILE *f = std::fopen(path.c_str(), "wb");
    REQUIRE(f);
    std::fwrite(fixture::ARCHIVE_DRIVERS, 1, sizeof fixture::ARCHIVE_DRIVERS, f);
    std::fclose(f);

    ISzAlloc alloc_main = {SzAlloc, SzFree};
    ISzAlloc alloc_temp = {SzAllocTemp, SzFreeTemp};
    CFileInStream archive_stream;
    REQUIRE(InFile_Open(&archive_stream.file, path.c_str()) == 0);
    FileInStream_CreateVTable(&archive_stream);
    CLookToRead look;
    LookToRead_CreateVTable(&look, False);
    look.realStream = &archive_stream.s;
    LookToRead_Init(&look);
    CrcGenerateTable();

    CSzArEx db;
    SzArEx_Init(&db);
    REQUIRE(SzArEx_Open(&db, &look.s, &alloc_main, &alloc_temp) == SZ_OK);

    std::vector<std::u16string> names;
    UInt32 block_index = 0xFFFFFFFF;
    Byte *block = nullptr;
    size_t block_size = 0, total = 0;
    for (UInt32 i = 0; i < db.db.NumFiles; i++) {
        std::vector<UInt16> name(SzArEx_GetFileNameUtf16(&db, i, nullptr));
        SzArEx_GetFileNameUtf16(&db, i, name.data());
        names.emplace_back(name.begin(), name.end() - 1);
        if (db.db.Files[i].IsDir) continue;
        size_t offset = 0, size = 0;
        CHECK_EQ(SzArEx_Extract(&db, &look.s, i, &block_index, &block, &block_size, &offset, &size,
                                &alloc_main, &alloc_temp),
                 SZ_OK);
        total += size;
    }
    CHECK_EQ(total, size_t{7000 + 8 + 10});
    CHECK(names.size() == 6);
    CHECK(std::find(names.begin(), names.end(), u"drv/sub dir/b.cat") != names.end());
    IAlloc_Free(&alloc_main, block);
    SzArEx_Free(&db, &alloc_main);
    File_Close(&archive_stream.file);
    std::remove(path.c_str());
}
