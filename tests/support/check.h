// A small test framework that builds natively and for Windows alike.
//   TEST(name) { CHECK(cond); CHECK_EQ(a, b); }
// The runner prints one line per failure and "N passed, N failed" at the end.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace check {

// The name is the string literal that TEST makes from its argument, so the pointer stays valid for
// the whole run without a copy.
struct test_t {
    const char *name;
    void (*fn)();
};

// A function-local static is built on the first call, so registrars in any source file find a live
// vector, whatever order the files' statics are initialised in.
inline std::vector<test_t> &registry() {
    static std::vector<test_t> tests;
    return tests;
}

// Counts failed checks, not failed tests: three failing CHECKs in one test add three.
inline int &failures() {
    static int count;
    return count;
}

struct registrar_t {
    registrar_t(const char *name, void (*fn)()) { registry().push_back({name, fn}); }
};

// Only records the failure and returns; whether the test goes on is up to the calling macro.
inline void fail(const char *file, int line, const char *what) {
    std::printf("%s:%d: FAILED %s\n", file, line, what);
    failures()++;
}

template <class A, class B> bool equal(const A &a, const B &b) { return a == b; }
// Compares C strings by content; the template would compare their addresses.
inline bool equal(const char *a, const char *b) { return std::strcmp(a, b) == 0; }
// Needed for a non-const first argument: the template would match it without a const conversion,
// win, and compare addresses.
inline bool equal(char *a, const char *b) { return std::strcmp(a, b) == 0; }

} // namespace check

// TEST(heap) declares test_heap, registers it as "heap" through the static registrar_heap, then
// opens the definition that the braces after the macro complete. A name can therefore be used once
// per source file.
#define TEST(name)                                                                                           \
    static void test_##name();                                                                               \
    static check::registrar_t registrar_##name(#name, test_##name);                                          \
    static void test_##name()

// The do/while (0) makes the macro one statement, so it can stand in an unbraced if/else. The test
// continues after a failure.
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) check::fail(__FILE__, __LINE__, #cond);                                                 \
    } while (0)

// Evaluates each argument once and reports source text, not values: CHECK_EQ(n, 3) prints "n ==
// 3".
#define CHECK_EQ(a, b)                                                                                       \
    do {                                                                                                     \
        if (!check::equal((a), (b))) check::fail(__FILE__, __LINE__, #a " == " #b);                          \
    } while (0)

// Stops the current test when the condition fails, for checks that later lines depend on.
#define REQUIRE(cond)                                                                                        \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            check::fail(__FILE__, __LINE__, #cond);                                                          \
            return;                                                                                          \
        }                                                                                                    \
    } while (0)
