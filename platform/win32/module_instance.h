// The module instance of the running executable. The entry writes it once,
// before the first dialog opens; dialog templates and bitmaps are loaded
// through it. Windows-only code includes this header.
#ifndef VARNHOLT_PLATFORM_WIN32_MODULE_INSTANCE_H
#define VARNHOLT_PLATFORM_WIN32_MODULE_INSTANCE_H

#include <windows.h>

extern HINSTANCE ModuleInstance;

#endif
