#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace yub::platform {
namespace {

std::recursive_mutex loaderLock;

// Never destroyed: a library may be held by an object that outlives this file's.
std::map<void*, int>& LoadCounts() {
    static auto* counts = new std::map<void*, int>;
    return *counts;
}

std::filesystem::path Locate(std::filesystem::path name) {
    if (name.extension() == ".dll") {
        name.replace_extension(".so");
    }
    std::error_code ignored;
    const auto besideExecutable = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / name;
    return std::filesystem::exists(besideExecutable, ignored) ? besideExecutable : name;
}

bool CallDllMain(void* module, DllReason reason) {
    const auto dllMain = reinterpret_cast<int (*)(void*, DllReason, void*)>(dlsym(module, "DllMain"));
    return !dllMain || dllMain(module, reason, nullptr) != 0;
}

}  // namespace

bool DynamicLibrary::Load(const char* name) {
    Unload();
    std::lock_guard lock(loaderLock);
    module_ = dlopen(Locate(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (IsLoaded() && ++LoadCounts()[module_] == 1 && !CallDllMain(module_, DllReason::ProcessAttach)) {
        Unload();
    }
    return IsLoaded();
}

void DynamicLibrary::Unload() {
    if (!IsLoaded()) {
        return;
    }
    std::lock_guard lock(loaderLock);
    if (--LoadCounts()[module_] == 0) {
        CallDllMain(module_, DllReason::ProcessDetach);
    }
    dlclose(std::exchange(module_, nullptr));
}

void* DynamicLibrary::FindExport(const char* name) const {
    return IsLoaded() ? dlsym(module_, name) : nullptr;
}

void* FindProgramExport(const char* name) {
    void* program = dlopen(nullptr, RTLD_NOW);
    if (!program) {
        return nullptr;
    }
    void* found = dlsym(program, name);
    dlclose(program);
    return found;
}

}  // namespace yub::platform
