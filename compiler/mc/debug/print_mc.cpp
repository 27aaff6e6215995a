/*
 * Renders machine code as text by nesting: a function is its blocks joined, a block is a header
 * line with one indented line per instruction, and an instruction is its destinations, mnemonic,
 * sources and class fields. Fields at their defaults are mostly left out, so a missing word in a
 * dump usually means the default and not an absent field. Null operands and null edges are printed
 * as "null", which lets half-built code be dumped too.
 */
#include "compiler/mc/debug/print_mc.h"

#include <charconv>

#include "compiler/mc/func.h"
#include "compiler/mc/inst_kinds.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Sixteen digits hold any 64-bit value. std::to_chars writes no terminator, so the string is built
// from the end pointer that it returns. Digits are lowercase without leading zeros: 65 gives
// "0x41".
std::string Hex(uint64_t value) {
    char digits[16];
    return "0x" + std::string(digits, std::to_chars(digits, std::end(digits), value, 16).ptr);
}

// Gives the text that goes in front of an operand's number. Kinds that PrintMc prints without a
// number, such as exec and vcc, are handled there before this is called; a kind missing from both
// switches shows up as "special" and its number.
const char* PrefixOf(McOperandKind kind) {
    using enum McOperandKind;
    switch (kind) {
    case VectorReg: return "v";
    case ScalarReg: return "s";
    case HwReg: return "hwreg";
    case VirtualVector: return "%v";
    case VirtualScalar: return "%s";
    case VirtualLaneMask: return "%m";
    case VirtualM0: return "%x";
    case Attribute: return "attr";
    case PositionTarget: return "pos";
    case PointSizeTarget: return "psize";
    case DepthTarget: return "depth";
    case ColorTarget: return "color";
    case ParameterTarget: return "param";
    case LdsToken: return "@lds";
    case GdsToken: return "@gds";
    case UavToken: return "@uav";
    case RingToken: return "@ring";
    case GlobalToken: return "@global";
    case ScratchToken: return "@scratch";
    case TessFactorToken: return "@tf";
    case ResourceToken: return "@resource";
    case FenceToken: return "@fence";
    case StackObject: return "stack";
    case LiveMask: return "live";
    case BlockRef: return "B";
    case ObjectRef: return "routine";
    case ChannelRef: return "channels";
    default: return "special";
    }
}

std::string PrintSrc(const McInst& inst, uint32_t i) {
    const McOperand* operand = inst.GetSrc(i);
    if (!operand) {
        return "null";
    }
    std::string text = PrintMc(*operand);
    // The part that is read is shown as offset and size when it is not the whole register. Reading
    // the upper half of an 8-byte %v2 gives "%v2:8[4:4]", while reading all 8 bytes from offset 0
    // gives "%v2:8".
    if (inst.GetSrcAccessSize(i) != operand->size || inst.GetSrcByteOffset(i) != 0) {
        text += "[" + std::to_string(inst.GetSrcByteOffset(i)) + ":" + std::to_string(inst.GetSrcAccessSize(i)) + "]";
    }
    // The wrappers go on from the inside out: sign extension, absolute value, then negation. A
    // source with all three and a 2-byte read prints as "-|sext(%v1[0:2])|".
    if (inst.SrcPartialReadKind(i) == McExtension::Sign) {
        text = "sext(" + text + ")";
    }
    if (inst.SrcAbs(i)) {
        text = "|" + text + "|";
    }
    return inst.SrcNegated(i) ? "-" + text : text;
}

// The fields of an instruction's class, as far as they are not at their defaults.
class FieldPrinter {
public:
    explicit FieldPrinter(const McInst& inst) {
        // Indexed by the numeric value of the condition, so the names must stay in the order of
        // the enum. Value 0 prints nothing, and neither does a value past the end of the table.
        constexpr const char* kConds[] = {"never", "eq",  "ne",  "gt",  "ge",  "lt", "le",
                                          "lg",    "ngt", "nge", "nlt", "nle", "nlg"};
        if (uint32_t cond = ToUnderlying(inst.ConditionCode()); cond != 0 && cond < std::size(kConds)) {
            Flag(kConds[cond], true);
        }
        // Each class is tested on its own, so an instruction that matches several gets the fields
        // of each, in the order of this list. A class left out of the list prints no fields even
        // if it has a Print overload.
        PrintAs<McVopInst, McLaneOtherInst, McInterpInst, McOrderedInst, McFenceInst, McDsInst, McVmemInst,
                McBufferInst, McBufferLoadInst, McTbufferInst, McImageInst, McDescriptorBfeInst, McExportInst,
                McSoppMiscInst, McInitInst, McNoteInst, McStackInst>(inst);
    }

