/*
 * Keeps hash tables whose items and key bytes lie in two growable heaps, reached by index and
 * offset because growth can move the blocks. A key is first normalized for the table's flags, then
 * hashed to a bucket whose chain is walked item by item. A successful find leaves its key and the
 * next index in the table as a cursor, from which the findnext calls go on. Integer-key tables can
 * be saved to a flat form and loaded back. The folding tables at the end lower NOCASE keys, so
 * strcase_init belongs before such tables are filled.
 */
#include "engine/base/hashtable.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/log.h"

namespace {

constexpr uint32_t HASH_SEED = 5381;
constexpr uint32_t HASH_MULTIPLIER = 33;
constexpr int32_t HASH_ITEM_BYTES = sizeof(hashitem_t);
constexpr int32_t HASH_ITEMS_PER_BUCKET_AT_START = 2;
// Keeps the starting allocation of two items per bucket within an int32 byte count. With 16-byte
// items this is 2147483647 / 32 = 67108863 buckets.
constexpr int32_t HASH_MAX_BUCKETS = INT32_MAX / (HASH_ITEMS_PER_BUCKET_AT_START * HASH_ITEM_BYTES);
constexpr int32_t HASH_STRS_CAPACITY = 4096;
constexpr int32_t HASH_STRS_START = 1; // byte 0 is never a key, so no key has offset 0
constexpr int32_t HASH_INTKEY_BYTES = sizeof(int32_t);
// Unobservable (the table is never stored); a driverpack holds tens of thousands of distinct texts,
// so 8192 buckets made the chains long enough to dominate the parse.
constexpr int32_t HASH_DUP_BUCKETS = 1 << 16;
// Zero, so that clearing the bucket items with memset empties them. It cannot be mistaken for a
// link, because linked items lie behind the buckets and item 0 is itself a bucket.
constexpr int32_t NEXT_EMPTY = 0; // `next` of an empty bucket
constexpr int32_t NEXT_END = -1;  // `next` of the last item of a chain
constexpr double PERCENT = 100.0;

// Flat form: int32 size, int32 byte length of the items, int32 record count, then 16-byte items.
constexpr int32_t HASH_FLAT_HEADER = 12;
constexpr int32_t HASH_FLAT_ITEM = 16;
// The value has 4 bytes here whatever the width of intptr_t, so 32-bit and 64-bit builds write the
// same layout.
struct hashitem_flat_t {
    int32_t key, value, next, keylen;
};
static_assert(sizeof(hashitem_flat_t) == HASH_FLAT_ITEM);
// Where the in-memory item is the flat one (32-bit builds), the items are copied as they lie.
constexpr bool HASH_ITEMS_FLAT = sizeof(hashitem_t) == HASH_FLAT_ITEM && offsetof(hashitem_t, key) == 0 &&
                                 offsetof(hashitem_t, value) == 4 && offsetof(hashitem_t, next) == 8 &&
                                 offsetof(hashitem_t, keylen) == 12;

using block_ptr = std::unique_ptr<char, decltype(&std::free)>;

// A key as the table hashes, stores and compares it: lowered on NOCASE tables, at most 4 bytes
// on INTKEY tables. Copies live in `scratch`, or in `spill` when longer than it.
struct hash_key_t {
    // Points to the caller's key, to `scratch` or to `spill`. It is valid only while that storage
    // lives, and moving the struct would leave it pointing at the old `scratch`.
    const char *bytes;
    int32_t len;
    block_ptr spill{nullptr, &std::free};
    char scratch[HASH_KEY_SCRATCH];
};

// Every lookup that takes raw bytes must pass through here, or its hash would not match the stored
// one. A negative length counts as 0, and on an INTKEY table a 10-byte key is cut to its first 4
// bytes. On plain tables nothing is copied, so the caller's bytes must outlive `out`.
void hash_key_prepare(const hashtable_t *table, const void *key, int32_t keylen, hash_key_t *out) {
    if (keylen < 0) keylen = 0;
    if (table->flags & HASH_FLAG_INTKEY) keylen = std::min(keylen, HASH_INTKEY_BYTES);
    out->len = keylen;
    out->bytes = static_cast<const char *>(key);
    // Integer keys are copied too: the caller's key may lie in the item array, which can move.
    if (!(table->flags & (HASH_FLAG_NOCASE | HASH_FLAG_INTKEY)) || keylen == 0) return;
    char *copy = out->scratch;
    if (keylen > HASH_KEY_SCRATCH) {
        out->spill.reset(static_cast<char *>(heap_malloc(static_cast<size_t>(keylen))));
        copy = out->spill.get();
    }
    std::memcpy(copy, key, static_cast<size_t>(keylen));
    if (table->flags & HASH_FLAG_NOCASE) strtolower(copy, keylen);
    out->bytes = copy;
}

int32_t hash_itemcount(const hashtable_t *table) { return table->items_heap.used / HASH_ITEM_BYTES; }

// Needs size > 0, since it divides by it. The modulo is taken unsigned, so codes with the top bit
// set still give an index from 0 to size - 1.
int32_t hash_bucket(const hashtable_t *table, const char *key, int32_t keylen) {
    return static_cast<int32_t>(hash_getcode(key, keylen) % static_cast<uint32_t>(table->size));
}

// The item after `index` in its chain, or -1 at the end of the chain.
int32_t hash_chain_next(const hashtable_t *table, int32_t index) {
    // Besides the end mark, 0 and an index at or past the item count end the walk, so a stale link
    // is not followed out of the items in use.
    int32_t next = table->items[index].next;
    return next > 0 && next < hash_itemcount(table) ? next : -1;
}

// INTKEY items hold the key itself in `key`, the others hold an offset into `strs`. Two empty keys
// match on length alone, so callers must rule out empty buckets first: their zeroed items have
// length 0 too.
bool hash_match(const hashtable_t *table, const hashitem_t *item, const char *key, int32_t keylen) {
    if (item->keylen != keylen) return false;
    if (keylen == 0) return true;
    if (table->flags & HASH_FLAG_INTKEY) {
        // Keys of 1 to 3 bytes compare against the first bytes of the stored integer, where
        // hash_fill put them. They never equal a 4-byte key, as the lengths differ.
        if (keylen != HASH_INTKEY_BYTES)
            return std::memcmp(&item->key, key, static_cast<size_t>(keylen)) == 0;
        int32_t wanted;
        std::memcpy(&wanted, key, sizeof wanted);
        return item->key == wanted;
    }
    return std::memcmp(table->strs + item->key, key, static_cast<size_t>(keylen)) == 0;
}

// The length alone tells which buffer holds the cursor key, so hash_cursor_set must change buffer
// and length together.
const char *hash_cursor_key(const hashtable_t *table) {
    return table->next_keylen <= HASH_KEY_SCRATCH ? table->next_key : table->next_key_long;
}

void hash_cursor_set(hashtable_t *table, const char *key, int32_t keylen) {
    char *old_long = table->next_key_long;
    table->next_key_long = nullptr;
    if (keylen <= HASH_KEY_SCRATCH) {
        // memmove, because the key may be this very buffer.
        std::memmove(table->next_key, key, static_cast<size_t>(keylen));
    } else {
        table->next_key_long = static_cast<char *>(heap_malloc(static_cast<size_t>(keylen)));
        std::memcpy(table->next_key_long, key, static_cast<size_t>(keylen));
    }
    std::free(old_long); // only now: the key may have been the old cursor itself
    table->next_keylen = keylen;
}

// Writes the item as the end of a chain. The caller links it in, and on NOCASE tables must pass a
// key already lowered by hash_key_prepare.
void hash_fill(hashtable_t *table, int32_t index, const char *key, int32_t keylen, intptr_t value) {
    int32_t stored = 0;
    if (table->flags & HASH_FLAG_INTKEY) {
        // `stored` started at 0, so the bytes a short key does not fill are zero.
        std::memcpy(&stored, key, static_cast<size_t>(keylen));
    } else {
        // A NOCASE key is already lowered.
        stored = heap_memcpyz(&table->strs_heap, key, keylen);
    }
    hashitem_t *item = &table->items[index];
    item->key = stored;
    item->value = value;
    item->next = NEXT_END;
    item->keylen = keylen;
}

// Adds a pair after the walk of bucket `bucket` that ended at item `last` (-1: the bucket was
// empty) having visited `visited` items. The first pair of a bucket sits in the bucket item,
// every later one at the end of the item array, linked from the end of its chain.
void hash_insert(hashtable_t *table, int32_t bucket, int32_t last, int32_t visited, const char *key,
                 int32_t keylen, intptr_t value) {
    if (last < 0) {
        table->stat_filled++;
        hash_fill(table, bucket, key, keylen, value);
        return;
    }
    // Counts the items ahead of the new one: a bucket item with two linked items gives 3 when a
    // fourth is added.
    table->stat_deepest = std::max(table->stat_deepest, visited);
    // The allocation can move the item array, so items are reached through table->items and an
    // index from here on, not through a pointer taken earlier.
    int32_t index = heap_allocitem_index(&table->items_heap);
    // Appending keeps equal keys in the order they were added, and makes each link point to a
    // higher index, which hash_flat_items_sound demands of a saved table.
    table->items[last].next = index;
    hash_fill(table, index, key, keylen, value);
}

void hash_free_values(hashtable_t *table) {
    if (!(table->flags & HASH_FLAG_FREEVALUES)) return;
    int32_t count = hash_itemcount(table);
    for (int32_t i = 0; i < count; i++) {
        hashitem_t *item = &table->items[i];
        // Items behind the buckets are in use by their mere presence. A bucket item is in use only
        // when its `next` is not 0; otherwise it has no value to free.
        if (i >= table->size || item->next != NEXT_EMPTY) {
            std::free(reinterpret_cast<void *>(item->value));
            // hash_clear can leave the bucket items in place, and a later pass over them then
            // frees null instead of the same block again.
            item->value = 0;
        }
    }
}

void hash_zero_stats(hashtable_t *table) {
    table->stat_finds = table->stat_fails = table->stat_cmps = 0;
    table->stat_collisions = table->stat_deepest = table->stat_filled = 0;
}

// Walks the chain from item `start` (-1: none) to the first item that holds the key, counting
// comparisons, collisions and a miss in the table's statistics. -1 when no item holds it.
int32_t hash_chain_find(hashtable_t *table, int32_t start, const char *key, int32_t keylen) {
    for (int32_t i = start; i >= 0; i = hash_chain_next(table, i)) {
        table->stat_cmps++;
        if (hash_match(table, &table->items[i], key, keylen)) return i;
        // Each comparison ends as a match or is counted here, so hash_stats can take matches as
        // comparisons minus collisions.
        table->stat_collisions++;
    }
    table->stat_fails++;
    return -1;
}

// Continues behind the last match. With the chain 3, 10, 12 and the key at 3 and 12, a find
// returns item 3 and leaves 10; this call passes over 10, returns item 12 and leaves -1, and the
// next call returns 0.
intptr_t hash_findnext_walk(hashtable_t *table, int *found) {
    if (found) *found = 0;
    // 0 means that no find has set the cursor, -1 that the last match ended its chain. Neither
    // counts as a lookup in the statistics.
    if (table->next_index <= 0) return 0;
    table->stat_finds++;
    // hash_clear leaves the cursor alone, so the index may lie past the items that remain. That
    // counts as a miss.
    int32_t start = table->next_index < hash_itemcount(table) ? table->next_index : -1;
    int32_t i = hash_chain_find(table, start, hash_cursor_key(table), table->next_keylen);
    if (i < 0) return 0;
    const hashitem_t *item = &table->items[i];
    table->next_index = item->next;
    if (found) *found = 1;
    return item->value;
}

double hash_percent(int32_t part, int32_t whole) {
    return whole != 0 ? static_cast<double>(part) / whole * PERCENT : 0.0;
}

// Goes through memcpy because the flat form may start at any address, aligned or not.
int32_t hash_get_i32(const char *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void hash_put_i32(char *p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// True when the flat items in [src, src + count * 16) form chains that the walks can follow: every
// link goes forward to a chain item (so no chain loops), and keys have at most 4 bytes.
bool hash_flat_items_sound(const char *src, int32_t count, int32_t size) {
    for (int32_t i = 0; i < count; i++) {
        hashitem_flat_t item;
        std::memcpy(&item, src + static_cast<int64_t>(i) * HASH_FLAT_ITEM, sizeof item);
        bool live = i >= size || item.next != NEXT_EMPTY;
        if (item.next < NEXT_END) return false;
        // With 4 buckets and 6 items, bucket 1 may link to 4 or 5, item 4 only to 5, and a link to
        // 3 is refused. As indexes rise at each step, every walk ends.
        if (item.next > 0 && (item.next <= i || item.next < size || item.next >= count)) return false;
        if (live && (item.keylen < 0 || item.keylen > HASH_INTKEY_BYTES)) return false;
    }
    return true;
}

} // namespace

// Each step multiplies by 33, then xors in the byte, wrapping at 32 bits. The one byte "a" gives
// 5381 * 33 = 177573, xor 97 = 177604; no bytes at all give 5381. A byte of 0x80 or more also
// flips the upper 24 bits, through its sign.
uint32_t hash_getcode(const void *bytes, int32_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    uint32_t code = HASH_SEED;
    for (int32_t i = 0; i < n; i++) {
        // Bytes count as signed here; existing index files depend on it.
        code =
            code * HASH_MULTIPLIER ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[i])));
    }
    return code;
}

