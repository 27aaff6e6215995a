// The built-in programs as instruction sequences. Each program is written once against its user-data layout (the
// metadata tables) and assembled for a generation. User data sits in the first scalar registers, at the slots of
// the program's descriptors; the system values that the program words ask for follow it.
//
// A pixel program ends in one output sequence per colour target, of the patch length: conversion instructions padded
// with no-operations, then the export. The code carries the sequence of format code 4 (four 16-bit floats); the
// patch table holds every code's sequence, and the emitter copies the current one into place.

#include "tools/mc_programs/builtin_programs.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "compiler/include/client_hw_info.h"
#include "compiler/include/hw/image_descriptor.h"
#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mc/isa/mc_encoder.h"
#include "driver/formats/program_ids.h"
#include "driver/memory/address/depth_metadata.h"
#include "driver/memory/address/metadata_codes.h"

namespace yub::mc_programs {
namespace {

using namespace sc;
using namespace iop;
using namespace iop::shaders;
using enum McOp;

// Fixed room for one program's words; a program that outgrows it is left unbuilt.
class CodeWords {
public:
    uint32_t& operator[](uint32_t index) { return At(index); }
    uint32_t& At(uint32_t index) {
        if (index >= words_.size()) {
            overflow_ = true;
            return sink_;
        }
        size_ = std::max(size_, index + 1);
        return words_[index];
    }
    const uint32_t* begin() const { return words_.data(); }
    const uint32_t* end() const { return words_.data() + size_; }
    uint32_t Size() const { return size_; }
    bool Overflowed() const { return overflow_; }

private:
    std::array<uint32_t, kMaxProgramWords> words_{};
    uint32_t size_ = 0;
    uint32_t sink_ = 0;
    bool overflow_ = false;
};

constexpr uint32_t V(uint32_t reg) {
    return kFirstVgprCode + reg;
}

// Float mode: round to nearest, denormals kept.
constexpr uint32_t kFloatModeWord = 0xF0;

// Assembles one program into a ProgramCode.
class ProgramWriter {
public:
    explicit ProgramWriter(McGeneration generation) : generation_(generation), e_(generation) { e_.SetCode(words_); }

    McEncoder& E() { return e_; }
    McGeneration Generation() const { return generation_; }
    bool LayoutB() const { return LayoutOf(generation_) == McLayout::B; }

    // d = a x b + c, 24-bit unsigned.
    void Mad(uint32_t d, uint32_t a, uint32_t b, uint32_t c) { e_.EncodeVop3(VMadU32U24, d, a, b, c); }
    void Mov(uint32_t d, uint32_t src) { e_.EncodeVop1(VMovB32, d, src); }
    void WaitMemory() { e_.EncodeSopp(SWaitcnt, WaitcntImmediate(0, -1, -1)); }
    void WaitScalar() { e_.EncodeSopp(SWaitcnt, WaitcntImmediate(-1, -1, 0)); }
    void LoadScalars(uint32_t dst, uint32_t basePair, uint32_t dwords, bool buffer) {
        e_.EncodeSmem(SmemHwOpcode(generation_, buffer ? SBufferLoadDwordx : SLoadDwordx, dwords * 4),
                      {.data = dst, .basePair = basePair});
    }
    // Keeps the lanes in which `bound` (a scalar code) is above vector register `value`.
    void KeepBelow(uint32_t value, uint32_t bound) {
        e_.EncodeVopc(CompareHwOpcode(generation_, VCmpU32, McCond::Greater), bound, value);
        e_.EncodeSop2(SAndB64, kExecCode, kExecCode, kVccCode);
    }

    // Appends the output sequence of format code 4 for colour target `target`, whose channels are in v[colour..+3],
    // and records the rows of every code in `out`. `temp` and temp + 1 hold the packed halves.
    void ColourOutput(ProgramCode& out, uint32_t target, uint32_t colour, uint32_t temp, bool last,
                      uint32_t patchLength) {
        out.patchOffsets[target] = words_.Size();
        for (uint32_t code = 0; code < kExportFormatCodes; ++code) {
            const std::array<uint32_t, kMaxPatchWords> row = OutputRow(code, target, colour, temp, last, patchLength);
            std::copy_n(row.begin(), patchLength,
                        out.patchRows.begin() + (target * kExportFormatCodes + code) * patchLength);
        }
        const std::array<uint32_t, kMaxPatchWords> shipped =
            OutputRow(static_cast<uint32_t>(ColourExportFormat::Float16), target, colour, temp, last, patchLength);
        for (uint32_t i = 0; i < patchLength; ++i) {
            e_.EmitWord(shipped[i]);
        }
    }

    // Ends the program; false if it cannot be run.
    bool Finish(ProgramCode& out, uint32_t vgprs, uint32_t sgprs) {
        e_.EncodeSopp(SEndpgm);
        if (e_.Error() != McEncodeError::None || words_.Overflowed()) {
            return false;
        }
        std::copy(words_.begin(), words_.end(), out.words.begin());
        out.wordCount = words_.Size();
        using namespace resource_word;
        // Two more scalar registers for the condition mask.
        const uint32_t sgprGranules = (sgprs + 2 + kSgprGranule - 1) / kSgprGranule;
        out.resourceWord = kVgprGranulesLessOne((vgprs + kVgprGranule - 1) / kVgprGranule - 1) |
                           kSgprGranulesLessOne(sgprGranules - 1) | kFloatMode(kFloatModeWord);
        return true;
    }

private:
    // The L words of one output sequence, assembled apart from the program.
    std::array<uint32_t, kMaxPatchWords> OutputRow(uint32_t code, uint32_t target, uint32_t colour, uint32_t temp,
                                                   bool last, uint32_t patchLength) const {
        CodeWords row;
        McEncoder e(generation_);
        e.SetCode(row);
        const auto format = static_cast<ColourExportFormat>(code);
        const auto pack = [&](McOp op) {
            for (uint32_t half = 0; half < 2; ++half) {
                if (LayoutB()) {
                    e.EncodeVop3(op, temp + half, V(colour + 2 * half), V(colour + 2 * half + 1));
                } else {
                    e.EncodeVop2(HwOpcodeIn(generation_, op, McEncoding::Vop2), temp + half, V(colour + 2 * half),
                                 colour + 2 * half + 1);
                }
            }
        };
        ExportAccess exported{.target = kColourExportTarget + target, .validMask = last, .done = last};
        switch (format) {
        case ColourExportFormat::None: break;
        case ColourExportFormat::Red32:
            exported.enableMask = 0x1;
            exported.src = {colour, 0, 0, 0};
            break;
        case ColourExportFormat::RedGreen32:
            exported.enableMask = 0x3;
            exported.src = {colour, colour + 1, 0, 0};
            break;
        case ColourExportFormat::RedAlpha32:
            exported.enableMask = 0x9;
            exported.src = {colour, 0, 0, colour + 3};
            break;
        case ColourExportFormat::All32:
            exported.enableMask = 0xF;
            exported.src = {colour, colour + 1, colour + 2, colour + 3};
            break;
        default:
            pack(format == ColourExportFormat::Float16   ? VCvtPkrtzF16F32
                 : format == ColourExportFormat::Unorm16 ? VCvtPknormU16F32
                 : format == ColourExportFormat::Snorm16 ? VCvtPknormI16F32
                 : format == ColourExportFormat::Uint16  ? VCvtPkU16U32
                                                         : VCvtPkI16I32);
            exported.enableMask = 0xF;
            exported.src = {temp, temp + 1, 0, 0};
            exported.compressed = true;
            break;
        }
        CodeWords exportWords;
        McEncoder x(generation_);
        x.SetCode(exportWords);
        x.EncodeExp(exported);
        std::array<uint32_t, kMaxPatchWords> words{};
        const uint32_t pad = patchLength - row.Size() - exportWords.Size();
        std::fill_n(words.begin(), pad, kPatchNop);
        std::copy(row.begin(), row.end(), words.begin() + pad);
        std::copy(exportWords.begin(), exportWords.end(), words.begin() + pad + row.Size());
        return words;
    }

    McGeneration generation_;
    CodeWords words_;
    McEncoder e_;
};

// Loads the fields of sample `sample` of a pixel's fragment mask, held in v[mask] and v[mask + 1] for masks of 64
// bits, into v[dst].
void FragmentField(ProgramWriter& w, uint32_t dst, uint32_t mask, uint32_t samples, uint32_t fragments,
                   uint32_t sample) {
    const uint32_t bits = colormeta::FragmentFieldBits(samples, fragments);
    const uint32_t at = sample * bits;
    w.E().EncodeVop3(VBfeU32, dst, V(mask + at / 32), w.E().Constant(at % 32), w.E().Constant(bits));
}

// Loads the colour of the fragment that sample `sample`'s field names into v[colour..colour + 3]; a field that names
// no fragment gives zeros. The pixel's x and y are in v[address] and v[address + 1]; the field goes to
// v[address + 2].
void LoadFragmentColour(ProgramWriter& w, uint32_t colour, uint32_t address, uint32_t mask, uint32_t imageQuad,
                        uint32_t samples, uint32_t fragments, uint32_t sample) {
    McEncoder& e = w.E();
    FragmentField(w, address + 2, mask, samples, fragments, sample);
    e.EncodeMimg(ImageLoad,
                 {.data = colour, .address = address, .resourceQuad = imageQuad, .dmask = 0xF, .unorm = true});
    w.WaitMemory();
    e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::Greater), e.Constant(fragments), address + 2);
    for (uint32_t c = 0; c < 4; ++c) {
        e.EncodeVop2(VCndmaskB32, colour + c, kInlineZeroCode, colour + c);
    }
}

// User-data registers of the compute programs' descriptors, and their system values.
namespace compute {

// 0: fills a buffer with the colour of constant row 0; one element per thread.
//    s[4:7] output, s[8:11] colour, s12 group x, v0 thread.
bool Fill(ProgramWriter& w, ProgramCode& out) {
    w.Mad(1, 12, w.E().Constant(64), V(0));
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(2 + c, 8 + c);
    }
    w.E().EncodeMubuf(BufferStoreFormatXyzw, {.data = 2, .address = 1, .resourceQuad = 1, .idxen = true});
    return w.Finish(out, 6, 13);
}

// 1: copies a buffer element by element. s[4:7] source, s[8:11] output, s12 group x, v0 thread.
bool CopyElements(ProgramWriter& w, ProgramCode& out) {
    w.Mad(1, 12, w.E().Constant(64), V(0));
    w.E().EncodeMubuf(BufferLoadFormatXyzw, {.data = 2, .address = 1, .resourceQuad = 1, .idxen = true});
    w.WaitMemory();
    w.E().EncodeMubuf(BufferStoreFormatXyzw, {.data = 2, .address = 1, .resourceQuad = 2, .idxen = true});
    return w.Finish(out, 6, 13);
}

// 5: copies a metadata plane as raw dwords, one per thread. s[4:7] source, s[8:11] output, s12 group x, v0 thread.
bool CopyDwords(ProgramWriter& w, ProgramCode& out) {
    w.Mad(1, 12, w.E().Constant(64), V(0));
    w.E().EncodeVop2(VLshlrevB32, 1, w.E().Constant(2), 1);
    w.E().EncodeMubuf(BufferLoadDword, {.data = 2, .address = 1, .resourceQuad = 1, .offen = true});
    w.WaitMemory();
    w.E().EncodeMubuf(BufferStoreDword, {.data = 2, .address = 1, .resourceQuad = 2, .offen = true});
    return w.Finish(out, 4, 13);
}

// The constants of the rectangle copies: row 0 (destination pitch, source pitch, width, height), row 1 (destination
// left, top, source left, top), loaded to s[base:base+7]. Leaves x in v2 and y in v3 and keeps the lanes inside the
// rectangle.
void RectThreads(ProgramWriter& w, uint32_t constantsQuad, uint32_t base, uint32_t groupX) {
    w.LoadScalars(base, constantsQuad * 2, 8, true);
    w.Mad(2, groupX, w.E().Constant(8), V(0));
    w.Mad(3, groupX + 1, w.E().Constant(8), V(1));
    w.WaitScalar();
    w.KeepBelow(2, base + 2);
    w.KeepBelow(3, base + 3);
}

// v[dst] = (y + top) x pitch + x + left, with y in v3 and x in v2; `scratch` is overwritten.
void LinearIndex(ProgramWriter& w, uint32_t dst, uint32_t scratch, uint32_t left, uint32_t top, uint32_t pitch) {
    w.Mad(scratch, V(3), w.E().Constant(1), top);
    w.Mad(dst, V(2), w.E().Constant(1), left);
    w.Mad(dst, V(scratch), pitch, V(dst));
}

// v4 = x + left and v5 = y + top, with x in v2 and y in v3: the texel of an image that a thread reads or writes.
void ImageCoords(ProgramWriter& w, uint32_t left, uint32_t top) {
    w.Mad(4, V(2), w.E().Constant(1), left);
    w.Mad(5, V(3), w.E().Constant(1), top);
}

// 4: copies a rectangle between two linear buffers. s[4:7] source, s[8:11] output, s[12:15] constants,
//    s16 and s17 group x and y, v0 and v1 thread x and y.
bool CopyLinearRect(ProgramWriter& w, ProgramCode& out) {
    constexpr uint32_t k = 20;
    RectThreads(w, 3, k, 16);
    LinearIndex(w, 5, 4, k + 6, k + 7, k + 1);
    LinearIndex(w, 6, 4, k + 4, k + 5, k + 0);
    w.E().EncodeMubuf(BufferLoadFormatXyzw, {.data = 8, .address = 5, .resourceQuad = 1, .idxen = true});
    w.WaitMemory();
    w.E().EncodeMubuf(BufferStoreFormatXyzw, {.data = 8, .address = 6, .resourceQuad = 2, .idxen = true});
    return w.Finish(out, 12, k + 8);
}

// 2 and 3: copy a rectangle between an image and a linear buffer: from the image for 2, into it for 3. s[2:3] the
//    image's table (its descriptor first), s[4:7] the buffer, s[8:11] constants, s12 and s13 group x and y. The
//    source's corner is in constants 6 and 7, the destination's in 4 and 5; the buffer's pitch is constant 0 when it
//    is written and 1 when it is read.
bool CopyImageAndLinear(ProgramWriter& w, ProgramCode& out, bool intoImage) {
    constexpr uint32_t k = 16;
    constexpr uint32_t image = 24;
    constexpr ImageAccess kTexel{.data = 8, .address = 4, .resourceQuad = image / 4, .dmask = 0xF, .unorm = true};
    constexpr BufferAccess kElement{.data = 8, .address = 6, .resourceQuad = 1, .idxen = true};
    w.LoadScalars(image, 1, 8, false);
    RectThreads(w, 2, k, 12);
    if (intoImage) {
        LinearIndex(w, 6, 7, k + 6, k + 7, k + 1);
        w.E().EncodeMubuf(BufferLoadFormatXyzw, kElement);
        ImageCoords(w, k + 4, k + 5);
        w.WaitMemory();
        w.E().EncodeMimg(ImageStore, kTexel);
    } else {
        ImageCoords(w, k + 6, k + 7);
        w.E().EncodeMimg(ImageLoad, kTexel);
        LinearIndex(w, 6, 7, k + 4, k + 5, k + 0);
        w.WaitMemory();
        w.E().EncodeMubuf(BufferStoreFormatXyzw, kElement);
    }
    return w.Finish(out, 12, image + 8);
}

