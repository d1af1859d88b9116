// Runs the archive extractor on this program's own command line, with "7za" standing for the
// program name, and exits with the extractor's result.
#include <windows.h>

#include "app/install/extractor.h"

int main() {
    const wchar_t *line = GetCommandLineW();
    // Skip our own name, quoted or not, and one separating blank.
    bool quoted = *line == L'"';
    for (line += quoted; *line && (quoted ? *line != L'"' : *line != L' '); line++) {
    }
    if (*line == L'"') line++;
    if (*line == L' ') line++;
    return sevenzip_console_main(wstr_t(L"7za ") + line);
}