// Overwrites the struct without freeing anything, so a table in use must go through hash_free
// first. A size of 0 or less gives a table without buckets, where finds miss and hash_add refuses.
void hash_init(hashtable_t *table, int32_t id, int32_t size, int32_t flags) {
    std::memset(table, 0, sizeof *table);
    if (size < 0) size = 0;
    if (size > HASH_MAX_BUCKETS)
        heap_nomem(static_cast<int64_t>(size) * HASH_ITEMS_PER_BUCKET_AT_START * HASH_ITEM_BYTES);
    table->id = id;
    table->size = size;
    table->flags = flags;
    heap_init(&table->items_heap, ID_HASH_ITEMS, reinterpret_cast<void **>(&table->items),
              size * HASH_ITEMS_PER_BUCKET_AT_START * HASH_ITEM_BYTES, HASH_ITEM_BYTES);
    // The first `size` items are the buckets themselves. With size 8 there is room for 16 items at
    // the start, and the first colliding pair gets index 8.
    int32_t buckets = heap_alloc(&table->items_heap, size * HASH_ITEM_BYTES);
    std::memset(table->items_heap.base + buckets, 0, static_cast<size_t>(size) * HASH_ITEM_BYTES);
    table->items_heap.itemcount = size;
    heap_init(&table->strs_heap, ID_HASH_STR, reinterpret_cast<void **>(&table->strs), HASH_STRS_CAPACITY, 1);
    table->strs[0] = 0;
    table->strs_heap.used = HASH_STRS_START;
}

