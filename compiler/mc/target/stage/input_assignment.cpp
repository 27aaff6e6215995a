// Once the dead ones are gone, gives the stage's inputs their registers or attribute slots and looks over its exports.

#include <algorithm>

#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/interpolation.h"
#include "compiler/mc/target/stage/pixel_inputs.h"
#include "compiler/mc/target/stage/setup_steps.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Clears `reg` in the first free set alone, which is enough because FindFreeRegister wants a
// register that both sets have free. The FixedRegister flag is what AssignSpecialRegs and Assign
// look at to leave an input where it is.
void TakeRegister(ScInst& input, OperandKind kind, int32_t reg) {
    ScCfg& cfg = *input.Cfg();
    cfg.freeRegs->ClearBit(reg);
    cfg.flags.Set(CfgFlag::RegisterTaken);
    input.SetOperandNumKind(0, reg, kind);
    input.SetFlag(InstFlag::FixedRegister);
}

// Returns the lowest register from `first` on that both sets have free, and aborts the compilation
// when there is none. The search reserves nothing, so the caller has to pass the result to
// TakeRegister before it searches again, or two inputs would get the same number.
int32_t FindFreeRegister(ScCfg& cfg, int32_t first) {
    for (int32_t reg = first; reg < cfg.Target().RegisterCount(); ++reg) {
        if (cfg.freeRegs->TestBit(reg) && cfg.secondFreeRegs->TestBit(reg)) {
            return reg;
        }
    }
    cfg.compiler.Abort(ScStatus::TooManyInputs);
}

void AssignSpecialRegs(ScCfg& cfg) {
    for (ScInst* input : cfg.entryBlock->Insts()) {
        if (input->Is(IrOp::VertexInput) && !input->HasFlag(InstFlag::FixedRegister)) {
            TakeRegister(*input, input->DstKind(), FindFreeRegister(cfg, cfg.Target().FirstVertexInputReg()));
        }
    }
}

void ScanStageExports(ScCfg& cfg, McShaderFacts& shader) {
    const bool indexed = cfg.io.ioFlags.HasAny({IoFlag::VaryingsLoopIndexed, IoFlag::VaryingsIndexed});
    for (ScInst* output : cfg.exitBlock->Insts()) {
        if (!output->IsExportLike()) {
            continue;
        }
        const InterfacePayload& io = output->Payload().io;
        // Tags of channels that the output does not write have no say.
        for (int c : output->writeMask.Written()) {
            shader.writesRenderTargetIndex |= io.tags[c].semantic == Semantic::RenderTargetIndex;
            shader.writesViewportIndex |= io.tags[c].semantic == Semantic::ViewportIndex;
            shader.writesMiscExport |= io.tags[c].semantic == Semantic::PointSize;
        }
        if (indexed && KindInfo(output->DstKind()).kindFlags.HasAny({KindFlag::Attribute, KindFlag::Color})) {
            output->SetOperandNumKind(0, io.declaredNumber, OperandKind::Slot);
        }
    }
    // Has to follow the loop, when both index facts are final: writing either index also counts as
    // a miscellaneous export.
    shader.writesMiscExport |= shader.writesRenderTargetIndex || shader.writesViewportIndex;
}

// The sets of barycentric coordinates, by BarycentricSet; null for those that nothing reads.
using BarycentricInputs = std::array<ScInst*, kBarycentricSetCount>;

// Turns a pair written to xy into one in zw and redirects its readers in all blocks: a read
// through xyyy becomes one through zwww.
void MoveToUpperHalf(ScInst& pair) {
    pair.writeMask = "zw";
    for (ScBlock* block : pair.Cfg()->Blocks()) {
        for (ScInst* inst : block->Insts()) {
            for (OperandRecord& src : inst->Srcs()) {
                if (src.def == &pair) {
                    src.swizzle = SwizzleCompose("zwzw", src.swizzle);
                }
            }
        }
    }
}

