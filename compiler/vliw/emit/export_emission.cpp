// The export words of a shader's outputs: positions, parameters and pixels, and the stream-out copies of an export.

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/include/stage_outputs.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/interface_decl.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

using vliw::VliwWord64;

namespace {

// The declaration kind (the interface usage) of each semantic kind an output carries.
constexpr std::array<uint8_t, 24> kDeclKindOfSemantic = {0,  1,  2, 3, 4, 5,  6,  2, 2, 6, 6, 0,
                                                         17, 18, 7, 8, 9, 12, 20, 6, 6, 6, 6, 25};

uint32_t DeclKindOf(uint32_t semantic) {
    return semantic < kDeclKindOfSemantic.size() ? kDeclKindOfSemantic[semantic] : 0;
}

// What the channels of the misc vector and of the depth export carry.
constexpr int kPointSizeChannel = kChannelX;
constexpr int kDepthChannel = kChannelX;
constexpr int kStencilChannel = kChannelY;
constexpr int kSampleMaskChannel = kChannelZ;

// Selects of an export word.
constexpr uint32_t kSelZero = 4;
constexpr uint32_t kSelOne = 5;
constexpr uint32_t kSelMasked = 7;

using Override = std::array<uint8_t, 4>;
constexpr Override kNoOverride = {kSelectNone, kSelectNone, kSelectNone, kSelectNone};
constexpr Override kZeroZeroZeroOne = {kSelectZero, kSelectZero, kSelectZero, kSelectOne};
constexpr Override kAllOne = {kSelectOne, kSelectOne, kSelectOne, kSelectOne};
constexpr Override kAllZero = {kSelectZero, kSelectZero, kSelectZero, kSelectZero};

// The runs of channels that merged stream-out entries may cover.
bool IsChannelRun(uint32_t mask) {
    switch (mask) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x6:
    case 0x7:
    case 0x8:
    case 0xC:
    case 0xE:
    case 0xF: return true;
    default: return false;
    }
}

// What the export reads in channel c: a channel of its source, a constant that the write mask puts there, or
// nothing for a channel it does not write.
uint8_t ExportSwizzleByte(const ScInst& inst, int c) {
    const WriteMask mask = inst.writeMask;
    if (!mask.Writes(c)) {
        return kSelectNone;
    }
    if (mask.WritesConstant(c)) {
        return mask[c] == ChannelWrite::One ? kSelectOne : kSelectZero;
    }
    return static_cast<uint8_t>(inst.GetSrcSwizzleComp(1, c));
}

}  // namespace

