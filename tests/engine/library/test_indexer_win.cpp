// The indexing pipeline on a real folder of archives (made by 7zz, see driverpacks.h): indexed,
// saved, loaded again without opening an archive, and the text indexes and report.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/hooks.h"
#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/library/driverpack.h"
#include "engine/library/index.h"
#include "engine/library/indexer.h"
#include "engine/library/textindex.h"
#include "tests/engine/library/driverpacks.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"

namespace {

std::vector<std::wstring> scanned; // archives shown while indexing, in order
struct shown_t {
    std::wstring text;
    int32_t current, total;
};
std::vector<shown_t> saving; // archives shown while index files are written
int nodrivers_shown;

void record_progress(int32_t phase, const wchr_t *text, int32_t current, int32_t total, int32_t) {
    if (phase == INDEXING_SCAN) scanned.push_back(text);
    if (phase == INDEXING_SAVE) saving.push_back({text, current, total});
}
void record_nodrivers(int32_t shown) { nodrivers_shown += shown; }

bool external; // the next load reads an external driverpack folder

struct library_t {
    std::wstring root, drivers, idx, txt;
};

void put(const std::wstring &path, const unsigned char *bytes, size_t size) {
    for (size_t cut = path.find(L'\\', 3); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1))
        CreateDirectoryW(path.substr(0, cut).c_str(), nullptr);
    write_file(path, std::string(reinterpret_cast<const char *>(bytes), size));
}

library_t make_library(const wchar_t *name) {
    library_t lib;
    lib.root = scratch_folder(name);
    lib.drivers = lib.root + L"\\drivers";
    lib.idx = lib.root + L"\\idx";
    lib.txt = lib.root + L"\\txt";
    for (const fixture::driverpack_file_t &f : fixture::DRIVERPACK_FILES)
        put(lib.drivers + L"\\" + text_widen(f.path, CODEPAGE_UTF8), f.bytes, f.size);
    CreateDirectoryW(lib.idx.c_str(), nullptr);
    CreateDirectoryW(lib.txt.c_str(), nullptr);
    engine_hooks.indexing_progress = record_progress;
    engine_hooks.no_drivers = record_nodrivers;
    external = false;
    flags = FLAG_LZMA;
    return lib;
}

struct loaded_t {
    collection_t col{};
    std::string log;
    int32_t flags_after = 0; // capture_log puts the flags back afterwards
    loaded_t(const library_t &lib, const std::wstring *idx = nullptr) {
        scanned.clear();
        nodrivers_shown = 0;
        collection_init(&col, lib.drivers.c_str(), (idx ? *idx : lib.idx).c_str(), lib.txt.c_str(),
                        FLAG_LZMA);
        if (external) collection_setfolder(&col, lib.drivers.c_str(), 1);
        log = capture_log([&] {
            driverpack_genindex(&col);
            flags_after = flags;
        });
    }
    ~loaded_t() { collection_free(&col); }
    driverpack_t *find(const std::wstring &rel) {
        for (driverpack_t *drp : col.driverpack_list) {
            std::wstring path =
                std::wstring(driverpack_getdrppath(drp)) + L"\\" + driverpack_getdrpfilename(drp);
            if (path == std::wstring(col.driverpack_dir) + L"\\" + rel) return drp;
        }
        return nullptr;
    }
};

const std::wstring SOUND = text_widen("my packs\\d\xC3\xA9j\xC3\xA0 vu\\DP Sound \xC3\xA9.7z", CODEPAGE_UTF8);
const std::wstring SOUND_BIN =
    text_widen("DP_Sound_\xC3\xA9_my_packs_d\xC3\xA9j\xC3\xA0_vu.bin", CODEPAGE_UTF8);

int count_finds(driverpack_t *drp, const char *id) {
    uint32_t code = hash_getcode(id, int32_t(strlen(id)));
    int found = 0, n = 0;
    hash_find(&drp->indexes, &code, 4, &found);
    while (found) {
        n++;
        hash_findnext_b(&drp->indexes, &found);
    }
    return n;
}

