#pragma once

#include <cstdint>
#include <span>

#include "driver/pipeline/hwl/gfx_stage_builds.h"

namespace yub {

struct BlendStateBlock;

// The pixel shader of a graphics pipeline: its compile, for the export formats of the pipeline's render targets,
// and the register image that ties its inputs to the outputs of the stage before it.
class HwlPsRecord : public HwlStageBuild {
public:
    using HwlStageBuild::HwlStageBuild;

    // `exportWord` holds the export format of colour target t in bits 4t to 4t + 3.
    HwlStatus Compile(const HwlStageSetup& setup, uint32_t exportWord);
    // Frees the code, the constant data and the output record.
    void FreeBlocks() { Release(); }
    // `previous` are the outputs of the stage that feeds the rasteriser. Returns the end of the written dwords.
    uint32_t* BuildRegisterImage(std::span<const sc::ScOutputSlot> previous, uint32_t* out) const;
    // The colour export formats of the targets that the shader writes; 1 when it writes neither colour nor depth.
    uint32_t ColourExportFormatWord() const;
    // Some colour target receives a channel.
    bool WritesColour() const;
    bool RunsPerSample() const;
    uint32_t ExportWord() const { return exportWord_; }

private:
    uint32_t InputControl(const sc::ScPixelInput& input, const sc::ScOutputSlot* source) const;

    uint32_t exportWord_ = 0;
};

// The pixel stage's program address: 3 dwords, or 6 where bits 40 to 47 take a register of their own.
uint32_t WriteProgramAddress(const HwlGpuDevice& device, uint32_t* out, uint64_t address);
// Moves the address that WriteProgramAddress wrote from one base to another; the dwords of its packets.
uint32_t RelocateProgramAddress(const HwlGpuDevice& device, uint32_t* packet, uint64_t oldBase, uint64_t newBase);

// The export format of each colour target, target t in bits 4t to 4t + 3, from the blend state and the targets'
// format codes (8 bits each) and number codes (4 bits each). A target without a format exports 16-bit floats.
uint32_t ComputeColourExportWord(const HwlGpuDevice& device, const BlendStateBlock* blend, uint64_t formatCodes,
                                 uint32_t numberCodes);

}  // namespace yub
