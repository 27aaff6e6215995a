#pragma once

// The compiler's entry points. A compiler is made once, compiles any number of shaders one at a time, and gets
// everything it needs of its host through the client's callbacks.

#include <cstddef>
#include <cstdint>

#include "compiler/include/result.h"

namespace yub::sc {

class ScCompiler;
struct ScCompileInput;
struct ScCompileOutput;

// Receives a block of output memory, which the client owns.
struct ScBufferDescriptor {
    void* data = nullptr;
    uint32_t size = 0;
};

enum class ScFileMode : uint32_t { Read = 1, Write = 2, WriteRead = 3, Append = 4, AppendRead = 5, ReadBinary = 9 };

// Every callback gets `handle` first. Those not marked optional must be given.
struct ScClientCallbacks {
    using AllocateOutput = void* (*)(void* handle, uint32_t size, ScBufferDescriptor* descriptor);

    // From ScChipFromFamily.
    uint32_t chipId = 0;
    void* handle = nullptr;
    // Null on failure; otherwise aligned for any type.
    void* (*allocate)(void* handle, size_t size) = nullptr;
    void (*free)(void* handle, void* block) = nullptr;
    uint32_t (*query)(void* handle, uint32_t, uint32_t) = nullptr;
    // Optional.
    void (*notify)(void* handle, uint32_t, uint32_t, uint32_t) = nullptr;
    void* (*openFile)(void* handle, const char* name, ScFileMode mode) = nullptr;
    bool (*closeFile)(void* handle, void* file) = nullptr;
    uint32_t (*writeFile)(void* handle, void* file, const void* data, uint32_t size) = nullptr;
    uint32_t (*readFile)(void* handle, void* file, void* buffer, uint32_t size) = nullptr;
    // Memory for machine code and constant data; on success also stores it in the descriptor. A compiler can be made
    // without it, but no compile succeeds.
    AllocateOutput allocateOutput = nullptr;
    // The same for debug information. Optional: without it none is delivered.
    AllocateOutput allocateDebugInfo = nullptr;
    // Optional.
    uint32_t (*request)(void* handle, uint32_t, uint32_t) = nullptr;
};

constexpr uint32_t kScInterfaceVersion = 0x10004;

// Null when a callback or `info` is missing or memory runs out. `info` and `version` are not read. For a chip without
// a back end the compiler is made all the same, and every compile answers ScResult::UnknownChip.
ScCompiler* ScCompilerCreate(const ScClientCallbacks* callbacks, void* info, uint32_t version);
ScResult ScCompilerDestroy(ScCompiler* compiler);
// Output memory handed out before a failure stays with the client, in its descriptors.
ScResult ScCompileShader(ScCompiler* compiler, ScCompileInput* input, ScCompileOutput* output);

// Kept for the client's function table: they only check the handle.
ScResult ScReservedEntryA(ScCompiler* compiler, uint32_t, uint32_t);
ScResult ScReservedEntryB(ScCompiler* compiler, uint32_t, uint32_t, uint32_t);

// The chip id (1 to 14) of an adapter's family and revision; 0 when it is not supported.
uint32_t ScChipFromFamily(uint32_t family, uint32_t revision);
// The compiler's own numbering: 1 to 6 have the VLIW back end, 13 to 16 the machine-instruction one; 0 is unknown.
uint32_t ScChipGenerationFromChipId(uint32_t chipId);

}  // namespace yub::sc
