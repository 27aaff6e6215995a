// Image loads and samples write a dword per channel they fetch, and one more for the status when asked. Many shaders
// read only some of them. These two steps shrink each result to the dwords that are read and move the readers' byte
// offsets to match. Before: registers are virtual and readers share the operand of the definition. After: each
// image result holds only dwords that something reads (and the status, and a channel beside it, when asked for).

#include "compiler/mcpasses/narrow_image_results.h"

#include <algorithm>
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"

namespace yub::sc {
namespace {

constexpr uint32_t kChannels = 4;

bool NarrowsResult(const McInst& inst) {
    const McImageInst* image = inst.TryAs<McImageInst>();
    // Half-precision results pack two channels into a dword, which the dword masks do not describe.
    return image && !image->d16 &&
           inst.Is(McOp::ImageLoad, McOp::ImageLoadMip, McOp::ImageSample, McOp::ImageSampleCd, McOp::ImageSampleD,
                   McOp::ImageSampleL, McOp::ImageSampleLz);
}

uint8_t DwordMask(uint32_t dwords, uint32_t firstDword) {
    return static_cast<uint8_t>(((1u << dwords) - 1) << firstDword);
}

uint8_t SourceMask(const McInst& inst, uint32_t s) {
    return DwordMask((inst.GetSrcAccessSize(s) + 3u) / 4, inst.GetSrcByteOffset(s) / 4u);
}

McResultDwords* ResultOf(McNarrowingContext& context, const McOperand* operand) {
    if (!operand || operand->IsImmediateKind()) {
        return nullptr;
    }
    const auto found = context.results.find(operand);
    return found == context.results.end() ? nullptr : &found->second;
}

bool CanShrink(const McResultDwords& result) {
    return result.defined != 0 && result.defined != result.used;
}

// With a status dword asked for, the status stays, and so does a channel, since an access returns at least one: the
// last one fetched, whose dword lies just below the status.
uint8_t KeptDwords(const McImageInst& image, uint8_t used, uint32_t dwords) {
    if (!image.tfe && !image.lwe) {
        return used;
    }
    const auto status = static_cast<uint8_t>(1u << (dwords - 1));
    used |= status;
    if (used == status && dwords > 1) {
        used |= static_cast<uint8_t>(status >> 1);
    }
    return used;
}

void ShrinkResult(McNarrowingContext& context, McImageInst& image, McOperand& dst, McResultDwords& result) {
    result.used = KeptDwords(image, result.used, dst.Dwords());
    // The enabled channels fill the result from dword 0 in order; one whose dword is unread is not fetched.
    uint32_t dword = 0;
    for (uint32_t c = 0; c < kChannels; ++c) {
        if (image.channelMask & (1u << c)) {
            if (!(result.used & (1u << dword))) {
                image.channelMask &= static_cast<uint8_t>(~(1u << c));
            }
            ++dword;
        }
    }
    dst.size = static_cast<uint16_t>(4 * std::popcount(static_cast<uint8_t>(result.used & 0x1F)));
    context.changed = true;
}

void MoveReaderOffset(McInst& inst, uint32_t s, const McResultDwords& result) {
    const uint32_t dword = inst.GetSrcByteOffset(s) / 4u;
    const auto dropped = static_cast<uint8_t>(DwordMask(dword, 0) & ~result.used & result.defined);
    if (dropped != 0) {
        inst.SetSrcByteOffset(s, 4 * (dword - std::popcount(static_cast<uint8_t>(dropped & 0xF))));
    }
}

}  // namespace

McNarrowingContext::McNarrowingContext(McFunc& func) : func(func), results(func.Compiler().GetPassArena()) {}

void MarkUsedResultDwords(McNarrowingContext& context) {
    context.results.clear();
    for (McBlock* block : context.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            McOperand* dst = inst->GetDst();
            if (inst->IsLive() && NarrowsResult(*inst) && dst && dst->IsVectorKind()) {
                context.results[dst] = {.defined = DwordMask(dst->Dwords(), 0)};
            }
        }
    }
    // Without an image result no reader needs a look.
    if (context.results.empty()) {
        return;
    }
    // Every definition is known before the reads are counted, so a phi that reads a value around a loop's back edge
    // counts like any other reader.
    for (McBlock* block : context.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (uint32_t s = 0; inst->IsLive() && s < inst->NumSrcs(); ++s) {
                if (McResultDwords* result = ResultOf(context, inst->GetSrc(s))) {
                    result->used |= SourceMask(*inst, s);
                }
            }
        }
    }
}

void NarrowImageResults(McNarrowingContext& context) {
    // Where no result can shrink, no instruction changes: the walks are left out.
    if (std::ranges::none_of(context.results, [](const auto& entry) { return CanShrink(entry.second); })) {
        return;
    }
    // The results are settled first, as the status rule can keep a dword that no reader asked for.
    const ArenaUnorderedMap<const McOperand*, McResultDwords> before = context.results;
    for (McBlock* block : context.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            McOperand* dst = inst->GetDst();
            McResultDwords* result = inst->IsLive() ? ResultOf(context, dst) : nullptr;
            if (result && CanShrink(*result)) {
                ShrinkResult(context, *inst->TryAs<McImageInst>(), *dst, *result);
            }
        }
    }
    for (McBlock* block : context.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (uint32_t s = 0; inst->IsLive() && s < inst->NumSrcs(); ++s) {
                const McOperand* src = inst->GetSrc(s);
                if (ResultOf(context, src) && CanShrink(before.at(src))) {
                    MoveReaderOffset(*inst, s, context.results.at(src));
                }
            }
        }
    }
}

}  // namespace yub::sc
