#include "app/ui/keys.h"

#define KEYS_NAME_ENTRY(name) #name,
#define KEYS_BOX_INDEX_ENTRY(name, key) key,

const char *const lang_key_names[STR_COUNT] = {LANG_KEYS(KEYS_NAME_ENTRY)};
const char *const theme_key_names[THEME_COUNT] = {THEME_KEYS(KEYS_NAME_ENTRY)};
const int32_t boxindex[BOX_COUNT] = {BOX_IDS(KEYS_BOX_INDEX_ENTRY)};
