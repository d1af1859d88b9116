// Snapshot files on disk: written whole under their name, loaded back with the emulation applied,
// and refused with the state kept and one FAILED line.
#include <windows.h>

#include <string>
#include <vector>

#include "engine/base/options.h"
#include "engine/machine/snapshot.h"
#include "engine/machine/sysinfo.h"
#include "tests/engine/machine/state_fixture.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"

static void build_saved(state_t *state) {
    state_init(state);
    fixture_system(state);
    state->temp = fixture_text(state, L"C:\\Temp");
    int32_t device =
        fixture_device(state, {{L"ACPI\\ACPI0003"}, {L"*ACPI0003"}, L"AC adapter", DEVNODE_STARTED, 0, 0});
    fixture_driver(state, device,
                   {L"ACPI\\ACPI0003", L"battery.inf", L"AcAdapter_Inst", L"", L"6-21-2006", L"6.1.0.0"});
}

TEST(saved_snapshot_loads_back_the_same_state) {
    std::wstring folder = scratch_folder(L"snapshot");
    std::wstring name = folder + L"\\state.snp";
    state_t saved, loaded;
    build_saved(&saved);
    state_init(&loaded);
    std::string log = capture_log([&] {
        state_save(&saved, name.c_str());
        state_save(&saved, name.c_str()); // a second save replaces the file (plain names, as captured)
        CHECK_EQ(state_load(&loaded, name.c_str()), 1);
    });
    CHECK(log.find("Saving state in '" + text_narrow(name) + "'...OK\n") != std::string::npos);
    CHECK(log.find("...OK\nLoading state from") != std::string::npos);
    CHECK(!file_exists(folder + L"\\state_2.snp"));
    CHECK(!file_exists(name + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp"));
    CHECK(snapshot_writebody(&loaded) == snapshot_writebody(&saved));
    CHECK_EQ(read_file(name).substr(0, 7), std::string("CVM\x01\x01\x00\x00", 7));
    state_free(&saved);
    state_free(&loaded);
    remove_tree(folder);
}

TEST(snapshot_never_replaces_a_stamped_name) {
    // Another run's snapshot of the same second, and this run's own of an earlier load: each save
    // takes a name of its own.
    std::wstring folder = scratch_folder(L"snapshot_taken");
    std::wstring name = folder + L"\\2020_01_31__13_05_09__PC1_state.snp";
    REQUIRE(write_file(name, "another run's"));
    state_t saved, loaded;
    build_saved(&saved);
    std::string log = capture_log([&] {
        flags &= ~FLAG_NOSTAMP;
        state_save(&saved, name.c_str());
        state_save(&saved, name.c_str());
    });
    CHECK_EQ(read_file(name), "another run's");
    for (int n : {2, 3}) {
        std::wstring taken = folder + L"\\2020_01_31__13_05_09__PC1_state_" + std::to_wstring(n) + L".snp";
        CHECK(log.find("...OK, as '" + text_narrow(taken) + "'\n") != std::string::npos);
        state_init(&loaded);
        capture_log([&] { CHECK_EQ(state_load(&loaded, taken.c_str()), 1); });
        CHECK(snapshot_writebody(&loaded) == snapshot_writebody(&saved));
        state_free(&loaded);
    }
    state_free(&saved);
    remove_tree(folder);
}

TEST(loaded_snapshot_takes_the_emulated_version) {
    std::wstring folder = scratch_folder(L"snapshot_virt");
    std::wstring name = folder + L"\\state.snp";
    state_t saved, loaded;
    build_saved(&saved);
    state_init(&loaded);
    capture_log([&] { state_save(&saved, name.c_str()); });
    virt_ver = 51;
    int result = state_load(&loaded, name.c_str());
    virt_ver = 0;
    CHECK_EQ(result, 1);
    CHECK_EQ(loaded.osversion.dwMajorVersion, 5u);
    CHECK_EQ(loaded.osversion.dwMinorVersion, 1u);
    CHECK_EQ(loaded.osversion.dwBuildNumber, 7601u);
    CHECK(wcscmp(get_winver(&loaded), L"Windows XP") == 0);
    CHECK_EQ(loaded.devices_handle.itemcount, 1);
    state_free(&saved);
    state_free(&loaded);
    remove_tree(folder);
}

TEST(refused_snapshots_keep_the_state) {
    std::wstring folder = scratch_folder(L"snapshot_bad");
    state_t saved;
    build_saved(&saved);
    std::vector<uint8_t> good = snapshot_encode(&saved);
    std::string bytes(good.begin(), good.end());
    struct row_t {
        const wchar_t *name;
        std::string content;
        const char *line;
    };
    std::string version258 = bytes;
    version258[4] = 0x02;
    const row_t rows[] = {
        {L"missing.snp", "", "FAILED(No such file or directory)\n"},
        {L"other.snp", "PK\x03\x04 not a snapshot", "FAILED(invalid snapshot)\n"},
        {L"v258.snp", version258, "FAILED(invalid version)\n"},
        {L"cut.snp", bytes.substr(0, bytes.size() / 2), "FAILED(invalid snapshot)\n"},
        {L"empty.snp", std::string(), "FAILED(invalid snapshot)\n"},
    };
    for (const row_t &row : rows) {
        std::wstring name = folder + L"\\" + row.name;
        if (wcscmp(row.name, L"missing.snp") != 0) write_file(name, row.content);
        state_t state;
        state_init(&state);
        fixture_system(&state);
        std::vector<char> before = snapshot_writebody(&state);
        int result = 1;
        std::string log = capture_log([&] { result = state_load(&state, name.c_str()); });
        CHECK_EQ(result, 0);
        CHECK(log == "Loading state from '" + text_narrow(name) + "'..." + row.line);
        CHECK(snapshot_writebody(&state) == before);
        state_free(&state);
    }
    state_free(&saved);
    remove_tree(folder);
}

TEST(no_snapshot_flag_writes_nothing) {
    std::wstring folder = scratch_folder(L"snapshot_none");
    std::wstring name = folder + L"\\state.snp";
    state_t saved;
    build_saved(&saved);
    flags |= FLAG_NOSNAPSHOT;
    std::string log = capture_log([&] { state_save(&saved, name.c_str()); });
    flags &= ~FLAG_NOSNAPSHOT;
    CHECK(!file_exists(name));
    CHECK(log.empty());
    state_free(&saved);
    remove_tree(folder);
}

TEST(snapshot_that_cannot_be_written_is_not_reported_written) {
    std::wstring folder = scratch_folder(L"snapshot_nowhere");
    std::wstring name = folder + L"\\missing\\state.snp";
    state_t saved;
    build_saved(&saved);
    std::string log = capture_log([&] { state_save(&saved, name.c_str()); });
    CHECK(log.find("ERROR in state_save(): failed _wfopen(No such file or directory)\n") !=
          std::string::npos);
    CHECK(log.find("OK") == std::string::npos);
    CHECK(!file_exists(name));
    state_free(&saved);
    remove_tree(folder);
}
