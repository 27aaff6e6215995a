/*
 * Interprets an IR control flow graph on the host, so that tests can check what a translation
 * computes. Run walks the blocks from the entry; RunBlock hands their instructions to Step, which
 * either names a block to jump to or carries out the effect, and Merge resolves the phis of the
 * block being entered. Results come from the resource hook, from UpdateMemory or, channel by
 * channel, from Evaluate, whose operands pass through Source and Word. Registers, arrays, shares
 * and loop counts live in the machine, so inputs are set before Run and results read after it.
 */
#include "tests/compiler/il/translator/ir_machine.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "compiler/ir/compare_condition.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"

namespace yub::test {

using namespace sc;
using enum IrOp;

namespace {

// The sign bit of a float, also used to apply the absolute value and negation of an operand
// directly to its bits.
constexpr uint32_t kSign = 0x80000000;
// What the clamping forms give in place of an infinity.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// Arithmetic is done in double and rounded to float here, once. Truth values and integers pass
// through as well: true becomes 1.0, or 0x3F800000.
uint32_t Bits(double value) {
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

// A double takes a pair of channels: x and z get the low dword, y and w the high one.
uint32_t HalfOf(double value, int channel) {
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32 * (channel & 1));
}

// Values outside the range saturate instead of overflowing the cast: 3e9 gives 0x7FFFFFFF.
uint32_t ToI32(double value) {
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(value, double{INT32_MIN}, double{INT32_MAX})));
}

uint32_t Mask(bool holds) {
    return holds ? ~0u : 0;
}

// The bit of a float's class in the mask of a class test: signalling and quiet NaN, then negative infinity, normal,
// denormal and zero, then the positive ones from zero up.
int FloatClass(float value) {
    const bool negative = std::signbit(value);
    if (std::isnan(value)) {
        // The top bit of the mantissa tells a quiet NaN, class 1, from a signalling one, class 0;
        // the sign plays no part.
        return (std::bit_cast<uint32_t>(value) & 0x400000) != 0 ? 1 : 0;
    }
    // Zero, denormal, normal and infinity, from the sign outwards.
    int magnitude = 0;
    switch (std::fpclassify(value)) {
    case FP_INFINITE: magnitude = 3; break;
    case FP_NORMAL: magnitude = 2; break;
    case FP_SUBNORMAL: magnitude = 1; break;
    default: break;
    }
    // Negative classes count down from zero at 5 to infinity at 2, positive ones up from zero at 6
    // to infinity at 9. So -1.0, of magnitude 2, is class 3, and +1.0 is class 8.
    return negative ? 5 - magnitude : 6 + magnitude;
}

// Adds the absolute differences of the four byte pairs to sum, leaving out bytes whose reference
// is zero. The loop may stop once the rest of the reference is zero, as those bytes would add
// nothing. With source 0x0105 and reference 0x0003 it adds |3 - 5| = 2 and ignores the second
// byte.
uint32_t MaskedSad(uint32_t source, uint32_t reference, uint32_t sum) {
    for (; reference != 0; reference >>= 8, source >>= 8) {
        sum += uint8_t(reference) != 0 ? std::abs(uint8_t(reference) - uint8_t(source)) : 0;
    }
    return sum;
}

// t, s, twice the major axis, face
std::array<double, 4> OnCube(double x, double y, double z) {
    // On equal magnitudes z wins over y and y over x, so the order of the tests matters. For (1,
    // 0.5, 0) both fail and x is the major axis: t is -0.5, s is zero, twice the axis is 2 and the
    // face is 0.
    if (std::abs(z) >= std::max(std::abs(x), std::abs(y))) {
        return {-y, z < 0 ? -x : x, 2 * z, z < 0 ? 5.0 : 4.0};
    }
    if (std::abs(y) >= std::abs(x)) {
        return {y < 0 ? -z : z, x, 2 * y, y < 0 ? 3.0 : 2.0};
    }
    return {-y, x < 0 ? z : -z, 2 * x, x < 0 ? 1.0 : 0.0};
}

// The opcode of the local share that does what an update of the global share does, or None for any other opcode.
IrOp LocalTwin(IrOp op) {
    // The twin is found by name: the prefix Gds is replaced by Lds and all opcodes are searched
    // for the result. Reads are left out because they change nothing, so a renamed opcode silently
    // loses its twin.
    const std::string_view name = NameOf(op);
    if (!name.starts_with("Gds") || name.starts_with("GdsRead")) {
        return IrOp::None;
    }
    const std::string twin = "Lds" + std::string(name.substr(3));
    for (uint32_t number = 0; number < kIrOpCount; ++number) {
        if (NameOf(static_cast<IrOp>(number)) == twin) {
            return static_cast<IrOp>(number);
        }
    }
    return IrOp::None;
}

