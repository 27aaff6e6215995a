#pragma once

// The register values that a draw pass of an internal operation programs, and the writers of the registers that
// change between the draws of one pass.

#include <array>
#include <cstdint>

#include "driver/formats/op_record.h"
#include "driver/hwl/packets/registers.h"

namespace yub::iop {

struct InternalOpState;

class OpRegisterImage {
public:
    static constexpr uint32_t kNoClipRule = packets::kNoClipRule;
    static constexpr uint32_t kMaxClipRects = 4;
    static constexpr uint32_t kWords = 35;

    // The words of the image, by the register each holds.
    enum Word : uint32_t {
        kRenderControl = 1,        // 0xA000
        kDepthOverride = 2,        // 0xA003
        kDepthOverrideSecond = 3,  // 0xA004
        kStencilClear = 4,         // 0xA00A
        kDepthClear = 5,           // 0xA00B
        kScissorTopLeft = 6,       // 0xA00C
        kScissorBottomRight = 7,
        kClipRule = 8,            // 0xA083
        kTargetMask = 9,          // 0xA08E
        kShaderMask = 10,         // 0xA08F
        kBlendConstant = 11,      // 0xA105 to 0xA108
        kBlendExtra = 15,         // 0xA109
        kStencilOps = 16,         // 0xA10B
        kStencilValues = 17,      // 0xA10C
        kExportFormat = 18,       // 0xA1C5
        kBlendControl = 19,       // 0xA1E0 to 0xA1E7
        kDepthControl = 27,       // 0xA200
        kSampleControl = 28,      // 0xA201
        kColourControl = 29,      // 0xA202
        kRasterMultisample = 30,  // 0xA292
        kModeControl = 31,        // 0xA293
        kStencilResult = 32,      // 0xA2B0
        kStencilResultBack = 33,
        kAntiAliasConfig = 34,  // 0xA2F8
    };

    // The default image; the state is the context whose stream the image is written into.
    void Reset(InternalOpState* state);
    // Writes the image in its fixed order.
    void Emit(InternalOpState& state, const InternalOpRecord& record);

    // Clips the next draws to the union of count rectangles (at most four).
    void SetClipRects(InternalOpState& state, const InternalOpRecord& record, const InternalOpRect* rects,
                      uint32_t count);
    // Points every colour target and the depth target at one slice.
    void SelectSlice(InternalOpState& state, const InternalOpRecord& record, uint32_t slice) const;

    // The per-kind and per-pass settings.
    void SetSampleCount(const InternalOpRecord& record);
    void EmitSampleLocations(InternalOpState& state, const InternalOpRecord& record) const;
    void EmitCentroidOrder(InternalOpState& state, const InternalOpRecord& record) const;
    void SetTargetMasks(const InternalOpRecord& record);
    void SetLogicOp(uint32_t selector);
    void SetStencilTest(const InternalOpRecord& record);
    void SetStencilClear(const InternalOpRecord& record);
    void SetStencilFromBlock(const InternalOpRecord& record, const KindDepthStencilState& block);
    void SetDepthWrite(const InternalOpRecord& record);
    void SetDepthDecompress(const InternalOpRecord& record);
    void SetDepthCopy(const InternalOpRecord& record);
    void SetDepthResummarize(const InternalOpRecord& record);
    void SetBlendState(InternalOpState& state, const InternalOpRecord& record);
    void SetDepthClear(const InternalOpRecord& record);
    void SetDepthStateFromBlock(const InternalOpRecord& record);
    // The multisampled depth kinds keep every sample's depth.
    void SetMultisampleFlag(const InternalOpRecord& record);
    // The depth-override and render-control bits of a depth target's metadata switches.
    void SetDepthOverride(bool depthMetadata, bool stencilMetadata, bool depthCompressed, bool stencilCompressed);

    // The colour-target and depth-target register blocks of the record's surfaces.
    void EmitColourTargets(InternalOpState& state, const InternalOpRecord& record);
    void EmitDepthTarget(InternalOpState& state, const InternalOpRecord& record);
    // The plane count of a compressed depth surface of n samples.
    uint32_t DecompressZPlanes(uint32_t samples) const;

    uint32_t ClipRule() const { return words_[kClipRule]; }
    uint32_t Get(Word word) const { return words_[word]; }
    void Set(Word word, uint32_t value) { words_[word] = value; }
    InternalOpState* Context() const { return state_; }
    // The colour export format word that EmitColourTargets builds, 4 bits per target.
    uint32_t ColourFormatWord() const { return words_[kExportFormat]; }

private:
    // Lowers the screen scissor's bottom-right corner to a surface of pitch by rows.
    void LowerScissor(uint32_t pitch, uint32_t rows);

    InternalOpState* state_ = nullptr;
    std::array<uint32_t, kWords> words_ = DefaultWords();

    static constexpr std::array<uint32_t, kWords> DefaultWords() {
        std::array<uint32_t, kWords> words{};
        using namespace packets;
        // Depth and stencil metadata off.
        words[kDepthOverride] = kOverrideDepthMetadata(kMetadataOverrideOff) |
                                kOverrideStencilMetadata(kMetadataOverrideOff) |
                                kOverrideSecondStencilMetadata(kMetadataOverrideOff);
        words[kScissorBottomRight] = kScissorUnbounded;
        words[kClipRule] = kNoClipRule;
        words[kBlendExtra] = kBlendConstantNextDefault;
        words[kSampleControl] = kSampleControlOperationDefault;
        words[kColourControl] = kColourMode(ToUnderlying(ColourMode::Normal)) | kColourRop3(kRop3Copy);
        words[kModeControl] = kModeControlOperationDefault;
        return words;
    }
};

// The clip rule that passes a pixel inside any of count rectangles; every pixel with none.
uint32_t ClipRuleForUnion(uint32_t count);

}  // namespace yub::iop
