// The two key = value stores of the user interface: the language's texts and the theme's values,
// each read by its id (app/ui/keys.h).
#pragma once
#include <cstdint>

#include "engine/base/wide.h"

// The text of a language id; null before a language has been applied (every run without a main
// window), which callers treat as empty.
const wchr_t *lang_text(int32_t id);
// The value of a theme entry as a number.
int32_t theme_value(int32_t id);
