#include "engine/base/heap.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/hashtable.h"
#include "engine/base/log.h"

static_assert(std::endian::native == std::endian::little, "flat forms are stored as they lie in memory");

namespace {

// Default capacities in bytes, by heap id.
constexpr int32_t HEAP_DEFAULT_CAPACITY[] = {
    1024,   // ID_HASH_ITEMS
    1024,   // ID_HASH_STR
    65536,  // ID_STATE_DEVICES
    262144, // ID_STATE_DRIVERS
    131072, // ID_STATE_TEXT
    4096,   // ID_DRIVERPACK_inffile
    4096,   // ID_DRIVERPACK_manufacturer
    8192,   // ID_DRIVERPACK_desc_list
    8192,   // ID_DRIVERPACK_HWID_list
    32768,  // ID_DRIVERPACK_text
    131072, // ID_DRIVERPACK
    8192,   // ID_PARSE
    8192,   // ID_MATCHER
    8192,   // ID_MANAGER
};
constexpr int32_t HEAP_ID_COUNT = sizeof(HEAP_DEFAULT_CAPACITY) / sizeof(HEAP_DEFAULT_CAPACITY[0]);
constexpr int32_t HEAP_FALLBACK_CAPACITY = 4096; // for an id outside the table
constexpr int32_t HEAP_FLAT_HEADER = 8;          // int32 used, int32 itemcount
constexpr int64_t HEAP_MAX_BYTES = INT32_MAX;

void heap_setbase(heap_t *heap, char *block) {
    heap->base = block;
    if (heap->owner_ptr) *heap->owner_ptr = block;
}

// Smallest doubling of the capacity that holds `need` bytes (need <= HEAP_MAX_BYTES).
int32_t heap_doubled(int32_t allocated, int64_t need) {
    int64_t capacity = allocated > 0 ? allocated : 1;
    while (capacity < need) capacity *= 2;
    return static_cast<int32_t>(capacity > HEAP_MAX_BYTES ? HEAP_MAX_BYTES : capacity);
}

// Moves the used bytes into a fresh block of `capacity` bytes, clearing them in the old one so
// that a stale pointer into it reads zeros rather than plausible data.
void heap_move(heap_t *heap, int32_t capacity) {
    char *block = static_cast<char *>(heap_malloc(static_cast<size_t>(capacity)));
    if (heap->used > 0) {
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): used bytes lie in a block
        std::memcpy(block, heap->base, static_cast<size_t>(heap->used));
        std::memset(heap->base, 0, static_cast<size_t>(heap->used));
    }
    std::free(heap->base);
    heap->allocated = capacity;
    heap_setbase(heap, block);
}

// Growth rule for `n` more bytes plus `extra` (the terminating zero of the text appends).
void heap_room(heap_t *heap, int64_t n, int64_t extra) {
    int64_t need = static_cast<int64_t>(heap->used) + n + extra;
    if (n < 0 || need > HEAP_MAX_BYTES) heap_nomem(n);
    if (need > heap->allocated || heap->base == nullptr) heap_move(heap, heap_doubled(heap->allocated, need));
}

// Offset of `src` inside the heap's block, or -1: such a source must be re-read after a move.
int64_t heap_inner(const heap_t *heap, const void *src) {
    uintptr_t p = reinterpret_cast<uintptr_t>(src), b = reinterpret_cast<uintptr_t>(heap->base);
    return heap->base && p >= b && p < b + static_cast<uintptr_t>(heap->allocated)
               ? static_cast<int64_t>(p - b)
               : -1;
}

// Appends n bytes from src and `extra` zero bytes; returns the old `used`.
int32_t heap_append(heap_t *heap, const void *src, int32_t n, int32_t extra) {
    int64_t inner = heap_inner(heap, src);
    heap_room(heap, n, extra);
    if (inner >= 0) src = heap->base + inner;
    int32_t offset = heap->used;
    if (n > 0) std::memcpy(heap->base + offset, src, static_cast<size_t>(n));
    if (extra > 0) std::memset(heap->base + offset + n, 0, static_cast<size_t>(extra));
    heap->used = offset + n + extra;
    return offset;
}

int32_t heap_get_i32(const char *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void heap_put_i32(char *p, int32_t v) { std::memcpy(p, &v, sizeof v); }

} // namespace

void heap_nomem(int64_t size) {
    log_err("No mem %d\n", static_cast<int>(size > HEAP_MAX_BYTES ? -1 : size));
    std::fflush(nullptr);
    std::_Exit(HEAP_EXIT_NOMEM);
}

void *heap_malloc(size_t n) {
    void *block = std::malloc(n > 0 ? n : 1);
    if (block == nullptr) heap_nomem(static_cast<int64_t>(n));
    return block;
}