// Returns the new value of the word. The opcode comes as its own argument because for the global
// share it is the local twin, not the opcode of the instruction; the operation itself is still
// read from the instruction.
uint32_t ApplyAtomic(const ScInst& inst, IrOp op, uint32_t old, uint32_t data) {
    // Just the two I32 forms compare as signed numbers. For 0xFFFFFFFF against 1, a signed minimum
    // gives 0xFFFFFFFF and an unsigned one 1.
    const bool less = op == LdsAtomicI32 || op == LdsAtomicI32Rtn ? int32_t(data) < int32_t(old) : data < old;
    switch (inst.Payload().memory.atomicOp) {
    case AtomicOp::Add: return old + data;
    case AtomicOp::Subtract: return old - data;
    case AtomicOp::ReverseSubtract: return data - old;
    // Counting up to the data and wrapping to 0, and down from it.
    case AtomicOp::Increment: return old >= data ? 0 : old + 1;
    // With data 3, an old value of 2 becomes 1, while 0 and anything above 3 become 3.
    case AtomicOp::Decrement: return old == 0 || old > data ? data : old - 1;
    case AtomicOp::And: return old & data;
    case AtomicOp::Or: return old | data;
    case AtomicOp::Xor: return old ^ data;
    case AtomicOp::Min: return less ? data : old;
    case AtomicOp::Max: return less ? old : data;
    default: throw std::runtime_error("unknown atomic operation");
    }
}

// Finds where a return from an inlined function lands, by walking the block list from the return
// onwards. The end of another inlined function is passed over, as its callee doesn't match;
// without a match the walk stops at the end of the subroutine or program.
const ScBlock* EndOfInlinedBody(const ScInst& exit) {
    for (const ScBlock* block = exit.block;; block = block->next) {
        const auto* end = block->As<ScInlineFuncEndBlock>();
        if (block->IsExit() || block->IsSubrExit() ||
            (end && static_cast<int32_t>(end->callee) == exit.Payload().immediate)) {
            return block;
        }
    }
}

}  // namespace

// Works out in advance where returns jump, since that depends on the nesting of the blocks and not
// on values. Blocks are visited in list order, with the footers of the open cases kept as a stack.
IrMachine::IrMachine(const ScCfg& cfg) : cfg_(cfg) {
    std::vector<const ScBlock*> caseEnds;
    for (const ScBlock* block : cfg.Blocks()) {
        if (const auto* header = block->As<ScIfHeader>(); header && header->isCase) {
            // The header is pushed before its own instructions are looked at, and the footer
            // popped before those of the footer block, so a return point sees the innermost case
            // that encloses it.
            caseEnds.push_back(header->footer);
        } else if (!caseEnds.empty() && block == caseEnds.back()) {
            caseEnds.pop_back();
        }
        for (const ScInst* inst : block->Insts()) {
            if (inst->Is(ReturnPoint)) {
                // With no case open, size() - 1 wraps around and at throws, so a stray return
                // point is reported when the machine is built.
                jumpTargets_[inst] = caseEnds.at(caseEnds.size() - 1);
            } else if (inst->Is(NestedReturn)) {
                jumpTargets_[inst] = EndOfInlinedBody(*inst);
            }
        }
    }
}

// Fills all four channels of a register, so that later reads of any of them succeed.
void IrMachine::Set(OperandKind kind, int32_t number, const Vector& value) {
    std::ranges::copy(value, registers_[{kind, number}].begin());
}

// Global memory shares its storage with the indexed arrays, under register number 0 of its own
// kind. An element that was not written gives an empty result instead of an exception.
std::optional<uint32_t> IrMachine::Global(uint32_t address, int channel) const {
    const auto found = arrays_.find({{OperandKind::GlobalMemory, 0}, address, channel});
    return found == arrays_.end() ? std::nullopt : std::optional(found->second);
}

// Goes from block to block until the exit block is reached. The phis of each block are resolved on
// entry, those of the exit block included, before the loop ends.
void IrMachine::Run() {
    for (const ScBlock* block = cfg_.entryBlock; block != cfg_.exitBlock;) {
        const ScBlock* from = std::exchange(block, RunBlock(*block));
        if (!block) {
            throw std::runtime_error("a block without a successor");
        }
        // A subroutine is entered from call blocks, so its phis are ordered by its list of callers
        // rather than by its predecessors.
        const auto* subroutine = block->As<ScSubrEntryBlock>();
        Merge(*block, subroutine ? subroutine->callers.IndexOf(from) : block->PredIndex(from));
    }
    // The exit block stays untouched unless asked for, and exports are left out even then, because
    // they have no register result to compute.
    if (runsExitBlock) {
        for (const ScInst* inst : cfg_.exitBlock->Insts()) {
            if (!inst->IsExportLike()) {
                Step(*inst);
            }
        }
    }
}

// Takes for each phi the value that belongs to the edge just followed. All sources are read before
// any phi is written: two phis of a loop that swap their values would otherwise both end up with
// the same one.
void IrMachine::Merge(const ScBlock& block, int way) {
    decltype(registers_) merged;
    for (const ScInst* inst : block.Insts()) {
        if (inst->IsPhi()) {
            // Operand 0 is the destination, so the value for predecessor 0 is operand 1.
            merged[KeyOf(*inst)] = registers_[KeyOf(*inst->GetOperandDef(way + 1))];
        }
    }
    for (const auto& [key, value] : merged) {
        registers_[key] = value;
    }
}

