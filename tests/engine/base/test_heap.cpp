#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/hashtable.h"
#include "engine/base/heap.h"
#include "tests/support/check.h"

namespace {

struct text_heap_t {
    heap_t heap;
    char *text;
};

void text_init(text_heap_t *t, int32_t size) {
    heap_init(&t->heap, ID_DRIVERPACK_text, reinterpret_cast<void **>(&t->text), size, 1);
}

std::vector<char> flat(int32_t used, int32_t count, const std::string &body) {
    std::vector<char> out(8 + body.size());
    std::memcpy(out.data(), &used, 4);
    std::memcpy(out.data() + 4, &count, 4);
    std::memcpy(out.data() + 8, body.data(), body.size());
    return out;
}

// Runs `body` in a child process and returns its exit status, or -1 when it did not exit.
template <class F> int exit_status_of(F body) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(heap_init_takes_the_default_capacity_of_its_id) {
    struct {
        int32_t id, size, capacity;
    } cases[] = {{ID_STATE_DRIVERS, 0, 262144},
                 {ID_HASH_ITEMS, 0, 1024},
                 {ID_MANAGER, 0, 8192},
                 {ID_STATE_TEXT, 100, 100}};
    for (auto c : cases) {
        char *base = nullptr;
        heap_t heap;
        heap_init(&heap, c.id, reinterpret_cast<void **>(&base), c.size, 1);
        CHECK_EQ(heap.allocated, c.capacity);
        CHECK(base == heap.base && base != nullptr);
        CHECK_EQ(heap.used, 0);
        heap_free(&heap);
        CHECK(base == nullptr);
    }
}

TEST(heap_grows_by_doubling_and_keeps_its_owner_pointer_current) {
    text_heap_t t;
    text_init(&t, 1024);
    std::string fill(1000, 'x');
    CHECK_EQ(heap_memcpy(&t.heap, fill.data(), 1000), 0);
    char *before = t.text;
    CHECK_EQ(heap_alloc(&t.heap, 24), 1000); // exactly the free space: nothing moves
    CHECK(t.text == before);
    CHECK_EQ(heap_alloc(&t.heap, 0), 1024);
    CHECK_EQ(t.heap.allocated, 1024);
    CHECK_EQ(heap_memcpyz(&t.heap, "ab", 2), 1024); // one byte more doubles
    CHECK_EQ(t.heap.allocated, 2048);
    CHECK(t.text == t.heap.base);
    CHECK_EQ(std::string(t.text, 1000), fill);
    CHECK_EQ(std::string(t.text + 1024), "ab");
    heap_free(&t.heap);

    text_init(&t, 1024);
    heap_alloc(&t.heap, 1000);
    heap_alloc(&t.heap, 3000); // doubles twice at once
    CHECK_EQ(t.heap.allocated, 4096);
    heap_relocate(&t.heap);
    CHECK_EQ(t.heap.allocated, 4096);
    CHECK(t.text == t.heap.base);
    heap_free(&t.heap);
}

TEST(heap_appends_from_its_own_block_across_a_move) {
    text_heap_t t;
    text_init(&t, 16);
    heap_strcpy(&t.heap, "0123456789");
    // The source lies in the block that the append moves away.
    int32_t at = heap_memcpyz(&t.heap, t.text, 10);
    CHECK_EQ(t.heap.allocated, 32);
    CHECK_EQ(std::string(t.text + at), "0123456789");
    at = heap_memcpyz_lower(&t.heap, "MiXeD", 5);
    CHECK_EQ(std::string(t.text + at), "mixed");
    heap_free(&t.heap);
}

TEST(heap_records_reuse_the_last_index_cleared) {
    struct rec_t {
        int32_t a, b;
    };
    rec_t *recs = nullptr;
    heap_t heap;
    heap_init(&heap, ID_MATCHER, reinterpret_cast<void **>(&recs), 16, sizeof(rec_t));
    CHECK_EQ(heap_allocitem_index(&heap), 0);
    CHECK_EQ(heap_allocitem_index(&heap), 1);
    recs[1] = {7, 8};
    heap_freelastitem(&heap);
    CHECK_EQ(heap_allocitem_index(&heap), 1);
    CHECK(recs[1].a == 0 && recs[1].b == 0);
    rec_t *p = static_cast<rec_t *>(heap_allocitem_ptr(&heap)); // grows to 32 bytes
    CHECK(p == recs + 2);
    CHECK_EQ(heap.itemcount, 3);
    CHECK_EQ(heap.used, 24);
    heap_free(&heap);
}

TEST(heap_flat_form_round_trips_and_grows_the_reader) {
    text_heap_t t;
    text_init(&t, 64);
    char empty[8];
    CHECK(heap_save(&t.heap, empty) == empty + 8);
    CHECK_EQ(std::string(empty, 8), std::string(8, '\0'));

    std::string body(5000, 'q');
    heap_memcpy(&t.heap, body.data(), 5000);
    t.heap.itemcount = 3;
    std::vector<char> form(8 + 5000);
    CHECK(heap_save(&t.heap, form.data()) == form.data() + form.size());

    text_heap_t r;
    text_init(&r, 1024);
    const char *after = heap_load(&r.heap, form.data(), form.data() + form.size());
    CHECK(after == form.data() + form.size());
    CHECK_EQ(r.heap.allocated, 8192); // next power-of-two multiple of 1024 that holds 5000
    CHECK(r.text == r.heap.base);
    CHECK_EQ(r.heap.used, 5000);
    CHECK_EQ(r.heap.itemcount, 3);
    CHECK_EQ(std::string(r.text, 5000), body);
    heap_free(&t.heap);
    heap_free(&r.heap);
}

TEST(heap_load_refuses_lengths_that_do_not_fit_and_leaves_the_heap_alone) {
    struct {
        const char *what;
        std::vector<char> form;
        int32_t itemsize;
    } cases[] = {
        {"short header", std::vector<char>(7, 0), 1},
        {"negative used", flat(-1, 0, ""), 1},
        {"used beyond the input", flat(5, 0, "abcd"), 1},
        {"huge used", flat(INT32_MAX, 0, "abcd"), 1},
        {"negative count", flat(4, -1, "abcd"), 1},
        {"more records than bytes", flat(8, 3, "abcdefgh"), 4},
    };
    for (auto &c : cases) {
        heap_t heap;
        char *base = nullptr;
        heap_init(&heap, ID_STATE_DEVICES, reinterpret_cast<void **>(&base), 16, c.itemsize);
        heap_memcpy(&heap, "keep", 4);
        const char *after = heap_load(&heap, c.form.data(), c.form.data() + c.form.size());
        if (after != nullptr) std::printf("accepted: %s\n", c.what);
        CHECK(after == nullptr);
        CHECK(heap.used == 4 && heap.itemcount == 0 && heap.allocated == 16);
        CHECK(base == heap.base && std::memcmp(base, "keep", 4) == 0);
        heap_free(&heap);
    }
    // A form exactly as long as its input is fine, and bytes after it are not read.
    std::vector<char> ok = flat(8, 2, "abcdefgh");
    heap_t heap;
    char *base = nullptr;
    heap_init(&heap, ID_STATE_DEVICES, reinterpret_cast<void **>(&base), 16, 4);
    CHECK(heap_load(&heap, ok.data(), ok.data() + ok.size()) == ok.data() + ok.size());
    CHECK_EQ(heap.itemcount, 2);
    heap_free(&heap);
}

TEST(heap_reset_keeps_leading_bytes_and_forgets_duplicate_texts) {
    text_heap_t t;
    text_init(&t, 64);
    heap_memcpy(&t.heap, "\0\0", 2);
    int32_t first = heap_memcpyz_dup(&t.heap, "hello", 5);
    CHECK_EQ(first, 2);
    heap_reset(&t.heap, 2);
    CHECK(t.heap.used == 2 && t.heap.itemcount == 0 && t.heap.allocated == 64);
    CHECK(t.text[0] == 0 && t.text[1] == 0);
    CHECK_EQ(heap_memcpyz_dup(&t.heap, "world", 5), 2);
    CHECK_EQ(heap_memcpyz_dup(&t.heap, "hello", 5), 8); // stored anew after the reset
    heap_free(&t.heap);
    CHECK(t.heap.dedup == nullptr);
}

TEST(heap_ends_the_process_rather_than_overflow) {
    int status = exit_status_of([] {
        text_heap_t t;
        text_init(&t, 16);
        heap_alloc(&t.heap, 10);
        heap_alloc(&t.heap, INT32_MAX - 5); // used + n does not fit int32
    });
    CHECK_EQ(status, int(HEAP_EXIT_NOMEM));
    status = exit_status_of([] {
        text_heap_t t;
        text_init(&t, 16);
        heap_memcpyz(&t.heap, "x", -2);
    });
    CHECK_EQ(status, int(HEAP_EXIT_NOMEM));
}
