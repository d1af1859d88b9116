// Chained hash table over two heaps (items and key strings). The hash function, the bucket rule
// and the order in which items fill buckets and chains are part of the binary index format.
#pragma once
#include <cstdint>

#include "engine/base/heap.h"

enum : int32_t { HASH_FLAG_FREEVALUES = 1, HASH_FLAG_NOCASE = 2, HASH_FLAG_INTKEY = 4 };
enum : int32_t { HASH_MODE_INTACT = 0, HASH_MODE_REPLACE = 1, HASH_MODE_ADD = 2 };

enum hash_id_t : int32_t {
    ID_MEMCPYZ_DUP = 0,
    ID_STRINGS = 1,
    ID_SECTIONS = 2,
    ID_INDEXES = 3,
    ID_DUP_LIST = 4,
    ID_INF_LIST = 5,
    ID_CAT_LIST = 6,
};

// 16 bytes in the flat form: int32 key, int32 value, int32 next, int32 keylen. In memory the
// value is pointer-sized; hash_save and hash_load convert.
struct hashitem_t {
    int32_t key; // the 4 key bytes with HASH_FLAG_INTKEY, else offset in `strs` (never 0)
    intptr_t value;
    int32_t next; // 0 empty bucket, -1 end of chain, else index of the next item
    int32_t keylen;
};

// Keys up to this length are folded and remembered without allocating; longer keys work too.
enum : int32_t { HASH_KEY_SCRATCH = 4096 };

struct hashtable_t {
    int32_t id;
    int32_t flags;
    int32_t next_index;
    int32_t next_keylen;
    char next_key[HASH_KEY_SCRATCH];
    int32_t size;
    hashitem_t *items;
    heap_t items_heap;
    char *strs;
    heap_t strs_heap;
    int32_t stat_finds;
    int32_t stat_fails;
    int32_t stat_cmps;
    int32_t stat_collisions;
    int32_t stat_deepest;
    int32_t stat_filled;
    char *next_key_long; // the cursor's key when longer than next_key holds; freed by hash_free
};

uint32_t hash_getcode(const void *bytes, int32_t n);
void hash_init(hashtable_t *table, int32_t id, int32_t size, int32_t flags);
// An integer key (HASH_FLAG_INTKEY) has at most 4 bytes; longer lengths count as 4. On a table of
// 0 buckets hash_add logs and adds nothing. HASH_MODE_REPLACE frees the value it replaces when
// the table owns its values.
void hash_add(hashtable_t *table, const void *key, int32_t keylen, intptr_t value, int32_t mode);
intptr_t hash_find(hashtable_t *table, const void *key, int32_t keylen, int *found);
intptr_t hash_find_str(hashtable_t *table, const char *text);
// Integer-key lookups that hash a key once for many tables: `code` = hash_intkey_code(key) gives
// each HASH_FLAG_INTKEY table its own bucket (code modulo its size). hash_find_int is hash_find
// with the key's 4 bytes, cursor and statistics included.
uint32_t hash_intkey_code(int32_t key);
intptr_t hash_find_int(hashtable_t *table, int32_t key, uint32_t code, int *found);
// hash_prefetch_int_chain with depth 0 starts loading the bucket, with depth d the item d links
// down its chain; a caller asks for depth d once depth d - 1 had time to arrive.
void hash_prefetch_int_chain(const hashtable_t *table, uint32_t code, int32_t depth);
intptr_t hash_findnext_b(hashtable_t *table, int *found);
intptr_t hash_findnext(hashtable_t *table);
// Makes the text (folded on a NOCASE table) the cursor's key, then goes on like hash_findnext.
intptr_t hash_findnext_str(hashtable_t *table, const char *text);
void hash_clear(hashtable_t *table, int empty_buckets);
// Leaves a table of 0 buckets, on which finds return null.
void hash_free(hashtable_t *table);
char *hash_save(const hashtable_t *table, char *dst);
// Reads the flat form in [src, end) as an ID_INDEXES table. Returns the address after the
// form, or null (table left empty but valid) when a length or chain link does not fit.
const char *hash_load(hashtable_t *table, const char *src, const char *end);
void hash_stats(const hashtable_t *table);

int32_t heap_memcpyz_dup(heap_t *heap, const void *src, int32_t n);
// Byte case mapping of 8-bit text: ASCII letters always, bytes from 0x80 up by the runtime
// library's mapping of the current locale in a single-byte code page. In a double-byte code page
// only ASCII letters fold, and the byte after a lead byte is never folded: it belongs to its
// letter (in 932, A (83 41) and the other letter 83 61 stay apart).
void strtoupper(char *bytes, int32_t n);
void strtolower(char *bytes, int32_t n);
char *strtolower_dup(const char *text);
// Takes the mapping of the locale just set and the ANSI code page's lead bytes; until it is
// called, ASCII letters alone fold. Called while no other thread folds.
void strcase_init();
char *memdupz(const void *src, int32_t n);
