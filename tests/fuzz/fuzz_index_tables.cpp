// Feeds arbitrary bytes to the readers of the index files' containers: a heap's flat form, then a
// hash table's flat form right after it, as an index file lays them out. Whatever loads must save
// back to the same bytes and answer finds and find-nexts without reading outside its blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/base/hashtable.h"

namespace {

constexpr int32_t ITEM_SIZES[] = {1, 4, 12, 16, 36};
constexpr int32_t INITIAL_CAPACITY = 64;
constexpr int32_t HEAP_FLAT_HEADER = 8;
constexpr int32_t TABLE_FLAT_HEADER = 12;
constexpr int32_t TABLE_FLAT_ITEM = 16;
constexpr int32_t MAX_PROBES = 64;
constexpr uint8_t DUP_BIT = 0x80;

void check_same(const char *saved, const char *original, size_t n) {
    if (std::memcmp(saved, original, n) != 0) std::abort();
}

void fuzz_heap(heap_t *heap, const char *src, const char *after) {
    // Read every record and byte that the heap claims to hold.
    volatile unsigned sum = 0;
    for (int32_t i = 0; i < heap->used; i++) sum = sum + static_cast<unsigned char>(heap->base[i]);
    if (static_cast<int64_t>(heap->itemcount) * heap->itemsize > heap->used) std::abort();
    size_t n = static_cast<size_t>(after - src);
    char *copy = static_cast<char *>(std::malloc(n));
    if (heap_save(heap, copy) != copy + n) std::abort();
    check_same(copy, src, n);
    std::free(copy);
}

void fuzz_finds(hashtable_t *table, const char *keys, size_t n) {
    int32_t count = table->items_heap.used / static_cast<int32_t>(sizeof(hashitem_t));
    // Keys of stored items, then keys taken from the raw input.
    for (int32_t i = 0; i < count && i < MAX_PROBES; i++) {
        int found = 0;
        int32_t key = table->items[i].key;
        hash_find(table, &key, table->items[i].keylen, &found);
        while (found) hash_findnext_b(table, &found);
    }
    for (size_t at = 0; at + 4 <= n && at / 4 < MAX_PROBES; at += 4) {
        int found = 0;
        hash_find(table, keys + at, 4, &found);
        while (found) hash_findnext_b(table, &found);
    }
    // A pair added in mode ADD joins the end of its chain, so its key's walk meets it.
    if (table->size <= 0) return;
    int32_t extra = static_cast<int32_t>(n);
    hash_add(table, &extra, 4, -7, HASH_MODE_ADD);
    int found = 0;
    bool seen = false;
    for (intptr_t v = hash_find(table, &extra, 4, &found); found; v = hash_findnext_b(table, &found)) {
        seen = seen || v == -7;
    }
    if (!seen) std::abort();
}

void fuzz_table(const char *src, const char *end) {
    hashtable_t table;
    const char *after = hash_load(&table, src, end);
    if (after != nullptr) {
        size_t n = static_cast<size_t>(after - src);
        if (n < TABLE_FLAT_HEADER || (n - TABLE_FLAT_HEADER) % TABLE_FLAT_ITEM != 0) std::abort();
        char *copy = static_cast<char *>(std::malloc(n));
        if (hash_save(&table, copy) != copy + n) std::abort();
        check_same(copy, src, n);
        std::free(copy);
    } else if (table.size != 0) {
        std::abort(); // a refused form leaves an empty table
    }
    fuzz_finds(&table, src, static_cast<size_t>(end - src));
    hash_free(&table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const char *src = reinterpret_cast<const char *>(data) + 1,
               *end = reinterpret_cast<const char *>(data) + size;
    int32_t itemsize = ITEM_SIZES[(data[0] & ~DUP_BIT) % (sizeof ITEM_SIZES / sizeof ITEM_SIZES[0])];

    heap_t heap;
    char *base = nullptr;
    heap_init(&heap, ID_DRIVERPACK_HWID_list, reinterpret_cast<void **>(&base), INITIAL_CAPACITY, itemsize);
    const char *after = heap_load(&heap, src, end);
    if (after != nullptr) {
        if (after < src + HEAP_FLAT_HEADER || after > end || base != heap.base) std::abort();
        fuzz_heap(&heap, src, after);
        // The table follows the heap, as in an index file.
        fuzz_table(after, end);
    } else if (heap.used != 0 || heap.itemcount != 0) {
        std::abort(); // a refused form leaves the heap as it was
    }
    fuzz_table(src, end);
    // Texts taken from the input go through the duplicate-free append (on some inputs only: its
    // table of 8192 buckets costs more than the rest of a run).
    bool dup = data[0] & DUP_BIT;
    for (const char *p = src; dup && p + 8 <= end && p < src + MAX_PROBES * 8; p += 8) {
        int32_t a = heap_memcpyz_dup(&heap, p, 8);
        if (heap_memcpyz_dup(&heap, p, 8) != a || std::memcmp(heap.base + a, p, 8) != 0) std::abort();
    }
    heap_free(&heap);
    return 0;
}
