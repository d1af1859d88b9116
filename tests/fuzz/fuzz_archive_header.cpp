// libFuzzer target: the input as a 7z header, read by both of the library's 7z readers, the C one of
// the indexer and the C++ one of the extractor. Each input is tried twice, each time in an archive
// whose checksums are made valid, so that it reaches the header's own code rather than stopping at a
// checksum test:
//
// - plain: the input is the next header. An input that begins with the packed-header id (0x17) has
//   its streams info read and its one block decoded; as the archive holds no data before it, its
//   pack positions count from the input's own first byte, so a packed header can carry the data it
//   decodes to (the packed_* seeds).
// - packed: the input is what a packed header decodes to. That packed header is one block of the
//   Copy coder whose size and CRC are the input's, with the input as its packed data, so every input
//   also reaches the header code after the packed-header path and its decoder.
//
// An input so means the same header in both tries, and whatever the fuzzer learns of headers serves
// both paths; the packed header's own fields are mutated through the plain try of packed inputs.
//
// Each reader then walks what it read as its program does: the indexer every file's name, its block
// through the file-to-block map, that block's sizes, packed streams and layout; the extractor the
// same through the indexes it fills after reading the header. Allocations above what a 32-bit
// process could give are refused: by the C reader's allocators, and for the C++ one by malloc and
// operator new, which then fail as they would on Windows.
#include "Common/MyInitGuid.h" // first: this unit defines the library's interface ids

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "7zip/Archive/7z/7zIn.h"
#include "7zip/Common/StreamObjects.h"
#include "engine/library/archive.h"
#include "tests/support/memory_archive.h"

// The C++ reader allocates with new and, in its decoders, with malloc, which the link of this
// program sends here (--wrap=malloc, tests/CMakeLists.txt). Above what a 32-bit process could give,
// malloc gives null and new throws, as they would there.
extern "C" void *__real_malloc(size_t size);  // NOLINT(bugprone-reserved-identifier): the linker's name
extern "C" void *__wrap_malloc(size_t size) { // NOLINT(bugprone-reserved-identifier)
    return size > memory_archive::ALLOC_LIMIT ? nullptr : __real_malloc(size);
}

// Every form of new and delete but the aligned ones (which keep their own pair) goes through that
// malloc; the sanitizer's own new would not.
void *operator new(size_t size) {
    void *block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return std::malloc(size ? size : 1); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, size_t) noexcept { std::free(block); }
void operator delete[](void *block, size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

namespace {

namespace n7z = NArchive::N7z;

void read_as_indexer(const std::vector<uint8_t> &archive) {
    memory_archive::opened_t ar(archive);
    if (ar.result != SZ_OK) return;
    const CSzArEx &db = ar.db;
    volatile uint64_t sum = 0;
    std::vector<UInt16> name;
    for (UInt32 i = 0; i < db.db.NumFiles; i++) {
        size_t len = SzArEx_GetFileNameUtf16(&db, i, nullptr);
        name.resize(len ? len : 1);
        SzArEx_GetFileNameUtf16(&db, i, name.data());
        UInt32 folder = db.FileIndexToFolderIndexMap[i];
        if (folder == 0xFFFFFFFF) continue;
        UInt64 pack = 0;
        sum = sum + db.db.Files[i].Size + db.FolderStartFileIndex[folder] + archive_streamable(&db, folder);
        sum =
            sum + SzFolder_GetUnpackSize(db.db.Folders + folder) + SzArEx_GetFolderStreamPos(&db, folder, 0);
        if (SzArEx_GetFolderFullPackSize(&db, folder, &pack) == SZ_OK) sum = sum + pack;
    }
    sum = sum + archive_wanted(&db).size();
}

// What the extractor looks up of every file, as it lists and extracts: its name, size, time and
// packed size, its block, where that block's files begin, its sizes, coders and packed streams.
void walk_extractor(const n7z::CArchiveDatabaseEx &db) {
    volatile UInt64 sum = 0;
    for (int i = 0; i < db.Files.Size(); i++) {
        const n7z::CFileItem &file = db.Files[i];
        UInt64 time = 0;
        db.MTime.GetItem(i, time);
        sum = sum + file.Name.Length() + file.Size + time + db.GetFilePackSize(i) + db.IsItemAnti(i);
        if (db.FileIndexToFolderIndexMap[i] == n7z::kNumNoIndex) continue;
        int folder = static_cast<int>(db.FileIndexToFolderIndexMap[i]); // below Folders.Size(), an int
        const n7z::CFolder &block = db.Folders[folder];
        sum = sum + db.FolderStartFileIndex[folder] + db.NumUnpackStreamsVector[folder];
        sum =
            sum + block.GetUnpackSize() + db.GetFolderStreamPos(folder, 0) + db.GetFolderFullPackSize(folder);
        for (int c = 0; c < block.Coders.Size(); c++)
            sum = sum + block.Coders[c].MethodID + block.Coders[c].Props.GetCapacity();
    }
}

void read_as_extractor(const std::vector<uint8_t> &archive) {
    auto *memory = new CBufInStream;
    CMyComPtr<IInStream> stream = memory;
    memory->Init(archive.data(), archive.size());
    // The extractor's handler takes every exception of these steps as a damaged archive (or one
    // too large to read), as here.
    try {
        n7z::CInArchive in;
        if (in.Open(stream, nullptr) != S_OK) return;
        n7z::CArchiveDatabaseEx db;
        if (in.ReadDatabase(db) != S_OK) return;
        db.Fill();
        walk_extractor(db);
    } catch (...) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> header(data, data + size);
    for (const std::vector<uint8_t> &archive :
         {memory_archive::make(header), memory_archive::make_packed(header)}) {
        read_as_indexer(archive);
        read_as_extractor(archive);
    }
    return 0;
}
