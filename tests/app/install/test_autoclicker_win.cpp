// The prompt of these tests is a real window (CreateWindow in prompt_win.h) and the autoclicker
// moves the mouse onto it: the test takes the shared display for itself.
#include <windows.h>
#include <process.h>

#include <string>

#include "app/install/autoclicker.h"
#include "tests/support/check.h"
#include "tests/support/prompt_win.h"
#include "tests/support/scratch_win.h"

namespace {

constexpr DWORD CLICK_PATIENCE_MS = 4000;
// Long enough for several passes and a full pause before a press.
constexpr DWORD QUIET_MS = 1500;

unsigned __stdcall stop_autoclicker(void *) {
    autoclicker_set(0);
    return 0;
}

// Runs the autoclicker thread while a prompt of layout is shown; the number of presses.
int clicks_for(const prompt_layout_t &layout, DWORD patience) {
    prompt_clicks = 0;
    SetCursorPos(0, 0); // away from the prompt, so that only the autoclicker brings the mouse there
    HWND prompt = prompt_show(layout);
    prompt_pump(100, [] { return false; });
    autoclicker_set(1);
    prompt_pump(patience, [] { return prompt_clicks > 0; });
    // The thread may be inside a synchronous send to the prompt, which this thread answers: stop
    // it from another thread while this one keeps pumping.
    HANDLE stopper =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, stop_autoclicker, nullptr, 0, nullptr));
    while (MsgWaitForMultipleObjects(1, &stopper, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
        prompt_pump(10, [] { return true; });
    CloseHandle(stopper);
    if (IsWindow(prompt)) DestroyWindow(prompt);
    return prompt_clicks;
}

} // namespace

TEST(known_prompt_is_pressed) { CHECK(clicks_for(PROMPT_KNOWN, CLICK_PATIENCE_MS) >= 1); }

TEST(prompt_a_pixel_off_is_not_pressed) {
    prompt_layout_t off = PROMPT_KNOWN;
    off.child_x += 1;
    CHECK_EQ(clicks_for(off, QUIET_MS), 0);
}

TEST(prompt_that_closes_during_the_pause_is_not_pressed) {
    prompt_vanish = 1;
    prompt_vanished = 0;
    CHECK_EQ(clicks_for(PROMPT_KNOWN, QUIET_MS), 0);
    CHECK(prompt_vanished > 0); // the mouse did come: the prompt was found, then went away
    prompt_vanish = 0;
}

TEST(stopped_thread_ends_without_a_walk) {
    // A known prompt is on the screen, and the thread runs on this thread: one walk would move
    // the mouse onto the button and press it before the call returns.
    prompt_clicks = 0;
    SetCursorPos(0, 0);
    HWND prompt = prompt_show(PROMPT_KNOWN);
    prompt_pump(100, [] { return false; });
    autoclicker_running = 0;
    thread_autoclicker(nullptr);
    prompt_pump(100, [] { return false; });
    POINT at = {-1, -1};
    GetCursorPos(&at);
    CHECK_EQ(prompt_clicks.load(), 0);
    CHECK(at.x == 0 && at.y == 0);
    DestroyWindow(prompt);
}

TEST(dump_describes_windows_and_presses_nothing) {
    prompt_clicks = 0;
    HWND prompt = prompt_show(PROMPT_KNOWN);
    prompt_pump(100, [] { return false; });
    std::string log = capture_log([] { autoclicker_dump(ENUM_LOG); });
    prompt_pump(700, [] { return false; });
    CHECK_EQ(prompt_clicks.load(), 0);
    CHECK(log.find("'Continue'\nClass: 'Button'\nRealClass: 'Button'\n") != std::string::npos);
    CHECK(log.find("* MainWindow (500,270) (500,270)\n* Child (47,139,448,87)\n") != std::string::npos);
    DestroyWindow(prompt);
}
