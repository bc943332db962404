/*
 * Defines the one shared module handle, null until the entry sets it.
 */
#include "platform/win32/module_instance.h"

HINSTANCE ModuleInstance = nullptr;
