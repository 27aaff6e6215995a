/*
 * Turns the table of peephole rows into patterns made of arena-held instructions and files them by
 * the opcode of their root, the last source node. Build reads the rows in order; for each,
 * BuildPattern makes the source nodes first, so that the targets can refer to names bound there,
 * and RegisterPattern settles the gain and files the pattern. FileRootKeys then flattens the filed
 * patterns into arrays that FindRootKeys slices by opcode, so Build must run before that lookup.
 * Operand ids, node ids and temporary numbers come from counters that run on from pattern to
 * pattern.
 */
#include "compiler/patterns/library.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/vector_alu.h"

namespace yub::sc {
namespace {

// The list ends at the first ScOpUnknown or at the end of the array, so an opcode behind a gap is
// not counted.
uint32_t NumOps(const std::array<McOp, kMaxPatternOps>& ops) {
    uint32_t n = 0;
    while (n < ops.size() && ops[n] != McOp::ScOpUnknown) {
        ++n;
    }
    return n;
}

uint32_t NumSrcs(const std::array<std::string_view, kMaxPatternSrcs>& srcs) {
    uint32_t n = 0;
    while (n < srcs.size() && !srcs[n].empty()) {
        ++n;
    }
    return n;
}

// The whole text must be one number: "0x1F" gives 31 and "12" gives 12. The prefix is cut off
// because from_chars does not accept it; an empty text, trailing characters or a value above 64
// bits fail the assert.
uint64_t ParseNumber(std::string_view text) {
    uint64_t value = 0;
    const bool hex = text.starts_with("0x");
    const std::string_view digits = hex ? text.substr(2) : text;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    YUB_ASSERT(error == std::errc() && end == digits.data() + digits.size());
    return value;
}

// A field of the instruction's class that a row sets.
void SetField(McInst& inst, const FieldRow& row) {
    const bool on = row.value != 0;
    // Looked up once for the several cases that use them. Those cases do not test the pointer, so
    // a row may set such a field just on an opcode of the matching class.
    auto* buffer = inst.TryAs<McBufferInst>();
    auto* ds = inst.TryAs<McDsInst>();
    switch (row.field) {
    case McField::IndexEnable: buffer->indexEnable = on; return;
    case McField::OffsetEnable: buffer->offsetEnable = on; return;
    case McField::Addr64: buffer->addr64 = on; return;
    case McField::Offset: inst.As<McVmemInst>()->offset = row.value; return;
    case McField::Glc: inst.As<McVmemInst>()->glc = on; return;
    case McField::Slc: inst.As<McVmemInst>()->slc = on; return;
    case McField::Tfe: inst.As<McVmemInst>()->tfe = on; return;
    case McField::Lds: inst.As<McBufferLoadInst>()->lds = on; return;
    case McField::Gds: ds->gds = on; return;
    case McField::DsOffset:
    // The offset of a single access and the first offset of a pair share offset0.
    case McField::DsPairOffset0: ds->offset0 = row.value; return;
    case McField::DsPairOffset1: ds->offset1 = row.value; return;
    case McField::DescriptorBytes: inst.As<McDescriptorBfeInst>()->field.descriptorBytes = row.value; return;
    case McField::DescriptorDword: inst.As<McDescriptorBfeInst>()->field.dword = row.value; return;
    case McField::DenormMode: inst.AsVectorAlu()->denormMode = static_cast<DenormMode>(row.value); return;
    case McField::AluOpcode: inst.As<McLaneOtherInst>()->aluOpcode = static_cast<McOp>(row.value); return;
    case McField::LanePattern: inst.As<McLaneOtherInst>()->pattern = static_cast<LaneShuffleMode>(row.value); return;
    case McField::LaneShift: inst.As<McLaneOtherInst>()->shift = static_cast<LaneShift>(row.value); return;
    case McField::BoundCtrl: inst.As<McLaneOtherInst>()->boundCtrl = on; return;
    case McField::QuadSwizzle: ds->quadSwizzle = on; return;
    case McField::SkipsActiveTest: inst.As<McReceiveLaneInst>()->skipsActiveTest = on; return;
    default: YUB_ASSERT(false && "a field that rows do not set");
    }
}

// Rows write a kind as the number of its enumerator, not by its name.
McOperandKind ParseKind(std::string_view text) {
    return static_cast<McOperandKind>(ParseNumber(text));
}

// A free operand is as wide as a register of its kind, the first that its text names: EXEC, VCC, the flat-scratch
// base, a lane mask and the live mask take 8 bytes, the others 4.
uint32_t FreeOperandSize(std::string_view kinds) {
    if (kinds.empty()) {
        // With no kind named, the operand counts as a 4-byte one.
        return 4;
    }
    using enum McOperandKind;
    switch (ParseKind(kinds.substr(0, kinds.find('|')))) {
    case Exec:
    case Vcc:
    case FlatScratch:
    case VirtualLaneMask:
    case LiveMask: return 8;
    default: return 4;
    }
}

// One operand text of a row, without its name.
struct OperandText {
    std::string_view name;
    std::string_view kinds;
    bool optional = false;
    bool carry = false;
    // Set by a leading ^: a target's source then stays with the bound operand and records no
    // source node and index to take it from.
    bool byBinding = false;
};

// Takes the marks off from the outside in: trailing ? and * in either order, then a leading ^,
// then what follows the first colon. "^a:3|5?" gives the name "a" and the kinds "3|5", with
// optional and byBinding set.
OperandText Split(std::string_view text) {
    OperandText parsed;
    while (!text.empty() && (text.back() == '?' || text.back() == '*')) {
        (text.back() == '?' ? parsed.optional : parsed.carry) = true;
        text.remove_suffix(1);
    }
    if (text.starts_with('^')) {
        parsed.byBinding = true;
        text.remove_prefix(1);
    }
    const size_t colon = text.find(':');
    parsed.name = text.substr(0, colon);
    if (colon != std::string_view::npos) {
        parsed.kinds = text.substr(colon + 1);
    }
    return parsed;
}

// The names by which a row reads the results of its nodes.
constexpr std::array<std::string_view, 12> kSrcNodeNames = {"s0", "s1", "s2", "s3", "s4",  "s5",
                                                            "s6", "s7", "s8", "s9", "s10", "s11"};
constexpr std::array<std::string_view, 12> kSecondResultNames = {"s0.1", "s1.1", "s2.1", "s3.1", "s4.1",  "s5.1",
                                                                 "s6.1", "s7.1", "s8.1", "s9.1", "s10.1", "s11.1"};
constexpr std::array<std::string_view, 12> kDstNodeNames = {"d0", "d1", "d2", "d3", "d4",  "d5",
                                                            "d6", "d7", "d8", "d9", "d10", "d11"};

// A digit must follow the side letter, so a free operand may be named "s" or "src" without being
// taken for a node's result.
bool IsNodeRef(std::string_view name, char side) {
    return name.size() >= 2 && name[0] == side && name[1] >= '0' && name[1] <= '9';
}

// The operands of one pattern while its row is read: names to pattern operands and their machine operands.
class RowReader {
public:
    // The operand list and the temporary counter are the caller's, held by reference, so ids and
    // numbers go on from the previous pattern. The names belong to this reader and end with its
    // row.
    RowReader(Arena& arena, ArenaStdVector<PatternOperand*>& operands, int32_t& tempCounter, McInst& pool)
        : arena_(arena), operands_(operands), tempCounter_(tempCounter), pool_(pool), names_(arena) {
        // Enough for nearly every row: the names are read once per pattern, and each growth abandons a block.
        names_.reserve(kExpectedNames);
    }

