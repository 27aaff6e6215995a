// The registers that the hardware loads a pixel shader's inputs into before the program starts, and the
// declarations that tell it which input goes where. Runs once the dead inputs are gone and before the allocation,
// which keeps the registers taken here.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/include/stage_outputs.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/interface_decl.h"
#include "compiler/mc/target/stage/pixel_inputs.h"
#include "compiler/mc/target/stage/setup_steps.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

namespace {

// What tells two channels of one input apart: a colour's number (the secondary colours after the primary ones of
// the same number), or else the channel's own number.
uint32_t ChannelKey(const ScInst& input, OperandKind kind, int channel) {
    const ChannelTag tag = input.Payload().io.tags[channel];
    if (tag.semantic == Semantic::PrimaryColor || tag.semantic == Semantic::SecondaryColor) {
        const uint32_t index = static_cast<uint32_t>(input.Payload().io.declaredNumber);
        switch (kind) {
        case OperandKind::PrimaryColor: return index == 1 ? 2 : index;
        case OperandKind::SecondaryColor: return index == 0 ? 1 : index == 1 ? 3 : index;
        default: return index;
        }
    }
    return tag.number;
}

// The usage that declares an input of a register type of the IL (the front face, the window position, the
// point-sprite and primitive-type inputs, the pixel address and fog) to the hardware, by what its channels carry as
// the hardware delivers it; none for the other inputs.
std::optional<InterfaceUsage> RegisterTypeUsage(OperandKind kind, Semantic semantic) {
    using enum OperandKind;
    switch (kind) {
    case WindowPosition: return InterfaceUsage::Position;
    case Face:
    case PrimitiveCoord:
    case PrimitiveType:
    case PixelAddress:
    case Fog: break;
    default: return std::nullopt;
    }
    switch (semantic) {
    case Semantic::Face: return InterfaceUsage::Face;
    case Semantic::PrimitiveCoord: return InterfaceUsage::PrimitiveCoordinate;
    case Semantic::PrimitiveType: return InterfaceUsage::PrimitiveType;
    case Semantic::VertexAddress: return InterfaceUsage::PixelAddress;
    case Semantic::Fog: return InterfaceUsage::Fog;
    default: return std::nullopt;
    }
}

}  // namespace

// Each input takes the next free register from r0 up; an interpolated one declares, for each set of its channels
// that carry the same semantic and number, which register the hardware loads them into.
void VliwTarget::AssignStageInputs(ScCfg& cfg) {
    ScBlock& block = *cfg.entryBlock;
    ArenaVector<std::pair<ScInst*, int>> inputs(compiler_.GetPassArena());
    for (ScInst* inst : block.Insts()) {
        if (inst->IsLinked() && inst->HasOpFlag(OpFlag::Input)) {
            inputs.PushBack({inst, InputAssignmentRank(inst->DstKind())});
        }
    }
    int32_t cursor = 0;
    for (int turn = 0; turn < kInputAssignmentRanks; ++turn) {
        for (auto [input, rank] : inputs) {
            if (rank != turn) {
                continue;
            }
            const bool interpolated = input->IsSpecialDeclaration();
            const OperandKind kind = input->DstKind();
            if (!input->HasFlag(InstFlag::FixedRegister) || kind != OperandKind::Temp) {
                while (cursor < RegisterCount() &&
                       !(cfg.freeRegs->TestBit(cursor) && cfg.secondFreeRegs->TestBit(cursor))) {
                    ++cursor;
                }
                if (cursor >= RegisterCount()) {
                    compiler_.Abort(ScStatus::TooManyInputs);
                }
                cfg.freeRegs->ClearBit(cursor);
                cfg.flags.Set(CfgFlag::RegisterTaken);
                input->SetOperandNumKind(0, cursor, OperandKind::Temp);
                input->SetFlag(InstFlag::FixedRegister);
                ++cursor;
            }
            const int32_t reg = input->DstNumber();
            cfg.io.pixelInputRegMax = std::max(cfg.io.pixelInputRegMax, reg);
            cfg.io.pixelInputRegMask |= 1u << (reg % 32);
            InterfacePayload& io = input->EditPayload().io;
            if (!interpolated) {
                // The position is loaded whole into its register, and the front face, the sample index (in w of a
                // register of its own) and the input coverage each into the channels it is declared in; their
                // declarations say which register.
                const ChannelFlags written = input->writeMask.Written();
                if (written.Empty()) {
                    continue;
                }
                const Semantic semantic = io.tags[written.First()].semantic;
                // The registers of the IL's pixel register types: each set of channels that carry one thing, as the
                // hardware delivers it.
                if (RegisterTypeUsage(kind, semantic)) {
                    ChannelFlags rest = DeclaredChannels(*input) & written;
                    while (!rest.Empty()) {
                        const Semantic carried = io.tags[rest.First()].semantic;
                        const ChannelFlags group =
                            rest & ChannelFlags::Where([&](int c) { return io.tags[c].semantic == carried; });
                        rest = rest.Without(group);
                        if (const std::optional<InterfaceUsage> usage = RegisterTypeUsage(kind, carried)) {
                            DeclareInterfaceVar({.usage = ToUnderlying(*usage),
                                                 .slot = static_cast<uint32_t>(reg),
                                                 .reg = static_cast<uint32_t>(reg),
                                                 .mask = group.Bits()});
                        }
                    }
                    continue;
                }
                if (kind == OperandKind::Varying && semantic == Semantic::Position) {
                    DeclareInterfaceVar({.usage = InterfaceUsageOf(Semantic::Position),
                                         .slot = static_cast<uint32_t>(reg),
                                         .reg = static_cast<uint32_t>(reg),
                                         .mask = written.Bits()});
                } else if ((kind == OperandKind::Varying && semantic == Semantic::IsFrontFace) ||
                           semantic == Semantic::SampleIndex || kind == OperandKind::CoverageMask) {
                    const ChannelFlags declared = DeclaredChannels(*input) & written;
                    DeclareInterfaceVar({.usage = kind == OperandKind::CoverageMask
                                                      ? InterfaceUsageOf(Semantic::SampleCoverage)
                                                      : InterfaceUsageOf(semantic),
                                         .slot = static_cast<uint32_t>(reg),
                                         .reg = static_cast<uint32_t>(reg),
                                         .mask = (declared.Empty() ? written : declared).Bits()});
                }
                continue;
            }
            if (kind == OperandKind::Varying) {
                io.declaredNumber = reg;
            }
            ChannelFlags rest = DeclaredChannels(*input) & input->writeMask.Written();
            while (!rest.Empty()) {
                const int first = rest.First();
                const ChannelFlags group = rest & ChannelFlags::Where([&](int c) {
                                               return io.tags[c].semantic == io.tags[first].semantic &&
                                                      ChannelKey(*input, kind, c) == ChannelKey(*input, kind, first);
                                           });
                rest = rest.Without(group);
                DeclareInterfaceVar({.usage = InterfaceUsageOf(io.tags[first].semantic),
                                     .usageIndex = ChannelKey(*input, kind, first),
                                     .slot = static_cast<uint32_t>(reg),
                                     .reg = static_cast<uint32_t>(io.declaredNumber),
                                     .mask = group.Bits(),
                                     .flat = io.interpolation.Has(InterpFlag::Constant),
                                     .noPerspective = io.interpolation.Has(InterpFlag::NoPerspective),
                                     .centroid = !io.interpolation.Has(InterpFlag::Center)});
            }
        }
    }
}

}  // namespace yub::sc
