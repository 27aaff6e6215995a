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

// Context registers that the viewport, scissor and stage images fill, by their absolute dword offset.
// Two for each viewport: the top-left and the bottom-right corner of its scissor rectangle.
constexpr uint32_t kScissorRects = 0xA094;
// Two for each viewport: z min and z max.
constexpr uint32_t kDepthRanges = 0xA0B4;
// Six for each viewport: x scale, x offset, y scale, y offset, z scale, z offset.
constexpr uint32_t kViewportTransforms = 0xA10F;
// Four: vertical clip, vertical discard, horizontal clip and horizontal discard adjustment.
constexpr uint32_t kGuardBand = 0xA2FA;
// Two: the rates that the hardware divides the instance id by for the vertex stage's second and third inputs.
constexpr uint32_t kInstanceStepRates = 0xA2A8;
// How the graphics scratch ring is divided among the waves.
constexpr uint32_t kGraphicsScratchRing = 0xA1BA;

// The shader registers that the hardware devices write directly.
constexpr uint32_t kShaderReg147 = 0x147;
constexpr uint32_t kShaderReg14B = 0x14B;

}  // namespace yub::packets
