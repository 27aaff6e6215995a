#pragma once

// The metadata of the built-in programs, shared by the three chip variants, and their registration.

#include <array>
#include <cstdint>

#include "driver/formats/shader_library.h"
#include "driver/hwl/packets/registers.h"

namespace yub::iop {
struct InternalShaderSet;
}

namespace yub::iop::shaders {

constexpr uint32_t kMaxUserData = 4;

inline uint32_t CountUserData(const UserDataDesc (&descs)[kMaxUserData]) {
    uint32_t n = 0;
    while (n < kMaxUserData && descs[n].count != 0) {
        ++n;
    }
    return n;
}

struct VertexProgram {
    UserDataDesc userData[kMaxUserData];
    uint32_t outputs;
    uint32_t outputConfig;  // packets::kVertexOutputConfig
    uint32_t exportConfig;  // packets::kVertexPositionFormat
    uint32_t resourceWord2;
};

struct ComputeProgram {
    UserDataDesc userData[kMaxUserData];
    uint32_t groupX;
    uint32_t groupY;
    uint32_t groupZ;
    uint32_t resourceWord2;
};

// The context registers of a pixel program, in the order of kPixelContextRegs.
constexpr std::array<uint32_t, 7> kPixelContextRegs = {
    packets::kPixelInputAddress,      packets::kPixelInputSetup,        packets::kColourChannelMask,
    packets::kDepthShaderControl,     packets::kPixelDepthExportFormat, packets::kPixelBarycentricControl,
    packets::kPixelColourExportFormat};

struct PixelProgram {
    UserDataDesc userData[kMaxUserData];
    uint32_t inputs;
    uint32_t targets;
    uint32_t prebuilt;
    uint32_t resourceWord2;
    uint32_t contextValues[7];
};

extern const std::array<VertexProgram, 5> kVertexPrograms;
extern const std::array<ComputeProgram, 12> kComputePrograms;
extern const std::array<PixelProgram, 69> kPixelPrograms;

}  // namespace yub::iop::shaders

namespace yub::iop {

// The registrations of the three chip variants: the widest chips, the chips with the wide micro-tile field, and the
// rest. Each registers all 86 programs.
void RegisterInternalShaders(InternalShaderSet& set);
void RegisterWideFieldInternalShaders(InternalShaderSet& set);
void RegisterInternalShadersDefault(InternalShaderSet& set);

}  // namespace yub::iop