void heap_init(heap_t *heap, int32_t id, void **owner_ptr, int32_t size, int32_t itemsize) {
    if (size <= 0) size = id >= 0 && id < HEAP_ID_COUNT ? HEAP_DEFAULT_CAPACITY[id] : HEAP_FALLBACK_CAPACITY;
    heap->id = id;
    heap->owner_ptr = owner_ptr;
    heap->used = 0;
    heap->allocated = size;
    heap->itemsize = itemsize > 0 ? itemsize : 1;
    heap->itemcount = 0;
    heap->dedup = nullptr;
    heap_setbase(heap, static_cast<char *>(heap_malloc(static_cast<size_t>(size))));
}

int32_t heap_alloc(heap_t *heap, int32_t n) {
    heap_room(heap, n, 0);
    int32_t offset = heap->used;
    heap->used += n;
    return offset;
}

int32_t heap_allocitem_index(heap_t *heap) {
    int32_t offset = heap_alloc(heap, heap->itemsize);
    std::memset(heap->base + offset, 0, static_cast<size_t>(heap->itemsize));
    heap->itemcount++;
    return offset / heap->itemsize;
}

void *heap_allocitem_ptr(heap_t *heap) {
    int32_t index = heap_allocitem_index(heap);
    return heap->base + static_cast<int64_t>(index) * heap->itemsize;
}

void heap_freelastitem(heap_t *heap) {
    if (heap->itemcount <= 0 || heap->used < heap->itemsize) return;
    heap->itemcount--;
    heap->used -= heap->itemsize;
}

int32_t heap_memcpy(heap_t *heap, const void *src, int32_t n) { return heap_append(heap, src, n, 0); }

int32_t heap_strcpy(heap_t *heap, const char *text) {
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(HEAP_MAX_BYTES)) heap_nomem(-1);
    return heap_append(heap, text, static_cast<int32_t>(n), 1);
}

int32_t heap_memcpyz(heap_t *heap, const void *src, int32_t n) { return heap_append(heap, src, n, 1); }

int32_t heap_memcpyz_lower(heap_t *heap, const void *src, int32_t n) {
    int32_t offset = heap_append(heap, src, n, 1);
    strtolower(heap->base + offset, n);
    return offset;
}

void heap_expand(heap_t *heap, int32_t n) { heap_room(heap, n, 0); }

void heap_relocate(heap_t *heap) { heap_move(heap, heap->allocated); }

void heap_reset(heap_t *heap, int32_t n) {
    if (n < 0 || n > heap->allocated) {
        log_err("ERROR in heap_reset(): %d bytes do not fit a block of %d\n", n, heap->allocated);
        n = n < 0 ? 0 : heap->allocated;
    }
    if (heap->dedup) hash_clear(heap->dedup, 1);
    heap->itemcount = 0;
    heap->used = n;
}

void heap_free(heap_t *heap) {
    std::free(heap->base);
    if (heap->dedup) {
        hash_free(heap->dedup);
        std::free(heap->dedup);
        heap->dedup = nullptr;
    }
    heap->used = heap->allocated = heap->itemcount = 0;
    heap_setbase(heap, nullptr);
}

char *heap_save(const heap_t *heap, char *dst) {
    heap_put_i32(dst, heap->used);
    heap_put_i32(dst + 4, heap->itemcount);
    if (heap->used > 0) std::memcpy(dst + HEAP_FLAT_HEADER, heap->base, static_cast<size_t>(heap->used));
    return dst + HEAP_FLAT_HEADER + heap->used;
}

const char *heap_load(heap_t *heap, const char *src, const char *end) {
    if (src == nullptr || end == nullptr || end < src || end - src < HEAP_FLAT_HEADER) return nullptr;
    int32_t used = heap_get_i32(src), count = heap_get_i32(src + 4);
    if (used < 0 || used > end - src - HEAP_FLAT_HEADER) return nullptr;
    if (count < 0 || count > used / heap->itemsize) return nullptr;
    if (used > heap->allocated || heap->base == nullptr) {
        // The old contents are replaced, so the block is swapped without copying.
        int32_t capacity = heap_doubled(heap->allocated, used);
        char *block = static_cast<char *>(heap_malloc(static_cast<size_t>(capacity)));
        std::free(heap->base);
        heap->allocated = capacity;
        heap_setbase(heap, block);
    }
    if (used > 0) std::memcpy(heap->base, src + HEAP_FLAT_HEADER, static_cast<size_t>(used));
    heap->used = used;
    heap->itemcount = count;
    // Offsets remembered for earlier texts no longer describe these bytes.
    if (heap->dedup) hash_clear(heap->dedup, 1);
    return src + HEAP_FLAT_HEADER + used;
}