// Two pairs of coordinates share a register.
void PackInputSlots(const BarycentricInputs& inputs) {
    const auto inputOf = [&](BarycentricSet set) { return inputs[ToUnderlying(set)]; };
    // `reg` starts at -1 because the first half of each register advances it. With perspective
    // centre, perspective centroid, linear centre and pull model present, they get r0.xy, r0.zw,
    // r1.xy and r2.xyz.
    int32_t reg = -1;
    bool halfFree = false;
    for (ScInst* input : inputs) {
        if (!input) {
            continue;
        }
        // Comes last in BarycentricSet, so a half left open by the pair before it is not handed
        // out afterwards, when `reg` has moved on to a register whose z is taken.
        if (input == inputOf(BarycentricSet::PullModel)) {
            input->writeMask = "xyz";
            ++reg;
        } else if (std::exchange(halfFree, !halfFree)) {
            MoveToUpperHalf(*input);
        } else {
            input->writeMask = "xy";
            ++reg;
        }
        TakeRegister(*input, OperandKind::Temp, reg);
    }

    using enum BarycentricSet;
    // Puts a centroid set right behind its centre set in the block. The registers are settled by
    // now, so this changes the order of the declarations and not their numbers.
    for (auto [centre, centroid] : {std::pair(inputOf(PerspectiveCentre), inputOf(PerspectiveCentroid)),
                                    std::pair(inputOf(LinearCentre), inputOf(LinearCentroid))}) {
        if (centre && centroid) {
            centroid->RemoveFromList();
            centre->block->InsertInstAfter(centre, centroid);
        }
    }
}

InputDefault DefaultOf(const ScInst& input) {
    const Swizzle defaults = input.ChannelDefaultsSwizzle();
    if (defaults == Swizzle("0001")) {
        return InputDefault::ZeroWithAlphaOne;
    }
    if (defaults == Swizzle("1110")) {
        return InputDefault::OneWithAlphaZero;
    }
    // Patterns other than the three named ones, 0101 for instance, count as zero.
    return defaults == Swizzle("1111") ? InputDefault::One : InputDefault::Zero;
}

// A colour's index interleaves the two kinds: primary colour 1 gives 2 and secondary colour 1
// gives 3. Other semantics use the number in the tag.
uint32_t UsageIndexOf(const InterfacePayload& io, int channel) {
    const ChannelTag tag = io.tags[channel];
    if (tag.semantic == Semantic::PrimaryColor || tag.semantic == Semantic::SecondaryColor) {
        return 2 * io.declaredNumber + (io.declaredKind == OperandKind::SecondaryColor);
    }
    return tag.number;
}

// One variable for each set of channels that carry the same thing.
void DeclareAttribute(const ScInst& input, TargetRoot& target) {
    const InterfacePayload& io = input.Payload().io;
    const bool isPaired = io.inputFlags.Has(InputFlag::Half) && io.inputFlags.Has(InputFlag::Paired);
    // Each round takes the first channel left and those that share its semantic and index, so the
    // set shrinks until it is empty. With x and y tagged as number 0 and z and w as number 1 of
    // one semantic, two variables arise that share a slot.
    for (ChannelFlags rest = DeclaredChannels(input) & input.writeMask.Written(); !rest.Empty();) {
        const int first = rest.First();
        const ChannelFlags group =
            rest & ChannelFlags::Where([&](int c) {
                return io.tags[c].semantic == io.tags[first].semantic && UsageIndexOf(io, c) == UsageIndexOf(io, first);
            });
        rest = rest.Without(group);
        target.DeclareInterfaceVar({.usage = InterfaceUsageOf(io.tags[first].semantic),
                                    .usageIndex = UsageIndexOf(io, first),
                                    .slot = static_cast<uint32_t>(input.DstNumber()),
                                    .reg = static_cast<uint32_t>(io.declaredNumber),
                                    .mask = group.Bits(),
                                    .is16Bit = IsHalfInterpolated(input),
                                    .isPaired = isPaired,
                                    .partner = isPaired ? io.partnerNumber : 0u,
                                    .flat = io.interpolation.Has(InterpFlag::Constant),
                                    .noPerspective = io.interpolation.Has(InterpFlag::NoPerspective),
                                    .centroid = !io.interpolation.Has(InterpFlag::Center),
                                    .perSample = io.interpolation.Has(InterpFlag::Sample),
                                    .pullModel = io.interpolation.Has(InterpFlag::PullModel),
                                    .defaultValue = DefaultOf(input)});
    }
}

