/*
 * Builds the text of a dump from the inside out: a program joins its blocks, a block joins its
 * head line and its instructions, and an instruction joins its mnemonic, destination, sources and
 * remarks. The helpers return strings and leave the layout between parts to their callers, so most
 * of them bring their own leading space or return nothing at all. Absent blocks and unset
 * registers get a text of their own, which lets incomplete IR be printed too.
 */
#include "compiler/ir/debug/print_ir.h"

#include <algorithm>
#include <cstdio>

#include "compiler/ir/cfg.h"
#include "compiler/ir/resource_dimension.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using std::to_string;

// Remarks prints the names in this order; a flag without an entry here does not show in a dump.
constexpr std::pair<InstFlag, const char*> kPrintedFlags[] = {
    {InstFlag::Root, "root"},
    {InstFlag::FixedRegister, "fixed"},
    {InstFlag::Precise, "precise"},
    {InstFlag::FeedsOutput, "feeds-output"},
    {InstFlag::ChainedToNext, "chained"},
    {InstFlag::DescriptorIsValue, "descriptor-value"},
    {InstFlag::DescriptorIsAddress, "descriptor-address"},
    {InstFlag::NonUniformResource, "non-uniform-resource"},
    {InstFlag::NonUniformSampler, "non-uniform-sampler"},
};

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // Longer text would be cut off, not overflow, as snprintf is given the size; a new format has
    // to fit in 47 characters.
    char text[48];
    std::snprintf(text, sizeof(text), format, args...);
    return text;
}

std::string Label(const ScBlock* block) {
    return block ? "B" + to_string(block->id) : "none";
}

std::string Register(const OperandRecord& record) {
    if (record.kind == OperandKind::Unset || record.kind == OperandKind::None) {
        return "?";
    }
    return NameOf(record.kind) + to_string(record.number);
}

std::string Component(LiteralComponent component) {
    switch (component.type) {
    // Nine significant digits tell any two different finite floats apart, so 0.1f shows as
    // 0.100000001f.
    case LiteralType::Float: return Format("%.9gf", static_cast<double>(component.AsFloat()));
    case LiteralType::Untyped: return Format("code:%x", component.bits);
    default:
        const auto value = static_cast<int32_t>(component.bits);
        // Small values of either sign read best in decimal, others as bits: 0xFFFFFFFF prints as
        // -1, 65535 as itself and 65536 as 0x10000.
        return value >= -0xFFFF && value <= 0xFFFF ? to_string(value) : Format("0x%x", component.bits);
    }
}

// Empty unless `def` is a literal that holds something.
std::string LiteralValues(const ScInst* def) {
    if (!def || !def->IsLiteralDef()) {
        return "";
    }
    std::string text;
    const LiteralComponents& components = def->Payload().literal.components;
    const ChannelFlags held = ChannelFlags::Where([&](int c) { return components[c].type != LiteralType::None; });
    // Stops at the last channel that holds something and marks gaps before it: with only x and z
    // held, as 1 and 3, the text is {1, _, 3}.
    for (int c = 0; c <= held.Last(); ++c) {
        text += (c == 0 ? "{" : ", ") + (held.Has(c) ? Component(components[c]) : "_");
    }
    return held.Empty() ? text : text + "}";
}

// Source indices start at 1, so the index of the last source equals srcCount.
std::string Source(const ScInst& inst, int index) {
    const OperandRecord& src = inst.Src(index);
    std::string text = src.def ? "%" + to_string(src.def->id) : Register(src);
    // A tied source is the last one and prints without literal values, modifiers or swizzle.
    if (inst.HasTiedSrc() && index == inst.srcCount) {
        return "tied " + text;
    }
    // A source without a definition of its own may still name a value; the literal is then looked
    // up through that value's first definition, and its components follow the register's name.
    text += LiteralValues(src.def || !src.value ? src.def : src.value->FirstDef());
    if (inst.SrcAbs(index)) {
        text = "|" + text + "|";
    }
    // The minus goes on after the bars, so a source with both modifiers reads -|%7|.xxxx: the
    // negation applies to the absolute value.
    return (inst.SrcNegate(index) ? "-" : "") + text + "." + ToString(src.swizzle);
}

std::string Mnemonic(const ScInst& inst) {
    std::string text = NameOf(inst.Opcode());
    if (inst.HasOpFlag(OpFlag::IfCompare, OpFlag::IfValue, OpFlag::IfBool)) {
        text += std::string(".") + NameOf(inst.Payload().condition);
    }
    if (inst.outShift != 0) {
        // The shift is a power of two: 2 prints as .x4, and -1 as .d2.
        text += inst.outShift > 0 ? ".x" + to_string(1 << inst.outShift) : ".d" + to_string(1 << -inst.outShift);
    }
    return inst.Saturates() ? text + ".sat" : text;
}

