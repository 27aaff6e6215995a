// A formatted buffer store whose components are all 16-bit floats widened just for it, or zeros, takes them packed
// two to a dword in its d16 form instead.

#include "compiler/mcpasses/loops/d16_stores.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/vector_alu.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kPackLowHalves = 0x05040100;
constexpr uint32_t kLowHalfOnly = 0x0C0C0100;
constexpr uint32_t kDataSrc = 2;

struct D16Form {
    McOp store;
    McOp d16;
    uint32_t components;
};

constexpr D16Form kForms[] = {
    {BufferStoreFormatX, BufferStoreFormatD16X, 1},       {BufferStoreFormatXy, BufferStoreFormatD16Xy, 2},
    {BufferStoreFormatXyz, BufferStoreFormatD16Xyz, 3},   {BufferStoreFormatXyzw, BufferStoreFormatD16Xyzw, 4},
    {TbufferStoreFormatX, TbufferStoreFormatD16X, 1},     {TbufferStoreFormatXy, TbufferStoreFormatD16Xy, 2},
    {TbufferStoreFormatXyz, TbufferStoreFormatD16Xyz, 3}, {TbufferStoreFormatXyzw, TbufferStoreFormatD16Xyzw, 4},
};

const D16Form* FormOf(const McInst& store) {
    for (const D16Form& form : kForms) {
        if (store.Is(form.store)) {
            return &form;
        }
    }
    return nullptr;
}

// A widening that only widens: no modifiers, no clamp, the whole dword written, and its half read from the low
// bytes of its register (where a store or a byte permute takes it).
bool IsPlainWidening(const McInst* cvt) {
    if (!cvt || !cvt->Is(VCvtF32F16)) {
        return false;
    }
    const McVopInst* vop = cvt->AsVectorAlu();
    if (!vop || vop->HasOutputModifiers() || vop->HasNarrowDst() || cvt->SrcNegated(0) || cvt->SrcAbs(0)) {
        return false;
    }
    return cvt->SrcIsImm(0) || cvt->GetSrcByteOffset(0) % 4 == 0;
}

// A merge source that reads the whole result of a widening, or the constant 0.
bool IsPackable(const McInst& merge, uint32_t e) {
    if (merge.SrcIsImm(e)) {
        return static_cast<uint32_t>(merge.SrcImm64(e)) == 0;
    }
    return merge.GetSrcByteOffset(e) == 0 && merge.GetSrcAccessSize(e) == 4 && IsPlainWidening(merge.SrcDef(e));
}

}  // namespace

uint32_t ClassifyVmemInst(const McInst& inst) {
    if (inst.IsImage() && inst.IsLoad()) {
        if (inst.IsGather()) {
            return 1;
        }
        return inst.SamplerSrcIndex() >= 0 ? 3 : 2;
    }
    if (inst.IsBuffer() && inst.IsLoad()) {
        return 4;
    }
    if (inst.IsBuffer() && inst.IsStore()) {
        return 5;
    }
    return 0;
}

void PackD16BufferStores::Run() {
    McFunc& func = compiler_.GetMcFunc();
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (ClassifyVmemInst(*inst) == 5) {
                RewriteStore(inst);
            }
        }
    }
}

void PackD16BufferStores::RewriteStore(McInst* st) {
    const D16Form* form = FormOf(*st);
    if (!form) {
        return;
    }
    const uint32_t n = form->components;
    const McOperand* data = st->GetSrc(kDataSrc);
    if (!data || data->IsImmediateKind() || !data->def || st->GetSrcByteOffset(kDataSrc) != 0 ||
        st->GetSrcAccessSize(kDataSrc) != 4 * n) {
        return;
    }
    McInst* d = data->def;
    if (!d->Is(Merge)) {
        if (n == 1 && IsPlainWidening(d)) {
            st->SetOpcode(form->d16);
            if (!d->SrcIsImm(0)) {
                st->CopySrcFrom(kDataSrc, *d, 0);
            } else {
                st->SetSrcImm16(kDataSrc, static_cast<uint16_t>(d->SrcImm(0)));
            }
            ++packed;
        }
        return;
    }
    if (d->NumSrcs() < n) {
        return;
    }
    for (uint32_t e = 0; e < n; ++e) {
        if (!IsPackable(*d, e)) {
            return;
        }
    }
    st->SetOpcode(form->d16);
    McInst* merge = nullptr;
    McBuilder after = McBuilder::After(d);
    if (n > 2) {
        merge = after.EmitInst(Merge, {McDst::Vector(8)});
        st->SetSrc(kDataSrc, merge->GetDst());
        st->SetSrcAccessSize(kDataSrc, 8);
    }
    for (uint32_t j = 0; j < n; j += 2) {
        McInst* perm = CreateMcInst(compiler_, VPermB32);
        perm->SetDst(0, McOperandKind::VirtualVector, NewRegNumber(compiler_, McOperandKind::VirtualVector), 4);
        perm->sourcePos = st->sourcePos;
        const auto component = [&](uint32_t index, uint32_t src) {
            if (index >= n || d->SrcIsImm(index)) {
                perm->SetSrcImm(src, 0);
                return;
            }
            const McInst* cvt = d->SrcDef(index);
            if (cvt->SrcIsImm(0)) {
                perm->SetSrcImm(src, cvt->SrcImm(0));
            } else {
                perm->CopySrcFrom(src, *cvt, 0);
            }
        };
        component(j, 1);
        component(j + 1, 0);
        perm->SetSrcImm(2, j + 1 == n ? kLowHalfOnly : kPackLowHalves);
        if (McVopInst* vop = perm->AsVectorAlu()) {
            vop->InitFloatModes(compiler_);
        }
        if (merge) {
            InsertInstBefore(merge, perm);
            merge->AppendSrc(McValue(perm->GetDst()));
        } else {
            InsertInstAfter(d, perm);
            st->SetSrc(kDataSrc, perm->GetDst());
            st->SetSrcAccessSize(kDataSrc, 4);
        }
    }
    ++packed;
}

}  // namespace yub::sc