    std::string text;

private:
    // Folds over the comma operator, which runs the classes from left to right. The cast result
    // selects the Print overload.
    template <typename... Classes>
    void PrintAs(const McInst& inst) {
        ((inst.TryAs<Classes>() ? Print(*inst.As<Classes>()) : void()), ...);
    }

    // The space comes first, so the collected text can be put straight behind the sources and
    // stays empty when nothing is set.
    void Flag(const std::string& name, bool on) { text += on ? " " + name : ""; }

    // The cast lets enums print as numbers. Without a third argument the default is the zero
    // value: omod 0 prints nothing and omod 1 prints " omod:1".
    template <typename Value>
    void Field(const std::string& name, Value value, Value normal = {}) {
        Flag(name + ":" + std::to_string(static_cast<int64_t>(value)), value != normal);
    }

    void Print(const McVopInst& inst) {
        Flag("clamp", inst.clamp);
        Flag("precise", inst.precise);
        Field("omod", inst.omod);
        Field("round", inst.roundMode, McRounding::NearestEven);
        Field("dst_offset", inst.dstByteOffset);
        // The default here is 4, not zero. Value is deduced from both arguments, so the literal
        // needs the exact type of the field.
        Field("dst_width", inst.dstWidth, uint8_t{4});
    }
    void Print(const McLaneOtherInst& inst) {
        Flag(Mnemonic(inst.aluOpcode), true);
        Field("pattern", inst.pattern);
        Field("shift", inst.shift);
        Flag("bound_ctrl", inst.boundCtrl);
    }
    void Print(const McInterpInst& inst) {
        Flag("high", inst.highHalf);
        Flag("upper-high", inst.highHalfOfUpper);
    }
    void Print(const McOrderedInst& inst) {
        Field("order", inst.order);
        Field("scope", inst.scope);
    }
    void Print(const McFenceInst& inst) {
        Flag("barrier", inst.barrier);
        Flag("not_global", inst.notGlobal);
    }
    void Print(const McDsInst& inst) {
        Field("offset", inst.offset0);
        Field("offset1", inst.offset1);
        Field("atomic", inst.atomicOp);
        Flag("gds", inst.gds);
    }
    void Print(const McVmemInst& inst) {
        Field("offset", inst.offset);
        Field("atomic", inst.atomicOp);
        Flag("glc", inst.glc);
        Flag("slc", inst.slc);
        Flag("tfe", inst.tfe);
    }
    void Print(const McBufferInst& inst) {
        Flag("idxen", inst.indexEnable);
        Flag("offen", inst.offsetEnable);
        Flag("addr64", inst.addr64);
        Flag("private", inst.privateAccess);
        Flag("bounds_check", inst.boundsCheck);
        Field("stride", inst.stride);
    }
    void Print(const McBufferLoadInst& inst) { Flag("lds", inst.lds); }
    void Print(const McTbufferInst& inst) {
        Field("format", inst.format);
        Field("num_format", inst.numFormat);
    }
    void Print(const McImageInst& inst) {
        Field("channels", inst.channelMask);
        Field("dim", inst.dim);
        Field("atomic", inst.atomicOp);
        Flag("unorm", inst.unorm);
        Flag("glc", inst.glc);
        Flag("slc", inst.slc);
        Flag("tfe", inst.tfe);
        Flag("lwe", inst.lwe);
        Flag("d16", inst.d16);
        Flag("a16", inst.a16);
        Flag("texel_offset", inst.variant.texelOffset);
        Flag("bias", inst.variant.bias);
        Flag("compare", inst.variant.compare);
        Flag("lod_clamp", inst.variant.clamp);
    }
    void Print(const McDescriptorBfeInst& inst) {
        Field("dword", inst.field.dword);
        Field("first", inst.field.firstBit);
        Field("count", inst.field.bitCount);
    }
    void Print(const McExportInst& inst) {
        Field("channels", inst.channelMask);
        Flag("half", inst.halfSources);
        // Zero is a format that must be shown, so -1 stands for no format: an empty optional
        // prints nothing, and a format of 0 prints "format:0".
        Field("format", inst.format ? static_cast<int>(*inst.format) : -1, -1);
    }
    void Print(const McSoppMiscInst& inst) {
        Field("message", inst.message);
        Field("stream", inst.stream);
    }
    void Print(const McInitInst& inst) {
        Field("kind", inst.inputKind, UserDataKind::None);
        Field("key", inst.inputValue);
        Field("role", inst.role);
    }
    void Print(const McNoteInst& inst) { Field("note", inst.note); }
    void Print(const McStackInst& inst) { Field("role", inst.role); }
};

