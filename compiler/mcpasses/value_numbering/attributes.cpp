// Attribute records: the fields of an instruction's class that must be equal, beside the key, for two instructions to
// share a value number. Each record keeps those fields as words and compares them; a record is only ever compared
// with one of its own class, as the opcodes of the keys are equal.

#include <initializer_list>

#include "compiler/mc/inst_kinds.h"
#include "compiler/mcpasses/value_numbering/engine.h"
#include "support/assert.h"

namespace yub::sc {
namespace {

class McVnFieldAttrs : public McVnInstAttrs {
public:
    // The most that a class keeps: the fields of a typed buffer store.
    static constexpr uint32_t kMaxWords = 20;

    void Add(uint64_t word) {
        YUB_ASSERT(count_ < kMaxWords);
        if (count_ < kMaxWords) {
            words_[count_++] = word;
        }
    }
    void Add(std::initializer_list<uint64_t> words) {
        for (uint64_t w : words) {
            Add(w);
        }
    }
    void AddOperand(const McOperand* operand) { Add(reinterpret_cast<uintptr_t>(operand)); }

    uint32_t Differs(const McVnInstAttrs& other) const override {
        const auto& o = static_cast<const McVnFieldAttrs&>(other);
        // Either record may be the one looked up: one that must not be merged differs from every other.
        if (neverMatches_ || o.neverMatches_ || count_ != o.count_) {
            return 1;
        }
        for (uint32_t i = 0; i < count_; ++i) {
            if (words_[i] != o.words_[i]) {
                return 1;
            }
        }
        return 0;
    }