// When the key is present, HASH_MODE_INTACT keeps the old value and HASH_MODE_REPLACE changes the
// first match. HASH_MODE_ADD walks on to the end of the chain and appends a duplicate for findnext
// to reach. Where nothing is stored, the passed value stays the caller's, even on a FREEVALUES
// table.
void hash_add(hashtable_t *table, const void *key, int32_t keylen, intptr_t value, int32_t mode) {
    if (table->size <= 0) {
        log_err("ERROR in hash_add(): table has no buckets\n");
        return;
    }
    hash_key_t k;
    hash_key_prepare(table, key, keylen, &k);
    int32_t bucket = hash_bucket(table, k.bytes, k.len);
    if (table->items[bucket].next == NEXT_EMPTY) {
        hash_insert(table, bucket, -1, 0, k.bytes, k.len, value);
        return;
    }
    int32_t last = bucket, visited = 0;
    for (int32_t i = bucket; i >= 0; i = hash_chain_next(table, i)) {
        visited++;
        last = i;
        hashitem_t *item = &table->items[i];
        if (!hash_match(table, item, k.bytes, k.len)) continue;
        if (mode == HASH_MODE_INTACT) return;
        if (mode == HASH_MODE_REPLACE) {
            // Storing the same pointer again must not free it, since the item goes on holding it.
            if ((table->flags & HASH_FLAG_FREEVALUES) && item->value != value) {
                std::free(reinterpret_cast<void *>(item->value));
            }
            item->value = value;
            return;
        }
        // A mode that is none of the three is logged for each matching item, and the pair is then
        // appended as with HASH_MODE_ADD.
        if (mode != HASH_MODE_ADD) log_file("hash_add(): invalid mode\n");
    }
    hash_insert(table, bucket, last, visited, k.bytes, k.len, value);
}

