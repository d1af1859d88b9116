#include "engine/base/wide.h"
#include "tests/support/check.h"

TEST(wide_round_trip) {
    wstr_t w = text_widen("caf\xc3\xa9", CODEPAGE_UTF8);
    CHECK_EQ(w.size(), size_t(4));
    CHECK(w[3] == 0xE9);
    CHECK_EQ(text_narrow(w, CODEPAGE_UTF8), std::string("caf\xc3\xa9"));
    CHECK_EQ(wlen(W_("abc")), size_t(3));
}
