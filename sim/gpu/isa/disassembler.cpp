/*
 * Turns GPU machine code into readable text, for one decoded instruction or for a run of words.
 * The text starts as the mnemonic, completed with the condition, atomic operation or size, and a
 * printer chosen by the encoding appends operands and then attributes to that same string. Operand
 * codes become register and constant names in one place, shared by the scalar, vector and memory
 * printers. For a run of words the decoder supplies the instruction and its length, and a word
 * that fails to decode still yields a line.
 */
#include "sim/gpu/isa/disassembler.h"

#include <bit>
#include <charconv>
#include <string_view>

#include "compiler/mc/isa/mc_isa.h"
#include "sim/gpu/isa/decoder.h"
#include "support/align.h"

namespace yub::sim {
namespace {

using namespace sc;
using enum McOp;
using std::to_string;

// Indexed by the value of McCond, so the order must follow the enumerators. The tables for
// atomics, selections, output modifiers and interpolation parameters depend on their enums in the
// same way.
constexpr const char* kCondNames[] = {"f", "eq", "ne", "gt", "ge", "lt", "le", "lg", "ngt", "nge", "nlt", "nle", "nlg"};
constexpr const char* kAtomicNames[] = {"",     "max", "min",  "add", "dec", "inc",
                                        "rsub", "sub", "swap", "and", "or",  "xor"};
// Indexed by the distance of the operand code from kFirstInlineFloatCode, so kFirstInlineFloatCode
// + 3 prints as -1.0.
constexpr const char* kInlineFloatNames[] = {"0.5", "-0.5", "1.0", "-1.0", "2.0", "-2.0", "4.0", "-4.0", "1/(2*pi)"};
constexpr const char* kSelectNames[] = {"byte0", "byte1", "byte2", "byte3", "lo", "hi", "dword"};
constexpr const char* kOutputModifierNames[] = {"", "mul:2", "mul:4", "div:2"};
constexpr const char* kInterpParamNames[] = {"p10", "p20", "p0"};

// std::to_chars writes no prefix, leading zeros or terminator, so the string is built from the
// returned end pointer. Eight digits hold the largest 32-bit value; 255 becomes 0xff.
std::string Hex(uint32_t value) {
    char digits[8];
    return "0x" + std::string(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
}

// Sizes round up to whole registers, so first register 4 with 6 or 8 bytes gives v[4:5]. Sizes
// from 0 to 4 give the single form v4, which keeps a zero count from printing a range that ends
// before it starts.
std::string Registers(const char* file, uint32_t first, uint32_t bytes) {
    uint32_t count = DivideRoundingUp(bytes, 4);
    return file + (count <= 1 ? to_string(first) : "[" + to_string(first) + ":" + to_string(first + count - 1) + "]");
}

std::string Vgprs(uint32_t first, uint32_t bytes = 4) {
    return Registers("v", first, bytes);
}

// The tests have no upper bound, so they run from the highest base down. What is left below the
// position targets is depth, null or a colour number.
std::string ExportTarget(uint32_t target) {
    if (target >= kParamExportTarget) {
        return "param" + to_string(target - kParamExportTarget);
    }
    if (target >= kPositionExportTarget) {
        return "pos" + to_string(target - kPositionExportTarget);
    }
    return target == kDepthExportTarget ? "depth" : target == kNullExportTarget ? "null" : "colour" + to_string(target);
}

// The mnemonic, with the member of its family.
std::string OperationName(const DecodedInst& inst) {
    std::string name = Mnemonic(inst.op);
    // Inserts in front of the last underscore, where the type suffix begins: "lt" turns v_cmp_f32
    // into v_cmp_lt_f32. The mnemonic must contain an underscore, or insert throws. Later parts
    // land behind earlier ones, so "rtn" follows the atomic name.
    auto insertBeforeType = [&](std::string_view part) { name.insert(name.rfind('_'), "_" + std::string(part)); };
    if ((inst.Info().kind == McKind::Vopx && name.find("class") == name.npos) || IsOneOf(inst.op, SCmpI32, SCmpU32)) {
        // Float compares spell NotEqual as "neq", while other types take "ne" from the table.
        bool floatNotEqual = inst.cond == McCond::NotEqual && inst.Info().srcType == McDataType::Float;
        insertBeforeType(floatNotEqual ? "neq" : kCondNames[ToUnderlying(inst.cond)]);
    }
    if (inst.atomicOp != McAtomicOp::None) {
        insertBeforeType(kAtomicNames[ToUnderlying(inst.atomicOp)]);
    }
    if (inst.dsReturnsValue) {
        insertBeforeType("rtn");
    }
    // The suffix is the size in dwords, so a 64-byte access ends in 16.
    if (inst.smemBytes) {
        name += to_string(inst.smemBytes / 4);
    }
    return name;
}

// Writes the mnemonic, then the operands with commas, then the attributes with spaces.
class InstPrinter {
public:
    // The instruction is held by reference and must outlive the printer.
    InstPrinter(McGeneration generation, const DecodedInst& inst)
        : isa_(generation), inst_(inst), info_(inst.Info()), text_(OperationName(inst)) {}

    // Printing appends to text_, which already holds the mnemonic, so a printer serves for a
    // single call.
    std::string Print() {
        switch (inst_.encoding) {
        case McEncoding::Smem: PrintSmem(); break;
        case McEncoding::Ds: PrintDs(); break;
        case McEncoding::Mubuf:
        case McEncoding::Mtbuf: PrintBuffer(); break;
        case McEncoding::Mimg: PrintImage(); break;
        case McEncoding::Flat: PrintFlat(); break;
        case McEncoding::Exp: PrintExport(); break;
        default: PrintAlu(); break;
        }
        return text_;
    }

private:
    void Operand(const std::string& operand) { text_ += (operandCount_++ ? ", " : " ") + operand; }

    // The name is built even when `set` is false, so it must not read a field that may be absent.
    void Flag(const std::string& name, bool set = true) {
        if (set) {
            text_ += " " + name;
        }
    }

    // A zero value is left out, so a missing attribute means zero. The inner parentheses make a
    // std::string first, as two character pointers cannot be added.
    void Number(const char* name, uint32_t value) { Flag(name + (":" + to_string(value)), value != 0); }

    // Names one operand code. A `bytes` above 4 selects the pair name or a register range, so vcc
    // prints whole for 8 bytes but as vcc_lo or vcc_hi for 4. The half is told by the lowest bit
    // of the code, which relies on pairs starting at an even code.
    std::string Source(uint32_t code, uint32_t bytes = 4) const {
        auto half = [&](std::string name) { return bytes > 4 ? name : name + (code % 2 ? "_hi" : "_lo"); };
        if (code >= kFirstVgprCode) {
            return Vgprs(code - kFirstVgprCode, bytes);
        }
        // Named codes are handled before the range tests below, which have no upper bound. A
        // literal code requires inst_.literal to be set.
        switch (code) {
        case kVccCode:
        case kVccCode + 1: return half("vcc");
        case kExecCode:
        case kExecCode + 1: return half("exec");
        case kM0Code: return "m0";
        case kSccCode: return "scc";
        case kLiteralCode: return Hex(*inst_.literal);
        }
        if (code >= kFirstInlineFloatCode) {
            return kInlineFloatNames[code - kFirstInlineFloatCode];
        }
        if (code >= kInlineZeroCode) {
            int32_t step = code - kInlineZeroCode;
            // Codes past the largest positive integer count down from -1: one step beyond
            // kMaxInlineInteger gives -1, two steps give -2.
            return to_string(step <= kMaxInlineInteger ? step : kMaxInlineInteger - step);
        }
        // Halving both codes matches either half of the pair. Without flat scratch on this
        // generation, the same code prints as an ordinary scalar register.
        bool flatScratch = isa_.HasFlatScratch() && code / 2 == isa_.FlatScratchLoCode() / 2;
        return flatScratch ? half("flat_scratch") : Registers("s", code, bytes);
    }

    // Wraps from the inside out: selection, sign extension, absolute value, negation. With all of
    // them, byte 0 of v1 reads -|sext(v1.byte0)|. Sources beyond the srcSelect array have no
    // selection.
    std::string ModifiedSource(uint32_t index) const {
        std::string text = Source(inst_.src[index], info_.SrcWidth(index));
        if (inst_.subDword && index < inst_.subDword->srcSelect.size()) {
            text += Selection(inst_.subDword->srcSelect[index]);
            text = TestBit(inst_.subDword->signExtendMask, index) ? "sext(" + text + ")" : text;
        }
        text = TestBit(inst_.modifiers.absMask, index) ? "|" + text + "|" : text;
        return TestBit(inst_.modifiers.negMask, index) ? "-" + text : text;
    }

    static std::string Selection(SubDwordSelect select) {
        return select == SubDwordSelect::Whole ? "" : std::string(".") + kSelectNames[ToUnderlying(select)];
    }

    void PrintAlu() {
        if (inst_.vdst) {
            Operand(Vgprs(*inst_.vdst, info_.dstSize) + (inst_.subDword ? Selection(inst_.subDword->dstSelect) : ""));
        }
        if (inst_.sdst) {
            // A scalar result beside a vector result is printed as a 64-bit pair, because dstSize
            // then describes the vector one.
            Operand(Source(*inst_.sdst, inst_.vdst ? 8 : info_.dstSize));
        }
        for (uint32_t i = 0; i < inst_.srcCount; ++i) {
            Operand(ModifiedSource(i));
        }
        PrintImmediate();
        if (info_.kind == McKind::Interp) {
            PrintInterpAttribute();
        }
        PrintVectorControls();
    }

    // Branches print their offset even when it is zero, while a plain immediate of zero is left
    // out.
    void PrintImmediate() {
        if (info_.kind == McKind::ScalarBranch || IsOneOf(inst_.op, SBranch, SCbranchFork)) {
            Operand(to_string(inst_.BranchOffset()));
        } else if (inst_.op == SWaitcnt) {
            PrintWaitCount("vm", waitcnt::kVectorMemory);
            PrintWaitCount("exp", waitcnt::kExport);
            PrintWaitCount("lgkm", waitcnt::kLdsAndScalar);
        } else if (inst_.imm16 != 0) {
            Operand(Hex(inst_.imm16));
        }
    }

    // A counter at its maximum asks for no wait and is left out, so an immediate with all three at
    // maximum prints just the mnemonic.
    void PrintWaitCount(const char* name, auto field) {
        Flag(name + (":" + to_string(field.Get(inst_.imm16))), field.Get(inst_.imm16) != field.kMax);
    }

    void PrintInterpAttribute() {
        if (inst_.op == VInterpMovF32) {
            Operand(kInterpParamNames[ToUnderlying(inst_.interp.param)]);
        }
        // Attribute 3 with channel 1 prints as attr3.y. The channel must lie in 0 to 3 to pick a
        // letter.
        Operand("attr" + to_string(inst_.interp.attribute) + "." + "xyzw"[inst_.interp.channel]);
        Flag("high", inst_.interp.highHalf);
    }

    void PrintVectorControls() {
        OutputModifier scale = inst_.modifiers.outputModifier;
        Flag(kOutputModifierNames[ToUnderlying(scale)], scale != OutputModifier::None);
        Flag("clamp", inst_.modifiers.clamp);
        Flag("preserve", inst_.subDword && inst_.subDword->dstUnused == SubDwordUnused::Preserve);
        // Once a shuffle is present, its control and both masks are printed even when they are
        // zero.
        if (const auto& shuffle = inst_.laneShuffle) {
            Flag("shuffle:" + Hex(shuffle->control) + " rows:" + Hex(shuffle->rowMask) +
                 " banks:" + Hex(shuffle->bankMask));
            Flag("bound", shuffle->boundControl);
        }
    }

    // A nonzero smemBytes marks a load or store with an address, and its size replaces dstSize.
    // Other operations print at most their data register.
    void PrintSmem() {
        const SmemAccess& a = inst_.smem;
        if (info_.kind != McKind::SmemCache) {
            Operand(Source(a.data, inst_.smemBytes ? inst_.smemBytes : info_.dstSize));
        }
        if (inst_.smemBytes) {
            // The base is encoded in register pairs, so pair 3 starts at s6.
            Operand(Source(a.basePair * 2, info_.SrcWidth(0)));
            Operand(a.isImmediate ? Hex(a.offset) : Source(a.offset));
        }
    }

    // For the atomic family the instruction itself says whether the old value is returned. Other
    // operations are judged by their kind, their table mnemonic or the list here.
    bool DsHasResult() const {
        if (inst_.atomicOp != McAtomicOp::None) {
            return inst_.dsReturnsValue;
        }
        return info_.kind == McKind::DsRead ||
               std::string_view(info_.mnemonic).find("_rtn") != std::string_view::npos ||
               IsOneOf(inst_.op, DsAppend, DsConsume, DsOrderedCount, DsSwizzleB32, DsBpermuteB32);
    }

    void PrintDs() {
        const DsAccess& a = inst_.ds;
        if (DsHasResult()) {
            Operand(Vgprs(a.dst, info_.dstSize));
        }
        const uint32_t sources[] = {info_.kind == McKind::DsGws ? a.data0 : a.address, a.data0, a.data1};
        // Stops at the first source of zero width, so the table must give the widths without gaps.
        for (uint32_t i = 0; i < std::size(sources) && info_.SrcWidth(i) != 0; ++i) {
            Operand(Vgprs(sources[i], info_.SrcWidth(i)));
        }
        std::string_view name = info_.mnemonic;
        // These operations address two places and carry two separate offsets in the offset field.
        if (name.starts_with("ds_read2") || name.starts_with("ds_write2") || name.starts_with("ds_wrxchg2") ||
            inst_.op == DsOrderedCount) {
            Number("offset0", a.Offset0());
            Number("offset1", a.Offset1());
        } else {
            Number("offset", a.offset);
        }
        Flag("gds", a.gds);
    }

    void PrintCacheFlags(const auto& access) {
        Flag("glc", access.glc);
        Flag("slc", access.slc);
        Flag("tfe", access.tfe);
    }

    void PrintBuffer() {
        const BufferAccess& a = inst_.buffer;
        if (info_.kind == McKind::CacheInv) {
            return;
        }
        // Without addr64, offen and idxen each add one address register, so both together need a
        // pair and neither prints "off".
        uint32_t addressBytes = a.addr64 ? 8 : 4 * (a.offen + a.idxen);
        Operand(a.lds ? "lds" : Vgprs(a.data, info_.loadBytes | info_.storeBytes));
        Operand(addressBytes ? Vgprs(a.address, addressBytes) : "off");
        // Resources are encoded in groups of four registers, so quad 2 prints as s[8:11].
        Operand(Source(a.resourceQuad * 4, 16));
        Operand(Source(a.scalarOffset));
        Number("offset", a.offset);
        Number("dfmt", a.dataFormat);
        Number("nfmt", a.numFormat);
        Flag("idxen", a.idxen);
        Flag("offen", a.offen);
        Flag("addr64", a.addr64);
        PrintCacheFlags(a);
    }

    void PrintImage() {
        const ImageAccess& a = inst_.image;
        bool gathers = info_.kind == McKind::ImageGather;
        // A gather returns four components whatever the mask says. Otherwise each set mask bit
        // takes a register, so dmask 0x5 prints two.
        Operand(Vgprs(a.data, gathers ? 16 : 4 * std::popcount(a.dmask)));
        // Names just the first address register, whatever number of them the operation reads.
        Operand(Vgprs(a.address));
        Operand(Source(a.resourceQuad * 4, a.r128 ? 16 : 32));
        if (gathers || info_.kind == McKind::ImageSample) {
            Operand(Source(a.samplerQuad * 4, 16));
        }
        Flag("dmask:" + Hex(a.dmask));
        Flag("texel_offset", inst_.sample.texelOffset);
        Flag("bias", inst_.sample.bias);
        Flag("compare", inst_.sample.compare);
        Flag("clamp", inst_.sample.clamp);
        Flag("unorm", a.unorm);
        Flag("da", a.da);
        Flag("lwe", a.lwe);
        Flag("d16", a.d16);
        PrintCacheFlags(a);
    }

    void PrintFlat() {
        const FlatAccess& a = inst_.flat;
        // A flat atomic writes its destination only when glc asks for the old value.
        if (info_.kind == McKind::FlatLoad || (info_.kind == McKind::FlatAtomic && a.glc)) {
            Operand(Vgprs(a.dst, info_.dstSize));
        }
        Operand(Vgprs(a.address, 8));
        if (info_.storeBytes) {
            Operand(Vgprs(a.data, info_.storeBytes));
        }
        PrintCacheFlags(a);
    }

    void PrintExport() {
        const ExportAccess& a = inst_.exp;
        Operand(ExportTarget(a.target));
        for (uint32_t i = 0; i < a.src.size(); ++i) {
            // Disabled components keep their place as "off", so enable mask 0x5 shows registers in
            // the first and third positions.
            Operand(TestBit(a.enableMask, i) ? Vgprs(a.src[i]) : "off");
        }
        Flag("compressed", a.compressed);
        Flag("valid_mask", a.validMask);
        Flag("done", a.done);
    }

    McIsa isa_;
    const DecodedInst& inst_;
    const McOpInfo& info_;
    std::string text_;
    uint32_t operandCount_ = 0;
};

}  // namespace

std::string Disassemble(McGeneration generation, const DecodedInst& inst) {
    return InstPrinter(generation, inst).Print();
}

// The error text is read only when decoding fails, and must not be null then.
std::string DisassembleProgram(McGeneration generation, std::span<const uint32_t> words) {
    std::string text;
    for (size_t index = 0; index < words.size();) {
        auto [inst, error] = Decode(generation, words.subspan(index));
        text += to_string(index) + ": ";
        text += inst ? Disassemble(generation, *inst) : ".word " + Hex(words[index]) + " (" + error + ")";
        text += "\n";
        // A failed word advances by one, so decoding is tried again at the very next word. After
        // success wordCount must be at least 1, or the loop would not end; a two-word instruction
        // at 4 makes the next line start with 6.
        index += inst ? inst->wordCount : 1;
    }
    return text;
}

}  // namespace yub::sim