// An empty list gives an empty string, without the title. Otherwise the result looks like "
// succs: B2 B3".
std::string PrintEdges(const char* title, std::span<McBlock* const> blocks) {
    std::string text = blocks.empty() ? "" : std::string("  ") + title + ":";
    for (const McBlock* block : blocks) {
        text += block ? " B" + std::to_string(block->Number()) : " null";
    }
    return text;
}

std::string PrintRegionRole(const McBlock& block) {
    constexpr const char* kKinds[] = {"region", "break-if", "if", "switch", "routine", "loop"};
    // The first match wins, so a block that is both a head and an end is shown as a head. The
    // region is read only once a role is found, and its kind indexes the names above, which must
    // follow the order of the enum.
    const char* role = block.IsRegionHead()  ? "-head"
                       : block.IsRegionEnd() ? "-end"
                       : block.IsLoopLatch() ? "-latch"
                                             : nullptr;
    return role ? std::string("  ") + kKinds[ToUnderlying(block.region->Kind())] + role : "";
}

}  // namespace

std::string PrintMc(const McOperand& operand) {
    switch (operand.kind) {
    case McOperandKind::None: return "_";
    case McOperandKind::M0: return "m0";
    case McOperandKind::Exec: return "exec";
    case McOperandKind::Vcc: return "vcc";
    case McOperandKind::Scc: return "scc";
    case McOperandKind::FlatScratch: return "flat_scratch";
    // Values up to 64 print in decimal and larger ones in hex: 64 gives "64", and the bits of the
    // float 1.0 give "0x3f800000".
    case McOperandKind::Immediate: return operand.bits <= 64 ? std::to_string(operand.bits) : Hex(operand.bits);
    default: break;
    }
    std::string text = PrefixOf(operand.kind) + std::to_string(operand.number);
    // The size is added only when it differs from the usual one of the kind, as in "%v2:8".
    return operand.size == TypeSizeInBytes(operand.kind) ? text : text + ":" + std::to_string(operand.size);
}

std::string PrintMc(const McInst& inst) {
    std::string text;
    for (const McOperand* dst : inst.Dsts()) {
        text += (text.empty() ? "" : ", ") + (dst ? PrintMc(*dst) : "null");
    }
    // The equals sign depends on there being a destination at all. One of kind None still counts,
    // so the line of a branch made with McDst::Empty() begins with "_ = ".
    text += std::string(text.empty() ? "" : " = ") + Mnemonic(inst.Opcode());
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        text += (i == 0 ? " " : ", ") + PrintSrc(inst, i);
    }
    return text + FieldPrinter(inst).text;
}

std::string PrintMc(const McBlock& block) {
    // Both arms of the last choice end the header line, so the newline is there with or without
    // the whole-quad mark.
    std::string text = "B" + std::to_string(block.Number()) + PrintEdges("preds", block.preds) +
                       PrintEdges("succs", block.succs) + PrintEdges("jumps", block.auxSuccs) + PrintRegionRole(block) +
                       (block.flags.Has(McBlockFlag::WholeQuad) ? "  whole-quad\n" : "\n");
    for (const McInst* inst : block.Insts()) {
        text += "  " + PrintMc(*inst) + "\n";
    }
    return text;
}

std::string PrintMc(const McFunc& func) {
    std::string text;
    for (const McBlock* block : func.Blocks()) {
        text += PrintMc(*block);
    }
    return text;
}

}  // namespace yub::sc