    PatternOperand& NewInfo() {
        PatternOperand* info = arena_.New<PatternOperand>();
        // The id is the operand's place in the list, so it must be taken before push_back, and
        // entries may not be removed or reordered later.
        info->id = static_cast<uint32_t>(operands_.size());
        operands_.push_back(info);
        return *info;
    }

    McOperand* NewTemp(McOperandKind kind, uint32_t size) {
        McOperand* operand = arena_.New<McOperand>();
        operand->kind = kind;
        // The counter drops before it is used: from 0, the first temporary is -1 and the next -2.
        // No two calls on one counter give the same number.
        operand->number = --tempCounter_;
        operand->size = static_cast<uint16_t>(size);
        operand->def = &pool_;
        return operand;
    }

    // What a name stands for: the machine operand that pattern instructions hold, and the id of
    // the pattern operand that later reads tie to. Results of nodes are bound with node -1, as
    // they were not first read as a source.
    struct Bound {
        McOperand* operand;
        uint32_t id;
        int32_t node;  // Source node and index where it was first read, or -1.
        uint32_t index;
    };

    // Searches in the order of binding, so the first binding of a name wins. The pointer leads
    // into names_ and holds just until the next call of Name, which may move the entries.
    const Bound* Find(std::string_view name) const {
        for (const auto& [key, bound] : names_) {
            if (key == name) {
                return &bound;
            }
        }
        return nullptr;
    }
    // The key is a view and not a copy: the text it points into must outlive the reader.
    void Name(std::string_view name, const Bound& bound) { names_.emplace_back(name, bound); }

