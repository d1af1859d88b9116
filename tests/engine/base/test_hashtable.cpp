#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/hashtable.h"
#include "engine/base/log.h"
#include "tests/support/check.h"
#include "tests/support/native/wide_native.h"

namespace {

std::vector<intptr_t> all_values(hashtable_t *t, const void *key, int32_t keylen) {
    std::vector<intptr_t> out;
    int found = 0;
    intptr_t v = hash_find(t, key, keylen, &found);
    while (found) {
        out.push_back(v);
        v = hash_findnext_b(t, &found);
    }
    return out;
}

std::vector<intptr_t> all_values(hashtable_t *t, const std::string &key) {
    return all_values(t, key.data(), static_cast<int32_t>(key.size()));
}

std::vector<intptr_t> all_int_values(hashtable_t *t, int32_t key) { return all_values(t, &key, 4); }

std::vector<char> saved(const hashtable_t *t) {
    std::vector<char> out(12 + 16 * static_cast<size_t>(t->items_heap.used / sizeof(hashitem_t)));
    CHECK(hash_save(t, out.data()) == out.data() + out.size());
    return out;
}

int32_t i32_at(const std::vector<char> &bytes, size_t offset) {
    int32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

void set_i32(std::vector<char> &bytes, size_t offset, int32_t v) {
    std::memcpy(bytes.data() + offset, &v, 4);
}

// Runs `body` with the log file going to a temporary file, and returns what was logged.
template <class F> std::string logged(F body) {
    logfile = std::tmpfile();
    body();
    std::string text(static_cast<size_t>(std::ftell(logfile)), '\0');
    std::rewind(logfile);
    size_t got = std::fread(text.data(), 1, text.size(), logfile);
    text.resize(got);
    std::fclose(logfile);
    logfile = nullptr;
    return text;
}

typedef std::vector<intptr_t> values_t;

} // namespace

TEST(hash_codes_and_buckets_follow_the_index_format) {
    CHECK_EQ(hash_getcode("", 0), 5381u);
    CHECK_EQ(hash_getcode("abc", 3), 0x0B873285u);
    CHECK_EQ(hash_getcode("\xE9", 1), 0xFFFD4A4Cu);

    hashtable_t t;
    hash_init(&t, ID_INDEXES, 1024, HASH_FLAG_INTKEY);
    int32_t key = static_cast<int32_t>(hash_getcode("abc", 3));
    hash_add(&t, &key, 4, 7, HASH_MODE_ADD);
    hash_add(&t, &key, 4, 8, HASH_MODE_ADD);
    std::vector<char> form = saved(&t);
    // Bucket 638 holds the first pair; the second is the first item after the buckets.
    CHECK_EQ(i32_at(form, 0), 1024);
    CHECK_EQ(i32_at(form, 4), 1025 * 16);
    CHECK_EQ(i32_at(form, 8), 1025);
    size_t b = 12 + 638 * 16, c = 12 + 1024 * 16;
    CHECK(i32_at(form, b) == key && i32_at(form, b + 4) == 7 && i32_at(form, b + 8) == 1024 &&
          i32_at(form, b + 12) == 4);
    CHECK(i32_at(form, c) == key && i32_at(form, c + 4) == 8 && i32_at(form, c + 8) == -1 &&
          i32_at(form, c + 12) == 4);
    for (int i = 0; i < 1024; i++) {
        if (i != 638 && i32_at(form, 12 + i * 16 + 8) != 0) CHECK(!"only bucket 638 is taken");
    }
    hash_free(&t);
}

TEST(hash_modes_and_find_next_walk_duplicates_in_insertion_order) {
    hashtable_t t;
    hash_init(&t, ID_INF_LIST, 1, 0); // one bucket: every key shares the chain
    hash_add(&t, "k", 1, 1, HASH_MODE_ADD);
    hash_add(&t, "other", 5, 9, HASH_MODE_ADD);
    hash_add(&t, "k", 1, 2, HASH_MODE_ADD);
    hash_add(&t, "k", 1, 3, HASH_MODE_ADD);
    CHECK(all_values(&t, "k") == values_t({1, 2, 3}));
    int found = 1;
    CHECK_EQ(hash_findnext_b(&t, &found), intptr_t(0));
    CHECK_EQ(found, 0);

    hash_add(&t, "other", 5, 10, HASH_MODE_INTACT);
    CHECK(all_values(&t, "other") == values_t({9}));
    hash_add(&t, "other", 5, 11, HASH_MODE_REPLACE);
    hash_add(&t, "new", 3, 12, HASH_MODE_REPLACE);
    CHECK(all_values(&t, "other") == values_t({11}));
    CHECK(all_values(&t, "new") == values_t({12}));

    std::string log = logged([&] { hash_add(&t, "k", 1, 4, 7); });
    std::string line = "hash_add(): invalid mode\n";
    CHECK_EQ(log, line + line + line); // once for every equal key met
    CHECK(all_values(&t, "k") == values_t({1, 2, 3, 4}));

    // The cursor key can be named anew; it continues from where the last find stopped.
    CHECK_EQ(hash_find_str(&t, "k"), intptr_t(1));
    CHECK_EQ(hash_findnext_str(&t, "k"), intptr_t(2));
    CHECK_EQ(hash_findnext(&t), intptr_t(3));
    hash_free(&t);
}

TEST(hash_compares_whole_keys_of_equal_length) {
    hashtable_t t;
    hash_init(&t, ID_INF_LIST, 1, 0);
    hash_add(&t, "ab", 2, 1, HASH_MODE_ADD);
    hash_add(&t, "abc", 3, 2, HASH_MODE_ADD);
    hash_add(&t, "a\0b", 3, 3, HASH_MODE_ADD);
    hash_add(&t, "a\0c", 3, 4, HASH_MODE_ADD);
    hash_add(&t, "", 0, 5, HASH_MODE_ADD);
    struct {
        std::string key;
        values_t values;
    } cases[] = {{"ab", {1}},
                 {"abc", {2}},
                 {"a", {}},
                 {std::string("a\0b", 3), {3}},
                 {std::string("a\0c", 3), {4}},
                 {std::string("a\0", 2), {}},
                 {"", {5}},
                 {"abcd", {}}};
    for (auto &c : cases) CHECK(all_values(&t, c.key) == c.values);
    hash_free(&t);
}

TEST(hash_nocase_tables_fold_keys_of_any_length) {
    hashtable_t t;
    hash_init(&t, ID_STRINGS, 1024, HASH_FLAG_NOCASE | HASH_FLAG_FREEVALUES);
    hash_add(&t, "Strings", 7, reinterpret_cast<intptr_t>(memdupz("1", 1)), HASH_MODE_ADD);
    hash_add(&t, "strings", 7, reinterpret_cast<intptr_t>(memdupz("2", 1)), HASH_MODE_ADD);
    hash_add(&t, "STRINGS", 7, reinterpret_cast<intptr_t>(memdupz("3", 1)), HASH_MODE_ADD);
    std::string seen;
    for (intptr_t v : all_values(&t, "sTrInGs")) seen += reinterpret_cast<const char *>(v);
    CHECK_EQ(seen, "123");
    CHECK_EQ(hash_find_str(&t, "STRINGS"), intptr_t(hash_find_str(&t, "strings")));
    CHECK(std::strcmp(reinterpret_cast<const char *>(hash_findnext_str(&t, "StRiNgS")), "2") == 0);
    // Replacing an owned value frees the old one (the leak checker would see it otherwise).
    hash_add(&t, "STRINGS", 7, reinterpret_cast<intptr_t>(memdupz("4", 1)), HASH_MODE_REPLACE);
    CHECK(std::strcmp(reinterpret_cast<const char *>(hash_find_str(&t, "strings")), "4") == 0);

    // Keys longer than the fold buffer are folded whole, stored and walked like short ones.
    std::string upper(3 * HASH_KEY_SCRATCH, 'K'), lower(3 * HASH_KEY_SCRATCH, 'k');
    upper.back() = 'X';
    lower.back() = 'x';
    hash_add(&t, upper.data(), static_cast<int32_t>(upper.size()),
             reinterpret_cast<intptr_t>(memdupz("a", 1)), HASH_MODE_ADD);
    hash_add(&t, lower.data(), static_cast<int32_t>(lower.size()),
             reinterpret_cast<intptr_t>(memdupz("b", 1)), HASH_MODE_ADD);
    seen.clear();
    for (intptr_t v : all_values(&t, upper)) seen += reinterpret_cast<const char *>(v);
    CHECK_EQ(seen, "ab");
    CHECK(all_values(&t, lower.substr(1)).empty());
    CHECK(all_values(&t, "strings").size() == 3); // a short cursor after a long one

    hash_clear(&t, 1);
    CHECK(all_values(&t, "strings").empty());
    CHECK_EQ(t.items_heap.used, int32_t(1024 * sizeof(hashitem_t)));
    CHECK_EQ(t.strs_heap.used, 1);
    hash_add(&t, "again", 5, reinterpret_cast<intptr_t>(memdupz("5", 1)), HASH_MODE_ADD);
    CHECK(all_values(&t, "AGAIN").size() == 1);
    hash_free(&t);
    CHECK(all_values(&t, "again").empty()); // a freed table answers nothing, safely
}

TEST(hash_tables_without_buckets_answer_nothing) {
    hashtable_t t;
    hash_init(&t, ID_INDEXES, 0, HASH_FLAG_INTKEY);
    int32_t key = 5;
    int found = 1;
    CHECK_EQ(hash_find(&t, &key, 4, &found), intptr_t(0));
    CHECK_EQ(found, 0);
    CHECK_EQ(hash_findnext_b(&t, &found), intptr_t(0));
    hash_add(&t, &key, 4, 1, HASH_MODE_ADD); // logged and dropped
    CHECK(all_int_values(&t, key).empty());
    hash_free(&t);
}

// One code per key serves tables of any size, and finds what hash_find finds in the same order.
TEST(hash_find_int_with_one_code_agrees_with_hash_find_in_every_table) {
    for (int32_t size : {0, 1, 7, 1024}) {
        hashtable_t t;
        hash_init(&t, ID_INDEXES, size, HASH_FLAG_INTKEY);
        for (int32_t i = 0; i < 300; i++) {
            int32_t k = (i % 60) * 0x01000193;
            hash_add(&t, &k, 4, i, HASH_MODE_ADD);
        }
        for (int32_t k0 = 0; k0 < 70; k0++) { // keys 60 to 69 are absent
            int32_t k = k0 * 0x01000193;
            uint32_t code = hash_intkey_code(k);
            for (int32_t depth = 0; depth < 4; depth++) hash_prefetch_int_chain(&t, code, depth);
            std::vector<intptr_t> got;
            int found = 0;
            for (intptr_t v = hash_find_int(&t, k, code, &found); found; v = hash_findnext_b(&t, &found))
                got.push_back(v);
            CHECK(got == all_int_values(&t, k));
            CHECK_EQ(got.size(), size_t(size > 0 && k0 < 60 ? 5 : 0));
        }
        hash_free(&t);
    }
}

TEST(hash_flat_form_round_trips_with_the_same_chains) {
    hashtable_t t;
    hash_init(&t, ID_INDEXES, 16, HASH_FLAG_INTKEY);
    for (int32_t i = 0; i < 200; i++) {
        int32_t k = i % 50;
        hash_add(&t, &k, 4, i, HASH_MODE_ADD);
    }
    std::vector<char> form = saved(&t);
    form.push_back('!'); // bytes after the form are not read
    hashtable_t r;
    const char *after = hash_load(&r, form.data(), form.data() + form.size());
    CHECK(after == form.data() + form.size() - 1);
    CHECK_EQ(r.size, 16);
    CHECK_EQ(r.id, int32_t(ID_INDEXES));
    for (int32_t k = 0; k < 50; k++) CHECK(all_int_values(&r, k) == values_t({k, k + 50, k + 100, k + 150}));
    form.pop_back();
    CHECK(saved(&r) == form);
    int32_t key = 1000;
    hash_add(&r, &key, 4, 1, HASH_MODE_ADD); // a loaded table takes new pairs
    CHECK(all_int_values(&r, key) == values_t({1}));
    hash_free(&t);
    hash_free(&r);
}

TEST(hash_load_refuses_damaged_forms_and_leaves_an_empty_table) {
    // Two buckets; bucket 0 chains to item 2; bucket 1 empty.
    std::vector<char> good(12 + 3 * 16, 0);
    set_i32(good, 0, 2);
    set_i32(good, 4, 48);
    set_i32(good, 8, 3);
    int32_t item[3][4] = {{10, 1, 2, 4}, {0, 0, 0, 0}, {11, 2, -1, 4}};
    std::memcpy(good.data() + 12, item, sizeof item);
    hashtable_t t;
    REQUIRE(hash_load(&t, good.data(), good.data() + good.size()) != nullptr);
    hash_free(&t);

    struct {
        const char *what;
        size_t offset; // where to write
        int32_t value;
        size_t cut; // bytes dropped from the end
    } cases[] = {
        {"short header", 0, 2, good.size() - 11},
        {"negative buckets", 0, -1, 0},
        {"more buckets than items", 0, 4, 0},
        {"items not whole", 4, 47, 0},
        {"items beyond the input", 4, 64, 0},
        {"items cut short", 4, 48, 1},
        {"negative records", 8, -1, 0},
        {"more records than items", 8, 4, 0},
        {"link beyond the items", 12 + 8, 3, 0},
        {"link into a bucket", 12 + 8, 1, 0},
        {"link to itself", 12 + 32 + 8, 2, 0},
        {"link below -1", 12 + 32 + 8, -2, 0},
        {"key longer than 4 bytes", 12 + 32 + 12, 5, 0},
        {"negative key length", 12 + 12, -1, 0},
        {"huge bucket count", 0, INT32_MAX, 0},
    };
    for (auto &c : cases) {
        std::vector<char> form = good;
        set_i32(form, c.offset, c.value);
        form.resize(form.size() - c.cut);
        hashtable_t bad;
        const char *after = hash_load(&bad, form.data(), form.data() + form.size());
        if (after != nullptr) std::printf("accepted: %s\n", c.what);
        CHECK(after == nullptr);
        CHECK_EQ(bad.size, 0);
        CHECK(all_int_values(&bad, 10).empty());
        hash_free(&bad);
    }
}

TEST(hash_stats_report_the_table) {
    hashtable_t t;
    hash_init(&t, ID_INF_LIST, 1, 0);
    hash_add(&t, "a", 1, 1, HASH_MODE_ADD);
    hash_add(&t, "b", 1, 2, HASH_MODE_ADD);
    hash_add(&t, "c", 1, 3, HASH_MODE_ADD);
    hash_find_str(&t, "c");
    hash_find_str(&t, "zz");
    std::string log = logged([&] { hash_stats(&t); });
    char expected[512];
    int item = static_cast<int>(sizeof(hashitem_t));
    std::snprintf(expected, sizeof expected,
                  "Hash stats\n  Space\n    Size:    1/   1\t\t[100%%]\n    Deep:    2\n    Itms: %d[3]/%d\n"
                  "    Strs: 7[0]/4096\n  Perfomance\n    Hits:    1/   2\t\t[ 50%%]\n"
                  "    Cmps:    1/   6\t\t( 17%%)\n\n",
                  3 * item, 4 * item);
    CHECK_EQ(log, std::string(expected));
    hash_free(&t);
}

TEST(heap_memcpyz_dup_stores_each_text_once) {
    heap_t heap;
    char *text = nullptr;
    heap_init(&heap, ID_DRIVERPACK_text, reinterpret_cast<void **>(&text), 64, 1);
    heap_memcpyz(&heap, "", 0);
    int32_t first = heap_memcpyz_dup(&heap, "hello", 5);
    CHECK_EQ(first, 1);
    CHECK_EQ(heap.used, 7);
    CHECK_EQ(heap_memcpyz_dup(&heap, "hello", 5), first);
    CHECK_EQ(heap.used, 7);
    CHECK_EQ(heap_memcpyz_dup(&heap, "hell", 4), 7);
    // Many texts move the heap; the earlier offsets and bytes stay right.
    std::vector<int32_t> offsets;
    for (int i = 0; i < 3000; i++)
        offsets.push_back(heap_memcpyz_dup(&heap, std::to_string(i).c_str(),
                                           static_cast<int32_t>(std::to_string(i).size())));
    int32_t used = heap.used;
    for (int i = 0; i < 3000; i++) {
        std::string s = std::to_string(i);
        CHECK_EQ(heap_memcpyz_dup(&heap, s.c_str(), static_cast<int32_t>(s.size())), offsets[i]);
        if (s != text + offsets[i]) CHECK(!"stored text changed");
    }
    CHECK_EQ(heap.used, used);
    CHECK_EQ(heap_memcpyz_dup(&heap, "hello", 5), first);
    // A text taken from the heap itself is found, or stored, without reading a moved block.
    CHECK_EQ(heap_memcpyz_dup(&heap, text + first, 5), first);
    int32_t tail = heap_memcpyz_dup(&heap, text + first, 3);
    CHECK_EQ(std::string(text + tail), "hel");
    heap_free(&heap);
}

TEST(byte_string_helpers_change_exactly_n_bytes) {
    char bytes[] = {'a', 'B', '\0', 'c', 'D', 'e'};
    strtoupper(bytes, 5);
    CHECK_EQ(std::string(bytes, 6), std::string("AB\0CDe", 6));
    strtolower(bytes, 4);
    CHECK_EQ(std::string(bytes, 6), std::string("ab\0cDe", 6));
    char *empty = strtolower_dup("");
    CHECK(empty[0] == 0);
    std::free(empty);
    char *lowered = strtolower_dup("MiXed 1");
    CHECK_EQ(lowered, "mixed 1");
    std::free(lowered);
    char *copy = memdupz("x\0y", 3);
    CHECK_EQ(std::string(copy, 4), std::string("x\0y\0", 4));
    std::free(copy);
}

// In 932 the second byte of a letter may be an ASCII capital: A (83 41) and the other letter
// 83 61, or the letter 83 4A and 83 6A, must stay apart in every case-blind key.
TEST(double_byte_letters_fold_as_letters) {
    wide_native_codepage(932);
    strcase_init();
    const struct {
        std::string text, lower, upper;
    } cases[] = {
        {"\x83\x41"
         "Ab",
         "\x83\x41"
         "ab",
         "\x83\x41"
         "AB"},
        {"\x83\x61x\x83\x4A", "\x83\x61x\x83\x4A", "\x83\x61X\x83\x4A"},
        {"\x95\x5C"
         "D\xB1",
         "\x95\x5C"
         "d\xB1",
         "\x95\x5C"
         "D\xB1"},                   // a half-width letter is kept too
        {"Q\x83", "q\x83", "Q\x83"}, // a lead byte at the end
    };
    for (const auto &c : cases) {
        std::string lower = c.text, upper = c.text;
        strtolower(lower.data(), static_cast<int32_t>(lower.size()));
        strtoupper(upper.data(), static_cast<int32_t>(upper.size()));
        CHECK_EQ(lower, c.lower);
        CHECK_EQ(upper, c.upper);
        char *dup = strtolower_dup(c.text.c_str());
        CHECK_EQ(std::string(dup), c.lower);
        std::free(dup);
    }
    hashtable_t t;
    hash_init(&t, ID_STRINGS, 16, HASH_FLAG_NOCASE);
    hash_add(&t, "\x83\x41\x83\x43", 4, 1, HASH_MODE_INTACT);
    hash_add(&t, "\x83\x61\x83\x63", 4, 2, HASH_MODE_INTACT);
    CHECK(all_values(&t, "\x83\x41\x83\x43") == std::vector<intptr_t>{1});
    CHECK(all_values(&t, "\x83\x61\x83\x63") == std::vector<intptr_t>{2});
    hash_free(&t);
    wide_native_codepage(1252);
    strcase_init();
    std::string ascii = "\x83\x41";
    strtolower(ascii.data(), 2);
    CHECK_EQ(ascii, std::string("\x83\x61")); // a single-byte page folds every byte
}
