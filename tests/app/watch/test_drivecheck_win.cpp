#include <windows.h>

#include <string>

#include "app/list/manager.h"
#include "app/watch/drivecheck.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"

namespace {

// The checks look at the root of the current drive: here C:\ of the test prefix, whose drive
// type each test names itself.
std::wstring drive_root() {
    SetCurrentDirectoryW(L"C:\\");
    for (const wchar_t *name : {L"\\RECYCLER", L"\\stash", L"\\System Volume Information"}) remove_tree(name);
    DeleteFileW(L"\\autorun.inf");
    return L"";
}

manager_t manager;

// Fresh fixed rows, all hidden, as the list on show.
void fresh_list() {
    manager_freeitems(&manager);
    manager_init(&manager, nullptr);
    for (int32_t i = 0; i < FIXED_ITEM_COUNT; i++) manager_row(&manager, i)->visible = 0;
    manager_cur = &manager;
}

int shown(int32_t row) { return manager_row(&manager, row)->visible; }

void hidden_folder(const std::wstring &path) {
    CreateDirectoryW(path.c_str(), nullptr);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

} // namespace

TEST(removable_drive_warnings) {
    std::wstring root = drive_root();
    fresh_list();
    drivecheck_run(DRIVE_REMOVABLE);
    CHECK(!shown(FIXED_VIRUS_AUTORUN) && !shown(FIXED_VIRUS_RECYCLER) && !shown(FIXED_VIRUS_HIDDEN));

    write_file(root + L"\\autorun.inf", "[autorun]\r\nopen=run.exe\r\n");
    CreateDirectoryW((root + L"\\RECYCLER").c_str(), nullptr);
    hidden_folder(root + L"\\stash");
    std::string log = capture_log([] { drivecheck_run(DRIVE_REMOVABLE); });
    CHECK(shown(FIXED_VIRUS_AUTORUN) && shown(FIXED_VIRUS_RECYCLER) && shown(FIXED_VIRUS_HIDDEN));
    CHECK(log.find("VIRUS_WARNING: hidden folder 'stash'\n") != std::string::npos);

    // Marked as harmless: no warnings on a fresh list.
    write_file(root + L"\\autorun.inf", "[autorun]\r\n; [NOT_A_VIRUS]\r\n");
    write_file(root + L"\\RECYCLER\\not_a_virus.txt", "");
    write_file(root + L"\\stash\\not_a_virus.txt", "");
    hidden_folder(root + L"\\System Volume Information");
    fresh_list();
    drivecheck_run(DRIVE_REMOVABLE);
    CHECK(!shown(FIXED_VIRUS_AUTORUN) && !shown(FIXED_VIRUS_RECYCLER) && !shown(FIXED_VIRUS_HIDDEN));
    drive_root();
}

TEST(fixed_drive_checks_only_autorun) {
    std::wstring root = drive_root();
    write_file(root + L"\\autorun.inf", "[autorun]\r\n");
    CreateDirectoryW((root + L"\\RECYCLER").c_str(), nullptr);
    hidden_folder(root + L"\\stash");
    fresh_list();
    drivecheck_run(DRIVE_FIXED);
    CHECK(shown(FIXED_VIRUS_AUTORUN) && !shown(FIXED_VIRUS_RECYCLER) && !shown(FIXED_VIRUS_HIDDEN));
    // A CD-ROM is not checked at all.
    fresh_list();
    drivecheck_run(DRIVE_CDROM);
    CHECK(!shown(FIXED_VIRUS_AUTORUN));
    drive_root();
}

TEST(no_list_no_warning) {
    std::wstring root = drive_root();
    write_file(root + L"\\autorun.inf", "[autorun]\r\n");
    // Before the lists are made and after they are freed, there are no rows to write into.
    manager_t unmade{};
    for (manager_t *list : {static_cast<manager_t *>(nullptr), &unmade}) {
        manager_cur = list;
        drivecheck_run(DRIVE_FIXED);
    }
    manager_freeitems(&manager);
    manager_cur = &manager;
    drivecheck_run(DRIVE_FIXED);
    // A list without all of its fixed rows: the row where the warning would go is left alone.
    fresh_list();
    while (manager_count(&manager) > FIXED_VIRUS_AUTORUN + 1) heap_freelastitem(&manager.items_handle);
    drivecheck_run(DRIVE_FIXED);
    CHECK_EQ(shown(FIXED_VIRUS_AUTORUN), 0);
    // The same file warns on a whole list.
    fresh_list();
    drivecheck_run(DRIVE_FIXED);
    CHECK(shown(FIXED_VIRUS_AUTORUN));
    manager_cur = nullptr;
    drive_root();
}