std::string records_of(const driverpack_t *drp) {
    std::string s(reinterpret_cast<const char *>(drp->inffile_list), size_t(drp->inffile_handle.used));
    s.append(reinterpret_cast<const char *>(drp->HWID_list), size_t(drp->HWID_handle.used));
    s.append(drp->text + drp->inffile_list[0].infpath);
    return s;
}

bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// The first bytes of an index file of the current version, and of a snapshot.
const std::string STALE_INDEX("CVM\x04\x02\0\0\0\0\0\0stale", 16);
const std::string SNAPSHOT_HEAD("CVM\x01\x01\0\0", 7);

} // namespace

TEST(index_save_and_load_again) {
    library_t lib = make_library(L"indexer");
    write_file(lib.idx + L"\\stray.txt", "x");
    write_file(lib.idx + L"\\keep.inf", "x");
    CreateDirectoryW((lib.idx + L"\\sub").c_str(), nullptr);
    // Index files of removed archives, in both versions, and a snapshot, whose magic is the same.
    write_file(lib.idx + L"\\DP_gone.bin", STALE_INDEX);
    write_file(lib.idx + L"\\DP_older.bin", std::string("CVM\x03\x02\0\0", 7));
    write_file(lib.idx + L"\\state.snp", SNAPSHOT_HEAD);

    loaded_t first(lib);
    CHECK_EQ(first.col.driverpack_list.size(), size_t(9));
    CHECK_EQ(scanned.size(), size_t(8));
    CHECK_EQ(nodrivers_shown, 0);
    driverpack_t *lan = first.find(L"DP_LAN_solid.7z"), *sound = first.find(SOUND),
                 *old = first.find(L"old\\DP_LAN_solid.7z");
    driverpack_t *broken = first.find(L"broken.7z"), *bzip = first.find(L"bzip.7z");
    REQUIRE(lan && sound && old && broken && bzip);
    // The cut archive and the one of an unknown method are named, and only they are incomplete.
    CHECK(has(first.log, "ERROR in driverpack_indexarchive(): failed to list '"));
    CHECK(has(first.log, "broken.7z' ("));
    CHECK(has(first.log, "ERROR in driverpack_indexarchive(): failed to extract 'bz\\bz.inf' from '"));
    CHECK(broken->incomplete && bzip->incomplete);
    CHECK(!lan->incomplete && !sound->incomplete && !old->incomplete);
    // LZMA solid with a UTF-16 INF and a catalog; BCJ2 with accents; LZMA2 files.
    CHECK_EQ(lan->inffile_handle.itemcount, 2);
    CHECK_EQ(lan->HWID_handle.itemcount, 5);
    CHECK_EQ(count_finds(lan, "PCI\\VEN_1234&DEV_0001"), 2);
    CHECK_EQ(count_finds(lan, "USB\\VID_0001&PID_0002"), 1);
    CHECK_EQ(std::string(lan->text + lan->inffile_list[0].infpath), std::string("lan\\"));
    CHECK_EQ(std::string(lan->text + lan->inffile_list[0].cats[VERSIONKEY_CATALOGFILE_NTX86]),
             std::string("2:5.1,2:6.0"));
    CHECK_EQ(count_finds(sound, "HDAUDIO\\FUNC_01"), 1);
    CHECK_EQ(std::string(sound->text + sound->inffile_list[0].infpath),
             text_narrow(text_widen("audio\\d\xC3\xA9j\xC3\xA0 vu\\", CODEPAGE_UTF8)));
    CHECK_EQ(count_finds(old, "PCI\\VEN_1234&DEV_0001&SUBSYS_2"), 1);
    // Loose files: "\" for the driverpack folder itself, "lan\" below it.
    driverpack_t *loose = first.col.driverpack_list[0];
    CHECK(std::wstring(driverpack_getdrpfilename(loose)) == L"unpacked.7z");
    CHECK_EQ(loose->inffile_handle.itemcount, 2);
    CHECK_EQ(count_finds(loose, "ACPI\\PNP0A03"), 1);
    std::string paths = std::string(loose->text + loose->inffile_list[0].infpath) + "|" +
                        (loose->text + loose->inffile_list[1].infpath);
    CHECK(paths == "\\|lan\\" || paths == "lan\\|\\");

    saving.clear();
    collection_save(&first.col);
    // Every driverpack of the load counts in the progress, also those not saved: each row shows
    // its own place in the collection, of the 8 after driverpack 0.
    CHECK_EQ(saving.size(), size_t(6));
    for (const shown_t &s : saving) {
        REQUIRE(s.current >= 1 && s.current < 9);
        std::wstring rel = s.text.substr(lib.drivers.size() + 1);
        CHECK(first.find(rel) == first.col.driverpack_list[size_t(s.current)]);
        CHECK_EQ(s.total, 8);
    }
    CHECK(file_exists(lib.idx + L"\\DP_LAN_solid.bin"));
    CHECK(file_exists(lib.idx + L"\\DP_LAN_solid_old.bin"));
    CHECK(file_exists(lib.idx + L"\\DP_x_old.bin"));
    CHECK(file_exists(lib.idx + L"\\" + SOUND_BIN));
    CHECK(!file_exists(lib.idx + L"\\broken.bin") && !file_exists(lib.idx + L"\\bzip.bin"));
    CHECK(!file_exists(lib.idx + L"\\unpacked.bin"));
    // Only index files are swept: every other file stays as it was.
    CHECK(!file_exists(lib.idx + L"\\DP_gone.bin") && !file_exists(lib.idx + L"\\DP_older.bin"));
    CHECK(read_file(lib.idx + L"\\stray.txt") == "x" && read_file(lib.idx + L"\\state.snp") == SNAPSHOT_HEAD);
    CHECK(file_exists(lib.idx + L"\\keep.inf") && file_exists(lib.idx + L"\\sub"));
    CHECK(!file_exists(lib.idx + L"\\DP_LAN_solid.bin.tmp"));

    // The next load opens only the archives that have no valid index of their own: the two
    // damaged ones, and one of old\DP_x.7z and DP_x_old.7z, which share DP_x_old.bin.
    loaded_t second(lib);
    CHECK_EQ(scanned.size(), size_t(3));
    int shared = 0;
    for (const std::wstring &s : scanned) {
        CHECK(s.find(L"broken.7z") != std::wstring::npos || s.find(L"bzip.7z") != std::wstring::npos ||
              s.find(L"DP_x") != std::wstring::npos);
        if (s.find(L"DP_x") == std::wstring::npos) continue;
        // The log says which of the two it is.
        shared++;
        std::string line = "DP_x_old.bin' is damaged or belongs to another archive; indexing '" +
                           text_narrow(s) + "' again\n";
        CHECK(has(second.log, line.c_str()));
    }
    CHECK_EQ(shared, 1);
    driverpack_t *lan2 = second.find(L"DP_LAN_solid.7z"), *sound2 = second.find(SOUND);
    REQUIRE(lan2 && sound2);
    CHECK(lan2->loaded && sound2->loaded && second.find(L"old\\DP_LAN_solid.7z")->loaded);
    CHECK(records_of(lan2) == records_of(lan));
    CHECK_EQ(count_finds(lan2, "PCI\\VEN_1234&DEV_0001"), 2);
    CHECK(std::wstring(driverpack_getdrppath(sound2)) + L"\\" + driverpack_getdrpfilename(sound2) ==
          lib.drivers + L"\\" + SOUND);
}

