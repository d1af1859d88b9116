#include "app/install/command.h"

#include "tests/support/check.h"

namespace {

struct folder_case_t {
    const wchr_t *folder;
    bool safe;
};

// Names from an index: only plain relative folders pass.
const folder_case_t FOLDERS[] = {
    {W_("drv\\"), true},
    {W_("Intel\\LAN\\x64\\"), true},
    {W_("a b\\c.d\\"), true},
    {W_("..\\"), false},
    {W_("drv\\..\\..\\"), false},
    {W_("drv\\. .\\"), false},
    {W_("\\windows\\"), false},
    {W_("/etc\\"), false},
    {W_("C:\\x\\"), false},
    {W_("drv:stream\\"), false},
    {W_("-ox\\"), false},
    {W_("@list.txt"), false},
    {W_("drv\\*\\"), false},
    {W_("drv?\\"), false},
    {W_("a\"b\\"), false},
    {W_("a\tb\\"), false},
    {W_(""), false},
};

} // namespace

TEST(folders_from_an_index_are_names_only) {
    for (const folder_case_t &c : FOLDERS) CHECK_EQ(install_safefolder(c.folder), c.safe);
    CHECK(install_isrootfolder(W_("")));
    CHECK(install_isrootfolder(W_("\\")));
    CHECK(!install_isrootfolder(W_("drv\\")));
    CHECK(install_safepath(W_("C:\\Temp\\CVN\\run1_0\\1")));
    CHECK(!install_safepath(W_("C:\\Temp\\a\"b")));
    CHECK(!install_safepath(W_("C:\\Temp\\*")));
}

TEST(the_command_ends_switches_before_the_archive_and_names_each_folder_once) {
    wstr_t command = install_command(W_("C:\\drp\\a.7z"), W_("C:\\t\\1"), {W_("x\\"), W_("y\\"), W_("x\\")});
    CHECK(command == W_("app x -y -o\"C:\\t\\1\" -- \"C:\\drp\\a.7z\" \"x\\\" \"y\\\""));
    CHECK(install_command(W_("C:\\a.7z"), W_("C:\\t"), {}) == W_("app x -y -o\"C:\\t\" -- \"C:\\a.7z\""));
    std::vector<wstr_t> many;
    for (int i = 0; i < 400; i++) {
        wstr_t folder = W_("folder");
        for (int n = i; n; n /= 10) folder.push_back(static_cast<wchr_t>(W_('0') + n % 10));
        many.push_back(folder + W_("\\"));
    }
    CHECK(install_command(W_("C:\\a.7z"), W_("C:\\t"), many).empty());
}

TEST(quoted_arguments_survive_the_system_splitter) {
    CHECK(install_quotearg(W_("PCI\\VEN_1&DEV_2")) == W_("\"PCI\\VEN_1&DEV_2\""));
    CHECK(install_quotearg(W_("a b")) == W_("\"a b\""));
    CHECK(install_quotearg(W_("say \"hi\"")) == W_("\"say \\\"hi\\\"\""));
    CHECK(install_quotearg(W_("C:\\dir\\")) == W_("\"C:\\dir\\\\\""));
    CHECK(install_quotearg(W_("a\\\"b")) == W_("\"a\\\\\\\"b\""));
}