// When uses are linked to definitions, each definition has a register of its own, keyed by its id.
// Otherwise registers go by kind and number, and a later write replaces an earlier one as it would
// on the target.
IrMachine::Key IrMachine::KeyOf(const ScInst& def) const {
    return cfg_.IsDefLinked() ? Key(OperandKind::None, def.id) : Key(def.DstKind(), def.DstNumber());
}

// Runs the instructions until one of them names a target, and returns the block to go on with. If
// none does, the kind of the block decides.
const ScBlock* IrMachine::RunBlock(const ScBlock& block) {
    for (const ScInst* inst : block.Insts()) {
        if (const ScBlock* target = Step(*inst)) {
            return target;
        }
    }
    if (const auto* call = block.As<ScCallBlock>()) {
        // The call is remembered on a stack so that nested subroutines return to the right place:
        // the subroutine's exit takes the latest call and goes on at its successor.
        calls_.push_back(call);
        return call->subrEntry;
    }
    if (block.IsSubrExit()) {
        const ScBlock* call = calls_.back();
        calls_.pop_back();
        return call->GetSucc(0);
    }
    if (!block.IsLoopFooter()) {
        // Loop counts are kept by block. Coming from anywhere but a loop's footer means entering
        // the successor anew, so its count is forgotten; without this, an inner loop would run
        // only the first time round the outer one.
        iterations_.erase(block.GetSucc(0));
    }
    return block.GetSucc(0);
}

// Executes one instruction. A block is returned by control flow only, and null means to go on with
// the next instruction. The special cases come first; what passes them computes a result for the
// written channels.
const ScBlock* IrMachine::Step(const ScInst& inst) {
    if (inst.Is(IfValue, IfCompare)) {
        const auto* header = inst.block->As<ScIfHeader>();
        const CompareCondition condition = inst.Payload().condition;
        const uint32_t value = Source(inst, 1, 0);
        bool taken = false;
        if (inst.Is(IfCompare)) {
            taken = EvalCompareCondition(condition, value, Source(inst, 2, 0));
        } else if (condition == CompareCondition::Zero || condition == CompareCondition::NonZero) {
            // These two conditions look at the raw bits of the value. For 5, NonZero takes the
            // then arm and Zero the else arm. The other conditions compare the value with 0.
            taken = (value != 0) == (condition == CompareCondition::NonZero);
        } else {
            taken = EvalCompareCondition(condition, value, 0);
        }
        return taken ? header->thenArm : header->elseArm;
    }
    if (inst.Is(IfCompare)) {
        const auto* header = inst.block->As<ScIfHeader>();
        const bool taken = EvalCompareCondition(inst.Payload().condition, Source(inst, 1, 0), Source(inst, 2, 0));
        return taken ? header->thenArm : header->elseArm;
    }
    if (inst.Is(TableJump)) {
        // The position of the selector in the table's list of cases is also the number of the
        // successor to jump to.
        return inst.block->GetSucc(inst.block->As<ScJumpTable>()->cases.IndexOf(Source(inst, 1, 0)));
    }
    if (inst.Is(CountedLoop)) {
        // The count is compared before it is raised: a limit of 3 enters the body for 0, 1 and 2
        // and leaves at 3, and a limit of 0 leaves at once.
        return inst.block->GetSucc(iterations_[inst.block]++ < Source(inst, 1, 0) ? 0 : 1);
    }
    if (inst.Is(ReturnPoint, NestedReturn)) {
        return jumpTargets_.at(&inst);
    }
    // Nothing to do at run time: literals are read from their definition by Word, phis were set by
    // Merge, and the rest computes no value here.
    if (inst.Is(Literal, IrOp::SystemValue, EndlessLoop, DeclareResource, Phi, Undefined)) {
        return nullptr;
    }
    if (inst.Is(CallReturn)) {
        // The whole register is copied, together with the channels that hold nothing yet.
        registers_[KeyOf(inst)] = registers_[KeyOf(*inst.GetOperandDef(1))];
        return nullptr;
    }
    if (inst.Is(Trap)) {
        // The last source carries the data of the trap, whatever comes before it.
        const auto read = [&](int c) { return Source(inst, inst.srcCount, c); };
        traps.push_back({read(0), read(1), read(2), read(3)});
        return nullptr;
    }
    if (inst.Is(LaneId, HwUnitId)) {
        // Only the number of the destination is noted, so a test can see which of these ran and in
        // what order, not what they would have given.
        marks.push_back(inst.DstNumber());
        return nullptr;
    }
    if (inst.Is(KillEqF32, KillGtF32, KillGeF32, KillNeF32, KillEqI32, KillNeI32, KillGtI32, KillGeI32, KillGtU32,
                KillGeU32)) {
        // The pixel goes when the test holds in any channel that the discard tests.
        bool discarded = false;
        for (int c : inst.writeMask.Written()) {
            discarded = discarded || DiscardTest(inst, c);
        }
        discards.push_back(discarded);
        return nullptr;
    }
    if (inst.Is(StoreTessFactor)) {
        tessFactors[Source(inst, 1, kChannelX)] = Source(inst, 1, kChannelY);
        return nullptr;
    }
    if (inst.Is(UavStore, UavStoreScalar)) {
        // The scalar form holds the address in w of its one register and writes x and y.
        const bool scalar = inst.Is(UavStoreScalar);
        const uint32_t address = scalar ? Source(inst, 1, kChannelW) : Source(inst, 2, kChannelX);
        for (int c = 0; c < (scalar ? 2 : kNumChannels); ++c) {
            // Selects beyond the four channels name no component, so the matching element of the
            // view is left as it was.
            if (inst.GetSrcSwizzleComp(1, c) < kNumChannels) {
                views[{inst.Payload().resource.number, address + static_cast<uint32_t>(c)}] = Source(inst, 1, c);
            }
        }
    }
    if (inst.Is(StoreIndexed)) {
        for (int c : inst.writeMask.Written()) {
            // The key is made of the array, the element index and the channel. LoadIndexed builds
            // the same key, so the two must change together.
            arrays_[{{inst.DstKind(), inst.DstNumber()}, Source(inst, 2, 0), c}] = Source(inst, 1, c);
        }
        return nullptr;
    }
    const bool onResource = inst.HasOpFlag(OpFlag::Image, OpFlag::BufferLoad, OpFlag::UavLoad, OpFlag::UavWrite);
    // The hook is asked once per instruction and its vector shared by the channels. LoadStageInput
    // carries one of these flags too but is answered from the ring in Evaluate.
    const std::optional<Vector> loaded =
        onResource && !inst.Is(LoadStageInput) ? std::optional(resource(inst)) : std::nullopt;
    // This has to stay outside the loop over the channels, or an atomic that writes several
    // channels would update the memory several times.
    const std::optional<uint32_t> old = UpdateMemory(inst);
    // Channels outside the write mask keep their old values. With linked definitions these come
    // from the tied definition, otherwise from the register itself; if there is none, they stay
    // empty.
    const ScInst* previous = cfg_.IsDefLinked() ? inst.GetTiedDef() : &inst;
    // A copy, not a reference: the sources may be the same register, and a move of r0.wzyx to r0
    // must read the old x after the new one has been computed.
    auto result = previous ? registers_[KeyOf(*previous)] : decltype(registers_)::mapped_type();
    for (int c : inst.writeMask.Written()) {
        result[c] = loaded ? (*loaded)[c] : old ? *old : Evaluate(inst, c);
        if (inst.outShift != 0) {
            // The shift scales by a power of two, 2 meaning times 4, and comes before the clamp:
            // 0.5 times 4 then saturates to 1.
            result[c] = Bits(std::ldexp(std::bit_cast<float>(*result[c]), inst.outShift));
        }
        if (inst.Saturates() && !inst.Is(Project)) {
            const float value = std::bit_cast<float>(*result[c]);
            result[c] = Bits(value > 0 ? std::min(value, 1.0f) : 0.0f);  // NaN becomes 0 as well.
        }
    }
    registers_[KeyOf(inst)] = result;
    return nullptr;
}