TEST(text_indexes_and_report) {
    library_t lib = make_library(L"textindex");
    loaded_t load(lib);
    collection_printindexes(&load.col);
    std::string lan = read_file(lib.txt + L"\\DP_LAN_solid.txt");
    CHECK(lan.rfind("\\DP_LAN_solid.7z (2 inf files)\r\n") != std::string::npos);
    CHECK(has(lan, "  lan\\net1.inf ("));
    CHECK(has(lan, "    date\t\t\t12/5/2010\r\n"));
    CHECK(has(lan, "    version\t\t\t1.2.3.4\r\n"));
    CHECK(has(lan, "    catalogfile.ntx86           net1.cat\r\n      2:5.1,2:6.0\r\n"));
    CHECK(has(lan, "      {Acme Networks}\r\n        [acme]\r\n"));
    CHECK(has(lan, "        [acme.ntx86]\r\n"));
    CHECK(has(lan, "          feature:5  "));
    CHECK(has(lan, "  HWIDS:5/5\r\n"));
    CHECK(file_exists(lib.txt + L"\\unpacked.txt"));
    CHECK(file_exists(lib.txt + L"\\broken.txt"));

    log_verbose = 0x1FF;
    std::string report = capture_log([&] { collection_print(&load.col); });
    CHECK(has(report, "Driverpacks\n"));
    CHECK(has(report, "       5  "));
    CHECK(has(report, "\\DP_LAN_solid.7z\n"));
    CHECK(has(report, "  Sum: 16\n\n"));
}