    // A record whose instruction must not take the place of an earlier one.
    bool neverMatches_ = false;

private:
    std::array<uint64_t, kMaxWords> words_{};
    uint32_t count_ = 0;
};

class McVnDsAttrs final : public McVnFieldAttrs {};
class McVnDescriptorAttrs final : public McVnFieldAttrs {};
class McVnMemoryAttrs final : public McVnFieldAttrs {};
class McVnFlatAttrs final : public McVnFieldAttrs {};
class McVnCompareAttrs final : public McVnFieldAttrs {};
class McVnInterpAttrs final : public McVnFieldAttrs {};
class McVnReadOtherAttrs final : public McVnFieldAttrs {};
class McVnReceiveLaneAttrs final : public McVnFieldAttrs {};
class McVnValuAttrs final : public McVnFieldAttrs {};
class McVnRelocAttrs final : public McVnFieldAttrs {};
class McVnScalarMemoryAttrs final : public McVnFieldAttrs {};

template <typename T>
uint64_t W(T value) {
    return static_cast<uint64_t>(value);
}

void AddVopFields(McVnFieldAttrs& r, const McVopInst& vop) {
    r.Add({W(vop.dstByteOffset), W(vop.dstWidth), W(vop.clamp), W(vop.precise), W(static_cast<uint8_t>(vop.omod)),
           W(vop.denormMode), W(vop.roundMode), W(vop.minMaxMode), W(vop.halfMode), W(vop.signExtendMask)});
}

void AddOrdered(McVnFieldAttrs& r, const McOrderedInst& ordered) {
    r.Add({W(ordered.order), W(ordered.scope)});
}

void AddVmem(McVnFieldAttrs& r, const McVmemInst& vmem) {
    AddOrdered(r, vmem);
    r.Add({W(vmem.offset), W(vmem.atomicOp), W(vmem.glc), W(vmem.slc), W(vmem.tfe)});
}

McVnInstAttrs* MakeMemoryAttrs(Arena& arena, const McInst& inst) {
    auto* r = arena.New<McVnMemoryAttrs>();
    r->Add({W(inst.IsBuffer()), W(inst.IsImage())});
    if (const auto* buffer = const_cast<McInst&>(inst).TryAs<McBufferInst>()) {
        AddVmem(*r, *buffer);
        r->Add({W(buffer->stride), W(buffer->indexEnable), W(buffer->offsetEnable), W(buffer->addr64),
                W(buffer->privateAccess), W(buffer->boundsCheck)});
        if (const auto* load = const_cast<McInst&>(inst).TryAs<McBufferLoadInst>()) {
            r->Add(W(load->lds));
        }
        if (const auto* typed = const_cast<McInst&>(inst).TryAs<McTbufferInst>()) {
            r->Add({W(typed->format), W(typed->numFormat)});
        }
    }
    if (const auto* image = const_cast<McInst&>(inst).TryAs<McImageInst>()) {
        r->Add({W(image->channelMask), W(image->dim), W(image->samplerOverride), W(image->atomicOp), W(image->unorm),
                W(image->glc), W(image->slc), W(image->tfe), W(image->lwe), W(image->d16), W(image->a16)});
        r->Add(W(image->variant.texelOffset) | W(image->variant.bias) << 8 | W(image->variant.compare) << 16 |
               W(image->variant.clamp) << 24);
        // An access that carries the program's sampling controls is never merged into an earlier one.
        r->neverMatches_ = image->sampleControl;
    }
    const int resource = inst.ResourceSrcIndex();
    r->AddOperand(resource >= 0 ? inst.GetSrc(static_cast<uint32_t>(resource)) : nullptr);
    // The key leaves out a store's trailing sources; what the last of them holds must still be the same. A buffer
    // store into a view's memory orders itself by the token alone.
    const bool viewStore = inst.IsBuffer() && inst.GetDstKind(0) == McOperandKind::UavToken;
    if (inst.IsStore() && !inst.IsLoad() && !viewStore && inst.NumSrcs() > inst.FixedSrcCount()) {
        const McOperand* last = inst.GetSrc(inst.NumSrcs() - 1);
        // A register is known by its definition; one that nothing defines here, by itself. A reference counts as 0.
        r->Add(!last                     ? 0
               : last->IsImmediate()     ? last->bits
               : last->IsImmediateKind() ? 0
               : last->def               ? reinterpret_cast<uintptr_t>(last->def)
                                         : reinterpret_cast<uintptr_t>(last));
    }
    return r;
}

}  // namespace

McVnInstAttrs* McVnMakeAttrs(Arena& arena, const McInst& inst) {
    McInst& m = const_cast<McInst&>(inst);
    if (auto* ds = m.TryAs<McDsInst>()) {
        auto* r = arena.New<McVnDsAttrs>();
        AddOrdered(*r, *ds);
        r->Add({W(inst.IsLdsPairOp()), W(ds->offset0), W(inst.IsLdsPairOp() ? ds->offset1 : 0), W(ds->atomicOp),
                W(ds->gds), W(ds->quadSwizzle)});
        return r;
    }
    if (auto* bfe = m.TryAs<McDescriptorBfeInst>()) {
        auto* r = arena.New<McVnDescriptorAttrs>();
        r->AddOperand(inst.GetSrc(0));
        r->Add({W(bfe->field.descriptorBytes), W(bfe->field.dword), W(bfe->field.firstBit), W(bfe->field.bitCount)});
        return r;
    }
    if (inst.IsBuffer() || inst.IsImage()) {
        return MakeMemoryAttrs(arena, inst);
    }
    if (auto* flat = m.TryAs<McFlatInst>()) {
        auto* r = arena.New<McVnFlatAttrs>();
        AddVmem(*r, *flat);
        return r;
    }
    if (inst.IsCompare()) {
        auto* r = arena.New<McVnCompareAttrs>();
        r->Add(W(inst.ConditionCode()));
        if (const McVopInst* vop = inst.AsVectorAlu()) {
            AddVopFields(*r, *vop);
        }
        r->Add(
            reinterpret_cast<uintptr_t>(inst.GetDstKind(0) == McOperandKind::VirtualLaneMask ? inst.Block() : nullptr));
        return r;
    }
    if (auto* interp = m.TryAs<McInterpInst>()) {
        auto* r = arena.New<McVnInterpAttrs>();
        AddVopFields(*r, *interp);
        r->Add({W(interp->highHalf), W(interp->highHalfOfUpper)});
        return r;
    }
    if (auto* other = m.TryAs<McLaneOtherInst>()) {
        auto* r = arena.New<McVnReadOtherAttrs>();
        AddVopFields(*r, *other);
        r->Add({W(other->aluOpcode), W(other->pattern), W(other->shift), W(other->boundCtrl)});
        return r;
    }
    if (auto* receive = m.TryAs<McReceiveLaneInst>()) {
        auto* r = arena.New<McVnReceiveLaneAttrs>();
        AddVopFields(*r, *receive);
        r->Add({W(receive->skipsActiveTest), W(receive->expanded)});
        return r;
    }
    if (const McVopInst* vop = inst.AsVectorAlu()) {
        auto* r = arena.New<McVnValuAttrs>();
        AddVopFields(*r, *vop);
        return r;
    }
    if (auto* reloc = m.TryAs<McRelocInst>()) {
        auto* r = arena.New<McVnRelocAttrs>();
        r->Add(W(reloc->symbol));
        return r;
    }
    if (auto* smem = m.TryAs<McSmemInst>()) {
        auto* r = arena.New<McVnScalarMemoryAttrs>();
        r->Add(W(smem->glc));
        return r;
    }
    return nullptr;
}

}  // namespace yub::sc
