// The machine opcode of an access to an unordered-access view, by whether the view is an image or a buffer, how its
// elements are addressed and which channels move; and the record of which views the shader reads and writes.

#include <algorithm>
#include <array>

#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/buffer_formats.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

using enum IrOp;
using Table = std::array<McOp, 8>;

// Added to a table index to reach the D16 half of a table: the xy form is entry 1, and its D16
// form entry 5.
constexpr uint32_t kHalfForms = 4;

constexpr Table kFormatLoads{McOp::BufferLoadFormatX,      McOp::BufferLoadFormatXy,     McOp::BufferLoadFormatXyz,
                             McOp::BufferLoadFormatXyzw,   McOp::BufferLoadFormatD16X,   McOp::BufferLoadFormatD16Xy,
                             McOp::BufferLoadFormatD16Xyz, McOp::BufferLoadFormatD16Xyzw};
constexpr Table kTypedLoads{McOp::TbufferLoadFormatX,      McOp::TbufferLoadFormatXy,     McOp::TbufferLoadFormatXyz,
                            McOp::TbufferLoadFormatXyzw,   McOp::TbufferLoadFormatD16X,   McOp::TbufferLoadFormatD16Xy,
                            McOp::TbufferLoadFormatD16Xyz, McOp::TbufferLoadFormatD16Xyzw};
// This has four entries and no D16 forms, so kHalfForms must not be added to its index; the same
// goes for kRawStores.
constexpr std::array kRawLoads{McOp::BufferLoadDword, McOp::BufferLoadDwordx2, McOp::BufferLoadDwordx3,
                               McOp::BufferLoadDwordx4};
constexpr Table kFormatStores{McOp::BufferStoreFormatX,      McOp::BufferStoreFormatXy,
                              McOp::BufferStoreFormatXyz,    McOp::BufferStoreFormatXyzw,
                              McOp::BufferStoreFormatD16X,   McOp::BufferStoreFormatD16Xy,
                              McOp::BufferStoreFormatD16Xyz, McOp::BufferStoreFormatD16Xyzw};
constexpr Table kTypedStores{McOp::TbufferStoreFormatX,      McOp::TbufferStoreFormatXy,
                             McOp::TbufferStoreFormatXyz,    McOp::TbufferStoreFormatXyzw,
                             McOp::TbufferStoreFormatD16X,   McOp::TbufferStoreFormatD16Xy,
                             McOp::TbufferStoreFormatD16Xyz, McOp::TbufferStoreFormatD16Xyzw};
constexpr std::array kRawStores{McOp::BufferStoreDword, McOp::BufferStoreDwordx2, McOp::BufferStoreDwordx3,
                                McOp::BufferStoreDwordx4};

// The opcodes of an atomic on 32-bit and on 64-bit data.
struct AtomicPair {
    McOp narrow;
    McOp wide;

    McOp For(bool wideData) const { return wideData ? wide : narrow; }
};

// The initialisers below are positional, so a new member must go into both tables at the same
// place. One family per kind of view lets SelectAtomic serve images and buffers with one switch.
struct AtomicFamily {
    AtomicPair compareExchange, exchange, floatMinMax, floatCompareExchange, signedOp, unsignedOp;
};

// Both image compare-exchanges name one opcode for either width. Exchange shares its opcodes with
// the unsigned operations, and the atomic operation set beside the opcode tells them apart.
constexpr AtomicFamily kImageAtomics{
    {McOp::ImageAtomicCmpswap, McOp::ImageAtomicCmpswap}, {McOp::ImageAtomicU32, McOp::ImageAtomicU64},
    {McOp::ImageAtomicF32, McOp::ImageAtomicF64},         {McOp::ImageAtomicFcmpswap, McOp::ImageAtomicFcmpswap},
    {McOp::ImageAtomicI32, McOp::ImageAtomicI64},         {McOp::ImageAtomicU32, McOp::ImageAtomicU64},
};
constexpr AtomicFamily kBufferAtomics{
    {McOp::BufferAtomicCmpswap, McOp::BufferAtomicCmpswapX2},
    {McOp::BufferAtomicU32, McOp::BufferAtomicU64},
    {McOp::BufferAtomicF32, McOp::BufferAtomicF64},
    {McOp::BufferAtomicFcmpswap, McOp::BufferAtomicFcmpswapX2},
    {McOp::BufferAtomicI32, McOp::BufferAtomicI64},
    {McOp::BufferAtomicU32, McOp::BufferAtomicU64},
};

