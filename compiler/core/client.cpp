/*
 * Offers the compiler to a client through free functions that take a handle. Creation checks the
 * callbacks, gets the object's memory from the client and builds the object in place; destruction
 * runs the destructor and hands the memory back. A null handle is answered with InvalidHandle, and
 * a failed creation with a null pointer.
 */
#include "compiler/include/client.h"

#include <new>

#include "compiler/core/compiler.h"

namespace yub::sc {
namespace {

uint32_t DefaultRequest(void*, uint32_t, uint32_t) {
    return 29;
}

bool IsComplete(const ScClientCallbacks& client) {
    return client.allocate && client.free && client.query && client.openFile && client.closeFile && client.writeFile &&
           client.readFile;
}

ScResult CheckHandle(const ScCompiler* compiler) {
    return compiler ? ScResult::Ok : ScResult::InvalidHandle;
}

}  // namespace

ScCompiler* ScCompilerCreate(const ScClientCallbacks* callbacks, void* info, uint32_t) {
    if (!callbacks || !IsComplete(*callbacks) || !info) {
        return nullptr;
    }
    // A copy, so that the default can be filled in without touching the client's table. `request`
    // may be null, unlike the callbacks that IsComplete tests.
    ScClientCallbacks client = *callbacks;
    if (!client.request) {
        client.request = DefaultRequest;
    }
    void* memory = client.allocate(client.handle, sizeof(ScCompiler));
    if (!memory) {
        return nullptr;
    }
    auto* compiler = ::new (memory) ScCompiler(client);
    if (compiler->Status() == ScStatus::OutOfMemory) {
        ScCompilerDestroy(compiler);
        return nullptr;
    }
    if (compiler->RunGuarded([compiler] { compiler->CreateTargets(); }) == ScStatus::OutOfMemory) {
        ScCompilerDestroy(compiler);
        return nullptr;
    }
    return compiler;
}

ScResult ScCompilerDestroy(ScCompiler* compiler) {
    if (!compiler) {
        return ScResult::InvalidHandle;
    }
    // Copied first, because the compiler is gone after its destructor, while `free` and `handle`
    // are still needed.
    const ScClientCallbacks client = compiler->Client();
    compiler->~ScCompiler();
    client.free(client.handle, compiler);
    return ScResult::Ok;
}

ScResult ScCompileShader(ScCompiler* compiler, ScCompileInput* input, ScCompileOutput* output) {
    if (!compiler || !input || !output) {
        return ScResult::InvalidHandle;
    }
    return ScStatusToClientResult(compiler->Compile(*input, *output));
}

ScResult ScReservedEntryA(ScCompiler* compiler, uint32_t, uint32_t) {
    return CheckHandle(compiler);
}

ScResult ScReservedEntryB(ScCompiler* compiler, uint32_t, uint32_t, uint32_t) {
    return CheckHandle(compiler);
}

}  // namespace yub::sc
