// The outputs of a vertex or domain shader, in the form that the stage after it takes them.

#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/mc/target/stage/setup_steps.h"

namespace yub::sc {
namespace {

constexpr uint32_t kChannelBytes = 4;
constexpr uint32_t kRegisterBytes = kNumChannels * kChannelBytes;
// For PermuteBytes: the low half of the first source, and above it the low half of the second.
constexpr uint32_t kLowHalves = 0x01000504;

// Picks the export that carries the others. Once MergeRtaVpaOutputs has run, the filled slots all
// name one instruction, so the order of the search matters only before that.
ScInst* MiscExport(const SpecialExports& exports) {
    for (ScInst* inst : {exports.rtaOutInst, exports.vpaOutInst, exports.pointSizeExportInst}) {
        if (inst) {
            return inst;
        }
    }
    return nullptr;
}

// The low output survives and carries both values, low's 16 bits in the lower half of each channel
// and high's in the upper; high is erased. The mask is widened first because the permute writes
// just the channels in it: xy paired with xyz gives xyz.
void PairOutputs(ScInst& low, ScInst& high) {
    low.writeMask = WriteMaskUnion(low.writeMask, high.writeMask);
    InstCursor at = InstCursor::Before(low);
    const IrReg both = at.NewTemp();
    at.Emit(IrOp::PermuteBytes, both.Write(WriteMask(low.writeMask.Written())), {low.Src(1), high.Src(1), kLowHalves});
    RebindSrc(low, 1, both);
    low.EditPayload().io.outputFlags.Set(OutputFlag::Paired);
    // The partner's number has to be read before high is erased.
    low.EditPayload().io.partnerNumber = high.Payload().io.tags[kChannelX].number;
    high.EditPayload().io.outputFlags.Set(OutputFlag::Paired);
    EraseInst(high);
}

// Gives null for a number that has no operand, and for an output that was erased or already
// paired. A client pair that names a used output again is therefore skipped.
ScInst* UnpairedOutput(const ScCfg& cfg, int32_t number) {
    const ScOperand* value = cfg.valueTable->Find(OperandKind::Varying, number);
    ScInst* output = value ? value->GetInterfaceInst() : nullptr;
    return output && output->IsLinked() && !output->Payload().io.outputFlags.Has(OutputFlag::Paired) ? output : nullptr;
}

// Stores one output at vertex index * stride + register * 16 + channel * 4. With a stride of 64,
// channel y of register 2 for vertex 3 lies at 192 + 36 = 228. The stride must already be set.
void StoreToLds(ScInst& output, McTarget& target) {
    const auto reg = static_cast<uint32_t>(output.Payload().io.declaredNumber);
    target.DeclareInterfaceVar({.usage = InterfaceUsageOf(output.Payload().io.tags[kChannelX].semantic),
                                .usageIndex = reg,
                                .slot = reg,
                                .reg = reg,
                                .mask = kAllChannels.Bits()});

    const RegChannel vertex = target.LocateSystemValue(SystemValue::RelativeVertexIndex);
    const IrReg inputs = output.Cfg()->valueTable->GetOrCreate(OperandKind::SystemInput, vertex.reg);
    const IrReg lds(OperandKind::Lds);
    const IrSrc data = output.Src(1);
    InstCursor at = InstCursor::Before(output);
    const IrChannel base =
        at.Compute(IrOp::MulLoI32, {inputs.At(static_cast<int>(vertex.channel)), target.shader.ldsOutputStride});
    // Written channels go out two at a time, lowest first, and an odd one gets a single store.
    // Mask xyw gives one store for x and y, then one for w.
    for (ChannelFlags rest = output.writeMask.Written(); !rest.Empty();) {
        const int first = rest.First();
        rest.Remove(first);
        const IrChannel address = at.Compute(IrOp::AddI32, {base, reg * kRegisterBytes + first * kChannelBytes});
        if (const int second = rest.First(); second >= 0) {
            rest.Remove(second);
            ScInst* store = at.Emit(IrOp::LdsWrite2, lds, {address, data.At(first), data.At(second)});
            // Counted in channels, not bytes: 1 for x and y, 3 for x and w.
            store->EditPayload().memory.secondOffset = second - first;
        } else {
            at.Emit(IrOp::LdsWrite, lds, {address, data.At(first)});
        }
    }
}

}  // namespace

ScInst& AddPrimitiveIdOutput(ScCfg& cfg) {
    const IrReg id = cfg.valueTable->GetOrCreate(OperandKind::PrimitiveId, 0);
    // The counter holds the highest number in use, so it is raised before it is read: after 4, the
    // new output is 5.
    const int32_t number = ++cfg.io.exportCounter;
    ScInst& output = *cfg.valueTable->GetOrCreate(OperandKind::Varying, number)->GetInterfaceInst();
    RebindSrc(output, 1, id.X());
    output.writeMask = "x";
    output.SetChannelTag(kChannelX, Semantic::PrimitiveId, number);
    return output;
}

void ExportPrimitiveId(ScCfg& cfg) {
    McTarget& target = cfg.Target().AsMachine();
    if (!target.PassesPrimitiveId(cfg.compiler.Stage())) {
        return;
    }
    ScInst& output = AddPrimitiveIdOutput(cfg);
    // AddPrimitiveIdOutput has just raised the counter, so it now equals the new output's number.
    const int32_t number = cfg.io.exportCounter;
    if (target.DomainFeedsGeometry()) {
        output.writeMask = kWriteAll;
        target.shader.primitiveIdOutput = number;
    }
    cfg.io.inputAttrMode = InputAttrMode::ByNumber;
}

void MergeRtaVpaOutputs(ScCfg& cfg) {
    SpecialExports& exports = cfg.exports;
    ScInst* merged = MiscExport(exports);
    if (!merged || !cfg.Target().FeedsRasterizer()) {
        return;
    }
    InstCursor at = InstCursor::Before(*merged);
    const IrReg gathered = at.NewTemp();
    ChannelFlags channels;
    // The slot comes in by reference so that, once its own export is erased, it can be made to
    // name the merged one.
    const auto gather = [&](ScInst*& output, int to) {
        if (!output) {
            return;
        }
        // The max keeps the channel from falling below x when the mask yields no single channel.
        const int from = std::max(WriteMaskSingleChannel(output->writeMask), kChannelX);
        // A copy, since the next tag write may land on this same instruction.
        const ChannelTag tag = output->Payload().io.tags[from];
        at.Emit(IrOp::Mov, gathered.At(to), {IrSrc(output->Src(1)).At(from)});
        merged->SetChannelTag(to, tag.semantic, tag.number);
        channels.Add(to);
        if (output != merged) {
            EraseInst(*std::exchange(output, merged));
        }
    };
    // The order matches the search in MiscExport, so the surviving export is gathered first. Were
    // it gathered later, another output's tag could already have replaced its own.
    gather(exports.rtaOutInst, kChannelZ);
    gather(exports.vpaOutInst, kChannelW);
    gather(exports.pointSizeExportInst, kChannelX);
    merged->writeMask = WriteMask(channels);
    RebindSrc(*merged, 1, gathered);
}

// Has to follow MergeRtaVpaOutputs, which rebuilds the write mask from x, z and w alone and would
// lose a y added earlier.
void MergeEfIntoEsOutput(ScCfg& cfg) {
    SpecialExports& exports = cfg.exports;
    ScInst* edgeFlag = exports.edgeFlagExportInst;
    if (!edgeFlag || !cfg.Target().FeedsRasterizer()) {
        return;
    }
    const IrSrc flag = IrSrc(edgeFlag->Src(1)).X();
    if (ScInst* misc = MiscExport(exports)) {
        InstCursor at = InstCursor::Before(*misc);
        const IrReg gathered = at.NewTemp();
        // Copies the channels written so far, before y joins the mask, so the flag is not mixed
        // with an old y.
        at.Emit(IrOp::Mov, gathered.Write(misc->writeMask), {misc->Src(1)});
        at.Emit(IrOp::Mov, gathered.Y(), {flag});
        misc->writeMask.Write(kChannelY);
        RebindSrc(*misc, 1, gathered);
    } else {
        ScInst& carrier = *cfg.valueTable->GetOrCreate(OperandKind::PointSizeExport, 0)->GetInterfaceInst();
        // The carrier is of the point size kind but holds only the edge flag in y, so no point
        // size is reported.
        exports.writesPointSize = false;
        carrier.writeMask = "y";
        RebindSrc(carrier, 1, flag);
    }
    EraseInst(*edgeFlag);
}

void PairExitOutputs(ScCfg& cfg) {
    if (cfg.compiler.IsFlagOn(Option::NoD16InterfacePacking) || !cfg.Target().FeedsRasterizer()) {
        return;
    }
    const std::span<const ScOutputPair> clientPairs = cfg.compiler.ClientHwInfo().outputPairs;
    for (const ScOutputPair& pair : clientPairs) {
        ScInst* low = UnpairedOutput(cfg, pair.first);
        ScInst* high = UnpairedOutput(cfg, pair.second);
        if (pair.valid && low && high && low != high) {
            PairOutputs(*low, *high);
        }
    }
    // Any client list, even one of which no pair could be applied, rules out the automatic pairing
    // below.
    if (!clientPairs.empty()) {
        return;
    }
    // Half outputs pair up in block order: of three, the first takes the second and the third
    // stays alone.
    ScInst* waiting = nullptr;
    for (ScInst* output : cfg.exitBlock->Insts()) {
        if (!output->IsExportLike() || !output->Payload().io.outputFlags.Has(OutputFlag::Half)) {
            continue;
        }
        if (waiting) {
            PairOutputs(*std::exchange(waiting, nullptr), *output);
        } else {
            waiting = output;
        }
    }
}

void StoreExitOutputsToLds(ScCfg& cfg) {
    McTarget& target = cfg.Target().AsMachine();
    const uint32_t padding = cfg.compiler.IsFlagOn(Option::AvoidTessellationBankConflicts) ? kChannelBytes : 0;
    // Set before the loop because StoreToLds multiplies by it. A highest output number of 2 means
    // three registers, 48 bytes, or 52 with the padding.
    target.shader.ldsOutputStride = (cfg.io.exportCounter + 1) * kRegisterBytes + padding;
    for (ScInst* output : cfg.exitBlock->Insts()) {
        if (output->IsExportLike()) {
            StoreToLds(*output, target);
            EraseInst(*output);
        }
    }
    // The exports are erased by now, so their slots must not keep pointing at them.
    for (ScInst** output : cfg.exports.Slots()) {
        *output = nullptr;
    }
    // Placed at the end of the block, behind the stores above, and made a root so that it is not
    // dropped for want of a reader.
    ScInst* fence =
        InstCursor::AtEnd(*cfg.exitBlock).Emit(IrOp::Fence, IrReg(OperandKind::Fence), {IrReg(OperandKind::Lds)});
    fence->EditPayload().sync.Set(SyncFlag::Lds);
    fence->MakeRoot();
}

}  // namespace yub::sc
