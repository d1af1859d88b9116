// The program's module and its custom resources.
#pragma once
#include <windows.h>

#include <cstddef>

#include "resources/resource_ids.h"

// The instance handle WinMain receives; dialogs, window classes and fonts use it.
extern HINSTANCE hInst;

// Finds the custom resource (type RES_TYPE_CUSTOM) whose id is the low 16 bits of id in the
// program's own module. Its bytes stay valid for the life of the process and are not terminated:
// take the length from size. A missing resource is logged and gives a null pointer and size 0.
void get_resource(int id, const void **data, size_t *size);