// 11: copies a rectangle of an image into a linear buffer whose elements are packed words of one or two dwords.
//    s[2:3] the resource table (the image's descriptor first), s[4:7] output, s[8:11] constants: row 0 (all ones
//    for unsigned normalised channels, destination pitch, width, height), row 1 (destination left, top, source
//    left, top), row 2 the channels' masks, row 3 their bit offsets, row 4 their scales. A channel takes its
//    integer bits, or its value clamped to [0, 1], scaled and rounded; it is masked and shifted into place.
bool CopyImageToPacked(ProgramWriter& w, ProgramCode& out) {
    McEncoder& e = w.E();
    constexpr uint32_t k = 16;
    constexpr uint32_t masks = 24, offsets = 28, scales = 32;
    constexpr uint32_t image = 36;
    w.LoadScalars(image, 1, 8, false);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 32), {.data = masks, .basePair = 4, .offset = 32});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 16), {.data = scales, .basePair = 4, .offset = 64});
    RectThreads(w, 2, k, 12);
    ImageCoords(w, k + 6, k + 7);
    e.EncodeMimg(ImageLoad, {.data = 8, .address = 4, .resourceQuad = image / 4, .dmask = 0xF, .unorm = true});
    LinearIndex(w, 6, 7, k + 4, k + 5, k + 1);
    e.EncodeSop1(SMovB32, kVccCode, k);
    e.EncodeSop1(SMovB32, kVccCode + 1, k);
    w.Mov(16, kInlineZeroCode);
    w.Mov(17, kInlineZeroCode);
    w.Mov(13, kInlineZeroCode);
    w.WaitMemory();
    for (uint32_t c = 0; c < 4; ++c) {
        e.EncodeVop3(VAddF32, 18, kInlineZeroCode, V(8 + c), 0, {.clamp = true});
        e.EncodeVop2(VMulF32, 18, scales + c, 18);
        e.EncodeVop2(VAddF32, 18, e.Constant(std::bit_cast<uint32_t>(0.5f)), 18);
        e.EncodeVop1(VCvtU32F32, 18, V(18));
        e.EncodeVop2(VCndmaskB32, 12, V(8 + c), 18);
        e.EncodeVop2(VAndB32, 12, masks + c, 12);
        if (w.LayoutB()) {
            e.EncodeVop3(VLshlrevB64, 14, offsets + c, V(12));
        } else {
            e.EncodeVop3(VLshlB64, 14, V(12), offsets + c);
        }
        e.EncodeVop2(VOrB32, 16, V(14), 16);
        e.EncodeVop2(VOrB32, 17, V(15), 17);
    }
    e.EncodeMubuf(BufferStoreFormatXy, {.data = 16, .address = 6, .resourceQuad = 1, .idxen = true});
    return w.Finish(out, 20, image + 8);
}

// 6, 7 and 8: expand the fragments of a multi-sampled surface of 2, 4 or 8 samples with as many fragments in place:
//    every sample takes the colour of the fragment its field names, and the pixel's fragment mask becomes the identity
//    map. s[2:3] the output table: the surface's descriptor, then that of its fragment masks (one element each);
//    s4 and s5 group x and y, v0 and v1 thread x and y. Threads past the surface's edge read zeros and store nothing.
bool ExpandFragments(ProgramWriter& w, ProgramCode& out, uint32_t samples) {
    McEncoder& e = w.E();
    constexpr uint32_t surface = 8;
    constexpr uint32_t masks = 16;
    constexpr uint32_t mask = 5;
    constexpr uint32_t colours = 8;
    w.LoadScalars(surface, 1, 16, false);
    w.Mad(2, 4, e.Constant(8), V(0));
    w.Mad(3, 5, e.Constant(8), V(1));
    w.WaitScalar();
    e.EncodeMimg(ImageLoad, {.data = mask, .address = 2, .resourceQuad = masks / 4, .dmask = 0x1, .unorm = true});
    w.WaitMemory();
    // Every colour is read before any sample is written: a sample may hold the fragment of another.
    for (uint32_t s = 0; s < samples; ++s) {
        LoadFragmentColour(w, colours + 4 * s, 2, mask, surface / 4, samples, samples, s);
    }
    for (uint32_t s = 0; s < samples; ++s) {
        w.Mov(4, e.Constant(s));
        e.EncodeMimg(ImageStore,
                     {.data = colours + 4 * s, .address = 2, .resourceQuad = surface / 4, .dmask = 0xF, .unorm = true});
    }
    w.Mov(6, e.Literal(static_cast<uint32_t>(colormeta::IdentityFragmentMask(samples, samples))));
    e.EncodeMimg(ImageStore, {.data = 6, .address = 2, .resourceQuad = masks / 4, .dmask = 0x1, .unorm = true});
    return w.Finish(out, colours + 4 * samples, masks + 8);
}

// The depth clears through the metadata: the metadata of a depth surface, viewed as a buffer of one 32-bit word per
// block, one word per thread. s[4:7] the metadata, s[8:11] constant row 0: the block word of the cleared range,
// whether depth and whether stencil are cleared (1 or 0), and the bits of the word that hold the states of the blocks.
// s12 group x, v0 thread.

// 9: merges the clear into each word: a depth clear replaces the range and marks the depth cleared, a stencil clear
//    marks the stencil cleared; the state of a plane that is not cleared stays.
bool ClearDepthMetadata(ProgramWriter& w, ProgramCode& out) {
    McEncoder& e = w.E();
    constexpr uint32_t range = 8, depth = 9, stencil = 10, states = 11;
    constexpr uint32_t depthAll = 13, stencilAll = 14, cleared = 15, set = 16, scratch = 17;
    e.EncodeSop2(SSubU32, depthAll, kInlineZeroCode, depth);
    e.EncodeSop2(SSubU32, stencilAll, kInlineZeroCode, stencil);
    // A depth clear rewrites every bit but those of the stencil state, which a stencil clear rewrites.
    e.EncodeSop2(SAndB32, scratch, states, e.Literal(depth_meta::kStencilStateMask));
    e.EncodeSop2(SAndn2B32, cleared, depthAll, scratch);
    e.EncodeSop2(SAndB32, scratch, scratch, stencilAll);
    e.EncodeSop2(SOrB32, cleared, cleared, scratch);
    e.EncodeSop1(SNotB32, cleared, cleared);
    e.EncodeSop2(SAndn2B32, set, range, states);
    e.EncodeSop2(SAndB32, set, set, depthAll);
    w.Mad(1, 12, e.Constant(64), V(0));
    e.EncodeMubuf(BufferLoadFormatX, {.data = 2, .address = 1, .resourceQuad = 1, .idxen = true});
    w.WaitMemory();
    e.EncodeVop2(VAndB32, 2, cleared, 2);
    e.EncodeVop2(VOrB32, 2, set, 2);
    e.EncodeMubuf(BufferStoreFormatX, {.data = 2, .address = 1, .resourceQuad = 1, .idxen = true});
    return w.Finish(out, 3, scratch + 1);
}

// 10: the metadata that holds nothing but what the clear writes: each word becomes the cleared range, its states
//     cleared.
bool StoreDepthMetadata(ProgramWriter& w, ProgramCode& out) {
    McEncoder& e = w.E();
    constexpr uint32_t range = 8, states = 11, word = 13;
    e.EncodeSop2(SAndn2B32, word, range, states);
    w.Mad(1, 12, e.Constant(64), V(0));
    w.Mov(2, word);
    e.EncodeMubuf(BufferStoreFormatX, {.data = 2, .address = 1, .resourceQuad = 1, .idxen = true});
    return w.Finish(out, 3, word + 1);
}

}  // namespace compute

namespace vertex {

// The vertex programs read their vertex data from the block the draw embeds in the command stream: s[4:7] describe
// it as records of 16 bytes. v0 is the vertex's index. Positions are in pixels, as the internal draws take them.

// A rectangle list: vertex k of rectangle r is its top-left, top-right or bottom-left corner for k = 0, 1, 2. Leaves
// r in v1 and k in v2.
void RectVertex(ProgramWriter& w) {
    w.Mov(1, w.E().Literal(0xAAAAAAAB));
    w.E().EncodeVop3(VMulHiU32, 1, V(0), V(1));
    w.E().EncodeVop2(VLshrrevB32, 1, w.E().Constant(1), 1);
    w.E().EncodeVop3(VMadI32I24, 2, V(1), w.E().Constant(static_cast<uint32_t>(-3)), V(0));
}

// v[dst], v[dst + 1] = the corner of the rectangle {left, top, right, bottom} in v[rect..rect + 3] that k in v2
// selects, as floats: the rectangle's values are signed integers, or floats already when `floats`.
void Corner(ProgramWriter& w, uint32_t dst, uint32_t rect, bool floats = false) {
    w.E().EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::Equal), w.E().Constant(1), 2);
    w.E().EncodeVop2(VCndmaskB32, dst, V(rect), rect + 2);
    w.E().EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::Equal), w.E().Constant(2), 2);
    w.E().EncodeVop2(VCndmaskB32, dst + 1, V(rect + 1), rect + 3);
    if (!floats) {
        w.E().EncodeVop1(VCvtF32I32, dst, V(dst));
        w.E().EncodeVop1(VCvtF32I32, dst + 1, V(dst + 1));
    }
}

// Exports the position (x, y) in v[xy..xy + 1] at the depth that the constants (s[8:11] describe them) hold at byte
// `depthOffset`, with w = 1.
void ExportPosition(ProgramWriter& w, uint32_t xy, uint32_t depth, uint32_t depthOffset, bool last) {
    constexpr uint32_t kOne = 242;  // The inline constant 1.0.
    w.E().EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 4),
                     {.data = depth, .basePair = 4, .offset = depthOffset});
    w.WaitScalar();
    w.Mov(xy + 2, depth);
    w.Mov(xy + 3, kOne);
    w.E().EncodeExp(
        {.target = kPositionExportTarget, .enableMask = 0xF, .src = {xy, xy + 1, xy + 2, xy + 3}, .done = last});
}

// Where the constants of the rectangle lists hold the depth: the plain rectangles take it from row 3's third value;
// the copies' constants carry none, and they draw at row 0's first value, 1.
constexpr uint32_t kRectDepthOffset = 3 * 16 + 8;
constexpr uint32_t kCopyDepthOffset = 0;

// 0: the destination rectangles, one record each; no outputs.
bool Rects(ProgramWriter& w, ProgramCode& out) {
    RectVertex(w);
    w.E().EncodeMubuf(BufferLoadDwordx4, {.data = 4, .address = 1, .resourceQuad = 1, .idxen = true});
    w.WaitMemory();
    Corner(w, 8, 4);
    ExportPosition(w, 8, 12, kRectDepthOffset, true);
    return w.Finish(out, 12, 13);
}

// 1 and 4: a header record with the rectangle count n, then n destination and n source rectangles, in pixels.
// Output 0 is the source corner, scaled by the first two values of a constant row and with its third value as the
// slice coordinate; output 1 is the destination corner in pixels. The row of 1 (row 6) normalises the corner of a
// source of one sample and keeps that of a multisampled one, and carries the slice below the source's depth, over
// the depth; that of 4 (row 4) normalises it.
constexpr uint32_t kSourceScaleOffset1 = 6 * 16;
constexpr uint32_t kSourceScaleOffset4 = 4 * 16;

bool RectsWithSources(ProgramWriter& w, ProgramCode& out, uint32_t scaleOffset) {
    constexpr uint32_t kCount = 12;
    RectVertex(w);
    w.LoadScalars(kCount, 2, 1, true);
    w.Mad(3, V(1), w.E().Constant(1), w.E().Constant(1));
    w.E().EncodeMubuf(BufferLoadDwordx4, {.data = 4, .address = 3, .resourceQuad = 1, .idxen = true});
    w.WaitScalar();
    w.Mad(3, V(3), w.E().Constant(1), kCount);
    w.E().EncodeMubuf(BufferLoadDwordx4, {.data = 14, .address = 3, .resourceQuad = 1, .idxen = true});
    w.WaitMemory();
    Corner(w, 8, 4);
    Corner(w, 18, 14);
    constexpr uint32_t kScale = 16;  // s[16:19]
    w.E().EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 16),
                     {.data = kScale, .basePair = 4, .offset = scaleOffset});
    w.Mov(21, kInlineZeroCode);
    w.Mov(10, kInlineZeroCode);
    w.Mov(11, kInlineZeroCode);
    w.Mov(22, V(8));
    w.Mov(23, V(9));
    ExportPosition(w, 22, 13, kCopyDepthOffset, true);
    w.E().EncodeVop2(VMulF32, 18, kScale, 18);
    w.E().EncodeVop2(VMulF32, 19, kScale + 1, 19);
    w.Mov(20, kScale + 2);
    w.E().EncodeExp({.target = kParamExportTarget, .enableMask = 0xF, .src = {18, 19, 20, 21}});
    w.E().EncodeExp({.target = kParamExportTarget + 1, .enableMask = 0xF, .src = {8, 9, 10, 11}});
    return w.Finish(out, 26, kScale + 4);
}

// 2: one rectangle from the constants, as floats: row 0 (s[4:7]) the destination and row 1 (s[8:11]) the source
//    rectangle (normalised for a source of one sample), and the first value of row 2 (s12) the depth. Output 0 is
//    the source corner, with the slice coordinate of row 2's second value (s13) third.
bool ConstantRect(ProgramWriter& w, ProgramCode& out) {
    constexpr uint32_t kOne = 242;
    w.Mov(2, V(0));
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(4 + c, 4 + c);
        w.Mov(14 + c, 8 + c);
    }
    Corner(w, 8, 4, true);
    Corner(w, 18, 14, true);
    w.Mov(10, 12);
    w.Mov(11, kOne);
    w.Mov(20, 13);
    w.Mov(21, kInlineZeroCode);
    w.E().EncodeExp({.target = kPositionExportTarget, .enableMask = 0xF, .src = {8, 9, 10, 11}, .done = true});
    w.E().EncodeExp({.target = kParamExportTarget, .enableMask = 0xF, .src = {18, 19, 20, 21}});
    return w.Finish(out, 22, 16);
}

// 3: one triangle: three position records, then three attribute records, one per vertex.
bool Triangle(ProgramWriter& w, ProgramCode& out) {
    w.E().EncodeMubuf(BufferLoadDwordx4, {.data = 2, .address = 0, .resourceQuad = 1, .idxen = true});
    w.Mad(1, V(0), w.E().Constant(1), w.E().Constant(3));
    w.E().EncodeMubuf(BufferLoadDwordx4, {.data = 6, .address = 1, .resourceQuad = 1, .idxen = true});
    w.WaitMemory();
    w.E().EncodeExp({.target = kPositionExportTarget, .enableMask = 0xF, .src = {2, 3, 4, 5}, .done = true});
    w.E().EncodeExp({.target = kParamExportTarget, .enableMask = 0xF, .src = {6, 7, 8, 9}});
    return w.Finish(out, 10, 12);
}

}  // namespace vertex

namespace pixel {

// The pixel programs with one colour target and no inputs or user data in their colour: 0 exports zero, 1 the
// colour of constant row 0 (s[4:7]), 4 the first interpolated input. I and J arrive in v0 and v1; the primitive's
// parameter word follows the user data.

bool ExportZero(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(2 + c, kInlineZeroCode);
    }
    w.ColourOutput(out, 0, 2, 6, true, patchLength);
    return w.Finish(out, 8, 3);
}

bool ExportConstant(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(2 + c, 4 + c);
    }
    w.ColourOutput(out, 0, 2, 6, true, patchLength);
    return w.Finish(out, 8, 9);
}

