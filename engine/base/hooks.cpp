#include "engine/base/hooks.h"

static const wchr_t *hook_no_text() { return W_(""); }
static uint32_t hook_no_locale() { return 0; }
static void hook_no_progress(int32_t, const wchr_t *, int32_t, int32_t, int32_t) {}
static void hook_no_notice(int32_t) {}

engine_hooks_t engine_hooks = {
    hook_no_text, hook_no_text, hook_no_locale, hook_no_progress, hook_no_notice, hook_no_text,
};

// An application's text member that answers null counts as empty.
static const wchr_t *text_or_empty(const wchr_t *(*text)()) {
    const wchr_t *value = text ? text() : nullptr;
    return value ? value : W_("");
}

const wchr_t *hooks_text_unknown() { return text_or_empty(engine_hooks.text_unknown); }
const wchr_t *hooks_text_version() { return text_or_empty(engine_hooks.text_version); }
const wchr_t *hooks_data_folder() { return text_or_empty(engine_hooks.data_folder); }
