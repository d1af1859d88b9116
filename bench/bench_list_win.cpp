// Times the driver list's model: the paint plan of a list of 5,000 device rows against one of 50
// (the rows a paint walks to find those in view), and the hand-over of a new 5,000-row list with
// carry-over from the previous one (fill, filter, carry over, lay out) against that paint plan.
//   bench_list.exe
// Prints "name seconds" lines.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/install/install.h"
#include "app/list/carry.h"
#include "app/list/filter.h"
#include "app/list/layout.h"
#include "app/list/manager.h"
#include "bench/bench_win.h"
#include "engine/base/options.h"
#include "engine/match/matcher.h"

namespace {

enum : int32_t { MANY = 5000, FEW = 50, REPEATS = 20, SHOW_ALL = 0x1FFE };

// The default theme's row geometry in a list window of 600 pixels.
constexpr list_geometry_t GEOMETRY = {10, 500, 5, 48, 55, 50, 30, 8, 8, 16, 600};

struct list_t {
    collection_t col;
    state_t state;
    matcher_t matcher;
    manager_t manager;
};

// A list of `rows` devices with one candidate each, filtered and laid out with every move done.
void list_make(list_t *list, int32_t rows) {
    bench::synthetic_library(&list->col, 1, rows);
    std::vector<std::vector<std::string>> devices;
    for (int32_t i = 0; i < rows; i++) devices.push_back({bench::synthetic_id(0, i)});
    bench::synthetic_machine(&list->state, devices);
    matcher_init(&list->matcher, &list->state, &list->col);
    matcher_populate(&list->matcher);
    matcher_sort(&list->matcher);
    manager_init(&list->manager, &list->matcher);
    manager_populate(&list->manager);
    manager_filter(&list->manager, SHOW_ALL);
    layout_setpos(&list->manager, &GEOMETRY, 0);
    layout_animate(&list->manager, LIST_MOVE_MS + 1, INSTALLMODE_NONE);
}

void list_free(list_t *list) {
    manager_freeitems(&list->manager);
    matcher_free(&list->matcher);
    state_free(&list->state);
    collection_free(&list->col);
}

double paint_plan(list_t *list) {
    list_paint_t plan;
    return bench::best_of(REPEATS, [&] {
        layout_paintplan(&list->manager, &GEOMETRY, 0, 100, 100, &plan);
    });
}

} // namespace

int wmain() {
    log_verbose = 0;
    list_t many, few;
    list_make(&many, MANY);
    list_make(&few, FEW);
    double paint_many = paint_plan(&many), paint_few = paint_plan(&few);
    // The previous list carries check marks into the new one, which the next load fills afresh.
    manager_selectall(&many.manager);
    std::vector<int32_t> visible;
    for (int32_t i = 0; i < manager_count(&many.manager); i++) visible.push_back(manager_row(&many.manager, i)->visible);
    double handover = bench::best_of(REPEATS, [&] {
        manager_t fresh;
        manager_init(&fresh, &many.matcher);
        for (int32_t i = 0; i < FIXED_ITEM_COUNT; i++) *manager_row(&fresh, i) = *manager_row(&many.manager, i);
        install_flags = INSTFLAG_CARRYOVER;
        manager_populate(&fresh);
        manager_filter(&fresh, SHOW_ALL);
        manager_restorepos(&fresh, &many.manager);
        layout_setpos(&fresh, &GEOMETRY, 0);
        for (int32_t i = 0; i < manager_count(&many.manager); i++) manager_row(&many.manager, i)->visible = visible[i];
        manager_freeitems(&fresh);
    });
    std::printf("paint_plan_%d %.9f\npaint_plan_%d %.9f\nhandover_%d %.9f\nrows %d %d\n", MANY, paint_many, FEW,
                paint_few, MANY, handover, manager_count(&many.manager), manager_count(&few.manager));
    list_free(&many);
    list_free(&few);
    return 0;
}