    // A source of a source node; its pattern operand.
    const PatternOperand& AddMatchSrc(McInst& inst, uint32_t i, std::string_view text, uint32_t node) {
        // x[o:s] and a[+o:s]: the bytes that the source reads.
        int32_t sliceOffset = -1, sliceSize = -1;
        bool relative = false;
        if (const size_t bracket = text.find('['); bracket != std::string_view::npos) {
            // For "a[+4:4]" the slice is "+4:4"; the plus makes it relative, leaving offset 4 and
            // size 4, and the text shrinks to "a".
            std::string_view slice = text.substr(bracket + 1, text.find(']') - bracket - 1);
            relative = slice.starts_with('+');
            slice.remove_prefix(relative ? 1 : 0);
            const size_t colon = slice.find(':');
            sliceOffset = static_cast<int32_t>(ParseNumber(slice.substr(0, colon)));
            sliceSize = static_cast<int32_t>(ParseNumber(slice.substr(colon + 1)));
            // Whatever follows the bracket is cut off with it, so kinds and marks must stand
            // before it, as in "x:3?[0:4]".
            text = std::string_view(text).substr(0, bracket);
        }
        const OperandText parsed = Split(text);
        PatternOperand* info = nullptr;
        if (relative) {
            // A relative slice is counted from an operand that an earlier source bound, so the
            // name must be known by now. The instruction gets the whole operand; tieOffset and
            // accessSize say which part of it is meant.
            const Bound* whole = Find(parsed.name);
            YUB_ASSERT(whole);
            inst.SetSrcRaw(i, whole->operand);
            info = &NewInfo();
            info->flags |= PatternOperand::TiedPart;
            info->tie = static_cast<int32_t>(whole->id);
            info->tieOffset = sliceOffset;
            info->accessSize = sliceSize;
            hasPartTies = true;
        } else if (IsNodeRef(parsed.name, 's')) {
            // Results are named as their nodes are read, so a node must stand in the row after the
            // nodes whose results it reads.
            const Bound* result = Find(parsed.name);
            YUB_ASSERT(result);
            inst.SetSrcRaw(i, result->operand);
            info = &NewInfo();
            const std::span<const NodeRead> reads(nodeReads_.data(), nodeReadCount_);
            const auto earlier = std::ranges::find(reads, parsed.name, &NodeRead::first);
            if (earlier != reads.end()) {
                // A second read of a node's result is the same value, matched once.
                info->flags |= PatternOperand::Tied;
                info->tie = static_cast<int32_t>(earlier->second);
            } else {
                info->flags |= PatternOperand::FromNode;
                info->defNode = static_cast<int32_t>(ParseNumber(parsed.name.substr(1)));
                YUB_ASSERT(nodeReadCount_ < nodeReads_.size());
                nodeReads_[nodeReadCount_++] = {parsed.name, info->id};
            }
        } else if (parsed.name.starts_with("0x") || (parsed.name[0] >= '0' && parsed.name[0] <= '9')) {
            // Numbers are tried before names, so an operand's name may not begin with a digit. The
            // source then matches this one value.
            const uint64_t value = ParseNumber(parsed.name);
            inst.SetSrcImm64(i, value);
            info = &NewInfo();
            info->flags |= PatternOperand::ExactConst;
            info->kind = McOperandKind::Immediate;
            info->value = value;
        } else if (const Bound* earlier = Find(parsed.name)) {
            // A name read again stands for the same value: the source reuses the machine operand
            // and ties to the pattern operand of the first read.
            inst.SetSrcRaw(i, earlier->operand);
            info = &NewInfo();
            info->flags |= PatternOperand::Tied;
            info->tie = static_cast<int32_t>(earlier->id);
        } else {
            // The first read of a free name. Its kind stays None until the kinds in the text fill
            // it in below.
            McOperand* operand = NewTemp(McOperandKind::None, FreeOperandSize(parsed.kinds));
            inst.SetSrcRaw(i, operand);
            info = &NewInfo();
            // A name such as "#k" takes a constant whose value is not fixed here, unlike a number,
            // which sets ExactConst.
            if (parsed.name.starts_with('#')) {
                info->kind = McOperandKind::Immediate;
            }
            // Node and index are kept so that a target naming this operand can be led back to the
            // source that was matched.
            Name(parsed.name, {operand, info->id, static_cast<int32_t>(node), i});
        }
        if (!parsed.kinds.empty()) {
            size_t start = 0;
            // For "3|5" the first turn reads "3" and moves start to 2; the second finds no further
            // bar, reads "5" to the end and sets start to npos, which ends the loop.
            for (size_t bar = parsed.kinds.find('|'); start != std::string_view::npos;) {
                const McOperandKind kind = ParseKind(parsed.kinds.substr(start, bar - start));
                // The first kind fills an unset kind and the rest become alternatives. A "#" name
                // is Immediate already, so all kinds in its text become alternatives.
                if (info->kind == McOperandKind::None) {
                    info->kind = kind;
                } else {
                    info->kindAlts[info->kindAltCount++] = kind;
                }
                start = bar == std::string_view::npos ? bar : bar + 1;
                bar = parsed.kinds.find('|', start);
            }
        }
        // A relative slice has its place in tieOffset already; -1 means that the text had no
        // slice.
        if (!relative && sliceOffset >= 0) {
            info->byteOffset = sliceOffset;
            info->accessSize = sliceSize;
        }
        if (parsed.optional) {
            info->flags |= PatternOperand::Optional;
        }
        if (parsed.carry) {
            info->flags |= PatternOperand::CarryModifiers;
        }
        return *info;
    }

