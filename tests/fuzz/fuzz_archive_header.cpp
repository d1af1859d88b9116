// libFuzzer target: the input as the next header of a 7z archive whose two checksums are made valid,
// so that every input reaches the header's own code rather than stopping at the checksum test.
// Opened with the 7z reader, then walked as the indexer walks it: every file's name, its block
// through the file-to-block map, that block's sizes, packed streams and layout. Allocations above what a
// 32-bit process could give are refused.
#include <cstdint>
#include <vector>

#include "engine/library/archive.h"
#include "tests/support/memory_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> archive = memory_archive::make(std::vector<uint8_t>(data, data + size));
    memory_archive::opened_t ar(archive);
    if (ar.result != SZ_OK) return 0;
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
    return 0;
}
