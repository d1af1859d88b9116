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
#include "tests/support/memory_archive.h"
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

namespace {

// Property ids of the 7z header.
enum : Byte {
    ID_END = 0x00,
    ID_HEADER = 0x01,
    ID_MAIN_STREAMS = 0x04,
    ID_FILES = 0x05,
    ID_PACK_INFO = 0x06,
    ID_UNPACK_INFO = 0x07,
    ID_SUBSTREAMS = 0x08,
    ID_SIZE = 0x09,
    ID_FOLDER = 0x0B,
    ID_UNPACK_SIZE = 0x0C,
    ID_NUM_STREAMS = 0x0D,
    ID_EMPTY_STREAM = 0x0E,
    ID_EMPTY_FILE = 0x0F,
    ID_NAME = 0x11,
    ID_ENCODED_HEADER = 0x17,
};

using bytes_t = std::vector<Byte>;

bytes_t cat(std::initializer_list<bytes_t> parts) {
    bytes_t out;
    for (const bytes_t &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One folder of one Copy coder over the five bytes "hello", with `substreams` (the substreams
// section after its id, up to and including its end).
bytes_t copy_streams(const bytes_t &substreams) {
    return cat({{ID_MAIN_STREAMS, ID_PACK_INFO, 0, 1, ID_SIZE, 5, ID_END},
                {ID_UNPACK_INFO, ID_FOLDER, 1, 0, 1, 0x01, 0x00, ID_UNPACK_SIZE, 5, ID_END},
                {ID_SUBSTREAMS},
                substreams,
                {ID_END}});
}

// The names "a" and "b", the second only when two are asked for.
bytes_t names(int count) {
    return count == 1 ? bytes_t{ID_NAME, 5, 0, 'a', 0, 0, 0}
                      : bytes_t{ID_NAME, 9, 0, 'a', 0, 0, 0, 'b', 0, 0, 0};
}

const bytes_t HELLO = {'h', 'e', 'l', 'l', 'o'};

} // namespace

// Headers damaged inside while their checksums stay valid: each is refused as a damaged archive (or
// one of a layout the reader does not take), at once and with no more memory than a small archive
// takes, and no read leaves what was read.
TEST(damaged_headers_are_refused_without_reserving_what_they_claim) {
    // A file with data and no streams section, byte for byte as it was found on a stick.
    const bytes_t found = {0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0x00, 0x04, 0x62, 0xcd, 0x36, 0xed, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x3a, 0x9c, 0x3b, 0xf4, 0x01, 0x05, 0x01, 0x11, 0x0d, 0x00, 0x61,
                           0x00, 0x2e, 0x00, 0x69, 0x00, 0x6e, 0x00, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00};
    CHECK(memory_archive::make(bytes_t(found.begin() + 32, found.end())) == found);
    struct {
        const char *what;
        bytes_t archive;
    } cases[] = {
        {"a file with data, no streams section", found},
        {"two files with data, one stream",
         memory_archive::make(
             cat({{ID_HEADER}, copy_streams({ID_END}), {ID_FILES, 2}, names(2), {ID_END, ID_END}}), HELLO)},
        {"0x0FFFFFFF files, then the end",
         memory_archive::make({ID_HEADER, ID_FILES, 0xEF, 0xFF, 0xFF, 0xFF, 0, 0})},
        {"0x0FFFFFFF folders", memory_archive::make({ID_HEADER, ID_MAIN_STREAMS, ID_UNPACK_INFO, ID_FOLDER,
                                                     0xEF, 0xFF, 0xFF, 0xFF, 0, 0})},
        {"0x0FFFFFFF packed streams", memory_archive::make({ID_HEADER, ID_MAIN_STREAMS, ID_PACK_INFO, 0, 0xEF,
                                                            0xFF, 0xFF, 0xFF, ID_SIZE, 1, 0})},
        {"0x7FFFFFFF streams in a folder without sizes",
         memory_archive::make(cat({{ID_HEADER},
                                   copy_streams({ID_NUM_STREAMS, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, ID_END}),
                                   {ID_FILES, 1},
                                   names(1),
                                   {ID_END, ID_END}}),
                              HELLO)},
        {"two streams of nine bytes in a folder of five",
         memory_archive::make(cat({{ID_HEADER},
                                   copy_streams({ID_NUM_STREAMS, 2, ID_SIZE, 9, ID_END}),
                                   {ID_FILES, 2},
                                   names(2),
                                   {ID_END, ID_END}}),
                              HELLO)},
        {"a folder that uses a packed stream the pack info does not list",
         memory_archive::make(
             cat({{ID_HEADER, ID_MAIN_STREAMS},
                  {ID_UNPACK_INFO, ID_FOLDER, 1, 0, 1, 0x01, 0x00, ID_UNPACK_SIZE, 5, ID_END},
                  {ID_SUBSTREAMS, ID_END, ID_END},
                  {ID_FILES, 1},
                  names(1),
                  {ID_END, ID_END}}),
             HELLO)},
        // A coder of no input and one output: a block without packed data.
        {"a folder that reads no packed stream",
         memory_archive::make(
             cat({{ID_HEADER, ID_MAIN_STREAMS, ID_PACK_INFO, 0, 1, ID_SIZE, 5, ID_END},
                  {ID_UNPACK_INFO, ID_FOLDER, 1, 0, 1, 0x11, 0x00, 0, 1, ID_UNPACK_SIZE, 5, ID_END},
                  {ID_SUBSTREAMS, ID_END, ID_END},
                  {ID_FILES, 1},
                  names(1),
                  {ID_END, ID_END}}),
             HELLO)},
        // The file that crashed the extractor's reader.
        {"a packed header whose folder list lies in external data",
         memory_archive::make({ID_ENCODED_HEADER, ID_UNPACK_INFO, ID_FOLDER, 1, 1, 0})},
        // The second empty-stream vector marks more empty files than the empty-file vector has.
        {"the empty-stream vector twice", memory_archive::make(cat({{ID_HEADER, ID_FILES, 2},
                                                                    names(2),
                                                                    {ID_EMPTY_STREAM, 1, 0x80, ID_EMPTY_FILE,
                                                                     1, 0x80, ID_EMPTY_STREAM, 1, 0xC0},
                                                                    {ID_END, ID_END}}))},
    };
    for (const auto &c : cases) {
        memory_archive::usage = {};
        {
            memory_archive::opened_t ar(c.archive);
            bool refused = ar.result == SZ_ERROR_ARCHIVE || ar.result == SZ_ERROR_UNSUPPORTED;
            if (!refused) std::printf("%s: result %d\n", c.what, ar.result);
            CHECK(refused);
        }
        if (memory_archive::usage.peak >= 4096)
            std::printf("%s: %zu bytes\n", c.what, memory_archive::usage.peak);
        CHECK(memory_archive::usage.peak < 4096);
        CHECK_EQ(memory_archive::usage.now, size_t{0});
    }
}

// What a header may leave out: names (an unnamed file reads as an empty name) and, with every file
// empty, the streams section.
TEST(headers_that_leave_out_what_is_optional_still_open) {
    memory_archive::opened_t unnamed(memory_archive::make(
        cat({{ID_HEADER}, copy_streams({ID_END}), {ID_FILES, 1, ID_END, ID_END}}), HELLO));
    REQUIRE(unnamed.result == SZ_OK);
    CHECK_EQ(unnamed.db.db.NumFiles, UInt32{1});
    CHECK_EQ(unnamed.db.db.Files[0].Size, UInt64{5});
    UInt16 name[1] = {0xFFFF};
    CHECK_EQ(SzArEx_GetFileNameUtf16(&unnamed.db, 0, name), size_t{1});
    CHECK_EQ(name[0], UInt16{0});

    memory_archive::opened_t empty(
        memory_archive::make(cat({{ID_HEADER, ID_FILES, 2},
                                  names(2),
                                  {ID_EMPTY_STREAM, 1, 0xC0, ID_EMPTY_FILE, 1, 0x40, ID_END, ID_END}})));
    REQUIRE(empty.result == SZ_OK);
    CHECK(empty.db.db.Files[0].IsDir && !empty.db.db.Files[1].IsDir);
    CHECK_EQ(empty.db.FileIndexToFolderIndexMap[1], UInt32{0xFFFFFFFF});
}

// A header read through a packed header of one Copy block, as the header fuzzer wraps every input,
// opens as the header itself does (a header of over 127 bytes, whose sizes take two bytes each);
// the packed header's CRC covers what it decodes to.
TEST(a_packed_header_opens_as_the_header_it_holds) {
    bytes_t long_name = {ID_NAME};
    memory_archive::put_number(long_name, 1 + 2 * 201);
    long_name.push_back(0);
    for (int i = 0; i < 200; i++) long_name.insert(long_name.end(), {'x', 0});
    long_name.insert(long_name.end(), {0, 0});
    bytes_t header = cat({{ID_HEADER, ID_FILES, 1}, long_name, {ID_EMPTY_STREAM, 1, 0x80, ID_END, ID_END}});
    bytes_t archive = memory_archive::make_packed(header);
    {
        memory_archive::opened_t packed(archive);
        REQUIRE(packed.result == SZ_OK);
        CHECK_EQ(packed.db.db.NumFiles, UInt32{1});
        CHECK(packed.db.db.Files[0].IsDir);
        std::vector<UInt16> name(SzArEx_GetFileNameUtf16(&packed.db, 0, nullptr));
        CHECK_EQ(name.size(), size_t{201});
        SzArEx_GetFileNameUtf16(&packed.db, 0, name.data());
        CHECK(name[199] == 'x' && name[200] == 0);
    }
    archive[memory_archive::START_HEADER_SIZE + header.size() / 2] ^= 1; // inside the packed data
    memory_archive::opened_t damaged(archive);
    CHECK_EQ(damaged.result, SZ_ERROR_CRC);
}