// A burst write reads its further slots from the registers after its first source's, which the allocation placed
// there; one that finds them elsewhere cannot be encoded.
uint32_t VliwAssembler::BurstCountOf(const ScInst& inst, int32_t firstReg) {
    const uint32_t burst = inst.Payload().io.burstCount;
    for (uint32_t k = 1; k <= burst; ++k) {
        const int s = inst.srcCount - static_cast<int>(burst) + static_cast<int>(k);
        const ScInst* member = s > 1 ? inst.GetOperandDef(s) : nullptr;
        if (!member || RaPhysReg(Cfg(), *member) != firstReg + static_cast<int32_t>(k)) {
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
    }
    return burst;
}

VliwWord64 VliwAssembler::AluWord(IrOp op, VliwAluOperand src0, VliwAluOperand src1, uint32_t reg, uint32_t dstChannel,
                                  bool last) const {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWord64 word;
    f.SetSrc0Sel(word.w, src0.select);
    f.SetSrc0Chan(word.w, src0.channel);
    f.SetSrc1Sel(word.w, src1.select);
    f.SetSrc1Chan(word.w, src1.channel);
    f.SetDstGpr(word.w, reg);
    f.SetDstChan(word.w, dstChannel);
    f.SetWriteMask(word.w, 1);
    f.SetAluOpcode(word.w, static_cast<uint32_t>(HwOpcode(op)));
    f.SetLast(word.w, last ? 1 : 0);
    return word;
}

void VliwAssembler::AppendMoveWord(uint32_t select, uint32_t channel, uint32_t reg, uint32_t dstChannel, bool last,
                                   VliwWordBuffer& buffer) {
    buffer.Append(AluWord(IrOp::Mov, {select, channel}, {vliw::VliwSelect::kZero, 0}, reg, dstChannel, last));
    ++groupSizeCounts[1];
}

void VliwAssembler::EmitExport(ScInst& inst) {
    if (target.ExportsToRing() || target.ExportsToRingAlt()) {
        EmitRingWrite(inst);
        return;
    }
    if (compiler.Stage() == ShaderStage::Geometry) {
        return;
    }
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    }
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwExportFacts& facts = target.ExportFacts();
    VliwWordBuffer& cf = *main_.cf;
    VliwWord64 word;
    f.SetExpBarrier(word.w, inst.prev && inst.prev->IsExportLike() ? 0 : 1);
    f.SetExpOpcode(word.w, static_cast<uint32_t>(vliw::VliwCfOp::Export));
    uint32_t type = static_cast<uint32_t>(vliw::VliwExportType::Pixel);
    Override override = kNoOverride;
    const ScInst* value = inst.GetOperandDef(1);
    const int32_t rw = value ? RaPhysReg(Cfg(), *value) : 0;
    if (rw < 0) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    const int32_t n = static_cast<int32_t>(cf.Count());
    const uint32_t number = static_cast<uint32_t>(inst.DstNumber());
    OperandKind kind = inst.DstKind();
    const bool parameter = HasKindFlag(kind, KindFlag::Color) || HasKindFlag(kind, KindFlag::Attribute);
    bool carriesPointSize = false;
    switch (kind) {
    case OperandKind::PositionExport:
        exportCfIndex[0] = n;
        f.SetExpArrayBase(word.w, vliw::kExportPosition);
        type = static_cast<uint32_t>(vliw::VliwExportType::Position);
        override = kZeroZeroZeroOne;
        break;
    // The point size, the edge flag and the two array indices go out in x to w of one export, merged under the kind
    // of the first of them that the shader writes. The point size alone is declared to the next stage.
    case OperandKind::PointSizeExport:
    case OperandKind::RenderTargetIndex:
    case OperandKind::ViewportIndex:
        exportCfIndex[0] = n;
        f.SetExpArrayBase(word.w, vliw::kExportMiscVector);
        type = static_cast<uint32_t>(vliw::VliwExportType::Position);
        carriesPointSize = ExportSwizzleByte(inst, kPointSizeChannel) != kSelectNone;
        if (carriesPointSize) {
            target.AddOutputDecl(number, 1, number & 0xFFFF, 1, number & 0xFFFF);
        }
        break;
    // A conservative depth goes out as the depth does; the depth block knows the side it may move to. One export
    // may carry all three, merged under the kind of the first.
    case OperandKind::DepthExport:
    case OperandKind::DepthLessEqualExport:
    case OperandKind::DepthGreaterEqualExport:
    case OperandKind::StencilExport:
    case OperandKind::SampleMaskExport:
        facts.writesDepth |= ExportSwizzleByte(inst, kDepthChannel) != kSelectNone;
        facts.writesStencil |= ExportSwizzleByte(inst, kStencilChannel) != kSelectNone;
        facts.writesSampleMask |= ExportSwizzleByte(inst, kSampleMaskChannel) != kSelectNone;
        exportCfIndex[1] = n;
        f.SetExpArrayBase(word.w, vliw::kExportMiscVector);
        break;
    case OperandKind::ColorExport:
        exportCfIndex[1] = n;
        if (facts.pixelExportStart < 0) {
            facts.pixelExportStart = n * 8;
        }
        {
            const uint32_t burst = BurstCountOf(inst, rw);
            f.SetExpArrayBase(word.w, number);
            f.SetExpBurstCount(word.w, burst);
            facts.highestColorTarget = std::max(facts.highestColorTarget, static_cast<int32_t>(number + burst));
            if (target.AccumulatesPixelExtent()) {
                facts.pixelOutputExtent += burst + 1;
            } else {
                facts.pixelOutputExtent = std::max(facts.pixelOutputExtent, number + burst);
            }
            break;
        }
    // The distance vectors follow the misc vector where the program exports one: the two would share a place.
    case OperandKind::ClipDistance:
    case OperandKind::CullDistance: {
        const uint32_t layout = target.ClipDistanceLayoutWord() != 0 ? 1 : 0;
        const uint32_t offset = number == 0 ? 0 : 4;
        const uint32_t misc = target.StageFacts().writesMiscExport ? 1 : 0;
        f.SetExpArrayBase(word.w, (number == 0 ? vliw::kExportMiscVector : vliw::kExportClipDistances) + layout + misc);
        for (int c = 0; c < kNumChannels; ++c) {
            if (inst.writeMask.Writes(c)) {
                const bool clip = inst.Payload().io.tags[c].semantic == Semantic::ClipDistance;
                facts.clipMasks[clip ? 0 : 1] |= 1u << (c + offset);
            }
        }
        type = static_cast<uint32_t>(vliw::VliwExportType::Position);
        exportCfIndex[0] = n;
        break;
    }
    default:
        if (!parameter) {
            break;
        }
        {
            uint32_t written = 0;
            for (int c = 0; c < kNumChannels; ++c) {
                written |= inst.writeMask.Writes(c) ? 1u << c : 0u;
            }
            if (written == 0) {
                return;
            }
            exportCfIndex[2] = n;
            const uint32_t base = parameterCounter++;
            uint32_t remaining = 0xF & written;
            for (int c = 0; c < kNumChannels; ++c) {
                if ((remaining >> c & 1) == 0) {
                    continue;
                }
                const ChannelTag tag = inst.Payload().io.tags[c];
                uint32_t group = 0;
                for (int d = c; d < kNumChannels; ++d) {
                    if ((remaining >> d & 1) != 0 && inst.Payload().io.tags[d].semantic == tag.semantic &&
                        inst.Payload().io.tags[d].number == tag.number) {
                        group |= 1u << d;
                    }
                }
                const uint32_t s = static_cast<uint32_t>(tag.semantic);
                uint32_t index = tag.number;
                if (s == 7) {
                    override = kAllOne;
                    index = 2 * tag.number;
                } else if (s == 8) {
                    override = kAllZero;
                    index = 2 * tag.number + 1;
                } else if (s != 2) {
                    override = kZeroZeroZeroOne;
                }
                f.SetExpArrayBase(word.w, base);
                target.AddOutputDecl(base, DeclKindOf(s), index, group, index);
                remaining &= ~group;
            }
            type = static_cast<uint32_t>(vliw::VliwExportType::Parameter);
        }
        break;
    }
    f.SetExpType(word.w, type);
    f.SetExpRwGpr(word.w, static_cast<uint32_t>(rw));
    std::array<uint32_t, 4> selects{};
    for (int c = 0; c < kNumChannels; ++c) {
        uint32_t sel = ExportSwizzleByte(inst, c);
        if (sel == kSelectNone) {
            sel = override[c];
        }
        switch (sel) {
        case kSelectNone:
            sel = type == static_cast<uint32_t>(vliw::VliwExportType::Position) ? kSelZero : kSelMasked;
            break;
        case kSelectZero: sel = kSelZero; break;
        case kSelectOne: sel = kSelOne; break;
        default: break;
        }
        selects[c] = sel;
    }
    f.SetExpSelX(word.w, selects[0]);
    f.SetExpSelY(word.w, selects[1]);
    f.SetExpSelZ(word.w, selects[2]);
    f.SetExpSelW(word.w, selects[3]);
    cfTargetPending.Clear();
    AppendCfWord(word);
    if (type == static_cast<uint32_t>(vliw::VliwExportType::Parameter)) {
        ++facts.parameterExportCount;
        ++parameterExportCount;
    }
    // Of the system outputs only the point size streams out.
    const bool misc = kind == OperandKind::ClipDistance || kind == OperandKind::CullDistance ||
                      ((kind == OperandKind::RenderTargetIndex || kind == OperandKind::ViewportIndex ||
                        kind == OperandKind::PointSizeExport) &&
                       !carriesPointSize);
    if (!inst.Payload().io.outputFlags.Has(OutputFlag::NoStreamOut) && !misc) {
        EmitStreamOut(number, static_cast<uint32_t>(rw), 0, *main_.cf, *main_.alu);
    }
}

