// The one growable container: a block of bytes that grows by doubling, used as an array of
// fixed-size records or as a pool of strings. Records refer to each other by index and to
// strings by byte offset, never by pointer, because the block moves.
#pragma once
#include <cstddef>
#include <cstdint>

struct hashtable_t;

enum heap_id_t : int32_t {
    ID_HASH_ITEMS = 0,
    ID_HASH_STR = 1,
    ID_STATE_DEVICES = 2,
    ID_STATE_DRIVERS = 3,
    ID_STATE_TEXT = 4,
    ID_DRIVERPACK_inffile = 5,
    ID_DRIVERPACK_manufacturer = 6,
    ID_DRIVERPACK_desc_list = 7,
    ID_DRIVERPACK_HWID_list = 8,
    ID_DRIVERPACK_text = 9,
    ID_DRIVERPACK = 10,
    ID_PARSE = 11,
    ID_MATCHER = 12,
    ID_MANAGER = 13,
};

struct heap_t {
    int32_t id;
    void **owner_ptr; // receives `base` after every move, null after heap_free
    char *base;
    int32_t used;
    int32_t allocated;
    int32_t itemsize;
    int32_t itemcount;
    hashtable_t *dedup; // table of heap_memcpyz_dup, created on first use
};

// A heap never hands out memory it could not get: a failed allocation, or a size that does not fit
// int32, logs "No mem %d\n" and ends the process with this code (Windows' ERROR_NOT_ENOUGH_MEMORY).
enum : int { HEAP_EXIT_NOMEM = 8 };

// Logs "No mem %d\n" with the size asked for (-1 when it does not fit int32) and ends the process.
[[noreturn]] void heap_nomem(int64_t size);
// malloc that never returns null (see HEAP_EXIT_NOMEM); the block is released with free().
void *heap_malloc(size_t n);

// Capacity `size`, or the id's default when 0. The owner's variable receives the block.
void heap_init(heap_t *heap, int32_t id, void **owner_ptr, int32_t size, int32_t itemsize);
// Each append returns the offset (or index) where its bytes start: `used` before the call.
// A source may lie inside the heap's own block; it is read after the block has moved.
int32_t heap_alloc(heap_t *heap, int32_t n);
int32_t heap_allocitem_index(heap_t *heap);
void *heap_allocitem_ptr(heap_t *heap);
void heap_freelastitem(heap_t *heap);
int32_t heap_memcpy(heap_t *heap, const void *src, int32_t n);
int32_t heap_strcpy(heap_t *heap, const char *text);
int32_t heap_memcpyz(heap_t *heap, const void *src, int32_t n);
int32_t heap_memcpyz_lower(heap_t *heap, const void *src, int32_t n);
void heap_expand(heap_t *heap, int32_t n);
void heap_relocate(heap_t *heap);
void heap_reset(heap_t *heap, int32_t n);
void heap_free(heap_t *heap);

// Flat form: int32 used, int32 itemcount, then the used bytes.
char *heap_save(const heap_t *heap, char *dst);
// Replaces the heap's contents with the flat form in [src, end). Returns the address after
// the form, or null with the heap unchanged when the stored lengths do not fit the input.
const char *heap_load(heap_t *heap, const char *src, const char *end);