// Returns 0 on a miss, which a stored 0 equals, so callers that store 0 need `found`. A miss
// leaves the cursor of the previous successful find in place.
intptr_t hash_find(hashtable_t *table, const void *key, int32_t keylen, int *found) {
    hash_key_t k;
    hash_key_prepare(table, key, keylen, &k);
    table->stat_finds++;
    if (found) *found = 0;
    int32_t start = -1;
    if (table->size > 0) {
        start = hash_bucket(table, k.bytes, k.len);
        // An empty bucket is zeroed, so its key length is 0 and hash_match would take it for an
        // empty key.
        if (table->items[start].next == NEXT_EMPTY) start = -1;
    }
    int32_t i = hash_chain_find(table, start, k.bytes, k.len);
    if (i < 0) return 0;
    const hashitem_t *item = &table->items[i];
    // The cursor keeps its own copy of the key, so the caller's buffer need not last until the
    // findnext calls.
    hash_cursor_set(table, k.bytes, k.len);
    table->next_index = item->next;
    if (found) *found = 1;
    return item->value;
}

// Gives the code that hash_getcode yields for the key's 4 bytes, so a caller can compute it once
// for both hash_prefetch_int_chain and hash_find_int.
uint32_t hash_intkey_code(int32_t key) {
    char bytes[HASH_INTKEY_BYTES];
    std::memcpy(bytes, &key, sizeof bytes);
    return hash_getcode(bytes, HASH_INTKEY_BYTES);
}

