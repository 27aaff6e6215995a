#pragma once

#include <cstdint>

#include "platform/api.h"

namespace yub::platform {

// Why a library's `int DllMain(void* module, DllReason reason, void* reserved)` is called.
enum class DllReason : uint32_t { ProcessDetach = 0, ProcessAttach = 1, ThreadAttach = 2, ThreadDetach = 3 };

// A library loaded at run time. Names are the Windows ones: elsewhere "x.dll" stands for "x.so", which is looked for
// beside the executable first. On every system the library's DllMain, if it has one, runs on the first load, which it
// can refuse, and on the last unload.
class YUB_PLATFORM_API DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Unload(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    [[nodiscard]] bool Load(const char* name);
    void Unload();
    bool IsLoaded() const { return module_ != nullptr; }

    // Null when there is no such export.
    template <typename FunctionPointer>
    FunctionPointer Find(const char* name) const {
        return reinterpret_cast<FunctionPointer>(FindExport(name));
    }

private:
    void* FindExport(const char* name) const;

    void* module_ = nullptr;
};

// An export of the program that the process runs (its executable, not a library it loaded); null when it has none.
YUB_PLATFORM_API void* FindProgramExport(const char* name);

}  // namespace yub::platform