// v[dst..dst + 3] = input `input` (the first by default) at I and J (v0 and v1), with the parameter word in scalar
// register `word`.
void Interpolate(ProgramWriter& w, uint32_t dst, uint32_t word, uint32_t channels, uint32_t input = 0) {
    w.E().EncodeSop1(SMovB32, kM0Code, word);
    for (uint32_t c = 0; c < channels; ++c) {
        w.E().EncodeVintrp(VInterpP1F32, dst + c, 0, input, c);
        w.E().EncodeVintrp(VInterpP2F32, dst + c, 1, input, c);
    }
}

// The texel and the sample of a pixel wave that runs per sample: v4 and v5 the texel of input 0 (at I and J, with the
// parameter word in scalar register `word`), v6 the sample's number from bits 8 to 11 of the ancillary word in v2.
void SampleTexel(ProgramWriter& w, uint32_t word) {
    Interpolate(w, 4, word, 2);
    w.E().EncodeVop1(VCvtU32F32, 4, V(4));
    w.E().EncodeVop1(VCvtU32F32, 5, V(5));
    w.E().EncodeVop3(VBfeU32, 6, V(2), w.E().Constant(8), w.E().Constant(4));
}

// The copies' input 0 is the source position as the vertex programs' constants give it: normalised for a source of
// one sample, which the programs sample, and in texels for a multisampled one, whose samples they load.

// 2: copies the texels of an image: s[4:11] the image, s[12:15] the sampler; input 0 is the source position.
bool CopyTexels(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    Interpolate(w, 2, 16, 2);
    w.E().EncodeMimg(ImageSample, {.data = 4, .address = 2, .resourceQuad = 1, .samplerQuad = 3, .dmask = 0xF});
    w.WaitMemory();
    w.ColourOutput(out, 0, 4, 8, true, patchLength);
    return w.Finish(out, 10, 17);
}

// 17: copies the texels of a volume: as 2, with the third value of input 0 the slice's normalised depth.
bool CopyVolumeTexels(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    Interpolate(w, 2, 16, 3);
    w.E().EncodeMimg(ImageSample, {.data = 8, .address = 2, .resourceQuad = 1, .samplerQuad = 3, .dmask = 0xF});
    w.WaitMemory();
    w.ColourOutput(out, 0, 8, 12, true, patchLength);
    return w.Finish(out, 14, 17);
}

// The colour-key copies. The conversion constants give each key as four floats in its surface's format (row 0 the
// source's, row 2 the target's), the square of just under one step of the format's widest channel (the first value
// of rows 1 and 3), and the channels that take part (rows 4 and 5: alpha not for formats without it). A colour
// matches its key when the squares of its differences from the key, summed over those channels, stay below that
// bound.
namespace colour_key {

// vcc = the lanes in which the colour in v[colour..+3] matches the key in s[key..+3] under the channel mask in
// s[mask..+3] and the bound in s[bound]; v[temp] and v[temp + 1] are overwritten.
void Matches(ProgramWriter& w, uint32_t colour, uint32_t key, uint32_t mask, uint32_t bound, uint32_t temp) {
    McEncoder& e = w.E();
    for (uint32_t c = 0; c < 4; ++c) {
        e.EncodeVop2(VSubrevF32, temp, key + c, colour + c);
        e.EncodeVop2(VMulF32, temp, V(temp), temp);
        e.EncodeVop2(VMulF32, temp, mask + c, temp);
        if (c == 0) {
            w.Mov(temp + 1, V(temp));
        } else {
            e.EncodeVop2(VAddF32, temp + 1, V(temp), temp + 1);
        }
    }
    e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpF32, McCond::Greater), bound, temp + 1);
}

// 22: copies the texels of the source (the first descriptor of the table at s[2:3], sampled with s[4:7]) at input 0,
// but not those that match the source's key: s[8:11] describe the constants.
bool SourceKeyed(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    constexpr uint32_t image = 16, constants = 24, masks = 40;
    w.LoadScalars(image, 1, 8, false);
    w.LoadScalars(constants, 4, 16, true);
    w.E().EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 16),
                     {.data = masks, .basePair = 4, .offset = 4 * 16});
    Interpolate(w, 2, 12, 2);
    w.WaitScalar();
    w.E().EncodeMimg(ImageSample, {.data = 4, .address = 2, .resourceQuad = image / 4, .samplerQuad = 1, .dmask = 0xF});
    w.WaitMemory();
    Matches(w, 4, constants, masks, constants + 4, 10);
    w.E().EncodeSop2(SAndn2B64, kExecCode, kExecCode, kVccCode);
    w.ColourOutput(out, 0, 4, 8, true, patchLength);
    return w.Finish(out, 12, masks + 4);
}

// 21: copies as 22, but only onto the pixels of the destination that match the target's key: the table holds the
// source, then the destination, sampled with s[4:7] and s[8:11] at inputs 0 and 1 (the destination's position is in
// pixels); s[12:15] describe the constants.
bool TargetKeyed(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    constexpr uint32_t images = 20, constants = 36, masks = 44;
    w.LoadScalars(images, 1, 16, false);
    w.E().EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 32),
                     {.data = constants, .basePair = 6, .offset = 2 * 16});
    w.E().EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 16),
                     {.data = masks, .basePair = 6, .offset = 5 * 16});
    Interpolate(w, 2, 16, 2);
    Interpolate(w, 4, 16, 2, 1);
    w.WaitScalar();
    w.E().EncodeMimg(ImageSample,
                     {.data = 6, .address = 2, .resourceQuad = images / 4, .samplerQuad = 1, .dmask = 0xF});
    w.E().EncodeMimg(
        ImageSample,
        {.data = 10, .address = 4, .resourceQuad = images / 4 + 2, .samplerQuad = 2, .dmask = 0xF, .unorm = true});
    w.WaitMemory();
    Matches(w, 10, constants, masks, constants + 4, 14);
    w.E().EncodeSop2(SAndB64, kExecCode, kExecCode, kVccCode);
    w.ColourOutput(out, 0, 6, 16, true, patchLength);
    return w.Finish(out, 18, masks + 4);
}

}  // namespace colour_key

// 39, 40 and 41: one level of a mipmap chain from the level above, for a source one texel high (39), higher (40) or
// a volume (41): s[2:3] the resource table (the source's descriptor first), s[4:7] its sampler, s[8:11] the
// constants: row 1 the ratio r of the source's size to the destination's in each axis, row 2 the taps each
// destination texel covers, row 3 the destination slice (an integer or a float: a slice number below 2^23 taken as
// an integer has the bits of a float below the smallest normal one, so the two cannot be confused). The pixel's
// window position (v2, and v3 for 40 and 41) and the slice are its destination texel; each destination texel
// averages the source texels under its footprint [p r, (p + 1) r), each weighted by the part of it that the
// footprint covers. An even size has two taps of one half; an odd one three, whose outer taps are partly covered.
// The volume walks its three planes of taps in a loop.
namespace downsample {

constexpr uint32_t kTaps = 3;
constexpr uint32_t kSource = 16;     // s[16:23]
constexpr uint32_t kConstants = 24;  // s[24:39]: rows 0 to 3.
constexpr uint32_t kRatio = kConstants + 4;
constexpr uint32_t kSlice = kConstants + 12;
constexpr uint32_t kPlanesLeft = kConstants + 16;
// Vector registers.
constexpr uint32_t kWeights = 4;    // Three per axis.
constexpr uint32_t kFirstTap = 13;  // The first tap's centre, one per axis.
constexpr uint32_t kTemp = 16;      // Four.
constexpr uint32_t kColour = 20;
constexpr uint32_t kTexel = 24;
constexpr uint32_t kAt = 28;  // Three.
constexpr uint32_t kTapWeight = 31;
constexpr uint32_t kPacked = 32;  // Two.
constexpr uint32_t kMore = 34;    // Two.
constexpr uint32_t kDepthPosition = 36;

// The first tap's centre and the three taps' weights of axis `axis`, whose window position is in v[position].
void AxisWeights(ProgramWriter& w, uint32_t axis, uint32_t position) {
    McEncoder& e = w.E();
    const uint32_t ratio = kRatio + axis;
    const uint32_t start = kTemp + 1, end = kTemp + 2, first = kTemp + 3;
    e.EncodeVop1(VFloorF32, kTemp, V(position));
    e.EncodeVop2(VMulF32, start, ratio, kTemp);
    e.EncodeVop2(VAddF32, end, ratio, start);
    e.EncodeVop1(VFloorF32, first, V(start));
    e.EncodeVop2(VAddF32, kFirstTap + axis, e.Constant(std::bit_cast<uint32_t>(0.5f)), first);
    e.EncodeVop1(VRcpF32, kTemp, ratio);
    for (uint32_t i = 0; i < kTaps; ++i) {
        // max(0, min(t + 1, end) - max(t, start)) / r for tap t = first + i.
        const uint32_t high = kMore, low = kMore + 1;
        e.EncodeVop2(VAddF32, high, e.Literal(std::bit_cast<uint32_t>(static_cast<float>(i + 1))), first);
        e.EncodeVop2(VMinF32, high, V(high), end);
        e.EncodeVop2(VAddF32, low, e.Literal(std::bit_cast<uint32_t>(static_cast<float>(i))), first);
        e.EncodeVop2(VMaxF32, low, V(low), start);
        e.EncodeVop2(VSubF32, high, V(high), low);
        e.EncodeVop2(VMaxF32, high, kInlineZeroCode, high);
        e.EncodeVop2(VMulF32, kWeights + axis * kTaps + i, V(kTemp), high);
    }
}

// v[kDepthPosition] = the centre of the destination slice of row 3.
void SlicePosition(ProgramWriter& w) {
    McEncoder& e = w.E();
    w.Mov(kTemp, kSlice);
    e.EncodeVop1(VCvtF32U32, kDepthPosition, kSlice);
    e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::Greater), e.Literal(0x800000), kTemp);
    e.EncodeVop2(VCndmaskB32, kDepthPosition, V(kTemp), kDepthPosition);
    e.EncodeVop2(VAddF32, kDepthPosition, e.Constant(std::bit_cast<uint32_t>(0.5f)), kDepthPosition);
}

// Adds the taps of one plane (one row for 39), each weighted by its weights in x and y and by v[planeWeight] when
// it is not 0; the first plane's first tap sets the colour when `setFirst`.
void PlaneTaps(ProgramWriter& w, uint32_t axes, uint32_t planeWeight, bool setFirst) {
    McEncoder& e = w.E();
    const uint32_t rows = axes >= 2 ? kTaps : 1;
    bool first = setFirst;
    for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t i = 0; i < kTaps; ++i) {
            e.EncodeVop2(VAddF32, kAt, e.Literal(std::bit_cast<uint32_t>(static_cast<float>(i))), kFirstTap);
            if (axes >= 2) {
                e.EncodeVop2(VAddF32, kAt + 1, e.Literal(std::bit_cast<uint32_t>(static_cast<float>(j))),
                             kFirstTap + 1);
                e.EncodeVop2(VMulF32, kTapWeight, V(kWeights + i), kWeights + kTaps + j);
            } else {
                w.Mov(kAt + 1, e.Literal(std::bit_cast<uint32_t>(0.5f)));
                w.Mov(kTapWeight, V(kWeights + i));
            }
            if (planeWeight != 0) {
                e.EncodeVop2(VMulF32, kTapWeight, V(planeWeight), kTapWeight);
            }
            e.EncodeMimg(ImageSample, {.data = kTexel,
                                       .address = kAt,
                                       .resourceQuad = kSource / 4,
                                       .samplerQuad = 1,
                                       .dmask = 0xF,
                                       .unorm = true});
            w.WaitMemory();
            for (uint32_t c = 0; c < 4; ++c) {
                e.EncodeVop2(VMulF32, kTexel + c, V(kTapWeight), kTexel + c);
                if (first) {
                    w.Mov(kColour + c, V(kTexel + c));
                } else {
                    e.EncodeVop2(VAddF32, kColour + c, V(kTexel + c), kColour + c);
                }
            }
            first = false;
        }
    }
}

bool Write(ProgramWriter& w, ProgramCode& out, uint32_t patchLength, uint32_t axes) {
    McEncoder& e = w.E();
    w.LoadScalars(kSource, 1, 8, false);
    w.LoadScalars(kConstants, 4, 16, true);
    w.WaitScalar();
    if (axes == 3) {
        SlicePosition(w);
    }
    for (uint32_t axis = 0; axis < axes; ++axis) {
        AxisWeights(w, axis, axis == 2 ? kDepthPosition : 2 + axis);
    }
    if (axes < 3) {
        PlaneTaps(w, axes, 0, true);
    } else {
        // Plane k of the taps takes the z weight in the first register, and the weights move down one after it.
        const uint32_t zWeights = kWeights + 2 * kTaps;
        for (uint32_t c = 0; c < 4; ++c) {
            w.Mov(kColour + c, kInlineZeroCode);
        }
        w.Mov(kAt + 2, V(kFirstTap + 2));
        e.EncodeSop1(SMovB32, kPlanesLeft, e.Constant(kTaps));
        const uint32_t loop = e.NextIndex();
        PlaneTaps(w, axes, zWeights, false);
        w.Mov(zWeights, V(zWeights + 1));
        w.Mov(zWeights + 1, V(zWeights + 2));
        e.EncodeVop2(VAddF32, kAt + 2, e.Constant(std::bit_cast<uint32_t>(1.0f)), kAt + 2);
        e.EncodeSop2(SSubU32, kPlanesLeft, kPlanesLeft, e.Constant(1));
        e.EncodeSopc(CompareHwOpcode(w.Generation(), SCmpU32, McCond::NotEqual), kPlanesLeft, kInlineZeroCode);
        const uint32_t branch = e.NextIndex();
        e.EncodeSopp(SCbranchScc1,
                     static_cast<uint16_t>(static_cast<int32_t>(loop) - static_cast<int32_t>(branch) - 1));
    }
    w.ColourOutput(out, 0, kColour, kPacked, true, patchLength);
    return w.Finish(out, kDepthPosition + 1, kPlanesLeft + 1);
}

}  // namespace downsample

// 10 and 13: copy depth: the first channel of the image's texel becomes the pixel's depth.
bool CopyDepth(ProgramWriter& w, ProgramCode& out) {
    Interpolate(w, 2, 16, 2);
    w.E().EncodeMimg(ImageSample, {.data = 4, .address = 2, .resourceQuad = 1, .samplerQuad = 3, .dmask = 0x1});
    w.WaitMemory();
    w.E().EncodeExp(
        {.target = kDepthExportTarget, .enableMask = 0x1, .src = {4, 0, 0, 0}, .validMask = true, .done = true});
    return w.Finish(out, 8, 17);
}

// v[c] = the sRGB encoding of the linear value in v[c], clamped to [0, 1]; v[t] and v[t + 1] are overwritten.
void EncodeSrgb(ProgramWriter& w, uint32_t c, uint32_t t) {
    McEncoder& e = w.E();
    const auto f = [&e](float value) { return e.Literal(std::bit_cast<uint32_t>(value)); };
    e.EncodeVop3(VAddF32, c, kInlineZeroCode, V(c), 0, {.clamp = true});
    // 1.055 c^(1 / 2.4) - 0.055 above the linear segment, 12.92 c on it.
    e.EncodeVop1(VLogF32, t, V(c));
    e.EncodeVop2(VMulF32, t, f(1.0f / 2.4f), t);
    e.EncodeVop1(VExpF32, t, V(t));
    e.EncodeVop2(VMulF32, t, f(1.055f), t);
    e.EncodeVop2(VAddF32, t, f(-0.055f), t);
    e.EncodeVop2(VMulF32, t + 1, f(12.92f), c);
    e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpF32, McCond::Less), f(0.0031308f), c);
    e.EncodeVop2(VCndmaskB32, c, V(t + 1), t);
}