// Numbers a pixel shader's inputs in one Run: the barycentric sets into registers from 0, then the
// others by rank. Attributes take slots, which are counted apart from the registers.
class PixelInputAssigner {
public:
    explicit PixelInputAssigner(ScCfg& cfg) : cfg_(cfg), target_(cfg.Target().AsMachine()) {}

    void Run() {
        BarycentricInputs barycentrics{};
        ArenaVector<std::pair<ScInst*, int>> others(cfg_.compiler.GetPassArena());
        for (ScInst* input : cfg_.entryBlock->Insts()) {
            if (input->HasOpFlag(OpFlag::Input) && input->Payload().io.declaredKind == OperandKind::BarycentricCoord) {
                barycentrics[input->Payload().io.declaredNumber] = input;
            } else if (input->HasOpFlag(OpFlag::Input)) {
                others.PushBack({input, InputAssignmentRank(input->DstKind())});
            }
        }
        // Has to come first: it counts registers from 0 without asking the free sets, and the
        // others then take what it leaves.
        PackInputSlots(barycentrics);
        for (int turn = 0; turn < kInputAssignmentRanks; ++turn) {
            // Going over the list once per rank keeps the order of the block among inputs of equal
            // rank.
            for (auto [input, rank] : others) {
                if (rank == turn) {
                    Assign(*input);
                }
            }
        }
    }

private:
    void Assign(ScInst& input) {
        if (input.IsSpecialDeclaration()) {
            const int32_t slot = SlotOf(input);
            // An attribute is known by its slot from here on.
            if (input.DstKind() == OperandKind::Varying) {
                input.EditPayload().io.declaredNumber = slot;
            }
            input.SetOperandNumKind(0, slot, OperandKind::LdsParameter);
            DeclareAttribute(input, target_);
        } else if (!input.HasFlag(InstFlag::FixedRegister) || input.DstKind() != OperandKind::Temp) {
            TakeRegister(input, OperandKind::Temp, FindFreeRegister(cfg_, 0));
        }
        cfg_.io.pixelInputRegMax = std::max(cfg_.io.pixelInputRegMax, input.DstNumber());
        // Attributes count by slot and the others by register in the same mask, and numbers wrap
        // at 32: 33 sets bit 1.
        cfg_.io.pixelInputRegMask |= 1u << (input.DstNumber() % 32);
    }

    // An indexed evaluation finds an attribute by the number that the shader knows it by.
    int32_t SlotOf(const ScInst& input) {
        const int first = std::max(DeclaredChannels(input).First(), kChannelX);
        // Without indexed evaluations the slots run on from 0 in the order of assignment; with
        // them the tag's number is the slot and the counter stays still.
        const int32_t slot = target_.shader.evalInsts.Empty() ? nextSlot_++ : input.Payload().io.tags[first].number;
        if (slot >= target_.InputSlotLimit()) {
            cfg_.compiler.Abort(ScStatus::InvalidProgram);
        }
        return slot;
    }

    ScCfg& cfg_;
    McTarget& target_;
    int32_t nextSlot_ = 0;
};

}  // namespace

void McTarget::RunStageTargetPasses(ScCfg& cfg) {
    switch (compiler_.Stage()) {
    // A vertex shader needs both steps: its inputs get registers, then its exports are looked over
    // as a domain shader's are.
    case ShaderStage::Vertex: AssignSpecialRegs(cfg); [[fallthrough]];
    case ShaderStage::Domain: return ScanStageExports(cfg, shader);
    case ShaderStage::Pixel: return PixelInputAssigner(cfg).Run();
    default: return;
    }
}

}  // namespace yub::sc
