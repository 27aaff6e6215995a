// Reassociation of chains of one associative and commutative operation: ((((a + b) + c) + 1.0) + 2.0) keeps one
// literal, and a chain at least as deep as the rebalancing threshold becomes a tree of about half its height, which
// the VLIW groups can issue in parallel. A chain runs from its root through one source of each node (the chain side);
// the other source of each node is its operand. Every node below the root has one reader, the node above it, and lies
// in the root's block, so the rewrites only touch instructions that nothing else sees.
//
// A one-channel opcode (the integer products on the VLIW targets) computes one value from fixed components of its
// sources: source 1 is read through component w of its swizzle and source 2 through component x. Its chains are
// reshaped the same way; an operand record that moves to the other source position takes the channel that it read
// to that position's component.
//
// Only rewrites that keep every result bit run on strict instructions: float add, multiply and the legacy minimum and
// maximum (whose NaN rules depend on the operand order) are left alone unless the instruction may be computed
// inexactly. The high halves of products are not associative and are never chained.

#include <algorithm>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"

namespace yub::sc {
namespace {

int ChainIndex(const ScInst& node) {
    return node.HasFlag(InstFlag::ChainSide) ? 2 : 1;
}

int OperandIndex(const ScInst& node) {
    return 3 - ChainIndex(node);
}

ScInst* ChainDef(const ScInst& node) {
    return node.GetOperandDef(ChainIndex(node));
}

// The component through which a one-channel opcode reads source 1 or 2.
constexpr int kOneChannelComponent[] = {kSelectNone, kChannelW, kChannelX};

// The swizzle that reads, at source position `to`, the channel that `swizzle` read at position `from`.
Swizzle MoveOneChannelRead(Swizzle swizzle, int from, int to) {
    Swizzle moved = kUnusedSwizzle;
    moved[kOneChannelComponent[to]] = swizzle[kOneChannelComponent[from]];
    return moved;
}

// A one-channel read of `channel` at source position `index`.
Swizzle OneChannelRead(int index, int channel) {
    Swizzle swizzle = kUnusedSwizzle;
    swizzle[kOneChannelComponent[index]] = static_cast<uint8_t>(channel);
    return swizzle;
}

// The channel that the root's value is kept in by a one-channel chain: its first channel that receives the result.
int ResultChannel(const ScInst& root) {
    return WriteMaskToChannelFlags(root.writeMask).First();
}

// The constant that `node` reads through source `index`, in the channels of `mask`.
bool OperandConstant(const ScInst& node, int index, WriteMask mask, bool oneChannel, LiteralVec4& out) {
    if (!oneChannel) {
        return node.GetSrcConstantVector(index, mask, out);
    }
    LiteralComponent value;
    if (!node.GetSrcScalarConstantMasked(index, value)) {
        return false;
    }
    for (int c : mask.Written()) {
        out.Set(c, value.bits);
    }
    return true;
}

bool IsAddOrSub(const ScInst& inst) {
    return inst.Is(IrOp::AddI32, IrOp::SubI32);
}

bool IsInexactFloatChain(IrOp op) {
    using enum IrOp;
    return op == AddF32 || op == VliwAddF32 || op == MulLegacyF32 || op == MaxLegacyF32 || op == MinLegacyF32;
}

// The opcodes whose chains may be regrouped at all: the operation is associative and commutative bit for bit.
bool IsChainOpcode(IrOp op) {
    using enum IrOp;
    switch (op) {
    case AddF32:
    case VliwAddF32:
    case MulLegacyF32:
    case MaxLegacyF32:
    case MinLegacyF32:
    case MaxF32:
    case MinF32:
    case And:
    case Or:
    case Xor:
    case AddI32:
    case SubI32:
    case MaxI32:
    case MinI32:
    case MaxU32:
    case MinU32:
    case MulLoI32:
    case MulLoU32: return true;
    default: return false;
    }
}

// A two-source node with nothing but its two operands.
bool HasChainShape(const ScInst& inst) {
    return inst.srcCount == 2 && !inst.HasTiedSrc();
}

// Moves the whole source record (definition, modifiers and swizzle) from source `fromIndex` of some node into
// `inst`'s source `index`.
void SetSrcRecord(ScInst& inst, int index, const OperandRecord& from, int fromIndex, bool oneChannel) {
    inst.RedirectSrcRemovingOld(index, from.def);
    OperandRecord& src = inst.Src(index);
    src.value = from.value;
    src.kind = from.kind;
    src.number = from.number;
    src.CopyModsAndSwizzle(from);
    if (oneChannel) {
        src.swizzle = MoveOneChannelRead(from.swizzle, fromIndex, index);
    }
}

// The nodes of the chain from the root down, following the chain sides, `depth` of them at most.
ArenaVector<ScInst*> ChainNodes(ScInst& root, int depth, ScCompiler& compiler) {
    ArenaVector<ScInst*> nodes(compiler.GetPassArena());
    for (ScInst* node = &root; node && static_cast<int>(nodes.Size()) < depth; node = ChainDef(*node)) {
        nodes.PushBack(node);
    }
    return nodes;
}

// Rewrites the chain's channels into the root's: each node writes the root's channels, and reads the node below it
// with the identity swizzle over them, the node below taking over the swizzle by composing it into its own sources.
// A one-channel node computes the same value whatever it writes: it reads the node below in the root's result
// channel, and the sources of the node below stay as they are.
void NormalizeChannels(const ArenaVector<ScInst*>& nodes, bool oneChannel) {
    const WriteMask mask = nodes[0]->writeMask;
    const ChannelFlags written = mask.Written();
    for (uint32_t level = 0; level + 1 < nodes.Size(); ++level) {
        ScInst& node = *nodes[level];
        ScInst& below = *nodes[level + 1];
        const int chain = ChainIndex(node);
        if (oneChannel) {
            node.SetSrcSwizzle(chain, OneChannelRead(chain, ResultChannel(*nodes[0])));
            below.writeMask = mask;
            continue;
        }
        const Swizzle through = node.GetSrcSwizzle(chain);
        for (int i : below.SrcIndices()) {
            const Swizzle old = below.GetSrcSwizzle(i);
            Swizzle composed = kUnusedSwizzle;
            for (int c : written) {
                if (through.Uses(c) && old.Uses(through[c])) {
                    composed[c] = old[through[c]];
                }
            }
            below.SetSrcSwizzle(i, composed);
        }
        node.SetSrcSwizzle(chain, IdentitySwizzleForMask(mask));
        below.writeMask = mask;
    }
}

// How a constant operand of a node enters the root's value.
enum class ConstantRole : uint8_t {
    Operand,     // Combined with the opcode itself.
    Subtrahend,  // Subtracted: its negation is added.
    Minuend,     // The constant minus the rest, at the bottom of an add and subtract chain.
};

struct ConstantNode {
    int level;
    ConstantRole role;
};

// The constant that the chain's operands add up to, over the root's channels; false when a channel does not fold.
bool CombineConstants(const ScOpInfo& info, const ArenaVector<ScInst*>& nodes,
                      const ArenaVector<ConstantNode>& constants, bool addSub, bool oneChannel, ScCompiler& compiler,
                      LiteralVec4& total) {
    const ScOpInfo& combine = addSub ? *compiler.GetOpInfo(IrOp::AddI32) : info;
    const WriteMask mask = nodes[0]->writeMask;
    for (uint32_t k = 0; k < constants.Size(); ++k) {
        const ScInst& node = *nodes[constants[k].level];
        LiteralVec4 value;
        if (!OperandConstant(node, OperandIndex(node), mask, oneChannel, value)) {
            return false;
        }
        for (int c : mask.Written()) {
            uint32_t bits = value.bits[c];
            if (constants[k].role == ConstantRole::Subtrahend) {
                bits = 0u - bits;
            }
            if (k == 0) {
                total.Set(c, bits);
                continue;
            }
            const uint32_t operands[3] = {0, total.bits[c], bits};
            uint32_t out = 0;
            if (!combine.FoldChannel(out, operands, compiler)) {
                return false;
            }
            total.Set(c, out);
        }
    }
    return true;
}

// The chain without the node at `level`: the node above reads what the node read through its chain side.
void Bypass(const ArenaVector<ScInst*>& nodes, int level, bool oneChannel) {
    ScInst& node = *nodes[level];
    ScInst& parent = *nodes[level - 1];
    SetSrcRecord(parent, ChainIndex(parent), node.Src(ChainIndex(node)), ChainIndex(node), oneChannel);
}

// Folds the constant operands into the one that `holder` receives. Returns the number of chain levels that went away;
// `rootReplaced` tells whether the root itself became a copy.
int FoldConstants(const ScOpInfo& info, ArenaVector<ScInst*>& nodes, const ArenaVector<ConstantNode>& constants,
                  bool addSub, bool oneChannel, ScCompiler& compiler, bool& rootReplaced, ScInst*& holderOut) {
    ScCfg& cfg = compiler.GetCfg();
    LiteralVec4 total;
    if (!CombineConstants(info, nodes, constants, addSub, oneChannel, compiler, total)) {
        return 0;
    }
    const ConstantNode& last = constants[constants.Size() - 1];
    const ConstantNode& receiver = last.role == ConstantRole::Minuend ? last : constants[0];
    if (receiver.role == ConstantRole::Subtrahend) {
        for (int c : nodes[0]->writeMask.Written()) {
            total.Set(c, 0u - total.bits[c]);
        }
    }
    const Swizzle swizzle = IdentitySwizzleForMask(nodes[0]->writeMask);
    ScInst* literal = cfg.FindLiteralInst(total, swizzle);
    if (!literal) {
        return 0;
    }
    ++cfg.expandStatistics.chainsReassociated;
    ScInst& holder = *nodes[receiver.level];
    holderOut = &holder;
    const int held = OperandIndex(holder);
    holder.RedirectSrcRemovingOld(held, literal);
    holder.SetSrcSwizzle(held, oneChannel ? OneChannelRead(held, ResultChannel(*nodes[0])) : swizzle);
    holder.SetSrcNegate(held, false);
    holder.SetSrcAbs(held, false);
    holder.Src(held).kind = literal->DstKind();
    holder.Src(held).number = literal->DstNumber();
    holder.Src(held).value = literal->GetDst();

    int removed = 0;
    for (int k = static_cast<int>(constants.Size()) - 1; k >= 0; --k) {
        const int level = constants[k].level;
        if (level == receiver.level) {
            continue;
        }
        ++removed;
        if (level > 0) {
            Bypass(nodes, level, oneChannel);
            continue;
        }
        ScInst& root = *nodes[0];
        const int chain = ChainIndex(root);
        root.ReplaceByMoveOfSrc(chain, false);
        root.ClearFlag(InstFlag::ChainSide);
        if (oneChannel) {
            // The move copies channel by channel: it reads the one value in every channel that it writes.
            const int channel = root.GetSrcSwizzle(1)[kOneChannelComponent[chain]];
            root.SetSrcSwizzle(1,
                               SwizzleApplyMask(Swizzle::Broadcast(channel), WriteMaskToChannelFlags(root.writeMask)));
        }
        rootReplaced = true;
    }
    return removed;
}

// Rebuilds the numbering of the block's instructions in their `sequence` fields.
void NumberBlock(ScBlock& block) {
    int32_t position = 0;
    for (ScInst* inst : block.Insts()) {
        inst->sequence = position++;
    }
}

// A record that reads `def`'s result the way `model` reads the node below it.
OperandRecord LinkTo(const OperandRecord& model, ScInst& def) {
    OperandRecord link = model;
    link.def = &def;
    link.value = def.GetDst();
    link.kind = def.DstKind();
    link.number = def.DstNumber();
    return link;
}

// Rewrites a chain of integer adds and subtracts, `nodes` from the root down, into one subtraction at the root of a
// chain of adds of the added terms and a chain of adds of the subtracted terms; answers the two chains' heads and
// lengths, the length 0 where a chain is a single term. Nothing changes when the chain is not of that shape.
struct AddSubSplit {
    ScInst* heads[2] = {};
    int lengths[2] = {};
};

std::optional<AddSubSplit> SplitAddSubChain(const ArenaVector<ScInst*>& nodes, ScCfg& cfg, ScCompiler& compiler) {
    ScInst& root = *nodes[0];
    const uint32_t n = nodes.Size();
    ArenaVector<OperandRecord> terms[2] = {ArenaVector<OperandRecord>(compiler.GetPassArena()),
                                           ArenaVector<OperandRecord>(compiler.GetPassArena())};
    for (uint32_t level = 0; level < n; ++level) {
        ScInst& node = *nodes[level];
        if (!IsAddOrSub(node) || !HasChainShape(node) || node.block != root.block ||
            (node.Is(IrOp::SubI32) && ChainIndex(node) != 1) || (level + 1 < n && ChainDef(node) != nodes[level + 1])) {
            return std::nullopt;
        }
        if (level + 1 == n) {
            terms[0].PushBack(node.Src(1));
            terms[node.Is(IrOp::SubI32)].PushBack(node.Src(2));
        } else {
            terms[node.Is(IrOp::SubI32)].PushBack(node.Src(OperandIndex(node)));
        }
    }
    if (terms[1].Empty()) {
        return std::nullopt;
    }
    // Every read moves: the readers are given back below, each term and node still read once.
    const OperandRecord model = root.Src(ChainIndex(root));
    const auto updateReaders = [&](bool add) {
        if (!cfg.KeepsUseLists()) {
            return;
        }
        for (ScInst* node : nodes) {
            for (int i : {1, 2}) {
                ScInst* def = node->GetOperandDef(i);
                if (def && add) {
                    def->users.PushBack(node);
                } else if (def) {
                    def->users.Remove(node);
                }
            }
        }
    };
    updateReaders(false);
    // The added terms in their order from the bottom, then the subtracted ones; each chain is built from its first
    // term up, on the nodes below the root, which all move just above the root, where every term is defined.
    AddSubSplit split;
    uint32_t spare = n - 1;
    for (int side : {0, 1}) {
        ArenaVector<OperandRecord>& list = terms[side];
        std::reverse(list.begin(), list.end());
        OperandRecord head = list[0];
        for (uint32_t k = 1; k < list.Size(); ++k) {
            ScInst& node = *nodes[spare--];
            node.SetOpcode(IrOp::AddI32);
            node.ClearFlag(InstFlag::ChainSide);
            node.Src(1) = head;
            node.Src(2) = list[k];
            node.RemoveFromList();
            root.block->InsertInstBefore(&root, &node);
            head = LinkTo(model, node);
            split.heads[side] = &node;
            ++split.lengths[side];
        }
        root.Src(side + 1) = head;
    }
    root.SetOpcode(IrOp::SubI32);
    root.ClearFlag(InstFlag::ChainSide);
    updateReaders(true);
    return split;
}

}  // namespace

bool ScExpand::IsChainLink(const ScInst& user, int index, const ScInst& def, ScCfg&) {
    return !def.HasFlag(InstFlag::FeedsOutput) && def.UseCount() == 1 && !def.Saturates() && def.outShift == 0 &&
           !user.SrcNegate(index) && !user.SrcAbs(index) && !def.HasTiedSrc();
}

bool ScExpand::MulOperandsAgree(const ScInst& first, const ScInst& second) {
    if (!second.Is(IrOp::AddF32)) {
        return false;
    }
    const auto hasMultiply = [](const ScInst& inst) {
        for (int i : inst.OwnSrcIndices()) {
            if (const ScInst* def = inst.GetOperandDef(i); def && def->Is(IrOp::MulLegacyF32)) {
                return true;
            }
        }
        return false;
    };
    return hasMultiply(first) == hasMultiply(second);
}

namespace {

template <typename Continues>
int MeasureChain(ScInst& inst, int depth, ScCfg& cfg, ScInst*& deepest, int& bestDepth, Continues&& continues) {
    const int d = depth + 1;
    ScInst* d1 = inst.GetOperandDef(1);
    ScInst* d2 = inst.GetOperandDef(2);
    int l1 = d;
    int l2 = d;
    if (d1 != d2) {
        const auto follow = [&](int index, ScInst* def) {
            if (def && continues(inst, index, *def) && HasChainShape(*def) && def->block == inst.block &&
                ScExpand::IsChainLink(inst, index, *def, cfg)) {
                return MeasureChain(*def, d, cfg, deepest, bestDepth, continues);
            }
            return d;
        };
        l1 = follow(1, d1);
        l2 = follow(2, d2);
    }
    if (l1 != d || l2 != d) {
        inst.SetFlag(InstFlag::ChainSide, l1 < l2);
        return std::max(l1, l2);
    }
    if (d > bestDepth) {
        deepest = &inst;
        bestDepth = d;
        inst.ClearFlag(InstFlag::ChainSide);
        return d;
    }
    return bestDepth;
}

}  // namespace

int ScExpand::ChainDepth(ScInst& inst, int depth, ScCfg& cfg, ScInst*& deepest, int& bestDepth) {
    return MeasureChain(inst, depth, cfg, deepest, bestDepth,
                        [](const ScInst& node, int, const ScInst& def) { return def.Opcode() == node.Opcode(); });
}

int ScExpand::AddSubChainDepth(ScInst& inst, int depth, ScCfg& cfg, ScInst*& deepest, int& bestDepth) {
    return MeasureChain(inst, depth, cfg, deepest, bestDepth, [](const ScInst& node, int index, const ScInst& def) {
        return IsAddOrSub(def) && (index == 1 || node.Is(IrOp::AddI32));
    });
}

bool ScExpand::ReassociateChain(const ScOpInfo& info, ScInst* user, ScInst& inst, ScCompiler& compiler) {
    if (!compiler.IsFlagOn(Option::RebalanceChains)) {
        return false;
    }
    ScCfg& cfg = compiler.GetCfg();
    const IrOp op = inst.Opcode();
    const bool oneChannel = compiler.Target().GetOpcodeTable().IsOneChannel(op);
    if (!IsChainOpcode(op) || !HasChainShape(inst) || (IsInexactFloatChain(op) && compiler.RequiresIeeeFor(inst)) ||
        (oneChannel && ResultChannel(inst) < 0)) {
        return false;
    }
    if (compiler.IsFlagOn(Option::ForwardWithinGroup) && op == IrOp::AddF32) {
        const ScInst* def1 = inst.GetOperandDef(1);
        const ScInst* def2 = inst.GetOperandDef(2);
        if ((user && user->Is(IrOp::AddF32) && MulOperandsAgree(*user, inst)) ||
            (def1 && MulOperandsAgree(inst, *def1)) || (def2 && MulOperandsAgree(inst, *def2))) {
            return false;
        }
    }

    const int threshold = compiler.Limits().rebalancingThreshold;
    ScInst* deepest = nullptr;
    int depth = 0;
    bool addSub = false;
    if (op != IrOp::SubI32) {
        int best = 0;
        depth = ChainDepth(inst, 0, cfg, deepest, best);
    }
    // The mixed chains are of per-channel opcodes.
    if (!oneChannel && ((depth < threshold && op == IrOp::AddI32) || op == IrOp::SubI32)) {
        ScInst* mixedDeepest = nullptr;
        int best = 0;
        const int mixed = AddSubChainDepth(inst, 0, cfg, mixedDeepest, best);
        if (mixed > depth) {
            depth = mixed;
            deepest = mixedDeepest;
            addSub = true;
        } else {
            // The mixed measure set the chain sides for its own chain.
            best = 0;
            depth = ChainDepth(inst, 0, cfg, deepest, best);
        }
    }

    ArenaVector<ScInst*> nodes = ChainNodes(inst, depth, compiler);
    ArenaVector<ConstantNode> constants(compiler.GetPassArena());
    if (depth >= 2) {
        for (uint32_t level = 0; level < nodes.Size(); ++level) {
            ScInst& node = *nodes[level];
            LiteralVec4 value;
            const bool bottom = level + 1 == nodes.Size();
            if (bottom && !node.Is(IrOp::SubI32)) {
                // Either source of the bottom node may be its operand.
                for (int i : {1, 2}) {
                    if (OperandConstant(node, i, node.writeMask, oneChannel, value)) {
                        node.SetFlag(InstFlag::ChainSide, i == 1);
                        constants.PushBack({static_cast<int>(level), ConstantRole::Operand});
                        break;
                    }
                }
                continue;
            }
            if (OperandConstant(node, OperandIndex(node), node.writeMask, oneChannel, value)) {
                constants.PushBack({static_cast<int>(level),
                                    node.Is(IrOp::SubI32) ? ConstantRole::Subtrahend : ConstantRole::Operand});
            } else if (bottom && OperandConstant(node, 1, node.writeMask, oneChannel, value)) {
                // c - x: the constant keeps its sign, and the node keeps the folded constant.
                node.SetFlag(InstFlag::ChainSide, true);
                constants.PushBack({static_cast<int>(level), ConstantRole::Minuend});
            }
        }
    }
    if (depth < threshold && constants.Size() < 2) {
        return false;
    }
    NormalizeChannels(nodes, oneChannel);
    bool rootReplaced = false;
    if (constants.Size() >= 2) {
        ScInst* holder = nullptr;
        depth -= FoldConstants(info, nodes, constants, addSub, oneChannel, compiler, rootReplaced, holder);
        if (rootReplaced) {
            return true;
        }
        // Once the operands below it are gone, the node that took the literal may read nothing but literals: it
        // becomes a move of its value, and the chain ends above it.
        if (holder && holder->opInfo->FoldToConstant(*holder, compiler)) {
            if (holder == &inst) {
                return true;
            }
            --depth;
        }
    }
    if (depth < threshold) {
        return false;
    }
    nodes = ChainNodes(inst, depth, compiler);
    if (addSub) {
        // a - b - c - d becomes a - (b + c + d), and each side's chain is rebalanced on its own.
        const std::optional<AddSubSplit> split = SplitAddSubChain(nodes, cfg, compiler);
        for (int side : {0, 1}) {
            if (split && split->lengths[side] > 0) {
                ScInst& head = *split->heads[side];
                RebalanceChain(head, *ChainNodes(head, split->lengths[side], compiler).Back(), split->lengths[side],
                               compiler);
            }
        }
        return false;
    }
    RebalanceChain(inst, *nodes[nodes.Size() - 1], static_cast<int>(nodes.Size()), compiler);
    return false;
}

void ScExpand::RebalanceChain(ScInst& root, ScInst& first, int length, ScCompiler& compiler) {
    ScCfg& cfg = compiler.GetCfg();
    if (length >= compiler.Limits().rebalancingThreshold) {
        ++cfg.expandStatistics.chainsReassociated;
    }
    ScBlock& block = *root.block;
    YUB_ASSERT(first.block == &block);
    const bool oneChannel = compiler.Target().GetOpcodeTable().IsOneChannel(root.Opcode());
    // The positions decide whether a node must move below an operand it takes over; the fields are given back.
    ArenaVector<std::pair<ScInst*, int32_t>> saved(compiler.GetPassArena());
    for (ScInst* inst : block.Insts()) {
        saved.PushBack({inst, inst->sequence});
    }
    NumberBlock(block);

    ScInst* top = &root;
    ScInst* previous = &root;
    for (int n = length; n > 2; n -= 2) {
        ScInst& chained = *ChainDef(*top);
        ScInst& below = *ChainDef(chained);
        const OperandRecord topChain = top->Src(ChainIndex(*top));
        const OperandRecord chainedChain = chained.Src(ChainIndex(chained));
        const OperandRecord previousOperand = previous->Src(OperandIndex(*previous));
        ScInst* operand = previousOperand.def;
        // The uses stay where they are: each node is read once before and after, so the records only change places.
        const auto place = [&](ScInst& to, int index, const OperandRecord& from, int fromIndex) {
            to.Src(index) = from;
            if (oneChannel) {
                to.Src(index).swizzle = MoveOneChannelRead(from.swizzle, fromIndex, index);
            }
        };
        const int topIndex = ChainIndex(*top);
        const int chainedIndex = ChainIndex(chained);
        const int previousIndex = OperandIndex(*previous);
        place(*top, topIndex, chainedChain, chainedIndex);
        place(*previous, previousIndex, topChain, topIndex);
        place(chained, chainedIndex, previousOperand, previousIndex);
        if (cfg.KeepsUseLists()) {
            below.users.Remove(&chained);
            below.users.PushBack(top);
            chained.users.Remove(top);
            chained.users.PushBack(previous);
            if (operand) {
                operand->users.Remove(previous);
                operand->users.PushBack(&chained);
            }
        }
        if (operand && operand->block == &block && chained.sequence < operand->sequence) {
            chained.RemoveFromList();
            block.InsertInstBefore(previous, &chained);
            if (!chained.srcPos.IsSet()) {
                chained.srcPos = previous->srcPos;
            }
            NumberBlock(block);
        }
        previous = &chained;
        top = &below;
    }

    for (const auto& [inst, sequence] : saved) {
        inst->sequence = sequence;
    }
}

}  // namespace yub::sc