// A typed view counts as a buffer when its dimension is Buffer. Whatever fails this test is
// treated as an image by SelectUavOpcode.
bool IsBufferView(const ResourceDecl& decl) {
    return decl.layout == ResourceLayout::Raw || decl.layout == ResourceLayout::Structured ||
           (decl.layout == ResourceLayout::Typed && decl.dimension == IlDimension::Buffer);
}

// Returns nothing for plain loads and stores, which sends the caller on to the access tables. The
// compare-exchanges have opcodes of their own and leave `operation` untouched, so the caller must
// have set it to None.
std::optional<McOp> SelectAtomic(const HwStageLowering& lowering, const ScInst& inst, const AtomicFamily& family,
                                 McAtomicOp& operation) {
    const bool wide = inst.HasResourceFlag(ResourceFlag::Data64);
    switch (inst.Opcode()) {
    case UavCompareExchange: return family.compareExchange.For(wide);
    case UavExchange: operation = McAtomicOp::Swap; return family.exchange.For(wide);
    case UavMinFloat: operation = McAtomicOp::Min; return family.floatMinMax.For(wide);
    case UavMaxFloat: operation = McAtomicOp::Max; return family.floatMinMax.For(wide);
    case UavCompareExchangeFloat: return family.floatCompareExchange.For(wide);
    case UavAtomic:
        // The number is taken over unchanged, so the payload has to use the values of McAtomicOp.
        operation = static_cast<McAtomicOp>(ToUnderlying(inst.Payload().memory.atomicOp));
        return inst.HasResourceFlag(ResourceFlag::Signed) ? family.signedOp.For(wide) : family.unsignedOp.For(wide);
    case UavLoad:
    case UavStore: return std::nullopt;
    // Other opcodes go through the target's table, which aborts the compilation if it has no
    // entry.
    default: return MachineOpcodeOf(lowering, inst);
    }
}

McOp SelectBufferAccess(const HwStageLowering& lowering, const ScInst& inst, const ResourceDecl& decl) {
    const bool isLoad = inst.Is(UavLoad);
    const bool isSigned = inst.HasResourceFlag(ResourceFlag::Signed);
    // Bytes and shorts are settled before any format or channel is looked at, since their opcodes
    // fix the width themselves. The sign matters to loads alone, which have to widen the value.
    switch (inst.Payload().resource.elementType) {
    case ElementType::Byte:
        return isLoad ? (isSigned ? McOp::BufferLoadSbyte : McOp::BufferLoadUbyte) : McOp::BufferStoreByte;
    case ElementType::Short:
        return isLoad ? (isSigned ? McOp::BufferLoadSshort : McOp::BufferLoadUshort) : McOp::BufferStoreShort;
    default: break;
    }
    // Raw dword opcodes need an access that names no format, and the option that permits them.
    const bool raw = inst.Payload().resource.dataFormat == 0 && inst.Payload().resource.numberFormat == 0 &&
                     lowering.compiler.IsFlagOn(Option::UntypedRawBufferAccess);
    const uint32_t half = inst.HasResourceFlag(ResourceFlag::Data16) ? kHalfForms : 0;
    if (isLoad) {
        const ChannelFlags written = inst.writeMask.Written();
        const uint32_t first = static_cast<uint32_t>(std::max(written.First(), 0));
        const uint32_t last = static_cast<uint32_t>(std::max(written.Last(), 0));
        // Source 2 is the address. LowerUavLoad recognises the scalar opcode and gives it a scalar
        // destination sized by the write mask. With range checks demanded, the load stays on the
        // buffer path.
        if (decl.accessMode == kReadOnlyUav && inst.SrcIsConstantKind(2) &&
            !lowering.compiler.IsFlagOn(Option::RangeCheckScalarLoads)) {
            return McOp::SBufferLoadDwordx;
        }
        if (decl.layout == ResourceLayout::Typed) {
            // A typed buffer is read from channel x on, so the last channel alone sets the width:
            // a mask of y takes the xy form. KeepsChannelPositions describes the same layout to
            // the readers of the result.
            return kFormatLoads[last + half];
        }
        if (raw) {
            // The channels below the first are skipped through the buffer offset that LowerUavLoad
            // sets, so z and w take the two-dword form.
            return kRawLoads[last - first];
        }
        // The width has to agree with the start that LowerUavLoad computes from the same test.
        // Dwords into z and w use entry 1, while halves into y, z and w are read from x on and use
        // entry 3, plus 4 for D16.
        return kTypedLoads[(DstStartsAtChannel0(inst) ? last : last - first) + half];
    }
    // A store has its channels in the swizzle of its data, source 1, and not in a write mask.
    const ChannelFlags data = SwizzleUsedComponents(inst.GetSrcSwizzle(1));
    const uint32_t first = static_cast<uint32_t>(std::max(data.First(), 0));
    const uint32_t last = static_cast<uint32_t>(std::max(data.Last(), 0));
    if (decl.layout == ResourceLayout::Typed) {
        return kFormatStores[last + half];
    }
    return raw ? kRawStores[last - first] : kTypedStores[last - first + half];
}

