// The texts that the main window's commands hand to other programs: identifiers and INF names
// come from the state on show, which may be a foreign snapshot, so they must not be able to
// change what is run or where it goes.
#include <string>

#include "app/ui/commands.h"
#include "tests/support/check.h"
#include "version.h"

namespace {

struct text_case_t {
    const wchar_t *in;
    const wchar_t *out;
};

struct yes_no_t {
    const wchar_t *text;
    bool expected;
};

std::wstring site() {
    std::string s = CVN_SEARCH_SITE;
    return std::wstring(s.begin(), s.end());
}

} // namespace

TEST(escape_url_keeps_only_unreserved_characters) {
    const text_case_t cases[] = {
        {L"PCI\\VEN_8086&DEV_1234&SUBSYS_0001", L"PCI%5CVEN_8086%26DEV_1234%26SUBSYS_0001"},
        {L"a b?c=d#e/f+g%h\"i", L"a%20b%3Fc%3Dd%23e%2Ff%2Bg%25h%22i"},
        {L"Az09-._~", L"Az09-._~"},
        {L"\u00fc\u20ac", L"%C3%BC%E2%82%AC"},
        {L"\xD83D\xDE00", L"%F0%9F%98%80"}, // a surrogate pair is one code point
        {L"\xD800x", L"%EF%BF%BDx"},        // a lone surrogate is not passed on
        {L"", L""},
    };
    for (const text_case_t &c : cases) CHECK(escape_url(c.in) == c.out);
}

TEST(search_address_holds_the_identifier_as_one_query_value) {
    std::wstring url = catalog_search_url(L"USB\\VID_1&PID_2&q=x /select,C:\\");
    CHECK(url == site() + L"/v7/site/search.aspx?q=USB%5CVID_1%26PID_2%26q%3Dx%20%2Fselect%2CC%3A%5C");
    CHECK(url.find(L' ') == std::wstring::npos && url.find(L'"') == std::wstring::npos);
}

TEST(menu_texts_show_ampersands) {
    CHECK(escape_amp(L"VEN_1&DEV_2&&") == L"VEN_1&&DEV_2&&&&");
    CHECK(escape_amp(L"plain") == L"plain");
}

TEST(only_plain_inf_names_are_opened) {
    const yes_no_t cases[] = {
        {L"oem12.inf", true},
        {L"MACHINE.INF", true},
        {L"usb_port-2.Inf", true},
        {L"", false},
        {L".inf", false},
        {L"x.exe", false},
        {L"..\\..\\x.inf", false},
        {L"C:\\a.inf", false},
        {L"a b.inf", false},
        {L"a.inf ", false},
        {L"a.inf\\b", false},
        {L"x.inf,/root", false},
        {L"\\\\host\\s\\a.inf", false},
        {L"a\"b.inf", false},
        {L"oem1.inf.exe", false},
    };
    for (const yes_no_t &c : cases) CHECK_EQ(inf_name_is_plain(c.text), c.expected);
}

TEST(inf_folder_must_be_local) {
    const yes_no_t cases[] = {
        {L"C:\\Windows\\inf\\", true}, {L"d:\\w\\inf", true}, {L"\\\\host\\share\\", false},
        {L"C:\\..\\x\\", false},       {L"inf\\", false},     {L"C:/Windows/inf/", false},
        {L"1:\\inf\\", false},         {L"C:\\a:b\\", false}, {L"", false},
    };
    for (const yes_no_t &c : cases) CHECK_EQ(folder_is_local(c.text), c.expected);
}