// hash_find for a 4-byte key, with the same statistics and cursor but without preparing or hashing
// the key. `code` must come from hash_intkey_code(key), as it picks the bucket unchecked. The
// table must be an INTKEY one, because `key` is compared as a number and not as an offset.
intptr_t hash_find_int(hashtable_t *table, int32_t key, uint32_t code, int *found) {
    table->stat_finds++;
    if (found) *found = 0;
    int32_t start = -1;
    if (table->size > 0) {
        start = static_cast<int32_t>(code % static_cast<uint32_t>(table->size));
        if (table->items[start].next == NEXT_EMPTY) start = -1;
    }
    for (int32_t i = start; i >= 0; i = hash_chain_next(table, i)) {
        table->stat_cmps++;
        const hashitem_t *item = &table->items[i];
        if (item->keylen == HASH_INTKEY_BYTES && item->key == key) {
            char bytes[HASH_INTKEY_BYTES];
            std::memcpy(bytes, &key, sizeof bytes);
            hash_cursor_set(table, bytes, HASH_INTKEY_BYTES);
            table->next_index = item->next;
            if (found) *found = 1;
            return item->value;
        }
        table->stat_collisions++;
    }
    table->stat_fails++;
    return 0;
}

// Depth 0 fetches the bucket item, depth 1 the item after it. Deeper calls read the items on the
// way, so they gain most when those were fetched by earlier calls with smaller depths. Statistics
// and cursor stay untouched.
void hash_prefetch_int_chain(const hashtable_t *table, uint32_t code, int32_t depth) {
    if (table->size <= 0) return;
    int32_t i = static_cast<int32_t>(code % static_cast<uint32_t>(table->size));
    for (; depth > 0 && i >= 0; depth--)
        i = table->items[i].next == NEXT_EMPTY ? -1 : hash_chain_next(table, i);
    if (i >= 0) __builtin_prefetch(&table->items[i]);
}

