#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/compile_input.h"
#include "compiler/include/compile_output.h"
#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/hwl_status.h"

namespace yub {

class HwlDescriptorLayout;
struct IlHolder;

// One array of a shader's immediate constants.
struct LiteralConstArray {
    uint8_t slot = 0;
    std::span<const uint32_t> values;
};

// What a pipeline compiles: the IL, the immediate constants, and the stage's hardware layout of the root signature.
struct HwlShaderSource {
    const IlHolder* il = nullptr;
    std::span<const LiteralConstArray> constants;
    const HwlDescriptorLayout* layout = nullptr;
};

// A stage's stream-output declaration, as the graphics pipeline passes it on.
struct SoDeclaration {
    struct Entry {
        uint32_t stream = 0;
        uint32_t outputSlot = 0;
        uint32_t dwordCount = 0;
        uint32_t registerIndex = 0;
        uint32_t mask = 0;
    };
    static constexpr uint32_t kNoRasterizedStream = 0xFFFFFFFF;

    std::span<const Entry> entries;
    uint32_t rasterizedStream = kNoRasterizedStream;
    std::array<uint32_t, 4> strides{};
};

// The records of one compile and what it returns. It belongs to the thread that compiles, and frees the machine
// code and constant data that the compile left in it unless they were taken.
struct HwlCompileJob {
    HwlCompileJob() = default;
    ~HwlCompileJob() { FreeOutput(); }
    HwlCompileJob(const HwlCompileJob&) = delete;
    HwlCompileJob& operator=(const HwlCompileJob&) = delete;

    void FreeOutput() {
        DrvHeapFree(code.data);
        DrvHeapFree(constantData.data);
        code = {};
        constantData = {};
    }
    std::span<const std::byte> Code() const { return {static_cast<const std::byte*>(code.data), code.size}; }
    std::span<const std::byte> ConstantData() const {
        return {static_cast<const std::byte*>(constantData.data), constantData.size};
    }

    sc::ScCompileInput input;
    sc::ScClientHwInfo hwInfo;
    sc::ScCompileOutput output;
    sc::ScBufferDescriptor code;
    sc::ScBufferDescriptor constantData;
    // The compiler may write to what it is given, so it gets copies of the shared layout's elements.
    HeapVector<sc::UserDataEntry> userData;
    HeapVector<sc::UserDataEntry> tableEntries;
    HeapVector<sc::UserDataEntry> copyShaderUserData;
    HeapVector<sc::LiteralConstRecord> literals;
};

// One record for each complete group of four values of each array, in order; trailing values that do not fill a
// group give none. OutOfMemory, with no records, when there are none to make or no memory.
HwlStatus BuildLiteralConstRecords(std::span<const LiteralConstArray> arrays, HwlCompileJob& job);

// Offsets run on per output slot. Without a declaration, or with an empty one, stream output is off.
void WriteSoDeclaration(const SoDeclaration* declaration, sc::ScClientHwInfo& hwInfo);

}  // namespace yub