    ArenaStdVector<std::pair<std::string_view, Bound>> const& Names() const { return names_; }
    bool hasPartTies = false;

private:
    static constexpr size_t kExpectedNames = 32;
    // The first read of each node's result, by the name it is read by: a result, or its second one.
    using NodeRead = std::pair<std::string_view, uint32_t>;

    Arena& arena_;
    ArenaStdVector<PatternOperand*>& operands_;
    int32_t& tempCounter_;
    McInst& pool_;
    ArenaStdVector<std::pair<std::string_view, Bound>> names_;
    // One entry for each name that a node's result can have is enough, since a repeated read ties
    // to the first and adds none.
    std::array<NodeRead, kSrcNodeNames.size() + kSecondResultNames.size()> nodeReads_{};
    uint32_t nodeReadCount_ = 0;
};

}  // namespace

void ApplyFieldRows(McInst& inst, const FieldRows& rows) {
    for (const FieldRow& row : rows) {
        // An entry with the zero McField sets nothing, so a row may leave entries unfilled.
        if (row.field != McField{}) {
            SetField(inst, row);
        }
    }
}

PeepholeLibrary::PeepholeLibrary(ScCompiler& compiler, Arena& arena)
    : compiler_(compiler),
      arena_(arena),
      operands_(arena),
      patterns_(arena),
      byOpcode_(arena),
      rootKeys_(arena),
      rootKeyStart_(arena),
      rootSources_(arena) {
    // Every opcode gets a list, even if it stays empty, so that lookups can index by opcode
    // without a test.
    byOpcode_.resize(kMcOpCount, ArenaStdVector<PeepholePattern*>(arena));
}

// With a null filter every row is filed. The context is handed to the filter untouched.
void PeepholeLibrary::Build(Filter filter, const void* context) {
    // Pattern instructions take no ids of the compile, so that building the library changes no order in it.
    const uint32_t savedInstId = compiler_.mc.nextInstId;
    // The instruction that stands as the definer of every pattern operand.
    pool_ = CreateMcInstInArena(arena_, compiler_, McOp::VNop);
    // The pool instruction takes one number of this counter, so the node ids of the first pattern
    // start after it.
    ++instIdCounter_;
    for (const PatternRow& row : PeepholePatternRows()) {
        // A row that the filter rejects is still built, just not filed, so the ids of the other
        // patterns do not depend on the filter.
        BuildPattern(row, !filter || filter(row.number, context));
    }
    compiler_.mc.nextInstId = savedInstId;
    // Must come after the last row: the keys copy each pattern's gain, which RegisterPattern may
    // have computed, and follow the finished lists.
    FileRootKeys();
}

// Patterns come in the order of their rows, because Build files each one as it is built.
std::span<PeepholePattern* const> PeepholeLibrary::FindPatterns(McOp opcode) const {
    return byOpcode_[static_cast<uint32_t>(opcode)];
}

std::span<const PatternRootKey> PeepholeLibrary::FindRootKeys(McOp opcode) const {
    const auto k = static_cast<uint32_t>(opcode);
    // The start of the next opcode is the end of this one. With starts 0, 0, 3, opcode 0 has no
    // keys and opcode 1 has keys 0 to 2.
    return std::span(rootKeys_).subspan(rootKeyStart_[k], rootKeyStart_[k + 1] - rootKeyStart_[k]);
}

void PeepholeLibrary::FileRootKeys() {
    // Cleared first, so that a second run replaces the arrays instead of adding to them.
    rootKeys_.clear();
    rootKeyStart_.clear();
    rootSources_.clear();
    for (const ArenaStdVector<PeepholePattern*>& filed : byOpcode_) {
        rootKeyStart_.push_back(static_cast<uint32_t>(rootKeys_.size()));
        for (PeepholePattern* pattern : filed) {
            const PatternNode& root = pattern->Root();
            PatternRootKey& key =
                rootKeys_.emplace_back(PatternRootKey{.pattern = pattern,
                                                      .gain = pattern->gain,
                                                      .phase = pattern->phase,
                                                      .firstSource = static_cast<uint32_t>(rootSources_.size()),
                                                      .sourceCount = static_cast<uint16_t>(root.srcs.size()),
                                                      .optionGated = pattern->optionGated});
            for (uint32_t i = 0; i < root.srcs.size(); ++i) {
                const PatternOperand& info = Operand(root.srcs[i]);
                // Just the first sources, as many as definers has room for, get a mask. It joins
                // the bits of all opcodes that fit the defining node, scalar twins included; other
                // sources keep the default.
                if (i < key.definers.size() && info.Has(PatternOperand::FromNode)) {
                    key.definers[i] = 0;
                    for (const McOp opcode : pattern->src[static_cast<uint32_t>(info.defNode)]->fittingOpcodes) {
                        key.definers[i] |= PatternRootKey::DefinerBit(opcode);
                    }
                }
                // Every source of the root is stored, in order and without a gap, so firstSource
                // and sourceCount are enough to find them. The flags are narrowed to 8 bits here:
                // a flag above those would be lost.
                rootSources_.push_back({.value = info.value,
                                        .defNode = info.Has(PatternOperand::FromNode)
                                                       ? pattern->src[static_cast<uint32_t>(info.defNode)]
                                                       : nullptr,
                                        .kind = info.kind,
                                        .kindAlts = info.kindAlts,
                                        .kindAltCount = info.kindAltCount,
                                        .flags = static_cast<uint8_t>(info.flags)});
            }
        }
    }
    // One more start closes the last opcode's range; FindRootKeys reads entry k + 1 even for that
    // one.
    rootKeyStart_.push_back(static_cast<uint32_t>(rootKeys_.size()));
}

void PeepholeLibrary::BuildPattern(const PatternRow& row, bool file) {
    McInst& pool = *pool_;
    PeepholePattern& pattern = *arena_.New<PeepholePattern>(arena_);
    pattern.row = &row;
    pattern.number = row.number;
    pattern.gain = row.gain;
    pattern.phase = row.phase;
    pattern.optionGated = row.optionGated;
    pattern.requeueOperandDefs = row.requeueOperandDefs;
    // Operands and nodes made from here on belong to this pattern alone, so its ids form one
    // unbroken range, closed by operandIdEnd below.
    pattern.operandIdFirst = NumOperandIds();
    pattern.nodeIdFirst = instIdCounter_;
    RowReader reader(arena_, operands_, tempCounter_, pool);

    // An operand has one defining instruction: the other alternatives get copies of it.
    const auto SetResult = [&](PatternNode& node, uint32_t d, McOperand* operand) {
        node.alts[0]->SetDstOperand(d, operand);
        for (uint32_t k = 1; k < node.NumAlts(); ++k) {
            McOperand* copy = arena_.New<McOperand>(*operand);
            copy->def = nullptr;
            node.alts[k]->SetDstOperand(d, copy);
        }
    };

    const auto newNode = [&](const std::array<McOp, kMaxPatternOps>& ops) {
        PatternNode& node = *arena_.New<PatternNode>(arena_);
        node.id = instIdCounter_++;
        for (uint32_t k = 0; k < NumOps(ops); ++k) {
            McInst* inst = CreateMcInstInArena(arena_, compiler_, ops[k]);
            YUB_ASSERT(inst);
            node.alts.push_back(inst);
        }
        // The first alternative stands for the node where one instruction is enough, so a row must
        // give each node at least one opcode.
        node.inst = node.alts[0];
        return &node;
    };

    for (uint32_t n = 0; n < row.numSrc; ++n) {
        const SrcNodeRow& s = row.src[n];
        PatternNode& node = *newNode(s.ops);
        // Keeps the scalar twins out, both from fittingOpcodes below and from the opcodes that
        // RegisterPattern files the root under.
        node.vectorOnly = s.twin == Twin::Exact;
        node.leeway.fields = s.relaxed;
        node.leeway.srcFields = s.relaxedSrcs;
        node.leeway.flags = s.relaxedFlags;
        // The results first, then the sources, each taking its temporary number and its operand id in that order.
        for (uint32_t d = 0; d < s.numResults; ++d) {
            // The first result is as wide as that of the first opcode, also for the other
            // alternatives; a second result counts as 8 bytes.
            const uint32_t size = d == 0 ? OpInfo(s.ops[0]).dstSize : 8;
            McOperand* result = reader.NewTemp(McOperandKind::None, size);
            const ResultRow& r = s.results[d];
            if (r.use != ResultRow::TakenIfPresent) {
                // The fit check wants the destinations of the pattern instruction in every candidate.
                SetResult(node, d, result);
            }
            PatternOperand& info = reader.NewInfo();
            info.useLimit = r.usesInside;
            if (r.use == ResultRow::Taken || r.use == ResultRow::TakenIfPresent) {
                info.flags |= PatternOperand::SkipUseCheck;
            }
            if (r.use == ResultRow::TakenIfPresent) {
                info.flags |= PatternOperand::Optional;
            }
            node.dsts.push_back(info.id);
            const std::string_view name = d == 0 ? kSrcNodeNames[n] : kSecondResultNames[n];
            // The first result of the last source node is the root's and goes by "r" instead of
            // its number: three nodes give s0, s1 and r.
            reader.Name(n + 1 == row.numSrc && d == 0 ? "r" : name, {result, info.id, -1, 0});
        }
        for (uint32_t i = 0; i < NumSrcs(s.srcs); ++i) {
            const PatternOperand& info = reader.AddMatchSrc(*node.inst, i, s.srcs[i], n);
            node.srcs.push_back(info.id);
            // The other alternatives share the operands of the first.
            for (McInst* inst : node.alts) {
                inst->SetSrcRaw(i, node.inst->GetSrc(i));
            }
        }
        for (McInst* inst : node.alts) {
            ApplyFieldRows(*inst, s.fields);
            if (McVopInst* vop = inst->AsVectorAlu()) {
                vop->negMask = s.negMask;
                vop->absMask = s.absMask;
            }
            // Never means that the row sets no condition, so a row cannot ask for that code
            // itself.
            if (s.cond != McCond::Never) {
                inst->SetConditionCode(s.cond);
            }
            if (McImageInst* image = inst->TryAs<McImageInst>()) {
                image->dim = s.image.dim;
                image->variant.compare = s.image.compare;
            }
        }
        // Taken before the optional sources are removed below, so the cost is that of the
        // instruction with all its sources.
        node.cost = node.inst->Cost();
        for (const McInst* alt : node.alts) {
            // Each alternative is listed with its scalar twin, if it has one and the node allows
            // it; FileRootKeys builds the definer masks from this list.
            node.fittingOpcodes.push_back(alt->Opcode());
            if (const McOp twin = alt->Row().scalarTwin; twin != McOp::ScOpUnknown && !node.vectorOnly) {
                node.fittingOpcodes.push_back(twin);
            }
        }
        // Trailing optional sources are left off, so that a candidate without them fits.
        for (uint32_t i = static_cast<uint32_t>(node.srcs.size());
             i > 0 && Operand(node.srcs[i - 1]).Has(PatternOperand::Optional); --i) {
            // Goes from the back and stops at the first source that is not optional: a, b?, c?
            // leaves a, while a, b?, c keeps all three. node.srcs still lists the removed ones.
            for (McInst* inst : node.alts) {
                inst->RemoveSrc(i - 1);
            }
        }
        pattern.src.push_back(&node);
    }
    for (uint32_t n = 0; n < row.numDst; ++n) {
        const DstNodeRow& t = row.dst[n];
        PatternNode& node = *newNode(t.ops);
        for (McInst* inst : node.alts) {
            ApplyFieldRows(*inst, t.fields);
            if (t.cond != McCond::Never) {
                inst->SetConditionCode(t.cond);
            }
        }
        // A plus splits off a second result: "r+s0.1" replaces the root's result and also takes
        // over the second result of node 0.
        const size_t plus = t.dst.find('+');
        const std::string_view firstDst = t.dst.substr(0, plus);
        PatternOperand& result = reader.NewInfo();
        if (firstDst == "none") {
            // A target without a result still gets a pattern operand, so dsts[0] exists for every
            // target.
            result.kind = McOperandKind::None;
            node.replacesRoot = true;
        } else if (firstDst == "r" || IsNodeRef(firstDst, 's')) {
            const RowReader::Bound* root = reader.Find(firstDst);
            YUB_ASSERT(root);
            result.flags |= PatternOperand::Tied;
            result.tie = static_cast<int32_t>(root->id);
            result.kind = McOperandKind::None;
            // A result of its own, so that the instruction costs what the one made from it will.
            SetResult(node, 0, reader.NewTemp(McOperandKind::None, root->operand->size));
        } else {
            // new:K:N
            const std::string_view spec = t.dst.substr(4);
            // For "new:4:8" the spec is "4:8": a fresh operand of kind 4 and 8 bytes. It is named
            // after its target, so that later targets can read it as d0, d1 and so on.
            const size_t colon = spec.find(':');
            result.kind = ParseKind(spec.substr(0, colon));
            result.accessSize = static_cast<int32_t>(ParseNumber(spec.substr(colon + 1)));
            McOperand* fresh = reader.NewTemp(result.kind, static_cast<uint32_t>(result.accessSize));
            SetResult(node, 0, fresh);
            reader.Name(kDstNodeNames[n], {fresh, result.id, -1, 0});
        }
        node.dsts.push_back(result.id);
        if (plus != std::string_view::npos) {
            // A second result, which takes over one of a source node.
            const RowReader::Bound* taken = reader.Find(t.dst.substr(plus + 1));
            YUB_ASSERT(taken);
            PatternOperand& second = reader.NewInfo();
            second.flags |= PatternOperand::Tied;
            second.tie = static_cast<int32_t>(taken->id);
            node.dsts.push_back(second.id);
        }
        for (uint32_t i = 0; i < NumSrcs(t.srcs); ++i) {
            std::string_view text = t.srcs[i];
            PatternOperand& info = reader.NewInfo();
            if (const size_t bracket = text.find('['); bracket != std::string_view::npos) {
                // dN[o:s]: a slice of an earlier target's result.
                const std::string_view slice = text.substr(bracket + 1, text.size() - bracket - 2);
                // The closing bracket must be the last character here: "d0[4:4]" gives the slice
                // "4:4", then offset 4 and size 4.
                const size_t colon = slice.find(':');
                info.byteOffset = static_cast<int32_t>(ParseNumber(slice.substr(0, colon)));
                info.accessSize = static_cast<int32_t>(ParseNumber(slice.substr(colon + 1)));
                text = text.substr(0, bracket);
            }
            const OperandText parsed = Split(text);
            int32_t fromNode = -1;
            uint32_t fromIndex = 0;
            if (parsed.name.starts_with('#') || parsed.name.starts_with("0x") ||
                (parsed.name[0] >= '0' && parsed.name[0] <= '9')) {
                // A literal of the pattern, or a constant that Apply fills in.
                info.flags |= PatternOperand::ExactConst;
                info.kind = McOperandKind::Immediate;
                // A "#" name is not looked up among the bound names, even if a source used the
                // same one. The 0 only holds the place, and the pattern's apply step has to write
                // the value.
                info.value = parsed.name.starts_with('#') ? 0 : ParseNumber(parsed.name);
                for (McInst* inst : node.alts) {
                    inst->SetSrcImm64(i, info.value);
                    inst->SetSrcAccessSize(i, inst->Row().SrcWidth(i) == 8 ? 8 : 4);
                }
            } else {
                const RowReader::Bound* bound = reader.Find(parsed.name);
                YUB_ASSERT(bound);
                info.tie = static_cast<int32_t>(bound->id);
                // A plain name leads back to the source where it was first read: if a was source 1
                // of node 0, this gives node 0 and index 1. With ^a, or for a node's result,
                // fromNode stays -1.
                if (!parsed.byBinding && !IsNodeRef(parsed.name, 'd') && !IsNodeRef(parsed.name, 's')) {
                    fromNode = bound->node;
                    fromIndex = bound->index;
                }
                for (McInst* inst : node.alts) {
                    inst->SetSrcRaw(i, bound->operand);
                }
            }
            for (McInst* inst : node.alts) {
                if (McVopInst* vop = inst->AsVectorAlu()) {
                    vop->negMask = t.negMask;
                    vop->absMask = t.absMask;
                }
            }
            node.srcs.push_back(info.id);
            // These two lists run in step with srcs, so every source adds an entry to both, even
            // when it has no source node.
            node.srcFromNode.push_back(fromNode);
            node.srcFromIndex.push_back(fromIndex);
        }
        pattern.dst.push_back(&node);
    }
    pattern.operandIdEnd = NumOperandIds();
    pattern.hasPartTies = reader.hasPartTies;
    // The largest counts over all built patterns, including those that are not filed.
    maxPatternNodes_ = std::max(maxPatternNodes_, instIdCounter_ - pattern.nodeIdFirst);
    maxPatternOperands_ = std::max(maxPatternOperands_, pattern.operandIdEnd - pattern.operandIdFirst);
    patterns_.push_back(&pattern);
    // A pattern that is not filed keeps the gain of its row, even if that is the kComputedGain
    // marker, and a commutableCount that was never added up.
    if (file) {
        RegisterPattern(pattern);
    }
}

int32_t PeepholePattern::ComputeGain() const {
    int32_t total = 0;
    for (const PatternNode* node : src) {
        // The costs are cast before they are summed, so a dearer replacement gives a negative gain
        // instead of wrapping. Two sources of cost 4 and one target of cost 12 give -4.
        total += static_cast<int32_t>(node->cost);
    }
    for (const PatternNode* node : dst) {
        total -= static_cast<int32_t>(node->inst->Cost());
    }
    return total;
}

void PeepholeLibrary::RegisterPattern(PeepholePattern& pattern) {
    for (const PatternNode* node : pattern.src) {
        pattern.commutableCount += node->inst->Row().commutative;
    }
    // A gain given by the row stands as it is; just the marker is replaced by the difference in
    // costs.
    if (pattern.gain == kComputedGain) {
        pattern.gain = pattern.ComputeGain();
    }
    const PatternNode& root = pattern.Root();
    for (uint32_t k = 0; k < root.NumAlts(); ++k) {
        const McOp opcode = root.Alt(k);
        byOpcode_[static_cast<uint32_t>(opcode)].push_back(&pattern);
        const McOp twin = OpInfo(opcode).scalarTwin;
        // The same test as for fittingOpcodes. The two must agree, or a root could be looked up
        // under an opcode that its node does not list, or never be found under one that it does.
        if (twin != McOp::ScOpUnknown && !root.vectorOnly) {
            byOpcode_[static_cast<uint32_t>(twin)].push_back(&pattern);
        }
    }
}

}  // namespace yub::sc
