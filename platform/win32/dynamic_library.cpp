/*
 * Loads a library by name and looks up exports in it or in the running program. Load lets go of
 * the previous library first, and a failed load leaves nothing loaded.
 */
#include "platform/dynamic_library.h"

#include <windows.h>

#include <utility>

namespace yub::platform {

bool DynamicLibrary::Load(const char* name) {
    Unload();
    module_ = LoadLibraryA(name);
    return IsLoaded();
}

void DynamicLibrary::Unload() {
    if (IsLoaded()) {
        FreeLibrary(static_cast<HMODULE>(std::exchange(module_, nullptr)));
    }
}

void* DynamicLibrary::FindExport(const char* name) const {
    return IsLoaded() ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name)) : nullptr;
}

void* FindProgramExport(const char* name) {
    // A null name means the executable of the process, even when this code runs inside a DLL.
    const HMODULE program = GetModuleHandleA(nullptr);
    return program ? reinterpret_cast<void*>(GetProcAddress(program, name)) : nullptr;
}

}  // namespace yub::platform