// Carries out an update of either share and returns the word as it was before, which becomes the
// instruction's result. Empty means that the instruction updates no share and its value must come
// from elsewhere.
std::optional<uint32_t> IrMachine::UpdateMemory(const ScInst& inst) {
    if (inst.Is(GdsAppend, GdsConsume)) {
        // Both forms give the counter as it was before the change.
        return inst.Is(GdsAppend) ? counter++ : counter--;
    }
    // An update of the global share does what its twin does to the local share.
    const IrOp twin = LocalTwin(inst.Opcode());
    if (!inst.HasOpFlag(OpFlag::LdsWrite, OpFlag::LdsReturn) && twin == IrOp::None) {
        return std::nullopt;
    }
    // From here on, op is the local opcode for both shares, so the cases below are written once
    // and differ only in the map they work on.
    std::map<uint32_t, uint32_t>& memory = twin == IrOp::None ? lds : gds;
    const IrOp op = twin == IrOp::None ? inst.Opcode() : twin;
    const auto is = [op](auto... opcodes) { return ((op == opcodes) || ...); };
    // A word not yet written starts as 0. The reference stays good while other words are added to
    // the map, which the forms with a second address rely on.
    uint32_t& word = memory[Source(inst, 1, 0)];
    const uint32_t data = Source(inst, 2, 0);
    if (is(LdsWrite2)) {
        // The second offset counts dwords and addresses are in bytes: from address 16, an offset
        // of 3 reaches 28.
        memory[Source(inst, 1, 0) + 4 * inst.Payload().memory.secondOffset] = Source(inst, 3, 0);
        return std::exchange(word, data);
    }
    if (is(LdsCompareStore, LdsCompareExchange)) {
        // Source 2 is the value to compare with and source 3 the one to store. The old word is
        // returned whether or not the store took place.
        return std::exchange(word, word == data ? Source(inst, 3, 0) : word);
    }
    if (is(LdsCompareStoreF32, LdsCompareExchangeF32)) {
        // Compared as floats, not bits: -0 matches +0, and a NaN matches nothing, not even itself.
        const bool same = std::bit_cast<float>(word) == std::bit_cast<float>(data);
        return std::exchange(word, same ? Source(inst, 3, 0) : word);
    }
    if (is(LdsWrite8, LdsWrite16)) {
        const uint32_t kept = is(LdsWrite8) ? 0xFFFFFF00u : 0xFFFF0000u;
        // Only the low bits are replaced: writing the byte 0xAB over 0x11223344 gives 0x112233AB.
        return std::exchange(word, (word & kept) | (data & ~kept));
    }
    // The mask keeps bits of the old word, the value is or-ed in.
    if (is(LdsMaskOr, LdsMaskOrRtn)) {
        return std::exchange(word, (word & data) | Source(inst, 3, 0));
    }
    // These of 64 bits take the dword at the address and the one after it, x and y of each source; what a Project
    // reads of them is the old low dword.
    if (is(LdsWrite64, LdsExchange64, LdsCompareStore64, LdsCompareExchange64, LdsCompareStoreF64,
           LdsCompareExchangeF64, LdsMaskOr64, LdsMaskOr64Rtn)) {
        uint32_t& high = memory[Source(inst, 1, 0) + 4];
        // Saved now because word refers to the memory itself and is overwritten before the return.
        const uint32_t oldLow = word;
        const uint64_t old = uint64_t{high} << 32 | word;
        const auto pair = [&](int index) { return uint64_t{Source(inst, index, 1)} << 32 | Source(inst, index, 0); };
        uint64_t value = pair(2);
        if (is(LdsCompareStore64, LdsCompareExchange64)) {
            value = old == pair(2) ? pair(3) : old;
        } else if (is(LdsCompareStoreF64, LdsCompareExchangeF64)) {
            // The match is decided on doubles, with the same rules for zeros and NaN as the 32-bit
            // form, but what gets stored is the untouched bit pattern.
            value = std::bit_cast<double>(old) == std::bit_cast<double>(pair(2)) ? pair(3) : old;
        } else if (is(LdsMaskOr64, LdsMaskOr64Rtn)) {
            value = (old & pair(2)) | pair(3);
        }
        word = static_cast<uint32_t>(value);
        high = static_cast<uint32_t>(value >> 32);
        return oldLow;
    }
    // The new value is computed from the old word before the exchange replaces it.
    return std::exchange(word, is(LdsWrite, LdsExchange) ? data : ApplyAtomic(inst, op, word, data));
}

