// libFuzzer target: any bytes as a language file and as a theme file (decoded by their mark,
// parsed over the key tables, published and read back), and as a built-in text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/ui/vault.h"
#include "engine/base/options.h"

namespace {

void read_all(const vault_t *vault) {
    for (int32_t id = 0; id < vault->count; id++) {
        vault_value_t value = vault_value(vault, id);
        if (value.kind == VALUE_TEXT) {
            // Every text is terminated where its length says, and placeholders fill safely.
            if (value.text[value.length] != 0) __builtin_trap();
            lang_format(value.text, {1, 2});
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    log_verbose &= ~LOG_VERBOSE_LOG_ERR; // a short text leaves hundreds of keys unassigned
    vaults_init();                       // fresh vaults, so published generations do not pile up
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    wstr_t text = vault_decode(bytes);
    for (vault_t *vault : {&vault_lang, &vault_theme}) {
        vault_parse(vault, text);
        vault_publish(vault);
        read_all(vault);
        vault_loadfrombytes(vault, bytes.substr(0, 4096));
        vault_publish(vault);
    }
    vault_readnumber(text);
    theme_value(static_cast<int32_t>(size) - 5);
    lang_text(static_cast<int32_t>(size) - 5);
    vaults_free();
    return 0;
}