TEST(damaged_or_foreign_index_is_rebuilt_and_a_moved_folder_loads) {
    library_t lib = make_library(L"damaged");
    {
        loaded_t load(lib);
        collection_save(&load.col);
    }
    std::wstring bin = lib.idx + L"\\DP_LAN_solid.bin";
    std::string image = read_file(bin);
    REQUIRE(image.size() > 40);
    image[image.size() / 2] ^= 0x20;
    write_file(bin, image);
    {
        loaded_t load(lib);
        CHECK(!load.find(L"DP_LAN_solid.7z")->loaded);
        CHECK(load.find(L"old\\DP_LAN_solid.7z")->loaded);
        collection_save(&load.col);
    }
    // The folder moves (another drive letter, another parent): the indexes still hold, and the
    // driverpacks name where the archives lie now.
    std::wstring moved = lib.root + L"\\stick";
    CreateDirectoryW(moved.c_str(), nullptr);
    REQUIRE(MoveFileW(lib.drivers.c_str(), (moved + L"\\drv").c_str()));
    library_t there = lib;
    there.drivers = moved + L"\\drv";
    loaded_t load(there);
    driverpack_t *lan = load.find(L"DP_LAN_solid.7z");
    REQUIRE(lan);
    CHECK(lan->loaded);
    CHECK(std::wstring(driverpack_getdrppath(lan)) == there.drivers);
    CHECK(load.find(L"old\\DP_LAN_solid.7z")->loaded);
}

