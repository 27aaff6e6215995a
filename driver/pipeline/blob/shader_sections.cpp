// The sections of one shader: its description and arrays, and its IL.

#include <array>

#include "driver/pipeline/blob/pipeline_blob.h"
#include "driver/pipeline/blob/section_helpers.h"
#include "driver/pipeline/pipeline_shader.h"
#include "support/bits.h"

namespace yub::PipelineBlob {
namespace {

// Written as 0xFF, but the loaders take a non-zero word as present.
constexpr uint32_t kPresent = 0xFF;
// LoadShaderDesc multiplies this size by the entry count to find the section, so it has to equal
// the 20 bytes (five words) that SaveShaderDesc writes per entry. A field added to the struct
// needs the same change in writer and reader; the same holds for the 16 bytes of a stream output
// entry.
constexpr uint32_t kSignatureBytes = sizeof(ddi::SignatureEntry);
constexpr uint32_t kStreamOutputBytes = sizeof(ddi::StreamOutputEntry);
// The words that SaveShaderDesc puts in the data section, 52 bytes in all. A section of another
// size is refused, so this count changes together with the writer.
constexpr uint32_t kDescWords = 13;
constexpr uint32_t kIlHeaderBytes = 16;

// By stage number; the labels run in another order, and are only names.
struct StageSectionNames {
    std::string_view data, signature, bufferStride, code, soDecl, ilHeader, ilTokens;
};
// The stage indexes this table unchecked, so callers must pass one below kPipelineStageCount.
// Saving and loading both take their names from here; a renamed section is no longer found in
// blobs saved before.
constexpr std::array<StageSectionNames, kPipelineStageCount> kStageSections = {{
    {".ddiShaderDescVSData", ".ddiShaderDescVSSignature", ".ddiShaderDescVSBufferStride", ".ddiShaderDescVSCode",
     ".ddiShaderDescVSSoDeclName", "HwlIlVertexDataSectionName", "HwlIlVertexShaderMemSectionName"},
    {".ddiShaderDescHSData", ".ddiShaderDescHSSignature", ".ddiShaderDescHSBufferStride", ".ddiShaderDescHSCode",
     ".ddiShaderDescHSSoDeclName", "HwlIlHullDataSectionName", "HwlIlHullShaderMemSectionName"},
    {".ddiShaderDescDSData", ".ddiShaderDescDSSignature", ".ddiShaderDescDSBufferStride", ".ddiShaderDescDSCode",
     ".ddiShaderDescDSSoDeclName", "HwlIlDomainDataSectionName", "HwlIlDomainShaderMemSectionName"},
    {".ddiShaderDescGSData", ".ddiShaderDescGSSignature", ".ddiShaderDescGSBufferStride", ".ddiShaderDescGSCode",
     ".ddiShaderDescGSSoDeclName", "HwlIlGeometryDataSectionName", "HwlIlGeometryShaderMemSectionName"},
    {".ddiShaderDescPSData", ".ddiShaderDescPSSignature", ".ddiShaderDescPSBufferStride", ".ddiShaderDescPSCode",
     ".ddiShaderDescPSSoDeclName", "HwlIlPixelDataSectionName", "HwlIlPixelShaderMemSectionName"},
    {".ddiShaderDescCSData", ".ddiShaderDescCSSignature", ".ddiShaderDescCSBufferStride", ".ddiShaderDescCSCode",
     ".ddiShaderDescCSSoDeclName", "HwlIlComputeDataSectionName", "HwlComputeShaderMemSectionName"},
}};

uint32_t PresentWord(bool present) {
    return present ? kPresent : 0;
}

}  // namespace

// Writes the fixed words first, then a section for each array that has entries; an empty array
// leaves only a zero flag and a zero count. A failure returns at once and leaves the sections
// added so far in the blob.
HResult SaveShaderDesc(const ShaderDesc& desc, ElfContainer& blob, uint32_t stage) {
    const StageSectionNames& names = kStageSections[stage];
    SectionBuilder data;
    // CodeBytes has to be four times the number of words in desc.code, because the loader looks
    // for a code section of exactly this size. The fourth word is a constant 0 that the loader
    // reads and drops.
    data.U32(PresentWord(!desc.code.empty())).U32(desc.CodeBytes()).U32(ToUnderlying(desc.stage)).U32(0);
    // The flag comes from the array but the counts are separate fields, and their sum must be the
    // number of entries. With 3 inputs, 1 output and no patch constants the loader expects 4
    // entries, 80 bytes.
    data.U32(PresentWord(!desc.signatures.empty())).U32(desc.inputCount).U32(desc.outputCount);
    data.U32(desc.patchConstantCount);
    data.U32(PresentWord(!desc.streamOutput.empty())).U32(static_cast<uint32_t>(desc.streamOutput.size()));
    data.U32(PresentWord(!desc.strides.empty())).U32(static_cast<uint32_t>(desc.strides.size()));
    data.U32(desc.rasterizedStream);
    YUB_RETURN_IF_FAILED(AddFields(blob, names.data, data));
    if (!desc.signatures.empty()) {
        SectionBuilder signatures;
        for (const ddi::SignatureEntry& entry : desc.signatures) {
            signatures.U32(entry.systemValue).U32(entry.reg).U32(entry.mask).U32(entry.componentType);
            signatures.U32(entry.minPrecision);
        }
        YUB_RETURN_IF_FAILED(AddFields(blob, names.signature, signatures));
    }
    if (!desc.strides.empty()) {
        YUB_RETURN_IF_FAILED(AddFields(blob, names.bufferStride, SectionBuilder().U32s(desc.strides)));
    }
    if (!desc.code.empty()) {
        YUB_RETURN_IF_FAILED(AddFields(blob, names.code, SectionBuilder().U32s(desc.code)));
    }
    if (!desc.streamOutput.empty()) {
        SectionBuilder entries;
        for (const ddi::StreamOutputEntry& entry : desc.streamOutput) {
            entries.U32(entry.stream).U32(entry.outputSlot).U32(entry.registerIndex).U32(entry.registerMask);
        }
        YUB_RETURN_IF_FAILED(AddFields(blob, names.soDecl, entries));
    }
    return kOk;
}

// Unlike the arrays of a shader description, the token section is written even for a program
// without words, since LoadHwlIl insists on finding it, if only with size 0.
HResult SaveHwlIl(const IlHolder& il, ElfContainer& blob, uint32_t stage) {
    const StageSectionNames& names = kStageSections[stage];
    SectionBuilder header;
    header.U32(il.SizeBytes()).U32(0).U32(il.UsageBits()).U32(il.succeeded ? 1 : 0);
    YUB_RETURN_IF_FAILED(AddFields(blob, names.ilHeader, header));
    // The temporary builder lives to the end of the full expression, so its bytes are still there
    // while AddFields runs.
    return AddFields(blob, names.ilTokens, SectionBuilder().U32s(il.program.words));
}

// Fills the description in place and may leave it half filled on failure, so the caller should
// then discard it. An array that the blob marks absent is not cleared here; the description should
// come in with empty arrays.
HResult LoadShaderDesc(ShaderDesc& desc, const ElfContainer& blob, uint32_t stage) {
    const StageSectionNames& names = kStageSections[stage];
    // The exact size guarantees that the 13 reads below stay inside the section, which is why Ok
    // is not asked afterwards.
    const BlobSection* dataSection = FindSized(blob, names.data, 4 * kDescWords);
    if (!dataSection) {
        return kMissing;
    }
    SectionFields data(dataSection->data);
    const bool hasCode = data.U32() != 0;
    const uint32_t codeBytes = data.U32();
    const uint32_t stageNumber = data.U32();
    data.U32();
    const bool hasSignatures = data.U32() != 0;
    desc.inputCount = data.U32();
    desc.outputCount = data.U32();
    desc.patchConstantCount = data.U32();
    const bool hasStreamOutput = data.U32() != 0;
    const uint32_t streamOutputCount = data.U32();
    const bool hasStrides = data.U32() != 0;
    const uint32_t strideCount = data.U32();
    desc.rasterizedStream = data.U32();
    // Summed in 64 bits so that it cannot wrap: counts of 0xFFFFFFFF and 1 would give 0 in 32 bits
    // and pass for no signatures at all.
    const uint64_t signatureCount = uint64_t{desc.inputCount} + desc.outputCount + desc.patchConstantCount;
    // Each array is there exactly when its count says so.
    if (stageNumber != stage || hasCode != (codeBytes != 0) || hasSignatures != (signatureCount != 0) ||
        hasStreamOutput != (streamOutputCount != 0) || hasStrides != (strideCount != 0) || codeBytes % 4 != 0) {
        // Also refused here are a section saved for another stage and code that is not whole
        // words, such as 42 bytes.
        return kMissing;
    }
    desc.stage = static_cast<PipelineStage>(stage);
    // These sections hold no layout, so the pointer is cleared instead of keeping an old value.
    desc.layout = nullptr;
    if (hasSignatures) {
        // The section's real size is compared before Resize, so a huge count in the data section
        // fails here and never reaches the allocation.
        const BlobSection* section = FindSized(blob, names.signature, signatureCount * kSignatureBytes);
        if (!section || !desc.signatures.Resize(signatureCount)) {
            // Resize runs only when the section was found, so a section that is there means that
            // memory ran out.
            return section ? kOutOfMemory : kMissing;
        }
        SectionFields fields(section->data);
        for (ddi::SignatureEntry& entry : desc.signatures) {
            // Braces evaluate their elements from left to right, which keeps the reads in the
            // order of the saved fields. Arguments of an ordinary call would not promise that
            // order.
            entry = {fields.U32(), fields.U32(), fields.U32(), fields.U32(), fields.U32()};
        }
    }
    if (hasStrides) {
        // Widened before multiplying: 0x40000000 strides times 4 would be 0 in 32 bits.
        const BlobSection* section = FindSized(blob, names.bufferStride, uint64_t{strideCount} * 4);
        if (!section || !desc.strides.Resize(strideCount)) {
            return section ? kOutOfMemory : kMissing;
        }
        SectionFields fields(section->data);
        fields.U32s(desc.strides);
    }
    if (hasCode) {
        const BlobSection* section = FindSized(blob, names.code, codeBytes);
        if (!section || !desc.code.Resize(codeBytes / 4)) {
            return section ? kOutOfMemory : kMissing;
        }
        SectionFields fields(section->data);
        fields.U32s(desc.code);
    }
    if (hasStreamOutput) {
        const BlobSection* section = FindSized(blob, names.soDecl, uint64_t{streamOutputCount} * kStreamOutputBytes);
        if (!section || !desc.streamOutput.Resize(streamOutputCount)) {
            return section ? kOutOfMemory : kMissing;
        }
        SectionFields fields(section->data);
        for (ddi::StreamOutputEntry& entry : desc.streamOutput) {
            entry = {fields.U32(), fields.U32(), fields.U32(), fields.U32()};
        }
    }
    return kOk;
}

// The header gives the size that the token section must have. Usage and the success flag are
// stored before the tokens are checked, so a failed load leaves them changed.
HResult LoadHwlIl(IlHolder& il, const ElfContainer& blob, uint32_t stage) {
    const StageSectionNames& names = kStageSections[stage];
    const BlobSection* header = FindSized(blob, names.ilHeader, kIlHeaderBytes);
    if (!header) {
        return kMissing;
    }
    SectionFields fields(header->data);
    const uint32_t size = fields.U32();
    fields.U32();
    il.program.usage = FlagSet<ShaderUsage>::FromBits(fields.U32());
    il.succeeded = fields.U32() != 0;
    const BlobSection* tokens = FindSized(blob, names.ilTokens, size);
    // A size of 0 passes when the empty section exists, and gives a program without words.
    if (!tokens || size % 4 != 0) {
        return kMissing;
    }
    if (!il.program.words.Resize(size / 4)) {
        return kOutOfMemory;
    }
    SectionFields words(tokens->data);
    words.U32s(il.program.words);
    return kOk;
}

}  // namespace yub::PipelineBlob