// 3: copies texels into a target that stores sRGB: as 2, with the colour channels encoded.
bool CopyTexelsToSrgb(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    Interpolate(w, 2, 16, 2);
    w.E().EncodeMimg(ImageSample, {.data = 4, .address = 2, .resourceQuad = 1, .samplerQuad = 3, .dmask = 0xF});
    w.WaitMemory();
    for (uint32_t c = 0; c < 3; ++c) {
        EncodeSrgb(w, 4 + c, 10);
    }
    w.ColourOutput(out, 0, 4, 8, true, patchLength);
    return w.Finish(out, 12, 17);
}

// 15: copies the depth of the pixel's own sample of a multisampled image (s[4:11]) at input 0; the sample's number
// is in bits 8 to 11 of the pixel's ancillary word, which follows I and J.
bool CopyDepthSample(ProgramWriter& w, ProgramCode& out) {
    SampleTexel(w, 16);
    w.E().EncodeMimg(ImageLoad, {.data = 8, .address = 4, .resourceQuad = 1, .dmask = 0x1, .unorm = true});
    w.WaitMemory();
    w.E().EncodeExp(
        {.target = kDepthExportTarget, .enableMask = 0x1, .src = {8, 0, 0, 0}, .validMask = true, .done = true});
    return w.Finish(out, 10, 17);
}

// 9: rewrites each sample of a multisampled image with its own value, one pixel wave per sample: s[2:3] the
//    resource table (the image's descriptor first); input 0 is the texel's position, and bits 8 to 11 of the
//    ancillary word that follows I and J the sample's number.
bool ExpandSamples(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    constexpr uint32_t image = 12;
    w.LoadScalars(image, 1, 8, false);
    SampleTexel(w, 8);
    w.WaitScalar();
    w.E().EncodeMimg(ImageLoad, {.data = 8, .address = 4, .resourceQuad = image / 4, .dmask = 0xF, .unorm = true});
    w.WaitMemory();
    w.ColourOutput(out, 0, 8, 12, true, patchLength);
    return w.Finish(out, 14, image + 8);
}

// 29 to 37: resolve a multi-sampled image through its fragment masks at input 0: the mean over the samples of the
//    colour of the fragment each one's field names, a field that names none counting as zeros. s[2:3] the resource
//    table: the image's descriptor (its fragments as its samples), then that of its fragment masks (one element
//    each, of two dwords for 64-bit masks); s8 the primitive's parameter word.
bool ResolveFragments(ProgramWriter& w, ProgramCode& out, uint32_t patchLength, uint32_t samples, uint32_t fragments) {
    McEncoder& e = w.E();
    constexpr uint32_t image = 12;
    constexpr uint32_t masks = 20;
    constexpr uint32_t mask = 8;
    constexpr uint32_t sum = 12;
    constexpr uint32_t colour = 16;
    w.LoadScalars(image, 1, 16, false);
    Interpolate(w, 4, 8, 2);
    e.EncodeVop1(VCvtU32F32, 4, V(4));
    e.EncodeVop1(VCvtU32F32, 5, V(5));
    w.WaitScalar();
    const bool wide = colormeta::FragmentMaskBits(samples, fragments) > 32;
    e.EncodeMimg(ImageLoad,
                 {.data = mask, .address = 4, .resourceQuad = masks / 4, .dmask = wide ? 0x3u : 0x1u, .unorm = true});
    w.WaitMemory();
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(sum + c, kInlineZeroCode);
    }
    for (uint32_t s = 0; s < samples; ++s) {
        LoadFragmentColour(w, colour, 4, mask, image / 4, samples, fragments, s);
        for (uint32_t c = 0; c < 4; ++c) {
            e.EncodeVop2(VAddF32, sum + c, V(colour + c), sum + c);
        }
    }
    const uint32_t weight = std::bit_cast<uint32_t>(1.0f / static_cast<float>(samples));
    for (uint32_t c = 0; c < 4; ++c) {
        e.EncodeVop2(VMulF32, sum + c, e.Constant(weight), sum + c);
    }
    w.ColourOutput(out, 0, sum, colour + 4, true, patchLength);
    return w.Finish(out, colour + 6, masks + 8);
}

// s[size] and s[size + 1] = the width and the height, less one, of the image whose descriptor is at
// s[image..image + 7].
void SizeLessOne(ProgramWriter& w, uint32_t size, uint32_t image) {
    McEncoder& e = w.E();
    constexpr sc::DescriptorBits kWidth = sc::image_field::kWidthLessOne.kBits;
    constexpr sc::DescriptorBits kHeight = sc::image_field::kHeightLessOne.kBits;
    static_assert(kWidth.dword == kHeight.dword && kWidth.firstBit == 0);
    e.EncodeSop2(SAndB32, size, image + kWidth.dword, e.Literal((1u << kWidth.bitCount) - 1));
    e.EncodeSop2(SBfeU32, size + 1, image + kHeight.dword, e.Literal(kHeight.firstBit | kHeight.bitCount << 16));
}

// v[dst] and v[dst + 1] = the texel under the normalised position in v2 and v3 of the image whose descriptor is at
// s[image..image + 7]: the position scaled by the image's size, which the descriptor's third dword holds as width and
// height less one. s[size] and s[size + 1] are overwritten.
void TexelUnder(ProgramWriter& w, uint32_t dst, uint32_t image, uint32_t size) {
    McEncoder& e = w.E();
    SizeLessOne(w, size, image);
    for (uint32_t axis = 0; axis < 2; ++axis) {
        e.EncodeSop2(SAddU32, size + axis, size + axis, e.Constant(1));
        e.EncodeVop1(VCvtF32U32, dst + axis, size + axis);
        e.EncodeVop2(VMulF32, dst + axis, V(2 + axis), dst + axis);
        e.EncodeVop1(VCvtU32F32, dst + axis, V(dst + axis));
    }
}

// 52: builds a surface's 44x48 metadata from its 36x48 metadata through their address table, one 32-bit word per
//     target texel. The resource table at s[2:3] holds the 16-bit view of the 36x48 metadata, then the table, whose
//     texel under input 0 names the view's element (x in its first channel, y above the nibble index in its second);
//     the word takes that element's nibble. The primitive's parameter word is s12.
bool CombineCachedSurfaces(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t view = 16, table = 24, size = 32;
    constexpr uint32_t at = 4, entry = 8, element = 10, word = 12, colour = 16;
    w.LoadScalars(view, 1, 16, false);
    Interpolate(w, 2, 12, 2);
    w.WaitScalar();
    TexelUnder(w, at, table, size);
    e.EncodeMimg(ImageLoad, {.data = entry, .address = at, .resourceQuad = table / 4, .dmask = 0x3, .unorm = true});
    w.WaitMemory();
    w.Mov(element, V(entry));
    e.EncodeVop2(VLshrrevB32, element + 1, e.Constant(2), entry + 1);
    e.EncodeMimg(ImageLoad, {.data = word, .address = element, .resourceQuad = view / 4, .dmask = 0x1, .unorm = true});
    e.EncodeVop2(VAndB32, word + 1, e.Constant(3), entry + 1);
    e.EncodeVop2(VLshlrevB32, word + 1, e.Constant(2), word + 1);
    w.WaitMemory();
    e.EncodeVop3(VBfeU32, colour, V(word), V(word + 1), e.Constant(4));
    for (uint32_t c = 1; c < 4; ++c) {
        w.Mov(colour + c, kInlineZeroCode);
    }
    w.ColourOutput(out, 0, colour, colour + 4, true, patchLength);
    return w.Finish(out, colour + 6, size + 2);
}

// The passes of the multi-pass resolve. Each reads one image at the texel under the pixel's window position (v2 and
// v3) and writes the mean of its colour samples, a single-sample image giving its texel, into every colour target:
// the destination and the scratch surfaces leave the pass holding the resolved colour, and the last pass writes it
// into the destination's inner rectangle, whose edge the first pass wrote. The third pass also marks every pixel for
// the passes that follow, which test the depth written here (1) against their own (one half).
namespace multipass_resolve {

constexpr uint32_t kTexel = 4;    // v4 and v5 the texel, v6 the sample.
constexpr uint32_t kColour = 8;   // Four.
constexpr uint32_t kMean = 12;    // Four.
constexpr uint32_t kPacked = 16;  // Two.
constexpr uint32_t kVgprs = 18;
// Scalar registers: the table's first descriptor, then the sample count and the samples left.
constexpr uint32_t kTableImage = 16;
constexpr uint32_t kCount = 24;
constexpr uint32_t kLeft = 25;
constexpr uint32_t kSgprs = kLeft + 1;

// v[kMean..kMean + 3] = the mean over the samples of the image at s[image..image + 7]: as many as the descriptor's
// last-level field gives (its log2 for a multisampled image, 0 for one of a single sample and level).
void MeanOfSamples(ProgramWriter& w, uint32_t image) {
    McEncoder& e = w.E();
    e.EncodeVop1(VCvtU32F32, kTexel, V(2));
    e.EncodeVop1(VCvtU32F32, kTexel + 1, V(3));
    w.Mov(kTexel + 2, kInlineZeroCode);
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(kMean + c, kInlineZeroCode);
    }
    e.EncodeSop2(SBfeU32, kCount, image + 3, e.Literal(16 | 4 << 16));
    e.EncodeSop2(SLshlB32, kCount, e.Constant(1), kCount);
    e.EncodeSop1(SMovB32, kLeft, kCount);
    const uint32_t loop = e.NextIndex();
    e.EncodeMimg(ImageLoad,
                 {.data = kColour, .address = kTexel, .resourceQuad = image / 4, .dmask = 0xF, .unorm = true});
    w.WaitMemory();
    for (uint32_t c = 0; c < 4; ++c) {
        e.EncodeVop2(VAddF32, kMean + c, V(kColour + c), kMean + c);
    }
    w.Mad(kTexel + 2, V(kTexel + 2), e.Constant(1), e.Constant(1));
    e.EncodeSop2(SSubU32, kLeft, kLeft, e.Constant(1));
    e.EncodeSopc(CompareHwOpcode(w.Generation(), SCmpU32, McCond::NotEqual), kLeft, kInlineZeroCode);
    const uint32_t branch = e.NextIndex();
    e.EncodeSopp(SCbranchScc1, static_cast<uint16_t>(static_cast<int32_t>(loop) - static_cast<int32_t>(branch) - 1));
    e.EncodeVop1(VCvtF32U32, kColour, kCount);
    e.EncodeVop1(VRcpF32, kColour, V(kColour));
    for (uint32_t c = 0; c < 4; ++c) {
        e.EncodeVop2(VMulF32, kMean + c, V(kColour), kMean + c);
    }
}

// Where a pass finds its image: in its user data at s[4:11], or first in the resource table at s[2:3].
enum class Source { UserData, Table };

bool Write(ProgramWriter& w, ProgramCode& out, uint32_t patchLength, Source source, uint32_t targets, bool marksDepth) {
    uint32_t image = 4;
    if (source == Source::Table) {
        image = kTableImage;
        w.LoadScalars(image, 1, 8, false);
        w.WaitScalar();
    }
    MeanOfSamples(w, image);
    for (uint32_t t = 0; t < targets; ++t) {
        w.ColourOutput(out, t, kMean, kPacked, !marksDepth && t + 1 == targets, patchLength);
    }
    if (marksDepth) {
        constexpr uint32_t kOne = 242;  // The inline constant 1.0.
        w.Mov(kColour, kOne);
        w.E().EncodeExp({.target = kDepthExportTarget,
                         .enableMask = 0x1,
                         .src = {kColour, 0, 0, 0},
                         .validMask = true,
                         .done = true});
    }
    return w.Finish(out, kVgprs, kSgprs);
}

}  // namespace multipass_resolve

// 5 to 8: copy from a multisampled image (s[4:11]) at input 0: 5 takes sample 0, 6, 7 and 8 average 2, 4 and 8
// samples.
bool ResolveSamples(ProgramWriter& w, ProgramCode& out, uint32_t patchLength, uint32_t samples) {
    Interpolate(w, 2, 16, 2);
    w.E().EncodeVop1(VCvtU32F32, 2, V(2));
    w.E().EncodeVop1(VCvtU32F32, 3, V(3));
    for (uint32_t s = 0; s < samples; ++s) {
        w.Mov(4, w.E().Constant(s));
        const uint32_t data = s == 0 ? 12 : 8;
        w.E().EncodeMimg(ImageLoad, {.data = data, .address = 2, .resourceQuad = 1, .dmask = 0xF, .unorm = true});
        w.WaitMemory();
        if (s != 0) {
            for (uint32_t c = 0; c < 4; ++c) {
                w.E().EncodeVop2(VAddF32, 12 + c, V(8 + c), 12 + c);
            }
        }
    }
    if (samples > 1) {
        const uint32_t weight = std::bit_cast<uint32_t>(1.0f / static_cast<float>(samples));
        for (uint32_t c = 0; c < 4; ++c) {
            w.E().EncodeVop2(VMulF32, 12 + c, w.E().Constant(weight), 12 + c);
        }
    }
    w.ColourOutput(out, 0, 12, 16, true, patchLength);
    return w.Finish(out, 18, 17);
}

// The depth and stencil copies take the two planes of a depth-stencil surface from the resource table at s[2:3]:
// the depth plane's descriptor first, then the stencil plane's, whose texels read as unsigned integers. s[4:7] and
// s[8:11] are the planes' samplers and s12 the primitive's parameter word. The depth export carries the depth in its
// first channel and the stencil value in its second.
constexpr uint32_t kPlaneDescriptors = 16;
// The largest 24-bit depth.
constexpr float kDepth24Max = 16777215.0f;

// The scalar registers that hold the planes' sizes, after their descriptors.
constexpr uint32_t kPlaneSizes = kPlaneDescriptors + 16;

// Reads the depth at input 0 into v4 and the stencil of the texel that holds it into v5. The depth is sampled; the
// stencil, which no filter may blend, is read at the normalised position scaled by the stencil plane's size (its
// descriptor's third dword holds width and height less one).
void ReadDepthAndStencil(ProgramWriter& w) {
    McEncoder& e = w.E();
    constexpr uint32_t planes = kPlaneDescriptors, size = kPlaneSizes;
    w.LoadScalars(planes, 1, 16, false);
    Interpolate(w, 2, 12, 2);
    w.WaitScalar();
    e.EncodeMimg(ImageSample, {.data = 4, .address = 2, .resourceQuad = planes / 4, .samplerQuad = 1, .dmask = 0x1});
    TexelUnder(w, 6, planes + 8, size);
    e.EncodeMimg(ImageLoad, {.data = 5, .address = 6, .resourceQuad = planes / 4 + 2, .dmask = 0x1, .unorm = true});
    w.WaitMemory();
}

// 11 and 14: copy depth and stencil from single-sampled planes at input 0.
bool CopyDepthStencil(ProgramWriter& w, ProgramCode& out) {
    ReadDepthAndStencil(w);
    w.E().EncodeExp(
        {.target = kDepthExportTarget, .enableMask = 0x3, .src = {4, 5, 0, 0}, .validMask = true, .done = true});
    return w.Finish(out, 8, kPlaneSizes + 2);
}