void VliwAssembler::EmitGeometryOutput(ScInst& inst) {
    EmitRingWrite(inst);
}

// A ring write stores the output's register at its place in the ring's item: a dword offset of four dwords for each
// output before it, plus the index register's elements when the output is indexed.
void VliwAssembler::EmitRingWrite(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const ShaderStage stage = compiler.Stage();
    const bool geometry = stage == ShaderStage::Geometry;
    const uint32_t v = static_cast<uint32_t>(geometry ? inst.Payload().io.declaredNumber : inst.DstNumber());
    const uint32_t semantic = static_cast<uint32_t>(inst.Payload().io.tags[0].semantic);
    // A burst write covers the slots after its own, from the registers after its value's; it declares each slot.
    const uint32_t count = inst.Payload().io.burstCount;
    const bool vertexLike = stage == ShaderStage::Vertex || stage == ShaderStage::Domain;
    if (vertexLike) {
        constexpr std::array<uint8_t, 4> kUnselected = {4, 4, 4, 4};
        if (count < 1) {
            target.RecordOutputDecl(v, DeclKindOf(semantic), kUnselected, kUnselected, 0xF);
        } else {
            for (uint32_t k = 0; k <= count && k < inst.Payload().io.burstSemantics.size(); ++k) {
                const auto kind = static_cast<uint32_t>(inst.Payload().io.burstSemantics[k]);
                target.RecordOutputDecl(v + k, DeclKindOf(kind), kUnselected, kUnselected, 0xF);
            }
        }
    }
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    }
    exportCfIndex[3] = static_cast<int32_t>(main_.cf->Count());
    VliwWord64 word;
    f.SetExpBarrier(word.w, inst.prev && inst.prev->Is(IrOp::EmitVertex, IrOp::StoreGeometryOutput) ? 0 : 1);
    // A shader that declares its streams writes each stream's ring; both generations write every ring through the
    // one ring-write opcode, from the stream's base.
    const bool streamForm = !vertexLike && Cfg().HasFlag(CfgFlag::MultipleStreams);
    f.SetExpOpcode(word.w, static_cast<uint32_t>(vliw::VliwCfOp::RingWrite));
    const uint32_t base =
        streamForm ? target.RingArrayBaseFor(static_cast<uint32_t>(inst.Payload().io.stream)) : target.RingArrayBase();
    // An indexed output carries its index among the memory values it orders by; the resource that orders the last
    // outputs of a vertex shader is none.
    const ScInst* index = nullptr;
    for (int i = 2; i <= inst.srcCount - static_cast<int>(count); ++i) {
        const ScInst* def = inst.GetOperandDef(i);
        if (inst.SrcKind(i) != OperandKind::Memory && !(def && def->HasOpFlag(OpFlag::ExportResource))) {
            index = def;
        }
    }
    uint32_t arrayBase = v;
    uint32_t size = count;
    if (index && !index->IsLiteralDef()) {
        const int32_t indexReg = RaPhysReg(Cfg(), *index);
        if (indexReg < 0) {
            compiler.Abort(ScStatus::OutOfRegisters);
        }
        f.SetExpType(word.w, static_cast<uint32_t>(vliw::VliwMemExportType::WriteIndexed));
        f.SetExpIndexGpr(word.w, static_cast<uint32_t>(indexReg));
        // A geometry lane's ring holds each vertex it emits, and the stores name theirs through the index.
        const uint32_t items = geometry ? target.GeometryItemRegisters() * VliwTarget::RingVertexCapacity(Cfg())
                                        : target.RingItemRegisters() * base;
        // A ring larger than the word's array size can name would bound the writes short of it.
        const uint32_t sizeWidth = vliw::VliwFieldRowOf(vliw::VliwField::ExpArraySize).Width(f.Generation());
        if (items <= v || items - v - 1 >= 1u << sizeWidth) {
            compiler.Abort(ScStatus::Unsupported);
        }
        size = items - v - 1;
    } else {
        f.SetExpType(word.w, static_cast<uint32_t>(vliw::VliwMemExportType::Write));
        if (index) {
            if (!index->IsLiteralChannel(0)) {
                // An index that is neither a register nor a known constant has no place in the word.
                compiler.Abort(ScStatus::OperandNotEncodable);
            }
            arrayBase += index->LiteralBits(0);
        }
    }
    f.SetExpArraySize(word.w, size);
    f.SetExpArrayBase(word.w, arrayBase * 4);
    const ScInst* value = inst.GetOperandDef(1);
    const int32_t rw = value ? RaPhysReg(Cfg(), *value) : 0;
    if (rw < 0) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    f.SetExpRwGpr(word.w, static_cast<uint32_t>(rw));
    constexpr uint32_t kFourDwords = 3;
    f.SetExpElemSize(word.w, kFourDwords);
    f.SetExpBurstCount(word.w, BurstCountOf(inst, rw));
    uint32_t written = 0;
    for (int c = 0; c < kNumChannels; ++c) {
        written |= inst.writeMask.Writes(c) ? 1u << c : 0u;
    }
    f.SetExpCompMask(word.w, written);
    // The last output write of a block asks for its acknowledgement, and the program waits for it.
    const bool acknowledged =
        compiler.IsFlagOn(Option::UavSyncLastInstructionWorkaround) && inst.HasFlag(InstFlag::LastOutput);
    if (compiler.IsFlagOn(Option::UavSyncLastInstructionWorkaround)) {
        f.SetExpValidPixelMode(word.w, 1);
        if (acknowledged) {
            const bool indexed = f.ExpType(word.w) == static_cast<uint32_t>(vliw::VliwMemExportType::WriteIndexed);
            f.SetExpType(word.w, static_cast<uint32_t>(indexed ? vliw::VliwMemExportType::WriteIndexedAck
                                                               : vliw::VliwMemExportType::WriteAck));
        }
    }
    cfTargetPending.Clear();
    AppendCfWord(word);
    if (acknowledged) {
        EmitWaitAck();
    }
}