intptr_t hash_find_str(hashtable_t *table, const char *text) {
    int found;
    return hash_find(table, text, static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX)),
                     &found);
}

intptr_t hash_findnext_b(hashtable_t *table, int *found) { return hash_findnext_walk(table, found); }

intptr_t hash_findnext(hashtable_t *table) { return hash_findnext_walk(table, nullptr); }

// Puts `text` in the cursor but does not hash it: the search goes on along the chain of the last
// successful find. A text from another bucket is therefore not found. With the cursor at its end,
// nothing changes and the result is 0.
intptr_t hash_findnext_str(hashtable_t *table, const char *text) {
    // Folded like a find's key: a NOCASE table holds only lowered keys.
    if (table->next_index > 0) {
        hash_key_t k;
        hash_key_prepare(table, text, static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX)),
                         &k);
        hash_cursor_set(table, k.bytes, k.len);
    }
    return hash_findnext_walk(table, nullptr);
}

// The values are freed first, because that pass needs the bucket marks and the item count that the
// next steps wipe. With `empty_buckets` 0 the bucket items keep their old contents, which suits
// hash_free, where the block goes away next.
void hash_clear(hashtable_t *table, int empty_buckets) {
    hash_zero_stats(table);
    if (table->items_heap.base == nullptr) return; // freed already
    hash_free_values(table);
    if (empty_buckets && table->size > 0) {
        std::memset(table->items, 0, static_cast<size_t>(table->size) * HASH_ITEM_BYTES);
    }
    // Both lengths are what hash_init leaves in use: the bucket items, and the reserved byte 0 of
    // the key bytes.
    heap_reset(&table->items_heap, table->size * HASH_ITEM_BYTES);
    heap_reset(&table->strs_heap, HASH_STRS_START);
}

void hash_free(hashtable_t *table) {
    hash_clear(table, 0);
    heap_free(&table->items_heap);
    heap_free(&table->strs_heap);
    std::free(table->next_key_long);
    table->next_key_long = nullptr;
    table->next_keylen = 0;
    table->next_index = 0;
    // Without buckets, later finds miss and adds are refused before either looks at an item.
    table->size = 0;
}

// `dst` needs 12 bytes plus 16 per item, empty buckets included: 4 buckets and 2 linked items take
// 108. The result points just behind them. Neither flags nor key texts are written, so the form
// serves integer-key tables, which is what hash_load sets up.
char *hash_save(const hashtable_t *table, char *dst) {
    int32_t count = hash_itemcount(table);
    hash_put_i32(dst, table->size);
    hash_put_i32(dst + 4, count * HASH_FLAT_ITEM);
    hash_put_i32(dst + 8, table->items_heap.itemcount);
    char *out = dst + HASH_FLAT_HEADER;
    if constexpr (HASH_ITEMS_FLAT) {
        if (count > 0) std::memcpy(out, table->items, static_cast<size_t>(count) * HASH_FLAT_ITEM);
        return out + static_cast<int64_t>(count) * HASH_FLAT_ITEM;
    }
    for (int32_t i = 0; i < count; i++, out += HASH_FLAT_ITEM) {
        const hashitem_t &item = table->items[i];
        // Only integer values are saved, so the value fits its 4 bytes.
        hashitem_flat_t flat{item.key, static_cast<int32_t>(item.value), item.next, item.keylen};
        std::memcpy(out, &flat, sizeof flat);
    }
    return out;
}