// 12: combines the depth and the stencil of single-sampled planes at input 0 into one colour texel: the depth as a
// 24-bit unsigned normalised value in bits 0 to 23, the stencil in bits 24 to 31. The planes are read as by 11 and 14;
// the packed word goes out as the first channel.
bool PackDepthStencil(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t packed = 8, stencilBits = 9;
    ReadDepthAndStencil(w);
    e.EncodeVop3(VAddF32, packed, kInlineZeroCode, V(4), 0, {.clamp = true});
    e.EncodeVop2(VMulF32, packed, e.Literal(std::bit_cast<uint32_t>(kDepth24Max)), packed);
    // Rounded to the nearest even: a half added in floats would carry 1.0 past 24 bits.
    e.EncodeVop1(VRndneF32, packed, V(packed));
    e.EncodeVop1(VCvtU32F32, packed, V(packed));
    e.EncodeVop2(VAndB32, stencilBits, e.Literal(0xFF), 5);
    e.EncodeVop2(VLshlrevB32, stencilBits, e.Constant(24), stencilBits);
    e.EncodeVop2(VOrB32, packed, V(stencilBits), packed);
    for (uint32_t c = 1; c < 4; ++c) {
        w.Mov(packed + c, kInlineZeroCode);
    }
    w.ColourOutput(out, 0, packed, packed + 4, true, patchLength);
    return w.Finish(out, packed + 6, kPlaneSizes + 2);
}

// 16: copies the depth and stencil of the pixel's own sample of multisampled planes at input 0; the sample's number
// is in bits 8 to 11 of the ancillary word, which follows I and J.
bool CopyDepthStencilSample(ProgramWriter& w, ProgramCode& out) {
    constexpr uint32_t planes = kPlaneDescriptors;
    w.LoadScalars(planes, 1, 16, false);
    SampleTexel(w, 12);
    w.WaitScalar();
    w.E().EncodeMimg(ImageLoad, {.data = 8, .address = 4, .resourceQuad = planes / 4, .dmask = 0x1, .unorm = true});
    w.E().EncodeMimg(ImageLoad, {.data = 9, .address = 4, .resourceQuad = planes / 4 + 2, .dmask = 0x1, .unorm = true});
    w.WaitMemory();
    w.E().EncodeExp(
        {.target = kDepthExportTarget, .enableMask = 0x3, .src = {8, 9, 0, 0}, .validMask = true, .done = true});
    return w.Finish(out, 10, planes + 16);
}

// 23: copies texels under a constant alpha: the texel of the source (the first descriptor of the table at s[2:3],
// sampled with s[4:7]) at input 0, scaled in all four channels by the alpha in constant row 0 (s[8:11]). The target
// blends with factors one and one minus source alpha, so the result is the source over the destination at that
// alpha.
bool CopyTexelsAtConstantAlpha(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    constexpr uint32_t image = 16;
    w.LoadScalars(image, 1, 8, false);
    Interpolate(w, 2, 12, 2);
    w.WaitScalar();
    w.E().EncodeMimg(ImageSample, {.data = 4, .address = 2, .resourceQuad = image / 4, .samplerQuad = 1, .dmask = 0xF});
    w.WaitMemory();
    for (uint32_t c = 0; c < 4; ++c) {
        w.E().EncodeVop2(VMulF32, 4 + c, 8 + c, 4 + c);
    }
    w.ColourOutput(out, 0, 4, 8, true, patchLength);
    return w.Finish(out, 10, image + 8);
}

// 24: copies texels with an ordered dither: the table at s[2:3] holds the source, then the dither surface (a 16 x 16
// single-channel surface of small offsets); s[4:7] samples the source, s[8:11] the dither surface and repeats it;
// constant row 0 (s[12:15]) scales the source's normalised position (input 0) to the dither surface's, and the
// offset at that place is added to the colour channels.
bool CopyTexelsDithered(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t images = 20;
    w.LoadScalars(images, 1, 16, false);
    Interpolate(w, 2, 16, 2);
    w.WaitScalar();
    e.EncodeMimg(ImageSample, {.data = 4, .address = 2, .resourceQuad = images / 4, .samplerQuad = 1, .dmask = 0xF});
    for (uint32_t axis = 0; axis < 2; ++axis) {
        e.EncodeVop2(VMulF32, 8 + axis, 12 + axis, 2 + axis);
    }
    e.EncodeMimg(ImageSample,
                 {.data = 10, .address = 8, .resourceQuad = images / 4 + 2, .samplerQuad = 2, .dmask = 0x1});
    w.WaitMemory();
    for (uint32_t c = 0; c < 3; ++c) {
        e.EncodeVop2(VAddF32, 4 + c, V(10), 4 + c);
    }
    w.ColourOutput(out, 0, 4, 12, true, patchLength);
    return w.Finish(out, 14, images + 16);
}

// The copies from YUV planes into colour. The table at s[2:3] holds the planes; each plane's view puts the luma, or
// the blue and red chroma, in fixed channels: luma in the first channel of the luma plane, blue chroma in the first
// and red chroma in the third channel of a plane of interleaved chroma, and each chroma value in the first channel
// of a plane of its own. The planes are sampled at the same normalised position, input 0. The constant buffer holds one
// row per colour channel, (m0, m1, m2, w): channel i becomes m0 Y + m1 Cb + m2 Cr + w, the row's w carrying the
// matrix's offset. Alpha is one.
namespace yuv {

// v[colour..+3] = the colour of Y, Cb and Cr in v[luma], v[blue] and v[red] under the rows at s[rows..+11].
void ToColour(ProgramWriter& w, uint32_t luma, uint32_t blue, uint32_t red, uint32_t rows, uint32_t colour,
              uint32_t temp) {
    McEncoder& e = w.E();
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t row = rows + 4 * c;
        e.EncodeVop2(VMulF32, colour + c, row, luma);
        e.EncodeVop2(VMulF32, temp, row + 1, blue);
        e.EncodeVop2(VAddF32, colour + c, V(temp), colour + c);
        e.EncodeVop2(VMulF32, temp, row + 2, red);
        e.EncodeVop2(VAddF32, colour + c, V(temp), colour + c);
        e.EncodeVop2(VAddF32, colour + c, row + 3, colour + c);
    }
    w.Mov(colour + 3, e.Constant(std::bit_cast<uint32_t>(1.0f)));
}

// 25: three planes, luma, blue and red chroma: their samplers are the first three of the sampler table at s[8:9],
//     the constant buffer is s[4:7], and the primitive's parameter word s10.
bool ThreePlanes(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t planes = 12, samplers = 36, rows = 48;
    w.LoadScalars(planes, 1, 16, false);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 32), {.data = planes + 16, .basePair = 1, .offset = 64});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 32), {.data = samplers, .basePair = 4});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 16), {.data = samplers + 8, .basePair = 4, .offset = 32});
    w.LoadScalars(rows, 2, 8, true);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 16), {.data = rows + 8, .basePair = 2, .offset = 32});
    Interpolate(w, 2, 10, 2);
    w.WaitScalar();
    for (uint32_t k = 0; k < 3; ++k) {
        e.EncodeMimg(ImageSample, {.data = 4 + k,
                                   .address = 2,
                                   .resourceQuad = (planes + 8 * k) / 4,
                                   .samplerQuad = (samplers + 4 * k) / 4,
                                   .dmask = 0x1});
    }
    w.WaitMemory();
    ToColour(w, 4, 5, 6, rows, 8, 12);
    w.ColourOutput(out, 0, 8, 12, true, patchLength);
    return w.Finish(out, 14, rows + 12);
}

// 26: a luma plane and a plane of interleaved chroma (also the two views of packed pixels): their samplers are
//     s[4:7] and s[8:11], the constant buffer s[12:15], and the primitive's parameter word s16.
bool LumaAndChroma(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t planes = 20, rows = 36;
    w.LoadScalars(planes, 1, 16, false);
    w.LoadScalars(rows, 6, 8, true);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 16), {.data = rows + 8, .basePair = 6, .offset = 32});
    Interpolate(w, 2, 16, 2);
    w.WaitScalar();
    e.EncodeMimg(ImageSample, {.data = 4, .address = 2, .resourceQuad = planes / 4, .samplerQuad = 1, .dmask = 0x1});
    e.EncodeMimg(ImageSample,
                 {.data = 12, .address = 2, .resourceQuad = planes / 4 + 2, .samplerQuad = 2, .dmask = 0xF});
    w.WaitMemory();
    ToColour(w, 4, 12, 14, rows, 8, 5);
    w.ColourOutput(out, 0, 8, 16, true, patchLength);
    return w.Finish(out, 18, rows + 12);
}

// The copies into packed 4:2:2 pixels, in which one target element holds two pixels side by side: the luma of each
// and the chroma they share. Input 0 is the element's centre in the source, normalised. The constant buffer holds:
// c0.x half a luma texel, normalised to the source; c1.xy and c2.xy the centres of the first and the last texel of
// the source rectangle, which bound the luma positions; c3 to c6 one row per target channel that picks that channel
// from (Y0, Cb, Y1, Cr), in the byte order of the target's format. The planes' views put luma and chroma in the
// channels of the copies into colour above.
namespace packed {

constexpr uint32_t kOrderRows = 4;
constexpr uint32_t kConstantDwords = 4 * (3 + kOrderRows);

// The constant rows at s[rows..rows + 27] from the buffer whose descriptor is at s[buffer..buffer + 3].
void LoadConstants(ProgramWriter& w, uint32_t rows, uint32_t bufferQuad) {
    McEncoder& e = w.E();
    w.LoadScalars(rows, bufferQuad * 2, 16, true);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 32),
                 {.data = rows + 16, .basePair = bufferQuad * 2, .offset = 64});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 16),
                 {.data = rows + 24, .basePair = bufferQuad * 2, .offset = 96});
}

// From the position in v2 and v3: the two luma positions, (v4, v5) half a texel to the left and (v6, v7) half a texel
// to the right, both kept inside the source rectangle.
void LumaPositions(ProgramWriter& w, uint32_t rows) {
    McEncoder& e = w.E();
    const uint32_t half = rows, first = rows + 4, last = rows + 8;
    e.EncodeVop2(VSubrevF32, 4, half, 2);
    e.EncodeVop2(VMaxF32, 4, first, 4);
    e.EncodeVop2(VMinF32, 4, last, 4);
    e.EncodeVop2(VAddF32, 6, half, 2);
    e.EncodeVop2(VMaxF32, 6, first, 6);
    e.EncodeVop2(VMinF32, 6, last, 6);
    e.EncodeVop2(VMaxF32, 5, first + 1, 3);
    e.EncodeVop2(VMinF32, 5, last + 1, 5);
    w.Mov(7, V(5));
}

// v[16..19] = the target's channels of Y0, Cb, Y1 and Cr in v8 to v11, under the order rows; v20 is overwritten.
void Order(ProgramWriter& w, uint32_t rows) {
    McEncoder& e = w.E();
    constexpr uint32_t kSources[4] = {8, 10, 9, 11};
    for (uint32_t c = 0; c < kOrderRows; ++c) {
        const uint32_t row = rows + 12 + 4 * c;
        e.EncodeVop2(VMulF32, 16 + c, row, kSources[0]);
        for (uint32_t k = 1; k < 4; ++k) {
            e.EncodeVop2(VMulF32, 20, row + k, kSources[k]);
            e.EncodeVop2(VAddF32, 16 + c, V(20), 16 + c);
        }
    }
}

// 27: three planes, luma, blue and red chroma, laid out as for 25.
bool ThreePlanes(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t planes = 12, samplers = 36, rows = 48;
    w.LoadScalars(planes, 1, 16, false);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 32), {.data = planes + 16, .basePair = 1, .offset = 64});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 32), {.data = samplers, .basePair = 4});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 16), {.data = samplers + 8, .basePair = 4, .offset = 32});
    LoadConstants(w, rows, 1);
    Interpolate(w, 2, 10, 2);
    w.WaitScalar();
    LumaPositions(w, rows);
    const auto sample = [&](uint32_t data, uint32_t address, uint32_t plane) {
        e.EncodeMimg(ImageSample, {.data = data,
                                   .address = address,
                                   .resourceQuad = (planes + 8 * plane) / 4,
                                   .samplerQuad = (samplers + 4 * plane) / 4,
                                   .dmask = 0x1});
    };
    sample(8, 4, 0);
    sample(9, 6, 0);
    sample(10, 2, 1);
    sample(11, 2, 2);
    w.WaitMemory();
    Order(w, rows);
    w.ColourOutput(out, 0, 16, 20, true, patchLength);
    return w.Finish(out, 22, rows + kConstantDwords);
}

// 28: a luma plane and a plane of interleaved chroma, or the two views of packed pixels, laid out as for 26.
bool LumaAndChroma(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t planes = 20, rows = 36;
    w.LoadScalars(planes, 1, 16, false);
    LoadConstants(w, rows, 3);
    Interpolate(w, 2, 16, 2);
    w.WaitScalar();
    LumaPositions(w, rows);
    e.EncodeMimg(ImageSample, {.data = 8, .address = 4, .resourceQuad = planes / 4, .samplerQuad = 1, .dmask = 0x1});
    e.EncodeMimg(ImageSample, {.data = 9, .address = 6, .resourceQuad = planes / 4, .samplerQuad = 1, .dmask = 0x1});
    e.EncodeMimg(ImageSample,
                 {.data = 12, .address = 2, .resourceQuad = planes / 4 + 2, .samplerQuad = 2, .dmask = 0xF});
    w.WaitMemory();
    w.Mov(10, V(12));
    w.Mov(11, V(14));
    Order(w, rows);
    w.ColourOutput(out, 0, 16, 20, true, patchLength);
    return w.Finish(out, 22, rows + kConstantDwords);
}

}  // namespace packed

}  // namespace yuv

// The draws of the parameter blocks. Each samples its source (the first descriptor of the table at s[2:3]) at input
// 0, the source position.
namespace parameter_block {

// v[dst..dst + 3] = v[a..a + 3] x s[scale..scale + 3] + s[bias..bias + 3].
void ScaleAndBias(ProgramWriter& w, uint32_t dst, uint32_t a, uint32_t scale, uint32_t bias) {
    for (uint32_t c = 0; c < 4; ++c) {
        w.E().EncodeVop2(VMulF32, dst + c, scale + c, a + c);
        w.E().EncodeVop2(VAddF32, dst + c, bias + c, dst + c);
    }
}

// v[dst..dst + 3] = v[to..to + 3] + t (v[from..from + 3] - v[to..to + 3]), t the scalar register `t` in every
// channel, or s[t + c] in channel c when `perChannel`.
void Mix(ProgramWriter& w, uint32_t dst, uint32_t to, uint32_t from, uint32_t t, bool perChannel) {
    for (uint32_t c = 0; c < 4; ++c) {
        w.E().EncodeVop2(VSubF32, dst + c, V(from + c), to + c);
        w.E().EncodeVop2(VMulF32, dst + c, perChannel ? t + c : t, dst + c);
        w.E().EncodeVop2(VAddF32, dst + c, V(to + c), dst + c);
    }
}

// 18: the 32-byte block's two rows scale and bias the texel (s[4:7] samples it), and the block's weight (constant
//     c2.x, from 0 to 1) mixes the result with the texel: t + c2.x (t c0 + c1 - t). s[8:11] describe the constants;
//     s12 the primitive's parameter word.
bool Plain(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    constexpr uint32_t image = 16, constants = 24;
    constexpr uint32_t texel = 4, scaled = 8, colour = 12;
    w.LoadScalars(image, 1, 8, false);
    w.E().EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 64), {.data = constants, .basePair = 4});
    Interpolate(w, 2, 12, 2);
    w.WaitScalar();
    w.E().EncodeMimg(ImageSample,
                     {.data = texel, .address = 2, .resourceQuad = image / 4, .samplerQuad = 1, .dmask = 0xF});
    w.WaitMemory();
    ScaleAndBias(w, scaled, texel, constants, constants + 4);
    Mix(w, colour, texel, scaled, constants + 8, false);
    w.ColourOutput(out, 0, colour, scaled, true, patchLength);
    return w.Finish(out, colour + 4, constants + 16);
}