// A register that nothing has written gives what the unwrittenTemp hook says for its number. If
// the register exists but this channel is empty, value() throws, so a read of a channel that was
// left out doesn't go unnoticed.
uint32_t IrMachine::Read(Key reg, int channel) const {
    const auto found = registers_.find(reg);
    if (found != registers_.end()) {
        return found->second.at(channel).value();
    }
    return unwrittenTemp(reg.second);
}

uint32_t IrMachine::Word(const OperandRecord& src, int channel) const {
    // Operands without a linked definition fall back to the first definition of their value, which
    // is enough to recognize literals and constants.
    const ScInst* def = src.def ? src.def : src.value->FirstDef();
    const int select = src.swizzle[channel];
    // Float constants go to the hook if a test has set one, except for channels whose literal
    // value is known from the definition. This must come before the literal check, because a
    // constant may have both kinds of channel.
    if (constRegister && (def ? def->DstKind() : src.kind) == OperandKind::FloatConst &&
        !(def && def->IsLiteralChannel(select))) {
        return constRegister(def ? def->DstNumber() : src.number, select);
    }
    if (def && def->IsLiteralDef()) {
        return def->LiteralBits(select);
    }
    return Read(cfg_.IsDefLinked() ? KeyOf(*def) : Key(src.kind, src.number), select);
}

// An opcode that computes one value takes it from w of its first source and x of its second.
uint32_t IrMachine::Source(const ScInst& inst, int index, int channel) const {
    if (inst.opInfo->GetCategory() == OpCategory::OneChannel) {
        channel = index == 1 ? kChannelW : kChannelX;
    }
    const OperandRecord& src = inst.Src(index);
    // The absolute value is applied before the negation, so an operand with both is -|x|. Both
    // work on the sign bit alone and leave the other bits as they are.
    return (Word(src, channel) & (src.abs ? ~kSign : ~0u)) ^ (src.negate ? kSign : 0);
}

// Only the high dword goes through Source, because the sign of a double lies there. Negating the
// low dword as well would flip a bit of the mantissa.
double IrMachine::Double(const ScInst& inst, int index) const {
    return std::bit_cast<double>(uint64_t{Source(inst, index, kChannelY)} << 32 | Word(inst.Src(index), kChannelX));
}