// The opcode does not tell halves from dwords; the lowering sets d16 on the image instruction for
// that.
McOp SelectImageAccess(const ScInst& inst) {
    const bool mip = inst.HasResourceFlag(ResourceFlag::MipLevel);
    if (inst.Is(UavLoad)) {
        return mip ? McOp::ImageLoadMip : McOp::ImageLoad;
    }
    return mip ? McOp::ImageStoreMip : McOp::ImageStore;
}

// Built at the first call and kept in `lowering`, so a view declared after that would not appear.
// The binary search in MarkViewsUsed relies on ForEach visiting the views in ascending order.
const ArenaVector<uint32_t>& DeclaredUavs(HwStageLowering& lowering) {
    if (!lowering.declaredUavs) {
        ArenaVector<uint32_t>& declared = lowering.declaredUavs.emplace(lowering.arena);
        lowering.cfg.uavDecls.ForEach([&declared](uint32_t view, const ResourceDecl& decl) {
            if (decl.layout != ResourceLayout::Undeclared) {
                declared.PushBack(view);
            }
        });
    }
    return *lowering.declaredUavs;
}

void MarkViewsUsed(HwStageLowering& lowering, const ScInst& inst) {
    ShaderRegLayout& layout = lowering.Layout();
    // Atomics count as writes, as does everything else that is not a plain load.
    const bool writes = !inst.Is(UavLoad);
    const auto mark = [&](uint32_t view) {
        layout.usedUavs.Set(view);
        if (writes) {
            layout.writtenUavs.Set(view);
        }
    };
    const int32_t number = inst.ResourceIndex();
    if (!inst.HasResourceFlag(ResourceFlag::Indexed)) {
        mark(static_cast<uint32_t>(std::max(number, 0)));
        return;
    }
    // A view that is chosen while the shader runs may be any of the declared ones from its range on.
    const bool fromAll = inst.flags.HasAny({InstFlag::DescriptorIsValue, InstFlag::DescriptorIsAddress});
    const ArenaVector<uint32_t>& declared = DeclaredUavs(lowering);
    const auto first = std::ranges::lower_bound(declared, fromAll ? 0u : static_cast<uint32_t>(std::max(number, 0)));
    std::for_each(first, declared.end(), mark);
}

}  // namespace

// Besides choosing the opcode, this records the view in the register layout, so it should run once
// for each access that is really lowered. `operation` stays None unless the opcode needs an
// operation beside it.
McOp SelectUavOpcode(HwStageLowering& lowering, const ScInst& inst, McAtomicOp& operation) {
    operation = McAtomicOp::None;
    const ResourceDecl decl = inst.UavDecl();
    const bool isBuffer = IsBufferView(decl);
    McOp opcode{};
    if (const std::optional<McOp> atomic =
            SelectAtomic(lowering, inst, isBuffer ? kBufferAtomics : kImageAtomics, operation)) {
        opcode = *atomic;
    } else {
        opcode = isBuffer ? SelectBufferAccess(lowering, inst, decl) : SelectImageAccess(inst);
    }
    MarkViewsUsed(lowering, inst);
    return opcode;
}

}  // namespace yub::sc