// 19: with the first switch the block mixes two surfaces: the source at input 0 (sampled with s[4:7]) and the table's
//     second surface at input 1, the destination's position in pixels (sampled with s[8:11]); the block's first row
//     (s[12:15]) weighs the source in each channel: b + c0 (a - b). s16 the primitive's parameter word.
bool FirstSwitch(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    constexpr uint32_t images = 20;
    constexpr uint32_t a = 4, b = 8, colour = 12;
    w.LoadScalars(images, 1, 16, false);
    Interpolate(w, 2, 16, 2);
    Interpolate(w, 16, 16, 2, 1);
    w.WaitScalar();
    w.E().EncodeMimg(ImageSample,
                     {.data = a, .address = 2, .resourceQuad = images / 4, .samplerQuad = 1, .dmask = 0xF});
    w.E().EncodeMimg(
        ImageSample,
        {.data = b, .address = 16, .resourceQuad = images / 4 + 2, .samplerQuad = 2, .dmask = 0xF, .unorm = true});
    w.WaitMemory();
    Mix(w, colour, b, a, 12, true);
    w.ColourOutput(out, 0, colour, 18, true, patchLength);
    return w.Finish(out, 20, images + 16);
}

// 20: with both switches the two surfaces are mixed by the block's weight, and the mix is scaled and biased by its
//     rows: (b + c2.x (a - b)) c0 + c1, with a the source at input 0 and b the table's second surface at input 1 in
//     pixels. s[4:7] describe the constants, s[8:9] the sampler table (the source's sampler first); s10 the
//     primitive's parameter word.
bool BothSwitches(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t images = 12, constants = 28, samplers = 44;
    constexpr uint32_t a = 4, b = 8, mixed = 12, colour = 16;
    w.LoadScalars(images, 1, 16, false);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 64), {.data = constants, .basePair = 2});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 32), {.data = samplers, .basePair = 4});
    Interpolate(w, 2, 10, 2);
    Interpolate(w, 20, 10, 2, 1);
    w.WaitScalar();
    e.EncodeMimg(ImageSample,
                 {.data = a, .address = 2, .resourceQuad = images / 4, .samplerQuad = samplers / 4, .dmask = 0xF});
    e.EncodeMimg(ImageSample, {.data = b,
                               .address = 20,
                               .resourceQuad = images / 4 + 2,
                               .samplerQuad = samplers / 4 + 1,
                               .dmask = 0xF,
                               .unorm = true});
    w.WaitMemory();
    Mix(w, mixed, b, a, constants + 8, false);
    ScaleAndBias(w, colour, mixed, constants, constants + 4);
    w.ColourOutput(out, 0, colour, 20, true, patchLength);
    return w.Finish(out, 22, samplers + 8);
}

// v[c] = the linear value of the sRGB value in v[c]; v[t] and v[t + 1] are overwritten.
void DecodeSrgb(ProgramWriter& w, uint32_t c, uint32_t t) {
    McEncoder& e = w.E();
    const auto f = [&e](float value) { return e.Literal(std::bit_cast<uint32_t>(value)); };
    // ((c + 0.055) / 1.055)^2.4 above the linear segment, c / 12.92 on it.
    e.EncodeVop2(VMulF32, t, f(1.0f / 1.055f), c);
    e.EncodeVop2(VAddF32, t, f(0.055f / 1.055f), t);
    e.EncodeVop1(VLogF32, t, V(t));
    e.EncodeVop2(VMulF32, t, f(2.4f), t);
    e.EncodeVop1(VExpF32, t, V(t));
    e.EncodeVop2(VMulF32, t + 1, f(1.0f / 12.92f), c);
    e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpF32, McCond::Less), f(0.04045f), c);
    e.EncodeVop2(VCndmaskB32, c, V(t + 1), t);
}

// vcc = the lanes in which scalar register `flag` is not 0; v[zero] is overwritten.
void WhereSet(ProgramWriter& w, uint32_t flag, uint32_t zero) {
    w.Mov(zero, kInlineZeroCode);
    w.E().EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::NotEqual), flag, zero);
}

// 38: the 64-byte block is a colour matrix, one row per output channel: channel i = c_i . t. With c4.x set the
//     texel's colour channels are taken from sRGB to linear first, with c4.y set the result's are encoded as sRGB.
//     s[4:7] samples the source, s[8:11] describe the constants; s12 the primitive's parameter word.
bool Large(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t image = 16, constants = 24, switches = constants + 16;
    constexpr uint32_t texel = 4, linear = 8, colour = 12, temp = 16, zero = 18;
    w.LoadScalars(image, 1, 8, false);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 64), {.data = constants, .basePair = 4});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 16), {.data = switches, .basePair = 4, .offset = 64});
    Interpolate(w, 2, 12, 2);
    w.WaitScalar();
    e.EncodeMimg(ImageSample, {.data = texel, .address = 2, .resourceQuad = image / 4, .samplerQuad = 1, .dmask = 0xF});
    w.WaitMemory();
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(linear + c, V(texel + c));
    }
    for (uint32_t c = 0; c < 3; ++c) {
        DecodeSrgb(w, linear + c, temp);
    }
    WhereSet(w, switches, zero);
    for (uint32_t c = 0; c < 3; ++c) {
        e.EncodeVop2(VCndmaskB32, texel + c, V(texel + c), linear + c);
    }
    for (uint32_t row = 0; row < 4; ++row) {
        const uint32_t r = constants + 4 * row;
        e.EncodeVop2(VMulF32, colour + row, r, texel);
        for (uint32_t c = 1; c < 4; ++c) {
            e.EncodeVop2(VMulF32, temp, r + c, texel + c);
            e.EncodeVop2(VAddF32, colour + row, V(temp), colour + row);
        }
    }
    for (uint32_t c = 0; c < 3; ++c) {
        w.Mov(linear + c, V(colour + c));
        EncodeSrgb(w, linear + c, temp);
    }
    WhereSet(w, switches + 1, zero);
    for (uint32_t c = 0; c < 3; ++c) {
        e.EncodeVop2(VCndmaskB32, colour + c, V(colour + c), linear + c);
    }
    w.ColourOutput(out, 0, colour, temp, true, patchLength);
    return w.Finish(out, zero + 1, switches + 4);
}

}  // namespace parameter_block

// The multi-pass operation smooths the colour edges of an image. The first pass marks, for every pixel, whether its
// colour steps to that of its right and of its lower neighbour; the middle passes measure each run of marked pixels
// along its edge; the final pass blends each pixel with the neighbours across its edges, the more the nearer it lies
// to the middle of its run. The passes read their images at the pixel under the window position (v2 and v3).
namespace multipass {

// The marks of the first pass, in the 8-bit scratch surface.
constexpr uint32_t kStepRight = 0;  // Bit 0: a step to the right neighbour, on an edge that runs down.
constexpr uint32_t kStepBelow = 1;  // Bit 1: a step to the lower neighbour, on an edge that runs across.
// The luma difference above which two neighbours form an edge.
constexpr float kEdgeThreshold = 0.1f;
// The runs of the ping-pong passes: in each 32-bit word the marked pixels from this one back (left or up) in the low
// half and forward (right or down) in the high half, this one included; the first surface of each pair holds the
// runs of the edges across, the second those of the edges down. The short form's 16-bit word holds the runs across
// in its first channel and the runs down in its second, back in the low and forward in the high nibble, each up to
// kShortReach.
constexpr uint32_t kRunBits = 16;
constexpr uint32_t kShortRunBits = 4;
constexpr uint32_t kShortReach = 8;

constexpr uint32_t kPixel = 4;  // v4 and v5: the pixel.
constexpr uint32_t kAt = 6;     // v6 and v7: a neighbour.

void PixelUnderPosition(ProgramWriter& w) {
    w.E().EncodeVop1(VCvtU32F32, kPixel, V(2));
    w.E().EncodeVop1(VCvtU32F32, kPixel + 1, V(3));
}

// v[kAt], v[kAt + 1] = the pixel moved by `offset` (an operand code: an inline constant or a scalar register) times
// `sign` along x (`axis` 0) or y.
void Neighbour(ProgramWriter& w, uint32_t axis, uint32_t offset, int32_t sign) {
    McEncoder& e = w.E();
    e.EncodeVop3(VMadI32I24, kAt + axis, offset, e.Constant(static_cast<uint32_t>(sign)), V(kPixel + axis));
    w.Mov(kAt + 1 - axis, V(kPixel + 1 - axis));
}

void Load(ProgramWriter& w, uint32_t data, uint32_t address, uint32_t imageQuad, uint32_t dmask) {
    w.E().EncodeMimg(ImageLoad,
                     {.data = data, .address = address, .resourceQuad = imageQuad, .dmask = dmask, .unorm = true});
}

// v[dst] = the luma of the colour in v[colour..colour + 2]; v[temp] is overwritten.
void Luma(ProgramWriter& w, uint32_t dst, uint32_t colour, uint32_t temp) {
    McEncoder& e = w.E();
    constexpr float kWeights[3] = {0.299f, 0.587f, 0.114f};
    e.EncodeVop2(VMulF32, dst, e.Literal(std::bit_cast<uint32_t>(kWeights[0])), colour);
    for (uint32_t c = 1; c < 3; ++c) {
        e.EncodeVop2(VMulF32, temp, e.Literal(std::bit_cast<uint32_t>(kWeights[c])), colour + c);
        e.EncodeVop2(VAddF32, dst, V(temp), dst);
    }
}

// 42: marks the steps of the source (s[4:11]). Constant c0 (s[12:15] describe it) holds the target's width and
//     height in its second and third values, beyond which no pixel has a neighbour.
bool First(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t constants = 16, width = constants + 1;
    constexpr uint32_t colour = 8, other = 12, luma = 16, temp = 18, marks = 20, mark = 24, exported = 25;
    w.LoadScalars(constants, 6, 4, true);
    PixelUnderPosition(w);
    Load(w, colour, kPixel, 1, 0xF);
    w.WaitMemory();
    Luma(w, luma, colour, temp);
    w.Mov(marks, kInlineZeroCode);
    w.WaitScalar();
    for (const uint32_t axis : {0u, 1u}) {
        Neighbour(w, axis, e.Constant(1), 1);
        Load(w, other, kAt, 1, 0xF);
        w.WaitMemory();
        Luma(w, luma + 1, other, temp);
        e.EncodeVop2(VSubF32, temp, V(luma), luma + 1);
        e.EncodeVop2(VSubF32, temp + 1, V(luma + 1), luma);
        e.EncodeVop2(VMaxF32, temp, V(temp), temp + 1);
        w.Mov(mark, e.Constant(1u << (axis == 0 ? kStepRight : kStepBelow)));
        e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpF32, McCond::Less),
                     e.Literal(std::bit_cast<uint32_t>(kEdgeThreshold)), temp);
        e.EncodeVop2(VCndmaskB32, mark, kInlineZeroCode, mark);
        e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::Greater), width + axis, kAt + axis);
        e.EncodeVop2(VCndmaskB32, mark, kInlineZeroCode, mark);
        e.EncodeVop2(VOrB32, marks, V(mark), marks);
    }
    for (uint32_t c = 1; c < 4; ++c) {
        w.Mov(marks + c, kInlineZeroCode);
    }
    w.ColourOutput(out, 0, marks, exported, true, patchLength);
    return w.Finish(out, exported + 2, constants + 4);
}

// v[dst] = v[high] << kRunBits | v[low].
void PackRuns(ProgramWriter& w, uint32_t dst, uint32_t low, uint32_t high, uint32_t bits) {
    w.E().EncodeVop2(VLshlrevB32, dst, w.E().Constant(bits), high);
    w.E().EncodeVop2(VOrB32, dst, V(low), dst);
}

// Writes the two run words of the ping-pong passes, in v[across] and v[down], to targets 0 and 1.
void RunOutputs(ProgramWriter& w, ProgramCode& out, uint32_t across, uint32_t down, uint32_t temp,
                uint32_t patchLength) {
    for (uint32_t c = 1; c < 4; ++c) {
        w.Mov(across + c, kInlineZeroCode);
        w.Mov(down + c, kInlineZeroCode);
    }
    w.ColourOutput(out, 0, across, temp, false, patchLength);
    w.ColourOutput(out, 1, down, temp, true, patchLength);
}

// 43: the first ping-pong pass, from the marks (s[4:11]) alone: each run counts this pixel and its next neighbour
//     back and forward, while they carry the mark of the run's edge.
bool PingPongFromMarks(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t marks = 8, other = 9, own = 10, next = 11, back = 12, forward = 13, across = 14, down = 18;
    PixelUnderPosition(w);
    Load(w, marks, kPixel, 1, 0x1);
    w.WaitMemory();
    for (const uint32_t axis : {0u, 1u}) {
        const uint32_t bit = axis == 0 ? kStepBelow : kStepRight;
        e.EncodeVop3(VBfeU32, own, V(marks), e.Constant(bit), e.Constant(1));
        for (const int32_t sign : {-1, 1}) {
            Neighbour(w, axis, e.Constant(1), sign);
            Load(w, other, kAt, 1, 0x1);
            w.WaitMemory();
            e.EncodeVop3(VBfeU32, next, V(other), e.Constant(bit), e.Constant(1));
            w.Mad(sign < 0 ? back : forward, V(own), V(next), V(own));
        }
        PackRuns(w, axis == 0 ? across : down, back, forward, kRunBits);
    }
    RunOutputs(w, out, across, down, 22, patchLength);
    return w.Finish(out, 24, 16);
}

// 44: the later ping-pong passes double the runs: the table at s[2:3] holds the marks, then the runs across and the
//     runs down of the pass before; constant c0.x (s[4:7] describe it) is the pass's number j from 1 on. A run that
//     reaches 2^j pixels adds the run of the pixel 2^j further on.
bool PingPong(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t images = 16, runs = images + 8, constants = 40, step = 44;
    constexpr uint32_t word = 8, other = 9, back = 10, forward = 11, added = 12, across = 14, down = 18;
    w.LoadScalars(images, 1, 16, false);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 32), {.data = images + 16, .basePair = 1, .offset = 64});
    w.LoadScalars(constants, 2, 4, true);
    PixelUnderPosition(w);
    w.WaitScalar();
    e.EncodeSop2(SLshlB32, step, e.Constant(1), constants);
    for (const uint32_t axis : {0u, 1u}) {
        const uint32_t image = (runs + 8 * axis) / 4;
        Load(w, word, kPixel, image, 0x1);
        w.WaitMemory();
        e.EncodeVop3(VBfeU32, back, V(word), e.Constant(0), e.Constant(kRunBits));
        e.EncodeVop3(VBfeU32, forward, V(word), e.Constant(kRunBits), e.Constant(kRunBits));
        for (const int32_t sign : {-1, 1}) {
            const uint32_t run = sign < 0 ? back : forward;
            Neighbour(w, axis, step, sign);
            Load(w, other, kAt, image, 0x1);
            w.WaitMemory();
            e.EncodeVop3(VBfeU32, added, V(other), e.Constant(sign < 0 ? 0 : kRunBits), e.Constant(kRunBits));
            w.Mad(added, V(added), e.Constant(1), V(run));
            e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::Equal), step, run);
            e.EncodeVop2(VCndmaskB32, run, V(run), added);
        }
        PackRuns(w, axis == 0 ? across : down, back, forward, kRunBits);
    }
    RunOutputs(w, out, across, down, 22, patchLength);
    return w.Finish(out, 24, step + 1);
}