// Floats follow the IEEE comparison rules: with a NaN on either side KillNeF32 holds and the other
// three float tests don't. The eq and ne tests of integers need no signed form, while gt and ge
// do.
bool IrMachine::DiscardTest(const ScInst& inst, int c) const {
    const auto u = [&](int index) { return Source(inst, index, c); };
    const auto i = [&](int index) { return static_cast<int32_t>(u(index)); };
    const auto f = [&](int index) { return std::bit_cast<float>(u(index)); };
    switch (inst.Opcode()) {
    case KillEqF32: return f(1) == f(2);
    case KillGtF32: return f(1) > f(2);
    case KillGeF32: return f(1) >= f(2);
    case KillNeF32: return f(1) != f(2);
    case KillEqI32: return u(1) == u(2);
    case KillNeI32: return u(1) != u(2);
    case KillGtI32: return i(1) > i(2);
    case KillGeI32: return i(1) >= i(2);
    case KillGtU32: return u(1) > u(2);
    case KillGeU32: return u(1) >= u(2);
    default: throw std::runtime_error("cannot run " + PrintIr(inst));
    }
}

// Computes one channel of the result as bits. The helpers read source index, counted from 1, as
// raw bits, float or double, with the modifiers already applied.
uint32_t IrMachine::Evaluate(const ScInst& inst, int c) const {
    const auto u = [&](int index) { return Source(inst, index, c); };
    // Floats are widened to double, in which the product of two floats is exact, so that a result
    // is rounded by Bits and not at every step.
    const auto at = [&](int index, int channel) { return double{std::bit_cast<float>(Source(inst, index, channel))}; };
    const auto f = [&](int index) { return at(index, c); };
    const auto d = [&](int index) { return Double(inst, index); };
    const auto dot = [&](int terms) {
        double sum = 0;
        for (int term = 0; term < terms; ++term) {
            sum += at(1, term) * at(2, term);
        }
        return sum;
    };
    // A test may replace the arithmetic of chosen opcodes; where its hook gives nothing, the cases
    // below apply.
    if (arithmetic) {
        if (const std::optional<uint32_t> bits = arithmetic(inst.Opcode(), u)) {
            return *bits;
        }
    }
    switch (inst.Opcode()) {
    case Mov:
    case SetBufferIndex:  // the VLIW targets' index of a jump table or a buffer
    case Project: return inst.Saturates() ? Bits(std::clamp(f(1), 0.0, 1.0)) : u(1);
    case AddF32: return Bits(f(1) + f(2));
    // The minimum and maximum of IEEE: a NaN gives the other operand.
    case MaxF32: return Bits(std::fmax(f(1), f(2)));
    case MinF32: return Bits(std::fmin(f(1), f(2)));
    // The legacy forms take the second operand when either is a NaN; of two zeros, the maximum is -0 only when both
    // are, the minimum when either is.
    case MaxLegacyF32:
    case MinLegacyF32: {
        const bool isMax = inst.Is(MaxLegacyF32);
        if (f(1) == 0 && f(2) == 0) {
            const bool negative1 = u(1) & kSign;
            const bool negative2 = u(2) & kSign;
            return (isMax ? negative1 && negative2 : negative1 || negative2) ? kSign : 0;
        }
        // A comparison with a NaN is false, which is what leads to the second operand. The
        // operand's own bits are returned, so they are not changed by a conversion.
        return (isMax ? f(1) >= f(2) : f(2) > f(1)) ? u(1) : u(2);
    }
    case MulF32:
    case VliwMulF32:
    // Legacy and IEEE multiplies give the same value here, so running a program doesn't show which
    // was chosen; tests that care look at the opcode.
    case MulLegacyF32: return Bits(f(1) * f(2));
    case MadF32:
    case MadLegacyF32: return Bits(f(1) * f(2) + f(3));
    case DivF32: return Bits(f(1) / f(2));
    case FractF32: return Bits(f(1) - std::floor(f(1)));
    // The angle is measured in turns: 0.25 is a quarter of a circle and its sine is 1.
    case SinF32: return Bits(std::sin(2 * std::numbers::pi * f(1)));
    case CosF32: return Bits(std::cos(2 * std::numbers::pi * f(1)));
    case SqrtF32: return Bits(std::sqrt(f(1)));
    case RsqClampF32:
    case RsqF32: return Bits(1 / std::sqrt(f(1)));
    case RsqLegacyF32: return f(1) == 0 ? 0 : Bits(1 / std::sqrt(f(1)));
    case Exp2F32: return Bits(std::exp2(f(1)));
    case Log2ClampF32: return Bits(std::max(std::log2(f(1)), -kFloatMax));
    case Log2F32: return Bits(std::log2(f(1)));
    case Dot2AddF32:
    // Two products and a single addend, taken from z of the third source whichever channel is
    // being written.
    case Dot2AddLegacyF32: return Bits(dot(2) + at(3, kChannelZ));
    case Dot3F32: return Bits(dot(3));
    case Dot3AddLegacyF32: return Bits(dot(3) + at(3, kChannelW));
    case Dot3LegacyF32: return Bits(dot(3));
    case Dot4F32:
    case Dot4LegacyF32: return Bits(dot(4));
    // The Set forms give 1.0 or 0.0 as floats, the Cmp forms below give all ones or zero.
    case SetEqF32: return Bits(f(1) == f(2));
    case SetGtF32: return Bits(f(1) > f(2));
    case SetGeF32: return Bits(f(1) >= f(2));
    case SetNeF32: return Bits(f(1) != f(2));
    case CmpGtF32: return Mask(f(1) > f(2));
    case CmpGeF32: return Mask(f(1) >= f(2));
    case CmpEqF32: return Mask(f(1) == f(2));
    case CmpNeF32: return Mask(f(1) != f(2));
    case TruncF32: return Bits(std::trunc(f(1)));
    // In the default rounding mode of the host, ties go to the even neighbour: 2.5 becomes 2 and
    // 3.5 becomes 4.
    case RoundEvenF32: return Bits(std::nearbyint(f(1)));
    case CvtI32ToF32: return Bits(static_cast<int32_t>(u(1)));
    case DivU32: return u(2) != 0 ? u(1) / u(2) : ~0u;
    // The VLIW chips' reciprocal, from which their divisions are expanded.
    case RcpU32: return u(1) <= 1 ? ~0u : static_cast<uint32_t>((uint64_t{1} << 32) / u(1));
    case CvtU32ToF32: return Bits(u(1));
    case CvtF32ToU32: return static_cast<uint32_t>(std::clamp(f(1), 0.0, double{~0u}));
    case CvtF32ToI32: return ToI32(std::trunc(f(1)));
    case CvtF32ToI32Floor: return ToI32(std::floor(f(1)));
    // Halves go up, towards positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
    case CvtF32ToI32Round: return ToI32(std::floor(f(1) + 0.5));
    // The direction's x, y and z are taken from z, w and x of the source. The channel then picks
    // t, s, twice the major axis or the face.
    case CubeCoords: return Bits(OnCube(at(1, kChannelZ), at(1, kChannelW), at(1, kChannelX))[c]);
    case SelectEqF32: return f(1) == 0 ? u(2) : u(3);
    case RcpF32: return Bits(1 / f(1));
    case RcpLegacyF32: return f(1) == 0 ? 0 : Bits(1 / f(1));
    case RcpClampF32: return Bits(std::clamp(1 / f(1), -kFloatMax, kFloatMax));
    case DivLegacyF32: return f(2) == 0 ? 0 : Bits(f(1) / f(2));
    // The reciprocal is clamped before the product, so 0 / 0 gives 0 rather than a NaN.
    case DivClampF32: return Bits(f(1) * std::clamp(1 / f(2), -kFloatMax, kFloatMax));
    case SelectGtF32: return f(1) > 0 ? u(2) : u(3);
    case SelectGeF32: return f(1) >= 0 ? u(2) : u(3);
    case SelectGtHalfF32: return f(1) > 0.5 ? u(2) : u(3);

    // Unsigned arithmetic wraps around, which gives the right bits for signed operands too.
    case AddI32: return u(1) + u(2);
    case SubI32: return u(1) - u(2);
    case And: return u(1) & u(2);
    case Or: return u(1) | u(2);
    case Xor: return u(1) ^ u(2);
    case CmpClassF32: return Mask((u(2) >> FloatClass(f(1)) & 1) != 0);
    case Not: return ~u(1);
    case MovBits: return u(1);
    case MaxI32: return static_cast<uint32_t>(std::max(int32_t(u(1)), int32_t(u(2))));
    case MinI32: return static_cast<uint32_t>(std::min(int32_t(u(1)), int32_t(u(2))));
    case MaxU32: return std::max(u(1), u(2));
    case MinU32: return std::min(u(1), u(2));
    // The 16-bit forms work on the low half and leave the upper half zero.
    case AddI16: return (u(1) + u(2)) & 0xffffu;
    case SubI16: return (u(1) - u(2)) & 0xffffu;
    case MaxI16: return static_cast<uint16_t>(std::max(int16_t(u(1)), int16_t(u(2))));
    // The product is formed in 64 bits; in 32 the upper half asked for here would be lost.
    case MulHiU32: return static_cast<uint32_t>(uint64_t{u(1)} * u(2) >> 32);
    case CmpNeI32: return Mask(u(1) != u(2));
    case CmpGeU32: return Mask(u(1) >= u(2));
    case ExpandedDivU32:
    // The third source already holds the result of the expansion. The first two are the operands
    // of the division, kept for the simplifier, and are not needed to run it.
    case ExpandedModU32: return u(3);
    case ReadAccessStatus: return Source(inst, 1, 0);
    // The count is reduced first, as % binds tighter than >>. A shift by 32 therefore leaves the
    // value as it is, and the host never shifts by its full width.
    case ShrU32: return u(1) >> u(2) % 32;
    case ShrI32: return static_cast<uint32_t>(static_cast<int32_t>(u(1)) >> u(2) % 32);
    case MadU24: return u(1) * u(2) + u(3);
    // The narrow multiplies read the low 24 bits of each source.
    case MulU24: return (u(1) & 0xFFFFFF) * (u(2) & 0xFFFFFF);
    case MulI24:
        // Shifting left and back by 8 extends the sign from bit 23: 0xFFFFFF becomes -1. The low
        // 32 bits of the product are the result.
        return static_cast<uint32_t>(static_cast<int64_t>(static_cast<int32_t>(u(1) << 8) >> 8) *
                                     (static_cast<int32_t>(u(2) << 8) >> 8));
    case MulLoI32:
    case MulLoU32: return u(1) * u(2);
    case Shl: return u(1) << u(2) % 32;
    case CmpEqI32: return Mask(u(1) == u(2));
    case CmpGtI32: return Mask(int32_t(u(1)) > int32_t(u(2)));
    case CmpGeI32: return Mask(int32_t(u(1)) >= int32_t(u(2)));
    case CmpGtU32: return Mask(u(1) > u(2));
    case SelectEqI32: return u(1) == 0 ? u(2) : u(3);
    case SelectGtI32: return static_cast<int32_t>(u(1)) > 0 ? u(2) : u(3);
    case SelectGeI32: return static_cast<int32_t>(u(1)) >= 0 ? u(2) : u(3);
    // The first source is the width and the second the offset: 4 and 8 give 0xF00. A width of 32
    // counts as 0 and gives an empty mask.
    case BitMask: return ((1u << u(1) % 32) - 1) << u(2) % 32;
    case BitSelect: return (u(1) & u(2)) | (~u(1) & u(3));
    // Offsets and widths count modulo 32; a field that reaches past bit 31 is the value shifted right.
    case BitExtractU32:
    case BitExtractI32: {
        const uint32_t offset = u(2) % 32;
        const uint32_t width = u(3) % 32;
        const bool sign = inst.Is(BitExtractI32);
        // Has to be handled before the shifts below, which would otherwise shift by 32.
        if (width == 0) {
            return 0;
        }
        if (offset + width >= 32) {
            return sign ? static_cast<uint32_t>(static_cast<int32_t>(u(1)) >> offset) : u(1) >> offset;
        }
        // The field is moved up against bit 31 and then down, which clears or sign-fills the bits
        // above it. For offset 8 and width 4, bits 8 to 11 go up by 20 and come down by 28.
        const uint32_t field = u(1) << (32 - offset - width);
        return sign ? static_cast<uint32_t>(static_cast<int32_t>(field) >> (32 - width)) : field >> (32 - width);
    }
    case FirstBitLow: return std::countr_zero(u(1));
    case FirstBitHighU32: return std::countl_zero(u(1));
    // Counts the leading bits that equal the sign: 0xFFFF0000 is inverted to 0x0000FFFF and gives
    // 16.
    case FirstBitHighI32: return std::countl_zero(static_cast<int32_t>(u(1)) < 0 ? ~u(1) : u(1));
    case MaskedSadU8: return MaskedSad(u(1), u(2), u(3));

    case MovF64: return HalfOf(d(1), c);
    case DivF64: return HalfOf(d(1) / d(2), c);
    case CmpGtF64: return Mask(d(1) > d(2));
    case CvtF64ToF32: return Bits(d(1));

    // Reading a word that was neither set nor written throws, unlike an update, which would start
    // from 0.
    case LdsRead: return lds.at(Source(inst, 1, 0));
    // The channels x and z take the dword at the address, y and w the one after it.
    case LdsRead64: return lds.at(Source(inst, 1, 0) + 4 * (c % 2));
    // The share holds dwords by their byte address; a narrow read takes the low bits of the dword at its address.
    case LdsReadU8: return lds.at(Source(inst, 1, 0)) & 0xFF;
    case LdsReadI8: return static_cast<uint32_t>(static_cast<int8_t>(lds.at(Source(inst, 1, 0))));
    case LdsReadU16: return lds.at(Source(inst, 1, 0)) & 0xFFFF;
    case LdsReadI16: return static_cast<uint32_t>(static_cast<int16_t>(lds.at(Source(inst, 1, 0))));
    case LoadIndexed: return arrays_.at({{inst.Src(1).kind, inst.Src(1).number}, Source(inst, 2, 0), c});
    case LoadConstant: return constants(inst.Payload().resource.number, Source(inst, 2, 0), c);
    case LoadStageInput: return ring(Source(inst, 1, 0), inst.Payload().resource.number, c);
    // Time comes from the same hook as unwritten registers, so a test decides what the clock shows
    // and runs stay repeatable.
    case ReadTimer: return unwrittenTemp(inst.Payload().immediate);
    // The machine runs a single lane, the lowest: its bit is the only one set in the ballot, and
    // no lanes are counted below it.
    case Ballot: return c == kChannelX;
    case Fence:
    case CountLowerLanes: return 0;
    // An opcode with no case here stops the test with the printed instruction, rather than letting
    // it go on with a made-up value.
    default: throw std::runtime_error("cannot run " + PrintIr(inst));
    }
}

}  // namespace yub::test