// Returns the first byte behind the table, or null when the data fails a check. The table is
// initialized in both cases, without buckets after a failure, so it can be searched and freed
// either way.
const char *hash_load(hashtable_t *table, const char *src, const char *end) {
    bool sound = src != nullptr && end != nullptr && end >= src && end - src >= HASH_FLAT_HEADER;
    int32_t size = 0, bytes = 0, records = 0, count = 0;
    if (sound) {
        size = hash_get_i32(src);
        bytes = hash_get_i32(src + 4);
        records = hash_get_i32(src + 8);
        count = bytes / HASH_FLAT_ITEM;
        // The tests run from left to right, so the items are read only once their byte length is
        // known to fit before `end`. There must be at least `size` items, because the buckets are
        // saved even when empty.
        sound = size >= 0 && size <= HASH_MAX_BUCKETS && bytes >= 0 && bytes % HASH_FLAT_ITEM == 0 &&
                bytes <= end - src - HASH_FLAT_HEADER && count >= size &&
                count <= INT32_MAX / HASH_ITEM_BYTES && records >= 0 && records <= count &&
                hash_flat_items_sound(src + HASH_FLAT_HEADER, count, size);
    }
    if (!sound) {
        hash_init(table, ID_INDEXES, 0, HASH_FLAG_INTKEY);
        return nullptr;
    }
    hash_init(table, ID_INDEXES, size, HASH_FLAG_INTKEY);
    // hash_init has put only the bucket items in use; this makes room for the linked ones behind
    // them.
    heap_expand(&table->items_heap, (count - size) * HASH_ITEM_BYTES);
    const char *in = src + HASH_FLAT_HEADER;
    if constexpr (HASH_ITEMS_FLAT) {
        if (count > 0) std::memcpy(table->items, in, static_cast<size_t>(bytes));
    } else {
        for (int32_t i = 0; i < count; i++) {
            hashitem_flat_t flat;
            std::memcpy(&flat, in + static_cast<int64_t>(i) * HASH_FLAT_ITEM, sizeof flat);
            table->items[i] = hashitem_t{flat.key, flat.value, flat.next, flat.keylen};
        }
    }
    // The items were copied in as a block, so the used length is set by hand. hash_itemcount
    // derives from it, and without this line no link past the buckets would be followed.
    table->items_heap.used = count * HASH_ITEM_BYTES;
    table->items_heap.itemcount = records;
    return in + bytes;
}

void hash_stats(const hashtable_t *table) {
    const heap_t &items = table->items_heap, &strs = table->strs_heap;
    int32_t hits = table->stat_finds - table->stat_fails, matches = table->stat_cmps - table->stat_collisions;
    log_file("Hash stats\n");
    log_file("  Space\n");
    log_file("    Size: %4d/%4d\t\t[%3.0f%%]\n", table->stat_filled, table->size,
             hash_percent(table->stat_filled, table->size));
    log_file("    Deep: %4d\n", table->stat_deepest);
    log_file("    Itms: %d[%d]/%d\n", items.used, items.itemcount, items.allocated);
    log_file("    Strs: %d[%d]/%d\n", strs.used, strs.itemcount, strs.allocated);
    log_file("  Perfomance\n");
    log_file("    Hits: %4d/%4d\t\t[%3.0f%%]\n", hits, table->stat_finds,
             hash_percent(hits, table->stat_finds));
    log_file("    Cmps: %4d/%4d\t\t(%3.0f%%)\n\n", matches, table->stat_cmps,
             hash_percent(matches, table->stat_cmps));
}

// Returns the offset of an equal text stored through this function before, or appends a new copy.
// Equal texts thus share one offset, and changing the bytes there changes them for every holder.
// The comparison is by exact bytes and length, and the lookup table is made on first use.
int32_t heap_memcpyz_dup(heap_t *heap, const void *src, int32_t n) {
    // A length that cannot be stored ends in heap_memcpyz's own failure.
    if (n < 0 || n == INT32_MAX) return heap_memcpyz(heap, src, n);
    if (heap->dedup == nullptr) {
        heap->dedup = static_cast<hashtable_t *>(heap_malloc(sizeof(hashtable_t)));
        hash_init(heap->dedup, ID_MEMCPYZ_DUP, HASH_DUP_BUCKETS, 0);
    }
    // One hash and one walk serve both the lookup and the insertion.
    hashtable_t *table = heap->dedup;
    const char *key = static_cast<const char *>(src);
    table->stat_finds++;
    int32_t bucket = hash_bucket(table, key, n), last = -1, visited = 0;
    int32_t start = table->items[bucket].next == NEXT_EMPTY ? -1 : bucket;
    for (int32_t i = start; i >= 0; i = hash_chain_next(table, i)) {
        visited++;
        table->stat_cmps++;
        const hashitem_t *item = &table->items[i];
        if (hash_match(table, item, key, n)) {
            heap_expand(heap, n + 1); // room is made whether or not the text is new
            return static_cast<int32_t>(item->value);
        }
        table->stat_collisions++;
        // After a miss this is the last item of the chain, or still -1 for an empty bucket, just
        // as hash_insert expects it.
        last = i;
    }
    table->stat_fails++;
    int32_t offset = heap_memcpyz(heap, src, n);
    // The key is taken from the fresh copy, because `src` may have pointed into this heap and the
    // append can move its block.
    hash_insert(table, bucket, last, visited, heap->base + offset, n, offset);
    return offset;
}