// 45: the short form's middle pass measures the runs from the marks (s[4:11]) directly, up to kShortReach pixels
//     each way, this one included.
bool ShortMiddle(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t distance = 16;
    constexpr uint32_t marks = 8, other = 9;
    constexpr uint32_t going = 10;   // Four: 1 while the run back and forward across, then down, goes on.
    constexpr uint32_t length = 14;  // Four: the runs.
    constexpr uint32_t word = 18, exported = 22;
    PixelUnderPosition(w);
    Load(w, marks, kPixel, 1, 0x1);
    w.WaitMemory();
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t bit = k < 2 ? kStepBelow : kStepRight;
        e.EncodeVop3(VBfeU32, going + k, V(marks), e.Constant(bit), e.Constant(1));
        w.Mov(length + k, V(going + k));
    }
    e.EncodeSop1(SMovB32, distance, e.Constant(1));
    const uint32_t loop = e.NextIndex();
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t axis = k < 2 ? 0 : 1;
        const uint32_t bit = axis == 0 ? kStepBelow : kStepRight;
        Neighbour(w, axis, distance, k % 2 == 0 ? -1 : 1);
        Load(w, other, kAt, 1, 0x1);
        w.WaitMemory();
        e.EncodeVop3(VBfeU32, other, V(other), e.Constant(bit), e.Constant(1));
        e.EncodeVop2(VAndB32, going + k, V(other), going + k);
        w.Mad(length + k, V(going + k), e.Constant(1), V(length + k));
    }
    e.EncodeSop2(SAddU32, distance, distance, e.Constant(1));
    e.EncodeSopc(CompareHwOpcode(w.Generation(), SCmpU32, McCond::NotEqual), distance, e.Constant(kShortReach));
    const uint32_t branch = e.NextIndex();
    e.EncodeSopp(SCbranchScc1, static_cast<uint16_t>(static_cast<int32_t>(loop) - static_cast<int32_t>(branch) - 1));
    PackRuns(w, word, length, length + 1, kShortRunBits);
    PackRuns(w, word + 1, length + 2, length + 3, kShortRunBits);
    w.Mov(word + 2, kInlineZeroCode);
    w.Mov(word + 3, kInlineZeroCode);
    w.ColourOutput(out, 0, word, exported, true, patchLength);
    return w.Finish(out, exported + 2, distance + 1);
}

// Where the final passes find a run: the image, the channel of the loaded texel and the bits of each half.
struct RunSource {
    uint32_t imageQuad;
    uint32_t channel;
    uint32_t bits;
};

// Registers of the final passes.
constexpr uint32_t kColour = 8;    // Four: the pixel's colour.
constexpr uint32_t kBlended = 12;  // Four.
constexpr uint32_t kRunWord = 16;  // Two.
constexpr uint32_t kWeight = 19;
constexpr uint32_t kNeighbour = 20;  // Four.
constexpr uint32_t kFinalVgprs = 26;

// Blends the pixel with the neighbour at `offset` along `axis` by the weight of the run that `run` reads at the
// pixel moved by `runOffset`: min(back, forward) / (2 (back + forward)), up to a quarter at the middle of a run, 0
// off the edges.
void BlendAcross(ProgramWriter& w, const RunSource& run, uint32_t axis, int32_t runOffset, int32_t offset,
                 uint32_t colourQuad) {
    McEncoder& e = w.E();
    const auto at = [&](int32_t by) {
        if (by == 0) {
            w.Mov(kAt, V(kPixel));
            w.Mov(kAt + 1, V(kPixel + 1));
        } else {
            Neighbour(w, axis, e.Constant(1), by);
        }
    };
    at(runOffset);
    Load(w, kRunWord, kAt, run.imageQuad, run.channel == 0 ? 0x1 : 0x3);
    at(offset);
    Load(w, kNeighbour, kAt, colourQuad, 0xF);
    w.WaitMemory();
    const uint32_t word = kRunWord + run.channel;
    e.EncodeVop3(VBfeU32, kWeight, V(word), e.Constant(0), e.Constant(run.bits));
    e.EncodeVop3(VBfeU32, kRunWord, V(word), e.Constant(run.bits), e.Constant(run.bits));
    e.EncodeVop1(VCvtF32U32, kWeight, V(kWeight));
    e.EncodeVop1(VCvtF32U32, kRunWord, V(kRunWord));
    e.EncodeVop2(VAddF32, kRunWord + 1, V(kWeight), kRunWord);
    e.EncodeVop2(VMinF32, kWeight, V(kWeight), kRunWord);
    e.EncodeVop2(VMaxF32, kRunWord + 1, e.Constant(std::bit_cast<uint32_t>(1.0f)), kRunWord + 1);
    e.EncodeVop1(VRcpF32, kRunWord + 1, V(kRunWord + 1));
    e.EncodeVop2(VMulF32, kWeight, V(kRunWord + 1), kWeight);
    e.EncodeVop2(VMulF32, kWeight, e.Constant(std::bit_cast<uint32_t>(0.5f)), kWeight);
    for (uint32_t c = 0; c < 4; ++c) {
        e.EncodeVop2(VSubF32, kNeighbour + c, V(kNeighbour + c), kColour + c);
        e.EncodeVop2(VMulF32, kNeighbour + c, V(kWeight), kNeighbour + c);
        e.EncodeVop2(VAddF32, kBlended + c, V(kNeighbour + c), kBlended + c);
    }
}

// The blend of both final passes: the source's colour is the table's first image, at s[16:23], the runs across and
// down follow.
bool Final(ProgramWriter& w, ProgramCode& out, uint32_t patchLength, const RunSource& across, const RunSource& down) {
    constexpr uint32_t colourQuad = 16 / 4;
    PixelUnderPosition(w);
    w.WaitScalar();
    Load(w, kColour, kPixel, colourQuad, 0xF);
    w.WaitMemory();
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(kBlended + c, V(kColour + c));
    }
    // The edge below the pixel and that above it, whose run its upper neighbour holds; then right and left.
    BlendAcross(w, across, 1, 0, 1, colourQuad);
    BlendAcross(w, across, 1, -1, -1, colourQuad);
    BlendAcross(w, down, 0, 0, 1, colourQuad);
    BlendAcross(w, down, 0, -1, -1, colourQuad);
    w.ColourOutput(out, 0, kBlended, kFinalVgprs - 2, true, patchLength);
    return w.Finish(out, kFinalVgprs, 40);
}

// 46: the final pass of the long form: the table at s[2:3] holds the source, the runs across and the runs down.
bool LongFinal(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    w.LoadScalars(16, 1, 16, false);
    w.E().EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 32), {.data = 32, .basePair = 1, .offset = 64});
    return Final(w, out, patchLength, {.imageQuad = 24 / 4, .channel = 0, .bits = kRunBits},
                 {.imageQuad = 32 / 4, .channel = 0, .bits = kRunBits});
}

// 47: the final pass of the short form: the table at s[2:3] holds the source and the short runs.
bool ShortFinal(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    w.LoadScalars(16, 1, 16, false);
    return Final(w, out, patchLength, {.imageQuad = 24 / 4, .channel = 0, .bits = kShortRunBits},
                 {.imageQuad = 24 / 4, .channel = 1, .bits = kShortRunBits});
}

}  // namespace multipass

// The surface-to-surface passes halve their source: each target pixel (p, q) is the mean of the source texels
// (2p + i, 2q + j) for i, j = 0 and 1, an edge of odd length repeating its last texel; the first value of constant
// row 0 scales the colour channels of the mean.
namespace halve {

// v[colour..colour + 3] = the scaled mean, with the pixel in v4 and v5 and the source's descriptor at
// s[image..image + 7]; s[size] and s[size + 1] are overwritten.
void MeanOfFour(ProgramWriter& w, uint32_t image, uint32_t size, uint32_t scale, uint32_t colour) {
    McEncoder& e = w.E();
    constexpr uint32_t at = 6, texel = 12;
    SizeLessOne(w, size, image);
    e.EncodeVop2(VLshlrevB32, 4, e.Constant(1), 4);
    e.EncodeVop2(VLshlrevB32, 5, e.Constant(1), 5);
    for (uint32_t c = 0; c < 4; ++c) {
        w.Mov(colour + c, kInlineZeroCode);
    }
    for (uint32_t j = 0; j < 2; ++j) {
        for (uint32_t i = 0; i < 2; ++i) {
            w.Mad(at, V(4), e.Constant(1), e.Constant(i));
            w.Mad(at + 1, V(5), e.Constant(1), e.Constant(j));
            e.EncodeVop2(VMinU32, at, size, at);
            e.EncodeVop2(VMinU32, at + 1, size + 1, at + 1);
            e.EncodeMimg(ImageLoad,
                         {.data = texel, .address = at, .resourceQuad = image / 4, .dmask = 0xF, .unorm = true});
            w.WaitMemory();
            for (uint32_t c = 0; c < 4; ++c) {
                e.EncodeVop2(VAddF32, colour + c, V(texel + c), colour + c);
            }
        }
    }
    for (uint32_t c = 0; c < 4; ++c) {
        e.EncodeVop2(VMulF32, colour + c, e.Constant(std::bit_cast<uint32_t>(0.25f)), colour + c);
    }
    for (uint32_t c = 0; c < 3; ++c) {
        e.EncodeVop2(VMulF32, colour + c, scale, colour + c);
    }
}

// 49: a source of even width and height, the first of the table at s[2:3], at input 0 (its normalised position,
//     the corner of the texels it halves); s[8:11] constant row 0, s12 the primitive's parameter word.
bool Even(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t image = 16, size = 24, colour = 16;
    w.LoadScalars(image, 1, 8, false);
    Interpolate(w, 2, 12, 2);
    w.WaitScalar();
    // The pixel is the normalised position times half the source's size, rounded down.
    SizeLessOne(w, size, image);
    for (uint32_t axis = 0; axis < 2; ++axis) {
        e.EncodeSop2(SAddU32, size + axis, size + axis, e.Constant(1));
        e.EncodeVop1(VCvtF32U32, 4 + axis, size + axis);
        e.EncodeVop2(VMulF32, 4 + axis, V(2 + axis), 4 + axis);
        e.EncodeVop2(VMulF32, 4 + axis, e.Constant(std::bit_cast<uint32_t>(0.5f)), 4 + axis);
        e.EncodeVop1(VCvtU32F32, 4 + axis, V(4 + axis));
    }
    MeanOfFour(w, image, size, 8, colour);
    w.ColourOutput(out, 0, colour, colour + 4, true, patchLength);
    return w.Finish(out, colour + 6, size + 2);
}

// 50: a source of odd width or height, s[4:11], at the pixel under the window position; s[12:15] constant row 0.
bool Odd(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    constexpr uint32_t size = 16, colour = 16;
    w.E().EncodeVop1(VCvtU32F32, 4, V(2));
    w.E().EncodeVop1(VCvtU32F32, 5, V(3));
    MeanOfFour(w, 4, size, 12, colour);
    w.ColourOutput(out, 0, colour, colour + 4, true, patchLength);
    return w.Finish(out, colour + 6, size + 2);
}

}  // namespace halve

// 48: copies the fast-clear plane through an address table: the table at s[2:3] holds the table surface, whose
//     texel under input 0 is the index of a 32-bit word of the plane, then the plane viewed as a linear surface of
//     such words, kFastClearRowWords to a row. Constant row 0 (s[8:11]) holds the variant and a switch: variant 2
//     writes the word's two halves into two 16-bit channels, the others one half, the high one when the switch
//     is set. s12 is the primitive's parameter word.
constexpr uint32_t kFastClearRowWords = 8192;

bool FastClearPlane(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    constexpr uint32_t images = 16, size = 32, variant = 8, highHalf = 9;
    constexpr uint32_t at = 4, index = 6, place = 8, word = 10, low = 12, high = 13, zero = 14, one = 15;
    constexpr uint32_t colour = 16;
    w.LoadScalars(images, 1, 16, false);
    Interpolate(w, 2, 12, 2);
    w.WaitScalar();
    TexelUnder(w, at, images, size);
    e.EncodeMimg(ImageLoad, {.data = index, .address = at, .resourceQuad = images / 4, .dmask = 0x1, .unorm = true});
    w.WaitMemory();
    e.EncodeVop2(VAndB32, place, e.Literal(kFastClearRowWords - 1), index);
    e.EncodeVop2(VLshrrevB32, place + 1, e.Constant(static_cast<uint32_t>(std::countr_zero(kFastClearRowWords))),
                 index);
    e.EncodeMimg(ImageLoad,
                 {.data = word, .address = place, .resourceQuad = images / 4 + 2, .dmask = 0x1, .unorm = true});
    w.WaitMemory();
    e.EncodeVop3(VBfeU32, low, V(word), e.Constant(0), e.Constant(16));
    e.EncodeVop3(VBfeU32, high, V(word), e.Constant(16), e.Constant(16));
    parameter_block::WhereSet(w, highHalf, zero);
    e.EncodeVop2(VCndmaskB32, one, V(low), high);
    w.Mov(zero, variant);
    e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::Equal), e.Constant(2), zero);
    e.EncodeVop2(VCndmaskB32, colour, V(one), low);
    e.EncodeVop2(VCndmaskB32, colour + 1, kInlineZeroCode, high);
    w.Mov(colour + 2, kInlineZeroCode);
    w.Mov(colour + 3, kInlineZeroCode);
    w.ColourOutput(out, 0, colour, colour + 4, true, patchLength);
    return w.Finish(out, colour + 6, size + 2);
}

