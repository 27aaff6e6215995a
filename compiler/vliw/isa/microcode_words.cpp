#include "compiler/vliw/isa/microcode_words.h"

#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "support/assert.h"
#include "support/bits.h"

namespace yub::vliw {
namespace {

constexpr VliwFieldLayout B(uint8_t word, uint8_t first, uint8_t width) {
    return {{word, first, width}, {}};
}
// A field whose value bits above `low`'s width lie in `high`.
constexpr VliwFieldLayout S(VliwFieldLayout low, VliwFieldLayout high) {
    return {low.low, high.low};
}
// A field the generation does not have.
constexpr VliwFieldLayout N() {
    return {};
}

constexpr VliwFieldRow kRows[] = {
#define YUB_VLIW_FIELD_ROW(name, kind, setter, first, second) \
    {VliwField::name, #name, VliwWordKind::kind, VliwSetter::setter, {first, second}},
    YUB_VLIW_FIELDS(YUB_VLIW_FIELD_ROW)
#undef YUB_VLIW_FIELD_ROW
};

constexpr bool Fits(VliwBits bits, VliwWordKind kind) {
    return bits.width == 0 || (bits.word < WordCount(kind) && bits.first + bits.width <= 32);
}

constexpr bool RowsAreSound() {
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const VliwFieldRow& row = kRows[i];
        if (static_cast<size_t>(row.field) != i) {
            return false;
        }
        for (const VliwFieldLayout& layout : row.layout) {
            if (!Fits(layout.low, row.kind) || !Fits(layout.high, row.kind)) {
                return false;
            }
            if (row.setter == VliwSetter::Boolean && layout.low.width != 1) {
                return false;
            }
        }
    }
    return true;
}
static_assert(RowsAreSound(), "every field lies inside its word, in enum order");

// The generations differ in exactly four fields.
constexpr size_t DifferingFields() {
    size_t count = 0;
    for (const VliwFieldRow& row : kRows) {
        count += row.layout[0] == row.layout[1] ? 0 : 1;
    }
    return count;
}
static_assert(DifferingFields() == 4);

constexpr VliwFieldLayout LayoutOf(VliwField field, VliwGeneration generation) {
    return kRows[static_cast<size_t>(field)].Layout(generation);
}
// The offsets that leave the process, asserted where they differ or are easy to get wrong.
static_assert(LayoutOf(VliwField::AluOpcode, VliwGeneration::First) == B(1, 8, 10));
static_assert(LayoutOf(VliwField::AluOpcode, VliwGeneration::Second) == B(1, 7, 11));
static_assert(LayoutOf(VliwField::OutputModifier, VliwGeneration::First) == B(1, 6, 2));
static_assert(LayoutOf(VliwField::OutputModifier, VliwGeneration::Second) == B(1, 5, 2));
static_assert(LayoutOf(VliwField::CfCount, VliwGeneration::Second) == S(B(1, 10, 3), B(1, 19, 1)));
static_assert(LayoutOf(VliwField::ClauseIndexFlag, VliwGeneration::Second) == N());
static_assert(LayoutOf(VliwField::CfOpcode, VliwGeneration::First) == B(1, 23, 7));
static_assert(LayoutOf(VliwField::CfEncodingClass, VliwGeneration::First) == B(1, 28, 2));
static_assert(LayoutOf(VliwField::AluEncodingClass, VliwGeneration::First) == B(1, 15, 3));
static_assert(LayoutOf(VliwField::Last, VliwGeneration::First) == B(0, 31, 1));

void Write(uint32_t* words, VliwBits bits, uint32_t value) {
    if (bits.width == 0) {
        return;
    }
    const uint32_t mask = LowMask(bits.width) << bits.first;
    words[bits.word] = (words[bits.word] & ~mask) | ((value << bits.first) & mask);
}

uint32_t Read(const uint32_t* words, VliwBits bits) {
    return bits.width == 0 ? 0 : ExtractBits(words[bits.word], bits.first, bits.width);
}

}  // namespace

std::span<const VliwFieldRow> VliwFieldRows() {
    return kRows;
}

const VliwFieldRow& VliwFieldRowOf(VliwField field) {
    return kRows[static_cast<size_t>(field)];
}

void VliwFieldAccessors::Set(VliwField field, uint32_t* words, uint32_t value) const {
    const VliwFieldRow& row = VliwFieldRowOf(field);
    if (row.setter == VliwSetter::Boolean) {
        value = (value & 0xFF) != 0 ? 1 : 0;
    }
    const VliwFieldLayout& layout = row.Layout(generation_);
    Write(words, layout.low, value);
    if (layout.high.width != 0) {
        Write(words, layout.high, value >> layout.low.width);
    }
}

uint32_t VliwFieldAccessors::Get(VliwField field, const uint32_t* words) const {
    const VliwFieldLayout& layout = VliwFieldRowOf(field).Layout(generation_);
    return Read(words, layout.low) | Read(words, layout.high) << layout.low.width;
}

void VliwFieldAccessors::SetKcacheBank(uint32_t* words, uint32_t value, uint32_t selector) const {
    Set(selector == 0 ? VliwField::KcacheBank0 : VliwField::KcacheBank1, words, value);
}
uint32_t VliwFieldAccessors::KcacheBank(const uint32_t* words, uint32_t selector) const {
    return Get(selector == 0 ? VliwField::KcacheBank0 : VliwField::KcacheBank1, words);
}
void VliwFieldAccessors::SetKcacheMode(uint32_t* words, uint32_t value, uint32_t selector) const {
    Set(selector == 0 ? VliwField::KcacheMode0 : VliwField::KcacheMode1, words, value);
}
uint32_t VliwFieldAccessors::KcacheMode(const uint32_t* words, uint32_t selector) const {
    return Get(selector == 0 ? VliwField::KcacheMode0 : VliwField::KcacheMode1, words);
}
void VliwFieldAccessors::SetKcacheAddr(uint32_t* words, uint32_t value, uint32_t selector) const {
    Set(selector == 0 ? VliwField::KcacheAddr0 : VliwField::KcacheAddr1, words, value);
}
uint32_t VliwFieldAccessors::KcacheAddr(const uint32_t* words, uint32_t selector) const {
    return Get(selector == 0 ? VliwField::KcacheAddr0 : VliwField::KcacheAddr1, words);
}

void VliwFieldAccessors::SetCfOpcode40(uint32_t* words) const {
    SetCfOpcode(words, static_cast<uint32_t>(VliwCfOp::ExportDone));
}

void VliwFieldAccessors::SetMemReadOpFor(uint32_t* words, bool lds) const {
    SetMemReadOp(words, lds ? 5 : 7);
}

void VliwFieldAccessors::SetMemWriteOpFor(uint32_t* words, bool lds) const {
    SetMemWriteOp(words, lds ? 4 : 6);
}

VliwWord64 VliwFieldAccessors::GetNopGroupWord(uint32_t slot) const {
    YUB_ASSERT(slot < 5);
    const bool scalar = slot == 4;
    VliwWord64 word;
    const uint32_t select = scalar ? VliwSelect::kPreviousScalar : VliwSelect::kPreviousVector;
    const uint32_t channel = scalar ? 0 : slot;
    SetSrc0Sel(word.w, select);
    SetSrc0Chan(word.w, channel);
    SetSrc1Sel(word.w, select);
    SetSrc1Chan(word.w, channel);
    SetDstChan(word.w, channel);
    SetAluOpcode(word.w, static_cast<uint32_t>(VliwAluOp::Nop));
    return word;
}

uint32_t VliwFieldAccessors::CfOpcodeFor(VliwCfRole role) const {
    using enum VliwCfOp;
    const auto number = [](VliwCfOp op) { return static_cast<uint32_t>(op); };
    switch (role) {
    case VliwCfRole::MemoryExport: return number(MemoryExport);
    case VliwCfRole::TextureClause: return number(TexClause);
    case VliwCfRole::VertexClause: return number(VtxClause);
    // Its own opcode: closing it with the filler would leave the clause never run.
    case VliwCfRole::IndexedTexClause: return number(IndexedTexClause);
    case VliwCfRole::LoopStart: return number(LoopStart);
    case VliwCfRole::LoopStartDefault: return number(LoopStartDefault);
    case VliwCfRole::RepStart: return number(RepStart);
    case VliwCfRole::LoopContinue: return number(LoopContinue);
    case VliwCfRole::LoopBreak: return number(LoopBreak);
    case VliwCfRole::Push: return number(Push);
    case VliwCfRole::Else: return number(Else);
    case VliwCfRole::Pop: return number(Pop);
    case VliwCfRole::WaitAck: return number(WaitAck);
    case VliwCfRole::Filler: return number(Nop);
    case VliwCfRole::LastExport: return number(ExportDone);
    case VliwCfRole::RingWrite: return number(RingWrite);
    }
    return number(Nop);
}

uint32_t VliwFieldAccessors::StreamOutOpcode(uint32_t index) const {
    using enum VliwCfOp;
    switch (index) {
    case 1: return static_cast<uint32_t>(StreamOut1);
    case 2: return static_cast<uint32_t>(StreamOut2);
    case 3: return static_cast<uint32_t>(StreamOut3);
    default: return static_cast<uint32_t>(StreamOut0);
    }
}

}  // namespace yub::vliw
