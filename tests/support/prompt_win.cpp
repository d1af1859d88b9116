// prompt.exe [offset [seconds]]: shows a prompt of the second known layout with its button moved
// offset pixels to the right (0 by default) for up to seconds (10 by default), and exits with the
// number of presses of its button once one came or the time ran out.
#include <cstdlib>

#include "tests/support/prompt_win.h"

int main(int argc, char **argv) {
    prompt_layout_t layout = PROMPT_KNOWN;
    if (argc > 1) layout.child_x += atoi(argv[1]);
    DWORD seconds = argc > 2 ? static_cast<DWORD>(atoi(argv[2])) : 10;
    prompt_show(layout);
    prompt_pump(seconds * 1000, [] { return prompt_clicks > 0; });
    return prompt_clicks;
}