std::string Remarks(const ScInst& inst) {
    std::string text;
    const InstPayload& payload = inst.Payload();
    if (inst.HasOpFlag(OpFlag::Input, OpFlag::Export, OpFlag::GeometryOutput)) {
        text += std::string(" declared=") + NameOf(payload.io.declaredKind) + to_string(payload.io.declaredNumber);
    }
    // Tested first, so an image instruction that has a resource index prints it as uav and not its
    // payload's resource number.
    if (inst.ResourceIndex() >= 0) {
        text += " uav=" + to_string(inst.ResourceIndex());
    } else if (inst.HasOpFlag(OpFlag::Image, OpFlag::BufferLoad)) {
        text += " resource=" + to_string(payload.resource.number);
    }
    if (inst.HasOpFlag(OpFlag::Image)) {
        text += std::string(" ") + DimensionName(inst.ResourceDim());
    }
    if (payload.resource.sampler) {
        text += " sampler=" + to_string(payload.resource.sampler->samplerNumber);
    }
    // An offset has its own flag, so an offset of 0 is printed too, whereas an immediate of 0 is
    // left out below.
    if (payload.memory.hasOffset) {
        text += " offset=" + to_string(payload.memory.offset);
    }
    if (payload.immediate != 0) {
        text += " immediate=" + to_string(payload.immediate);
    }
    for (const auto& [flag, name] : kPrintedFlags) {
        if (inst.HasFlag(flag)) {
            text += std::string(" ") + name;
        }
    }
    // Each remark starts with a space, so the marker needs none after it.
    return text.empty() ? text : "  ;" + text;
}

std::string BlockList(const char* title, const ArenaVector<ScBlock*>& blocks) {
    std::string text = blocks.Empty() ? "" : title;
    for (const ScBlock* block : blocks) {
        // A null entry prints as "none" and so keeps its place in the list.
        text += " " + Label(block);
    }
    return text;
}

std::string StructureLinks(const ScBlock& block) {
    if (const auto* header = block.As<ScIfHeader>()) {
        return " then=" + Label(header->thenArm) + " else=" + Label(header->elseArm) +
               " footer=" + Label(header->footer);
    }
    if (const auto* loop = block.As<ScLoopHeader>()) {
        return " footer=" + Label(loop->footer) + " after=" + Label(loop->postFooter);
    }
    if (const auto* call = block.As<ScCallBlock>()) {
        return " callee=" + Label(call->subrEntry);
    }
    // Any other block that belongs to a structure points back to its header.
    return block.StructureHeader() ? " of=" + Label(block.StructureHeader()) : "";
}

}  // namespace

std::string ToString(Swizzle swizzle) {
    std::string text;
    for (int c : kAllChannels) {
        // The selector is the index into the string. The clamp gives all selectors above
        // kSelectOne the same character, so that a bad one cannot read past the end.
        text += "xyzw_01?"[std::min<int>(swizzle[c], kSelectOne + 1)];
    }
    return text;
}

std::string ToString(WriteMask mask) {
    std::string text;
    for (int c : kAllChannels) {
        // A written channel prints its letter. For the others the channel's state is the index: 1
        // gives '_', 2 gives '0', 3 gives '1', and 4 or more gives '?'.
        text += mask.WritesResult(c) ? "xyzw"[c] : " _01?"[std::min<int>(ToUnderlying(mask[c]), 4)];
    }
    return text;
}

std::string PrintIr(const ScInst& inst) {
    std::string text = "%" + to_string(inst.id) + " = " + Mnemonic(inst);
    const char* separator = " ";
    // Without a destination the first source takes the space as its separator; the equals sign is
    // printed either way.
    if (inst.HasDst() || inst.HasFlag(InstFlag::ExternalDst)) {
        // A literal shows its own values here, between register and mask.
        text += separator + Register(inst.Dst()) + LiteralValues(&inst) + "." + ToString(inst.writeMask);
        separator = ", ";
    }
    for (int i : inst.SrcIndices()) {
        text += separator + Source(inst, i);
        separator = ", ";
    }
    return text + Remarks(inst);
}

std::string PrintIr(const ScBlock& block) {
    std::string text = Label(&block) + " " + block.KindName() + StructureLinks(block) +
                       BlockList("  preds:", block.preds) + BlockList("  succs:", block.succs) + "\n";
    for (const ScInst* inst : block.Insts()) {
        // The form for one instruction has no line end, so it is added here.
        text += "  " + PrintIr(*inst) + "\n";
    }
    return text;
}

std::string PrintIr(const ScCfg& cfg) {
    std::string text;
    for (const ScBlock* block : cfg.Blocks()) {
        // Each block's text ends its own last line, so the blocks need no separator.
        text += PrintIr(*block);
    }
    return text;
}

}  // namespace yub::sc