TEST(the_main_window_lies_inside_the_work_area_whatever_the_theme_asks) {
    struct place_case_t {
        sizing_rect_t desktop, work;
        int32_t wx, wy;
        window_box_t centred;
    };
    const int32_t MIN_X = 480, MIN_Y = 275, BIG = 2147483647;
    const sizing_rect_t SCREEN_1280 = {0, 0, 1280, 900}, SCREEN_800 = {0, 0, 800, 600},
                        SCREEN_640 = {0, 0, 640, 480};
    const place_case_t cases[] = {
        {SCREEN_1280, SCREEN_1280, 880, 675, {200, 112, 880, 675}}, // fits: centred as it always was
        {SCREEN_800, SCREEN_800, 880, 675, {0, 0, 800, 600}},       // the work area's size, from its corner
        {SCREEN_640, SCREEN_640, 880, 675, {0, 0, 640, 480}},
        {SCREEN_800, SCREEN_800, 700, 675, {50, 0, 700, 600}},       // only the height is too large
        {SCREEN_800, SCREEN_800, BIG, BIG, {0, 0, 800, 600}},        // any theme number
        {SCREEN_800, SCREEN_800, -BIG - 1, 0, {160, 162, 480, 275}}, // never below the minimum
        {SCREEN_800,
         {0, 0, 800, 400},
         480,
         275,
         {160, 125, 480, 275}}, // centred, it would reach under a task bar
        {SCREEN_800, {0, 0, 800, 300}, 880, 675, {0, 0, 800, 300}},       // a task bar takes the rest
        {SCREEN_800, {0, 40, 800, 600}, 600, 560, {100, 40, 600, 560}},   // moved below a top task bar
        {SCREEN_640, SCREEN_640, 300, 200, {80, 102, 480, 275}},          // a smaller theme gets the minimum
        {{0, 0, 400, 200}, {0, 0, 400, 200}, 880, 675, {0, 0, 480, 275}}, // the minimum beats the screen
    };
    for (const place_case_t &c : cases) {
        window_box_t b = window_centred(c.desktop, c.work, c.wx, c.wy, MIN_X, MIN_Y);
        CHECK(b.x == c.centred.x && b.y == c.centred.y && b.width == c.centred.width &&
              b.height == c.centred.height);
    }

    // A theme change keeps the window's corner where the window still fits, and otherwise moves it
    // only as far as it must.
    struct kept_case_t {
        int32_t x, y, wx, wy;
        window_box_t kept;
    };
    const kept_case_t kept[] = {
        {10, 20, 700, 500, {10, 20, 700, 500}},
        {300, 200, 700, 500, {100, 100, 700, 500}},
        {-50, -10, 880, 675, {0, 0, 800, 600}},
        {700, 500, BIG, BIG, {0, 0, 800, 600}},
    };
    for (const kept_case_t &c : kept) {
        window_box_t b = window_kept(c.x, c.y, SCREEN_800, c.wx, c.wy, MIN_X, MIN_Y);
        CHECK(b.x == c.kept.x && b.y == c.kept.y && b.width == c.kept.width && b.height == c.kept.height);
    }
}

TEST(sizing_keeps_the_minimum_by_moving_the_dragged_edge) {
    struct sizing_case_t {
        int32_t edge;
        sizing_rect_t in, out;
    };
    const int32_t MIN_X = 480, MIN_Y = 275;
    const sizing_case_t cases[] = {
        {1, {500, 100, 600, 600}, {120, 100, 600, 600}}, // left edge: left moves
        {2, {500, 100, 600, 600}, {500, 100, 980, 600}}, // right edge: right moves
        {4, {500, 500, 600, 600}, {120, 325, 600, 600}}, // top-left: both move back
        {8, {500, 500, 600, 600}, {500, 500, 980, 775}}, // bottom-right: both move on
        {5, {0, 500, 100, 600}, {0, 325, 480, 600}},     // top-right
        {7, {0, 500, 100, 600}, {-380, 500, 100, 775}},  // bottom-left
        {9, {0, 0, 1, 1}, {0, 0, 1, 1}},                 // not an edge: unchanged
        {2, {0, 0, 900, 700}, {0, 0, 900, 700}},         // large enough: unchanged
    };
    for (const sizing_case_t &c : cases) {
        sizing_rect_t r = c.in;
        sizing_clamp(&r, c.edge, MIN_X, MIN_Y);
        CHECK(r.left == c.out.left && r.top == c.out.top && r.right == c.out.right &&
              r.bottom == c.out.bottom);
    }
}
