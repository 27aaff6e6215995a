#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace yub::sc {

// What the client tells the VLIW targets about one shader, besides the wave size of ScClientHwInfo.
struct ScVliwShaderInterface {
    // The general registers that a wave of the shader may have; 0 leaves all 128.
    uint32_t registerBudget = 0;
    // Registers that live only within one ALU clause.
    uint32_t clauseTempCount = 0;
    // How far ahead the group formation looks for an instruction that fits; 0 means 4.
    uint32_t groupLookahead = 0;
    // The second limit of the group formation; 0 means 60.
    uint32_t formationLimit = 0;
    // Which constant buffers may share constant-cache windows: a leading word, not 0 when sharing is in force, then
    // a row for each buffer whose bit b lets buffer b share with it.
    std::span<const uint32_t> kcacheSharing;
    // Entries of a wave's control-flow stack; 0 means 16.
    uint32_t stackEntryLimit = 0;
    // Not 0: the fog arrives in x alone, which the shader reads in every channel. With `exportStepEnable` not 0 as
    // well, the value of each export of colour target 0 passes through a copy of its own first.
    uint32_t infoInputStepEnable = 0;
    uint32_t exportStepEnable = 0;
    // Not 0: the copy that stands before such an export applies the export's swizzle where the export writes all four
    // channels, so that the export reads the copy in place.
    uint32_t foldsExportCopySwizzle = 0;
    // How a vertex shader's outputs leave it: 0 as exports to the rasteriser, 1 into the ring that the geometry
    // stage reads, 2 as exports to the rasteriser with the primitive id as one more output, in x of the output after
    // the highest that the shader declares. For a pixel shader 1 says that the stage before passes the primitive id
    // on so: the shader reads it, flat, in x of the input after the highest that it declares. For a domain shader
    // the word is only handed back, in the output record's `stageModeWord`. Other stages leave it 0.
    uint32_t stageMode = 0;
    // For a vertex shader of stage mode 0: handed back as `outputControlWord`; bit 1 or bit 2 (which wins) sets the
    // output record's `stageModeWord` to 1 or 2, and bit 3 its `outputControlFlag`.
    uint32_t outputControl = 0;
    // The chip's opcode workarounds, a bit each in the low byte: each asks for some two-source ALU opcodes to be
    // encoded as others that compute the same. 0 asks for none, and then a multiply-add may become a fused one.
    uint32_t opcodeWorkarounds = 0;
    // For a pixel shader that reads the point-sprite or the primitive-type register: 0 to 3, the bit that the output
    // record's `specialInputs.primitiveCoordMode` sets.
    uint32_t valueE = 0;
    // Registers that the client names for the shader, A to G: the target answers them as they stand (GetUserRegA
    // to GetUserRegG).
    std::array<uint32_t, 7> userRegs{};
    // Words of the client's that the target answers as they stand, and two whose answer is whether they are not 0.
    // No step of the compile asks them.
    uint32_t valueD = 0;
    uint32_t valueF = 0;
    uint32_t valueG = 0;
    uint32_t testA = 0;
    uint32_t testB = 0;
};

}  // namespace yub::sc
