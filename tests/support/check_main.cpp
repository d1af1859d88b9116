/*
 * Runs each registered test whose name contains the first argument, or all of them without one; a
 * test fails if the failure count changed while it ran.
 */
#include "tests/support/check.h"

int main(int argc, char **argv) {
    int passed = 0, failed = 0;
    for (const check::test_t &test : check::registry()) {
        if (argc > 1 && std::strstr(test.name, argv[1]) == nullptr) continue;
        int before = check::failures();
        test.fn();
        if (check::failures() == before) {
            passed++;
        } else {
            std::printf("  in test %s\n", test.name);
            failed++;
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    // A filter that matches no test also exits with 1.
    return failed == 0 && passed > 0 ? 0 : 1;
}