// 51: the filtered scaling of YUV planes into colour. The table at s[2:3] holds the luma plane, then the plane of
//     interleaved chroma (blue in its first channel, red in its third; the first plane again for a source of one
//     surface), sampled with the first two samplers of the table at s[8:9]; s[4:7] describe the constants and s10 is
//     the primitive's parameter word. Constant c4 holds the block's switches: c4.y set when the taps are filtered, c4.w
//     set for a source of one surface. Filtered, the luma is the mean of two taps of the luma plane, at
//     (u c0.x + c0.z, v c0.y + c0.w) and the same under c1, u and v being input 0, and the chroma the mean of two taps
//     under c2 and c3, or under c0 and c1 for a source of one surface; unfiltered, every tap is input 0. Rows c5 to c7
//     convert as the copies from YUV do.
namespace filtered_yuv {

constexpr uint32_t kPlanes = 12;     // s[12:27]
constexpr uint32_t kConstants = 36;  // s[36:67]: c0 to c7.
constexpr uint32_t kSamplers = 68;   // s[68:75]
constexpr uint32_t kSwitches = kConstants + 16;
constexpr uint32_t kRows = kConstants + 20;
// Vector registers.
constexpr uint32_t kTap = 4;        // Two.
constexpr uint32_t kTexel = 8;      // Four.
constexpr uint32_t kSum = 12;       // Three: luma, blue, red.
constexpr uint32_t kColour = 16;    // Four.
constexpr uint32_t kFiltered = 20;  // Whether the taps are filtered, in every lane.
constexpr uint32_t kTemp = 21;      // Three.
constexpr uint32_t kVgprs = 24;

// v[kTap..kTap + 1] = the tap under the filter row at s[row..row + 3] when the taps are filtered, else input 0.
void Tap(ProgramWriter& w, uint32_t row) {
    McEncoder& e = w.E();
    for (uint32_t axis = 0; axis < 2; ++axis) {
        e.EncodeVop2(VMulF32, kTap + axis, row + axis, 2 + axis);
        e.EncodeVop2(VAddF32, kTap + axis, row + 2 + axis, kTap + axis);
        e.EncodeVopc(CompareHwOpcode(w.Generation(), VCmpU32, McCond::NotEqual), kInlineZeroCode, kFiltered);
        e.EncodeVop2(VCndmaskB32, kTap + axis, V(2 + axis), kTap + axis);
    }
}

void Sample(ProgramWriter& w, uint32_t plane, uint32_t dmask) {
    w.E().EncodeMimg(ImageSample, {.data = kTexel,
                                   .address = kTap,
                                   .resourceQuad = (kPlanes + 8 * plane) / 4,
                                   .samplerQuad = (kSamplers + 4 * plane) / 4,
                                   .dmask = dmask});
    w.WaitMemory();
}

bool Write(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    McEncoder& e = w.E();
    w.LoadScalars(kPlanes, 1, 16, false);
    w.LoadScalars(kConstants, 2, 16, true);
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SBufferLoadDwordx, 64),
                 {.data = kConstants + 16, .basePair = 2, .offset = 64});
    e.EncodeSmem(SmemHwOpcode(w.Generation(), SLoadDwordx, 32), {.data = kSamplers, .basePair = 4});
    Interpolate(w, 2, 10, 2);
    w.WaitScalar();
    w.Mov(kFiltered, kSwitches + 1);
    for (uint32_t c = 0; c < 3; ++c) {
        w.Mov(kSum + c, kInlineZeroCode);
    }
    const auto half = e.Constant(std::bit_cast<uint32_t>(0.5f));
    for (uint32_t k = 0; k < 2; ++k) {
        Tap(w, kConstants + 4 * k);
        Sample(w, 0, 0x1);
        e.EncodeVop2(VMulF32, kTexel, half, kTexel);
        e.EncodeVop2(VAddF32, kSum, V(kTexel), kSum);
    }
    for (uint32_t k = 0; k < 2; ++k) {
        Tap(w, kConstants + 8 + 4 * k);
        w.Mov(kTemp + 1, V(kTap));
        w.Mov(kTemp + 2, V(kTap + 1));
        Tap(w, kConstants + 4 * k);
        parameter_block::WhereSet(w, kSwitches + 3, kTemp);
        e.EncodeVop2(VCndmaskB32, kTap, V(kTemp + 1), kTap);
        e.EncodeVop2(VCndmaskB32, kTap + 1, V(kTemp + 2), kTap + 1);
        // Blue and red, the first and the third channel, come back packed into two registers.
        Sample(w, 1, 0x5);
        for (uint32_t c = 0; c < 2; ++c) {
            e.EncodeVop2(VMulF32, kTexel + c, half, kTexel + c);
            e.EncodeVop2(VAddF32, kSum + 1 + c, V(kTexel + c), kSum + 1 + c);
        }
    }
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t row = kRows + 4 * c;
        e.EncodeVop2(VMulF32, kColour + c, row, kSum);
        e.EncodeVop2(VMulF32, kTemp, row + 1, kSum + 1);
        e.EncodeVop2(VAddF32, kColour + c, V(kTemp), kColour + c);
        e.EncodeVop2(VMulF32, kTemp, row + 2, kSum + 2);
        e.EncodeVop2(VAddF32, kColour + c, V(kTemp), kColour + c);
        e.EncodeVop2(VAddF32, kColour + c, row + 3, kColour + c);
    }
    w.Mov(kColour + 3, e.Constant(std::bit_cast<uint32_t>(1.0f)));
    w.ColourOutput(out, 0, kColour, kTemp, true, patchLength);
    return w.Finish(out, kVgprs, kSamplers + 8);
}

}  // namespace filtered_yuv

bool ExportInput(ProgramWriter& w, ProgramCode& out, uint32_t patchLength) {
    Interpolate(w, 2, 2, 4);
    w.ColourOutput(out, 0, 2, 6, true, patchLength);
    return w.Finish(out, 8, 3);
}

}  // namespace pixel

}  // namespace

void WriteBuiltInPrograms(ProgramSet& set, McGeneration generation) {
    set.patchLength = LayoutOf(generation) == McLayout::B ? 6 : 4;
    const auto build = [&](ProgramCode& out, auto&& write) {
        ProgramWriter w(generation);
        ProgramCode code;
        if (write(w, code)) {
            out = code;
        }
    };
    build(set.Of(ComputeProgramId::Fill), compute::Fill);
    build(set.Of(ComputeProgramId::CopyElements), compute::CopyElements);
    build(set.Of(ComputeProgramId::CopyImageToLinear),
          [](ProgramWriter& w, ProgramCode& out) { return compute::CopyImageAndLinear(w, out, false); });
    build(set.Of(ComputeProgramId::CopyLinearToImage),
          [](ProgramWriter& w, ProgramCode& out) { return compute::CopyImageAndLinear(w, out, true); });
    build(set.Of(ComputeProgramId::CopyLinearRect), compute::CopyLinearRect);
    build(set.Of(ComputeProgramId::CopyDwords), compute::CopyDwords);
    build(set.Of(ComputeProgramId::ClearDepthMetadata), compute::ClearDepthMetadata);
    build(set.Of(ComputeProgramId::StoreDepthMetadata), compute::StoreDepthMetadata);
    build(set.Of(ComputeProgramId::CopyImageToPacked), compute::CopyImageToPacked);
    for (const auto& [index, samples] : {std::pair{ComputeProgramId::ExpandTwoFragments, 2u},
                                         {ComputeProgramId::ExpandFourFragments, 4u},
                                         {ComputeProgramId::ExpandEightFragments, 8u}}) {
        build(set.Of(index),
              [samples](ProgramWriter& w, ProgramCode& out) { return compute::ExpandFragments(w, out, samples); });
    }
    const uint32_t l = set.patchLength;
    build(set.Of(PixelProgramId::ExportZero),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::ExportZero(w, out, l); });
    build(set.Of(PixelProgramId::ExportConstant),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::ExportConstant(w, out, l); });
    build(set.Of(PixelProgramId::CopyTexels),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::CopyTexels(w, out, l); });
    build(set.Of(PixelProgramId::CopyTexelsToSrgb),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::CopyTexelsToSrgb(w, out, l); });
    build(set.Of(PixelProgramId::ExpandSamples),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::ExpandSamples(w, out, l); });
    build(set.Of(PixelProgramId::ResolveToDepth), pixel::CopyDepth);
    build(set.Of(PixelProgramId::CopyDepthToTileClass), pixel::CopyDepth);
    build(set.Of(PixelProgramId::CopyDepthSampleToTileClass), pixel::CopyDepthSample);
    build(set.Of(PixelProgramId::CopyVolumeTexels),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::CopyVolumeTexels(w, out, l); });
    build(set.Of(PixelProgramId::ResolveToDepthStencil), pixel::CopyDepthStencil);
    build(set.Of(PixelProgramId::CopyTargetKeyed),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::colour_key::TargetKeyed(w, out, l); });
    build(set.Of(PixelProgramId::CopySourceKeyed),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::colour_key::SourceKeyed(w, out, l); });
    for (const auto& [index, axes] : {std::pair{PixelProgramId::DownsampleRow, 1u},
                                      {PixelProgramId::DownsamplePlane, 2u},
                                      {PixelProgramId::DownsampleVolume, 3u}}) {
        build(set.Of(index),
              [l, axes](ProgramWriter& w, ProgramCode& out) { return pixel::downsample::Write(w, out, l, axes); });
    }
    build(set.Of(PixelProgramId::PackDepthStencil),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::PackDepthStencil(w, out, l); });
    build(set.Of(PixelProgramId::CopyDepthStencilToTileClass), pixel::CopyDepthStencil);
    build(set.Of(PixelProgramId::CopyDepthStencilSampleToTileClass), pixel::CopyDepthStencilSample);
    build(set.Of(PixelProgramId::CopyDithered),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::CopyTexelsDithered(w, out, l); });
    build(set.Of(PixelProgramId::ColourFromThreePlanes),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::yuv::ThreePlanes(w, out, l); });
    build(set.Of(PixelProgramId::ColourFromLumaAndChroma),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::yuv::LumaAndChroma(w, out, l); });
    build(set.Of(PixelProgramId::PackedYuvFromThreePlanes),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::yuv::packed::ThreePlanes(w, out, l); });
    build(set.Of(PixelProgramId::PackedYuvFromLumaAndChroma),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::yuv::packed::LumaAndChroma(w, out, l); });
    build(set.Of(PixelProgramId::CopyAtConstantAlpha),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::CopyTexelsAtConstantAlpha(w, out, l); });
    for (const auto& [index, samples] : {std::pair{PixelProgramId::CopyFirstSample, 1u},
                                         {PixelProgramId::AverageTwoSamples, 2u},
                                         {PixelProgramId::AverageFourSamples, 4u},
                                         {PixelProgramId::AverageEightSamples, 8u}}) {
        build(set.Of(index),
              [l, samples](ProgramWriter& w, ProgramCode& out) { return pixel::ResolveSamples(w, out, l, samples); });
    }
    // By samples and fragments, as the resolves choose them.
    struct FragmentResolve {
        PixelProgramId program;
        uint32_t samples;
        uint32_t fragments;
    };
    constexpr FragmentResolve kFragmentResolves[] = {
        {PixelProgramId::ResolveTwoSamplesOfTwoFragments, 2, 2},
        {PixelProgramId::ResolveFourSamplesOfFourFragments, 4, 4},
        {PixelProgramId::ResolveEightSamplesOfEightFragments, 8, 8},
        {PixelProgramId::ResolveFourSamplesOfTwoFragments, 4, 2},
        {PixelProgramId::ResolveEightSamplesOfTwoFragments, 8, 2},
        {PixelProgramId::ResolveSixteenSamplesOfTwoFragments, 16, 2},
        {PixelProgramId::ResolveEightSamplesOfFourFragments, 8, 4},
        {PixelProgramId::ResolveSixteenSamplesOfFourFragments, 16, 4},
        {PixelProgramId::ResolveSixteenSamplesOfEightFragments, 16, 8},
    };
    for (const auto& [index, samples, fragments] : kFragmentResolves) {
        build(set.Of(index), [l, samples, fragments](ProgramWriter& w, ProgramCode& out) {
            return pixel::ResolveFragments(w, out, l, samples, fragments);
        });
    }
    build(set.Of(PixelProgramId::CombineCachedSurfaces),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::CombineCachedSurfaces(w, out, l); });
    // The multi-pass resolve's passes by where they find their image, their colour targets, and whether they mark
    // the depth.
    struct ResolvePass {
        PixelProgramId program;
        pixel::multipass_resolve::Source source;
        uint32_t targets;
        bool marksDepth;
    };
    using enum pixel::multipass_resolve::Source;
    constexpr ResolvePass kResolvePasses[] = {
        {PixelProgramId::MultiPassResolveFirst, UserData, 2, false},
        {PixelProgramId::MultiPassResolveSecondFourSamples, UserData, 3, false},
        {PixelProgramId::MultiPassResolveSecond, UserData, 3, false},
        {PixelProgramId::MultiPassResolveThird, UserData, 1, true},
        {PixelProgramId::MultiPassResolveMomentsFourSamples, UserData, 1, false},
        {PixelProgramId::MultiPassResolveMoments, UserData, 1, false},
        {PixelProgramId::MultiPassResolveFinalFourSamples, Table, 1, false},
        {PixelProgramId::MultiPassResolveFinal, Table, 1, false},
        {PixelProgramId::CoverageResolveSecondFourSamples, Table, 3, false},
        {PixelProgramId::CoverageResolveSecondEightSamples, Table, 3, false},
        {PixelProgramId::CoverageResolveFinalFourSamples, Table, 1, false},
        {PixelProgramId::CoverageResolveFinalEightSamples, Table, 1, false},
        {PixelProgramId::CoverageResolveSecondEightSamplesFourFragments, Table, 3, false},
        {PixelProgramId::CoverageResolveSecondOther, Table, 3, false},
        {PixelProgramId::CoverageResolveFinalEightSamplesFourFragments, Table, 1, false},
        {PixelProgramId::CoverageResolveFinalOther, Table, 1, false},
    };
    for (const auto& [index, source, targets, marksDepth] : kResolvePasses) {
        build(set.Of(index), [l, source, targets, marksDepth](ProgramWriter& w, ProgramCode& out) {
            return pixel::multipass_resolve::Write(w, out, l, source, targets, marksDepth);
        });
    }
    build(set.Of(VertexProgramId::Rects), vertex::Rects);
    build(set.Of(VertexProgramId::RectsWithSources), [](ProgramWriter& w, ProgramCode& out) {
        return vertex::RectsWithSources(w, out, vertex::kSourceScaleOffset1);
    });
    build(set.Of(VertexProgramId::ConstantRect), vertex::ConstantRect);
    build(set.Of(VertexProgramId::Triangle), vertex::Triangle);
    build(set.Of(VertexProgramId::RectsWithNormalisedSources), [](ProgramWriter& w, ProgramCode& out) {
        return vertex::RectsWithSources(w, out, vertex::kSourceScaleOffset4);
    });
    // The programs that take a pass's patch length and nothing else.
    using PixelWriter = bool (*)(ProgramWriter&, ProgramCode&, uint32_t);
    const std::pair<PixelProgramId, PixelWriter> kPlainPixelPrograms[] = {
        {PixelProgramId::SmallParameterBlock, pixel::parameter_block::Plain},
        {PixelProgramId::SmallParameterBlockFirstSwitch, pixel::parameter_block::FirstSwitch},
        {PixelProgramId::SmallParameterBlockBothSwitches, pixel::parameter_block::BothSwitches},
        {PixelProgramId::LargeParameterBlock, pixel::parameter_block::Large},
        {PixelProgramId::MultiPassFirst, pixel::multipass::First},
        {PixelProgramId::MultiPassPingPong, pixel::multipass::PingPongFromMarks},
        {PixelProgramId::MultiPassPingPongLater, pixel::multipass::PingPong},
        {PixelProgramId::MultiPassShortMiddle, pixel::multipass::ShortMiddle},
        {PixelProgramId::MultiPassFinal, pixel::multipass::LongFinal},
        {PixelProgramId::MultiPassShortFinal, pixel::multipass::ShortFinal},
        {PixelProgramId::FastClearPlaneToSurface, pixel::FastClearPlane},
        {PixelProgramId::SurfaceToSurfaceEven, pixel::halve::Even},
        {PixelProgramId::SurfaceToSurfaceOdd, pixel::halve::Odd},
        {PixelProgramId::YuvConversion, pixel::filtered_yuv::Write},
    };
    for (const auto& [index, write] : kPlainPixelPrograms) {
        build(set.Of(index), [l, write](ProgramWriter& w, ProgramCode& out) { return write(w, out, l); });
    }
    build(set.Of(PixelProgramId::ExportInput),
          [l](ProgramWriter& w, ProgramCode& out) { return pixel::ExportInput(w, out, l); });
}

McGeneration GenerationOf(BuiltInCodeSet set) {
    switch (set) {
    case BuiltInCodeSet::Widest: return McGeneration::Gen15;
    case BuiltInCodeSet::WideField: return McGeneration::Gen14;
    case BuiltInCodeSet::Default: break;
    }
    return McGeneration::Gen13;
}

}  // namespace yub::mc_programs
