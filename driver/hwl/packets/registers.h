#pragma once

#include <cstdint>

// Registers that the driver and the command processor both know by number.
namespace yub::packets {

// The registers of one register map: the first column serves the family-110 chips, the second the later ones.
struct RegisterMap {
    uint32_t register1;
    uint32_t register2;
    uint32_t register3;
    uint32_t register4;
    uint32_t register5;
    uint32_t register6;
    // Written 0 before a stream-output flush; the flush event sets it to 1 when the flush is done.
    uint32_t streamOutFlush;
    // Selects the shader engine and array that later register writes reach.
    uint32_t graphicsIndex;
    uint32_t register9;
    uint32_t register10;
    uint32_t register11;
    uint32_t register12;
};

constexpr RegisterMap kFirstRegisterMap = {0x2232, 0x2233, 0x226C, 0x2262, 0x226E, 0x2543,
                                           0x213F, 0x200B, 0x21FF, 0x2306, 0x30D9, 0x238B};
constexpr RegisterMap kSecondRegisterMap = {0xC240, 0xC241, 0xC24F, 0xC24E, 0xC250, 0xC380,
                                            0xC03F, 0xC200, 0xD808, 0xD9E0, 0xDCC0, 0xC343};

// Reads 0 while the command processor has nothing in flight; the driver waits for that.
constexpr uint32_t kCpBusyRegister = 0x46C;

// The compute registers that a dispatch reads, by their absolute dword offset in the shader register space.
// Three registers each: the first group on each axis.
constexpr uint32_t kComputeFirstGroup = 0x2E04;
// Three: the threads of a group along x, y and z.
constexpr uint32_t kComputeThreadGroupSize = 0x2E07;
// Two: the program's address shifted right by 8, then its bits 40 to 47.
constexpr uint32_t kComputeProgramAddress = 0x2E0C;
// Two: the resource word and the program word of the program (compiler/include/hw/program_words.h).
constexpr uint32_t kComputeProgramWords = 0x2E12;
constexpr uint32_t kComputeResourceLimits = 0x2E15;
// The scratch ring word: how the scratch ring is divided among the waves.
constexpr uint32_t kComputeScratchRing = 0x2E18;
// The words that the program takes as user data, the first of kComputeUserDataCount.
constexpr uint32_t kComputeUserData = 0x2E40;
constexpr uint32_t kComputeUserDataCount = 16;

// The shader registers that the hardware devices write directly.
constexpr uint32_t kShaderReg147 = 0x147;
constexpr uint32_t kShaderReg14B = 0x14B;

}  // namespace yub::packets

namespace yub::packets {

// The registers of one graphics hardware stage, by absolute dword offset. The program address takes two registers:
// the address shifted right by 8, then its bits 40 to 47. The program words are the resource word and the program
// word (compiler/include/hw/program_words.h). A stage with a limit word takes 0xFFFF in it on the later chips; 0 is
// a stage without one.
struct StageRegisters {
    uint32_t limitWord;
    uint32_t programAddress;
    uint32_t programWords;
    uint32_t userData;
};

constexpr StageRegisters kPixelStage = {0x2C07, 0x2C08, 0x2C0A, 0x2C0C};
constexpr StageRegisters kVertexStage = {0x2C46, 0x2C48, 0x2C4A, 0x2C4C};
constexpr StageRegisters kGeometryStage = {0, 0x2C88, 0x2C8A, 0x2C8C};
constexpr StageRegisters kExportStage = {0x2CC7, 0x2CC8, 0x2CCA, 0x2CCC};
constexpr StageRegisters kHullStage = {0, 0x2D08, 0x2D0A, 0x2D0C};
constexpr StageRegisters kLocalStage = {0x2D47, 0x2D48, 0x2D4A, 0x2D4C};
constexpr uint32_t kStageUserDataCount = 16;
// User data 2 and 3 of every graphics stage hold the address of the stage's internal table.
constexpr uint32_t kInternalTableUserData = 2;
// The vertex stage's late-allocation word.
constexpr uint32_t kVertexLateAllocation = 0x2C47;

// The pixel stage's interface with the stage before it, from the compiler's pixel output (compiler/include/
// stage_outputs.h): one input-control word per input register, the barycentrics and system values it loads (input
// enable and input address), the input count and parameter generation (input setup), where the position is
// sampled, the depth and colour export formats, the depth-shader control word and the channels written to each
// colour target.
constexpr uint32_t kPixelInputControl = 0xA191;
constexpr uint32_t kPixelInputControlCount = 32;
constexpr uint32_t kPixelInputEnable = 0xA1B3;
constexpr uint32_t kPixelInputAddress = 0xA1B4;
constexpr uint32_t kPixelInputSetup = 0xA1B6;
constexpr uint32_t kPixelBarycentricControl = 0xA1B8;
constexpr uint32_t kPixelDepthExportFormat = 0xA1C4;
constexpr uint32_t kPixelColourExportFormat = 0xA1C5;
constexpr uint32_t kDepthShaderControl = 0xA203;
constexpr uint32_t kColourChannelMask = 0xA08F;

// What the stage before the rasteriser exports: the output configuration, position format, clip control and
// stream-output configuration words of the compiler's vertex output.
constexpr uint32_t kVertexOutputConfig = 0xA1B1;
constexpr uint32_t kVertexPositionFormat = 0xA1C3;
constexpr uint32_t kClipControl = 0xA207;
constexpr uint32_t kStreamOutConfig = 0xA2E5;

}  // namespace yub::packets
