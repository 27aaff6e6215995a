#pragma once

#include <vector>

#include "compiler/include/user_data.h"
#include "driver/shaderxlate/binding_table.h"
#include "driver/shaderxlate/input_layout.h"
#include "tools/dxbc/program.h"

namespace yub::test {

// What a root signature and an input layout would say for a shader: all of its registers lie in one descriptor table,
// and each input of a vertex shader is 16 bytes of one vertex buffer.
struct ShaderLayout {
    // Where things are in the user-data registers.
    static constexpr uint32_t kInternalTable = 0;
    static constexpr uint32_t kInternalConstantTable = 2;
    static constexpr uint32_t kDescriptorTable = 4;
    static constexpr uint32_t kVertexBufferTable = 6;
    static constexpr uint32_t kFirstVertex = 8;
    static constexpr uint32_t kFirstInstance = 9;
    // The return address of a vertex shader that calls a fetch shader, which the fetch shader is entered with.
    static constexpr uint32_t kFetchShader = 10;
    // The window of the global data share that holds the counters of a device-side program's UAVs, one dword each at
    // its register, as the driver keeps them: its base in the upper half, its size in bytes in the lower.
    static constexpr uint32_t kCounterRange = 12;
    static constexpr uint32_t kCounterRangeBytes = 0x1000;
    static constexpr uint32_t kUserDataCount = 13;

    static constexpr uint32_t kDescriptorTableId = 1;
    static constexpr uint32_t kRegistersOfARange = 8;
    static constexpr uint32_t kVertexBufferSlots = 32;
    static constexpr uint32_t kVertexStride = 32 * 16;

    struct Range {
        dxbc::ResourceDeclaration declaration;
        uint32_t count;
        uint32_t firstWord;  // In the descriptor table.
        uint32_t wordsPerDescriptor;
    };

    explicit ShaderLayout(const dxbc::Program& program);

    // For a vertex shader that leaves its inputs to a fetch shader, as the device-side translator's do: the vertex
    // buffers' table is the fetch shader's, and the fetch shader's address comes with it.
    void CallFetchShader();
    // Gives the program the window of the global data share that holds its UAVs' counters.
    void KeepCountersInTheGlobalShare();
    // For a shader that names its registers by their numbers, as the device-side translator's do: an entry for each
    // register of a range, at its place in the range's descriptors.
    void BindBySlots();

    BindingTable bindingTable;
    std::vector<InputElement> inputElements;
    std::vector<sc::UserDataEntry> userData;
    std::vector<sc::UserDataEntry> tableEntries;
    std::vector<Range> ranges;
    uint32_t tableWords = 0;

private:
    void AddRange(const dxbc::ResourceDeclaration& declaration);
    void AddVertexInputs(const dxbc::Program& program);
};

}  // namespace yub::test
