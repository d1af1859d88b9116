// The vaults on Windows: the built-in texts from the program's resources, and language and theme
// files listed from the data folder and applied over them.
#include <windows.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "app/ui/vault.h"
#include "tests/support/check.h"
#include "tests/support/scratch_win.h"

namespace {

int images_loaded;

std::string utf16le(const std::wstring &text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
}

int find_entry(const std::vector<wstr_t> &entries, const wchar_t *label) {
    for (size_t i = 0; i < entries.size(); i++)
        if (entries[i] == label) return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(builtin_resources_assign_every_key) {
    vaults_init();
    vault_hooks.theme_images_load = [] { images_loaded++; };
    std::string log = capture_log([] {
        lang_set(-1);
        theme_set(-1);
    });
    CHECK(log.find("ERROR") == std::string::npos);
    CHECK(wstr_t(lang_text(STR_INSTALL)) == L"Install");
    CHECK(wstr_t(lang_text(STR_SYSINF_UNKNOWN)) == L"[unknown]");
    CHECK_EQ(theme_value(MAINWND_WX), 880);
    CHECK_EQ(theme_value(PANEL_INSIDE_COLOR_H), 0xC9B0B0);
    CHECK(wstr_t(theme_text(ITEM_EXPAND_UP)) == L"RES_205");
    CHECK_EQ(images_loaded, 1);
    vault_hooks = {};
    vaults_free();
}

TEST(files_in_the_data_folder_are_listed_and_applied) {
    std::wstring root = scratch_folder(L"vault");
    std::wstring saved_data_dir = data_dir;
    data_dir = root;
    CreateDirectoryW((root + L"\\langs").c_str(), nullptr);
    CreateDirectoryW((root + L"\\langs\\folder.txt").c_str(), nullptr);
    CreateDirectoryW((root + L"\\themes").c_str(), nullptr);
    write_file(root + L"\\langs\\de.txt", "\xEF\xBB\xBFSTR_LANG_NAME = \"Deutsch\"\r\nSTR_LANG_CODE = "
                                          "0x07\r\nSTR_INSTALL = \"Installieren\"\r\n");
    write_file(root + L"\\langs\\fr.TXT", "STR_LANG_NAME = \"Fran\xE7"
                                          "ais\"\r\nSTR_LANG_CODE = 0x0C\r\n");
    write_file(
        root + L"\\langs\\ru.txt",
        utf16le(
            L"STR_LANG_NAME = \"\x0420\x0443\x0441\x0441\x043A\x0438\x0439\"\r\nSTR_LANG_CODE = 0x19\r\n"
            L"STR_INST_EXTRACT = \"\x0420\x0430\x0441\x043F\x0430\x043A\x043E\x0432\x043A\x0430 %d%%\"\r\n"));
    write_file(root + L"\\langs\\notes.txt.bak", "STR_LANG_NAME = \"Backup\"\r\n");
    write_file(root + L"\\themes\\night.txt",
               "THEME_NAME = \"Night\"\r\nMAINWND_WX = 1000\r\nFONT_SIZE = -12\r\n");

    vaults_init();
    std::vector<wstr_t> entries;
    lang_enum(&entries, 0x0419);
    REQUIRE(entries.size() == 4);
    CHECK(entries.back() == wstr_t(L"Auto (\x0420\x0443\x0441\x0441\x043A\x0438\x0439)"));
    CHECK(find_entry(entries, L"Fran\xE7"
                              L"ais") >= 0); // 8-bit, in the ANSI code page
    int german = find_entry(entries, L"Deutsch");
    REQUIRE(german >= 0);
    CHECK(find_entry(entries, L"Backup") < 0);
    lang_set(german);
    CHECK(wstr_t(lang_text(STR_INSTALL)) == L"Installieren");
    CHECK(wstr_t(lang_text(STR_OF)) == L" of ");
    lang_set(3);
    CHECK(lang_format(lang_text(STR_INST_EXTRACT), {37}) ==
          wstr_t(L"\x0420\x0430\x0441\x043F\x0430\x043A\x043E\x0432\x043A\x0430 37%"));

    theme_enum(&entries);
    REQUIRE(entries.size() == 1);
    CHECK(entries[0] == L"Night");
    theme_set(0);
    CHECK_EQ(theme_value(MAINWND_WX), 1000);
    CHECK_EQ(theme_value(FONT_SIZE), -12);
    CHECK_EQ(theme_value(MAINWND_WY), 675);

    // No folders at all: the built-in texts alone, under one entry each.
    data_dir = root + L"\\nothing" + std::wstring(300, L'x');
    lang_enum(&entries, 0x0419);
    CHECK(entries.size() == 1 && entries[0] == L"English");
    theme_enum(&entries);
    CHECK(entries.size() == 1 && entries[0] == L"(default)");
    theme_set(0);
    CHECK_EQ(theme_value(MAINWND_WX), 880);
    vaults_free();
    data_dir = saved_data_dir;
}
