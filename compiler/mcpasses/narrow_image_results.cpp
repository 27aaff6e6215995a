#include "compiler/mcpasses/narrow_image_results.h"

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/region.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kChannels = 4;

// Bit d for dword d of an operand.
struct ResultDwords : McAnnotation {
    uint8_t defined = 0;
    uint8_t used = 0;

    bool Narrows() const { return defined != 0 && defined != used; }
};

bool IsImageResult(const McInst& inst) {
    return inst.Is(ImageLoad, ImageLoadMip, ImageSample, ImageSampleCd, ImageSampleD, ImageSampleL, ImageSampleLz);
}

// Packed 16-bit channels share dwords, so a dword there stands for no one channel.
bool TracksResultDwords(const McInst& inst) {
    return IsImageResult(inst) && !inst.As<McImageInst>()->d16;
}

uint8_t LowDwords(uint32_t count) {
    return static_cast<uint8_t>((1u << count) - 1);
}

uint32_t DwordsOf(uint32_t bytes) {
    return (bytes + 3) / 4;
}

// The dwords that a source reads.
uint8_t ReadMask(const McSrcEntry& src) {
    return static_cast<uint8_t>(LowDwords(DwordsOf(src.accessSize)) << (src.byteOffset / 4));
}

ResultDwords* RecordOf(const McOperand* operand) {
    return operand && !operand->IsImmediateKind() ? operand->Info<ResultDwords>() : nullptr;
}

// The records of an earlier pass are gone with its arena.
void ClearRecords(const McNarrowingContext& context) {
    for (const McBlock* block : context.blocks) {
        for (McInst* inst : block->Insts()) {
            for (McOperand* dst : inst->Dsts()) {
                if (dst) {
                    dst->SetInfo(nullptr);
                }
            }
            for (const McSrcEntry& src : inst->Srcs()) {
                if (src.operand && !src.operand->IsImmediateKind()) {
                    src.operand->SetInfo(nullptr);
                }
            }
        }
    }
}

// With a status dword and nothing else read, the highest enabled channel stays too, so that the instruction still
// returns a channel.
void KeepStatusChannel(const McImageInst& image, ResultDwords& record) {
    if (!image.tfe && !image.lwe) {
        return;
    }
    const auto top = static_cast<uint8_t>(1u << (DwordsOf(image.GetDst()->size) - 1));
    record.used |= top;
    if (record.used != top) {
        return;
    }
    for (uint32_t c = kChannels; c-- > 0;) {
        if ((image.channelMask >> c) & 1) {
            record.used |= static_cast<uint8_t>(1u << c);
            return;
        }
    }
}

// Each enabled channel has the next dword; the channels whose dwords are not read are disabled.
void DisableUnreadChannels(McImageInst& image, uint8_t used) {
    uint32_t dword = 0;
    for (uint32_t c = 0; c < kChannels; ++c) {
        if ((image.channelMask >> c) & 1) {
            if (((used >> dword) & 1) == 0) {
                image.channelMask &= static_cast<uint8_t>(~(1u << c));
            }
            ++dword;
        }
    }
}

}  // namespace

McNarrowingContext::McNarrowingContext(ScCompiler& compiler) : compiler(compiler), blocks(compiler.GetPassArena()) {}

void McFunc::MarkUsedResultDwords(McNarrowingContext& context) {
    Arena& arena = context.compiler.GetPassArena();
    for (size_t r = routines.Size(); r-- > 0;) {
        const McRoutine* routine = routines[r];
        context.blockCount += BlockPostOrder(routine->head, routine->end, context.blocks);
    }
    ClearRecords(context);
    // The values that loop heads read around the back edge are defined later in the walk.
    ArenaVector<const McInst*> backEdgePhis(arena);
    for (size_t n = context.blocks.Size(); n-- > 0;) {
        const McBlock* block = context.blocks[n];
        for (McInst* inst : block->Insts()) {
            for (uint32_t u = 0; u < inst->NumSrcs(); ++u) {
                if (inst->IsPhi() && block->IsLoopHead() && u == 1) {
                    backEdgePhis.PushBack(inst);
                } else if (ResultDwords* record = RecordOf(inst->GetSrc(u))) {
                    record->used |= ReadMask(inst->Srcs()[u]);
                }
            }
            for (McOperand* dst : inst->Dsts()) {
                if (!dst) {
                    continue;
                }
                if (dst->IsVectorKind() && TracksResultDwords(*inst)) {
                    auto* record = arena.New<ResultDwords>();
                    record->defined = IsImageResult(*inst) ? LowDwords(DwordsOf(inst->GetDst()->size)) : 0;
                    dst->SetInfo(record);
                } else {
                    dst->SetInfo(nullptr);
                }
            }
        }
    }
    for (const McInst* phi : backEdgePhis) {
        if (ResultDwords* record = RecordOf(phi->GetSrc(1))) {
            record->used |= ReadMask(phi->Srcs()[1]);
        }
    }
}

void McFunc::NarrowImageResults(McNarrowingContext& context) {
    // The dwords that stay are settled before any reader moves, so that readers before their definer move alike.
    for (const McBlock* block : context.blocks) {
        for (McInst* inst : block->Insts()) {
            ResultDwords* record = IsImageResult(*inst) ? RecordOf(inst->GetDst()) : nullptr;
            if (record && record->Narrows()) {
                KeepStatusChannel(*inst->As<McImageInst>(), *record);
            }
        }
    }
    for (size_t n = context.blocks.Size(); n-- > 0;) {
        for (McInst* inst : context.blocks[n]->Insts()) {
            for (uint32_t u = 0; u < inst->NumSrcs(); ++u) {
                const ResultDwords* record = RecordOf(inst->GetSrc(u));
                if (!record || !record->Narrows()) {
                    continue;
                }
                const uint32_t dword = inst->GetSrcByteOffset(u) / 4;
                const uint32_t dropped = LowDwords(dword) & ~record->used & record->defined;
                if (dropped != 0) {
                    inst->SetSrcByteOffset(u, 4 * (dword - std::popcount(dropped & 0xfu)));
                }
            }
            for (McOperand* dst : inst->Dsts()) {
                const ResultDwords* record = RecordOf(dst);
                if (!record || !record->Narrows()) {
                    continue;
                }
                if (IsImageResult(*inst)) {
                    DisableUnreadChannels(*inst->As<McImageInst>(), record->used);
                }
                dst->size = static_cast<uint16_t>(4 * std::popcount(record->used & 0x1fu));
                context.changed = true;
            }
        }
    }
}

bool NarrowImageResults(McFunc& func) {
    McNarrowingContext context(func.Compiler());
    func.MarkUsedResultDwords(context);
    func.NarrowImageResults(context);
    return context.changed;
}

}  // namespace yub::sc