// The ring write of a program that writes no output: nothing is written, but the ring's reader finds its item.
void VliwAssembler::EmitRingWrite() {
    const vliw::VliwFieldAccessors& f = *fields_;
    exportCfIndex[3] = static_cast<int32_t>(main_.cf->Count());
    VliwWord64 word;
    f.SetExpBarrier(word.w, 1);
    f.SetExpOpcode(word.w, static_cast<uint32_t>(vliw::VliwCfOp::RingWrite));
    AppendCfWord(word);
    // The word names r0, which the program then holds.
    Cfg().flags.Set(CfgFlag::RegisterTaken);
    target.DeclareInterfaceVar({.usage = ToUnderlying(InterfaceUsage::Generic), .usageIndex = 0, .slot = 0, .reg = 0});
}

void VliwAssembler::EmitStreamOut(uint32_t outputId, uint32_t reg, uint32_t stream, VliwWordBuffer& cf,
                                  VliwWordBuffer& alu) {
    if (!target.HasStreamOut()) {
        return;
    }
    const vliw::VliwFieldAccessors& f = *fields_;
    const uint32_t count = target.GetRecordEntryCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (target.GetRecordEntryWord0(i) != outputId || target.GetRecordEntryWord4(i) != stream) {
            continue;
        }
        const uint32_t b = target.GetRecordEntryWord2(i);
        const uint32_t o = target.GetRecordEntryWord1(i);
        uint32_t m = target.GetRecordEntryWord3(i) & 0xF;
        uint32_t j = i + 1;
        for (; j < count; ++j) {
            const uint32_t nextMask = target.GetRecordEntryWord3(j) & 0xF;
            const bool above = nextMask != 0 && (m == 0 || std::countr_zero(nextMask) > 31 - std::countl_zero(m));
            if (target.GetRecordEntryWord0(j) != outputId || target.GetRecordEntryWord2(j) != b ||
                target.GetRecordEntryWord1(j) != o + (j - i) || (nextMask & m) != 0 || !above ||
                !IsChannelRun(m | nextMask)) {
                break;
            }
            m |= nextMask;
        }
        i = j - 1;
        if (m == 0) {
            continue;
        }
        VliwWord64 word;
        f.SetExpBarrier(word.w, 1);
        f.SetExpOpcode(word.w, f.StreamOutOpcode(b));
        f.SetExpArrayBase(word.w, o);
        f.SetExpElemSize(word.w, 0);
        f.SetExpType(word.w, 0);
        f.SetExpRwGpr(word.w, reg);
        f.SetExpCompMask(word.w, m);
        uint32_t size = static_cast<uint32_t>(std::popcount(m)) - 1;
        const uint32_t first = static_cast<uint32_t>(std::countr_zero(m));
        bool rotated = false;
        const auto rotate = [&](uint32_t shift) {
            for (uint32_t c = 0; c < 4; ++c) {
                AppendMoveWord(reg, (c + shift) % 4, reg, c, c == 3, alu);
                ++clauseLastAluWord;
            }
            ++clauseLastItem;
            clauseKind = VliwClauseKind::kAlu;
            FlushClause();
        };
        if (first > 0) {
            if (o < first) {
                rotate(first);
                f.SetExpCompMask(word.w, m >> first);
                rotated = true;
            } else {
                f.SetExpArrayBase(word.w, o - first);
                size += first;
            }
        }
        f.SetExpArraySize(word.w, size);
        cfTargetPending.Clear();
        cf.Append(word);
        if (rotated) {
            rotate(4 - first);
        }
    }
}

}  // namespace yub::sc