TEST(sweep_spares_other_folders) {
    library_t lib = make_library(L"sweep");
    // -index_dir:drivers: the index files go among the archives, and nothing there is deleted.
    {
        loaded_t load(lib, &lib.drivers);
        collection_save(&load.col);
    }
    CHECK(file_exists(lib.drivers + L"\\DP_LAN_solid.bin"));
    CHECK(file_exists(lib.drivers + L"\\readme.txt"));
    CHECK(file_exists(lib.drivers + L"\\DP_LAN_solid.7z"));
    CHECK(file_exists(lib.drivers + L"\\lan\\loose2.inf"));
    // An index folder that is the current folder is not swept either.
    std::wstring here = lib.root + L"\\here";
    CreateDirectoryW(here.c_str(), nullptr);
    write_file(here + L"\\notes.txt", "mine");
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(here.c_str());
    {
        loaded_t load(lib, &here);
        collection_save(&load.col);
    }
    SetCurrentDirectoryW(saved);
    CHECK(file_exists(here + L"\\notes.txt"));

    // Other spellings of the same two folders are still those folders: an index file of no
    // driverpack there stays, because the sweep does not run.
    write_file(lib.drivers + L"\\DP_gone.bin", STALE_INDEX);
    write_file(here + L"\\DP_gone.bin", STALE_INDEX);
    wchar_t short_here[MAX_PATH];
    REQUIRE(GetShortPathNameW(here.c_str(), short_here, MAX_PATH) > 0);
    REQUIRE(std::wstring(short_here) != here);
    const std::wstring spellings[] = {L"\\\\?\\" + lib.drivers, L"\\\\.\\" + lib.drivers + L"\\",
                                      L"\\\\?\\" + here, short_here};
    SetCurrentDirectoryW(here.c_str());
    for (const std::wstring &idx : spellings) {
        loaded_t load(lib, &idx);
        std::string log = capture_log([&] { collection_save(&load.col); });
        if (!has(log, "Not sweeping the index folder")) std::printf("  spelling: %ls\n", idx.c_str());
        CHECK(has(log, "Not sweeping the index folder"));
    }
    SetCurrentDirectoryW(saved);
    CHECK(read_file(lib.drivers + L"\\DP_gone.bin") == STALE_INDEX);
    CHECK(read_file(here + L"\\DP_gone.bin") == STALE_INDEX);
    CHECK(read_file(here + L"\\notes.txt") == "mine");
    CHECK(file_exists(lib.drivers + L"\\readme.txt"));
}

TEST(reindex_external_folder_and_empty_folder) {
    library_t lib = make_library(L"modes");
    {
        loaded_t load(lib);
        collection_save(&load.col);
    }
    flags = FLAG_LZMA | FLAG_REINDEX;
    {
        loaded_t load(lib);
        CHECK_EQ(scanned.size(), size_t(8));
        CHECK(!(load.flags_after & FLAG_REINDEX));
        collection_save(&load.col);
    }
    flags = FLAG_LZMA;
    {
        loaded_t load(lib);
        CHECK_EQ(scanned.size(), size_t(3));
    }
    // With an external driverpack folder every archive is read, and the index folder is left alone.
    write_file(lib.idx + L"\\stray.txt", "x");
    external = true;
    {
        loaded_t load(lib);
        CHECK_EQ(scanned.size(), size_t(8));
        collection_save(&load.col);
    }
    external = false;
    CHECK(file_exists(lib.idx + L"\\stray.txt"));
    // A folder with loose files only: the notice, unless it is switched off.
    library_t bare = make_library(L"bare");
    std::wstring only = bare.root + L"\\only";
    CreateDirectoryW(only.c_str(), nullptr);
    CopyFileW((bare.drivers + L"\\loose.inf").c_str(), (only + L"\\loose.inf").c_str(), FALSE);
    bare.drivers = only;
    {
        loaded_t load(bare);
        CHECK_EQ(load.col.driverpack_list.size(), size_t(1));
        CHECK_EQ(load.col.driverpack_list[0]->HWID_handle.itemcount, 1);
        CHECK_EQ(nodrivers_shown, 1);
    }
    flags = FLAG_LZMA | FLAG_NOEMPTYNOTICE;
    {
        loaded_t load(bare);
        CHECK_EQ(nodrivers_shown, 0);
    }
}

TEST(kept_unpacked_index) {
    library_t lib = make_library(L"unpacked");
    flags = FLAG_LZMA | FLAG_KEEPUNPACKEDINDEX;
    {
        loaded_t load(lib);
        collection_save(&load.col);
    }
    CHECK(file_exists(lib.idx + L"\\unpacked.bin"));
    CopyFileW((lib.drivers + L"\\loose.inf").c_str(), (lib.drivers + L"\\new.inf").c_str(), FALSE);
    loaded_t load(lib);
    CHECK(load.col.driverpack_list[0]->loaded);
    CHECK_EQ(load.col.driverpack_list[0]->inffile_handle.itemcount, 2);
    flags = FLAG_LZMA;
}