namespace {

// Byte maps for both directions. `lead` marks bytes that begin a two-byte letter, and `dbcs` is
// set when there is at least one, which selects the slower loop in fold_bytes.
struct casefold_t {
    unsigned char lower[256];
    unsigned char upper[256];
    bool lead[256];
    bool dbcs;
};

constexpr casefold_t ascii_folding() {
    casefold_t f{};
    for (int c = 0; c < 256; c++) {
        f.lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        f.upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    }
    return f;
}

// Shared by all folding functions. The initializer is a constant expression, so ASCII folding
// works even in constructors that run before main.
casefold_t folding = ascii_folding();

void fold_bytes(char *bytes, size_t n, const unsigned char *map) {
    if (!folding.dbcs) {
        for (size_t i = 0; i < n; i++)
            bytes[i] = static_cast<char>(map[static_cast<unsigned char>(bytes[i])]);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The second byte can have the value of an ASCII letter, such as 0x41, and folding it
        // would turn the letter into another one. A lead byte at the very end moves `i` past `n`,
        // which ends the loop.
        if (folding.lead[c])
            i++; // the letter's second byte stays as it is
        else
            bytes[i] = static_cast<char>(map[c]);
    }
}

} // namespace

// Call it before other threads fold text, as it overwrites the shared tables. Keys already in a
// NOCASE table keep their earlier folding, so those with bytes from 0x80 up may no longer be found
// afterwards.
void strcase_init() {
    casefold_t f = ascii_folding();
    for (int c = 0; c < 256; c++) {
        f.lead[c] = text_isleadbyte(static_cast<unsigned char>(c));
        f.dbcs = f.dbcs || f.lead[c];
    }
    if (!f.dbcs) {
        // tolower and toupper follow the C locale, so setlocale has to come first to have an
        // effect here. The ASCII half keeps its fixed mapping in every locale.
        for (int c = 0x80; c < 256; c++) {
            f.lower[c] = static_cast<unsigned char>(std::tolower(c));
            f.upper[c] = static_cast<unsigned char>(std::toupper(c));
        }
    }
    folding = f;
}

void strtoupper(char *bytes, int32_t n) {
    if (n > 0) fold_bytes(bytes, static_cast<size_t>(n), folding.upper);
}

void strtolower(char *bytes, int32_t n) {
    if (n > 0) fold_bytes(bytes, static_cast<size_t>(n), folding.lower);
}

// The caller owns the copy and releases it with std::free.
char *strtolower_dup(const char *text) {
    size_t n = std::strlen(text);
    char *copy = static_cast<char *>(heap_malloc(n + 1));
    std::memcpy(copy, text, n);
    fold_bytes(copy, n, folding.lower);
    copy[n] = 0;
    return copy;
}

// A length of 0 or less gives an empty string without reading `src`. Zero bytes inside the data
// are copied like others, so strlen of the result may be less than `n`. The caller releases it
// with std::free.
char *memdupz(const void *src, int32_t n) {
    if (n < 0) n = 0;
    char *copy = static_cast<char *>(heap_malloc(static_cast<size_t>(n) + 1));
    if (n > 0) std::memcpy(copy, src, static_cast<size_t>(n));
    copy[n] = 0;
    return copy;
}
