#include "compiler/il/special/shared_writes.h"

#include "compiler/il/operands/addressing.h"
#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/translator.h"
#include "support/align.h"

namespace yub::sc {
namespace {

constexpr uint32_t kDwordBytes = sizeof(uint32_t);

ScInst* EmitLocalWrite(IlTranslator& t, uint32_t dword, ChannelFlags channels, const IrSrc& data) {
    ScInst* write = t.Here().Emit(IrOp::VliwLocalWrite, IrReg(OperandKind::Lds).Write(WriteMask(channels)), {data});
    write->payload.memory.offset = static_cast<int32_t>(dword);
    t.ldsUses.Set(LdsUse::PerThreadWrite);
    return write;
}

uint32_t LiteralInX(IlTranslator& t, IlToken token) {
    const IlSelect select = token.Select(kChannelX);
    if (select > IlSelect::W) {
        return select == IlSelect::One;
    }
    const LiteralValueRef literal = t.cfg.literalValues.Find(token.GetRegNumber());
    if (!literal.value) {
        t.compiler.Abort(ScStatus::UndeclaredLiteral, token.GetRegNumber());
    }
    return literal.value->FirstDef()->LiteralBits(literal.swizzle[ToUnderlying(select)]);
}

uint32_t RegionBase(IlTranslator& t, uint32_t id) {
    const auto placement = t.ldsRegions.Find(id);
    if (!placement) {
        t.compiler.Abort(ScStatus::UndeclaredRegion, static_cast<int32_t>(id));
    }
    return placement->base;
}

}  // namespace

void TranslatePerThreadWrite(IlTranslator& t) {
    const ThreadGroupDecls& group = t.cfg.threadGroup;
    if (group.localSizePerThread < kNumChannels || group.groupSize == 0) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    IlInst& inst = t.Inst();
    const IrSrc data = t.ResolveSource(0);
    t.FlushPendingList(t.before);
    ScInst* write =
        EmitLocalWrite(t, inst.Get(il::per_thread_lds::kDwordOffset), WriteMaskOf(inst.Dst()).Written(), data);
    write->payload.memory.sharingMode = static_cast<uint8_t>(inst.Get(il::per_thread_lds::kSharingMode));
}

// The hardware writes aligned vectors, so the channels can fall into two of them.
void TranslateStructuredPerThreadWrite(IlTranslator& t) {
    IlInst& inst = t.Inst();
    const IrSrc data = t.ResolveSource(2);
    const uint32_t offset = LiteralInX(t, inst.Src(1));
    const uint32_t dword = (RegionBase(t, inst.Control()) + offset) / kDwordBytes;
    int32_t& dwordsPerThread = t.cfg.threadGroup.localSizePerThread;
    dwordsPerThread = AlignUp(dwordsPerThread, kNumChannels);

    struct Window {
        ChannelFlags channels;
        Swizzle swizzle;
    };
    std::array<Window, 2> windows;
    const uint32_t shift = dword % kNumChannels;
    for (int c : WriteMaskOf(inst.Dst()).Written()) {
        const int position = c + static_cast<int>(shift);
        Window& window = windows[position / kNumChannels];
        window.channels.Add(position % kNumChannels);
        window.swizzle[position % kNumChannels] = static_cast<uint8_t>(c);
    }

    t.FlushPendingList(t.before);
    for (uint32_t start = dword - shift; const Window& window : windows) {
        if (!window.channels.Empty()) {
            EmitLocalWrite(t, start, window.channels, data.Read(window.swizzle))
                ->SetFlag(InstFlag::Precise, !t.preciseChannels.Empty());
        }
        start += kNumChannels;
    }
}

void TranslateSharedTempStep(IlTranslator& t) {
    const IrBuilder b = t.Here();
    const IrReg state = IrReg::Temp(0);
    const IrReg index = NewIndexedValue(t, OperandKind::SharedRegIndexed);
    b.Project(index, state.X())->payload.keepsIndexBits = true;

    const IrReg shared = NewIndexedValue(t, OperandKind::SharedRegIndexed);
    b.Emit(IrOp::Mov, shared.Write("xzw"), {-1, index.X()})->MakeRoot();
    b.Emit(IrOp::Mov, shared.Y(), {state.Z(), index.X()})->MakeRoot();
    b.Add(state.X(), state.X(), 1);
    t.cfg.counterLimit = t.target.CounterLimitWord();
}

}  // namespace yub::sc
