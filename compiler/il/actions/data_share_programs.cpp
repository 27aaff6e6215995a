// Accesses to the local and the global data share, and the counters of unordered-access views.

#include <algorithm>
#include <iterator>

#include "compiler/il/actions/action_run.h"
#include "compiler/il/operands/source_operands.h"
#include "support/align.h"

namespace yub::sc {
namespace {

using enum IrOp;

// Turns the IL instructions that touch the local share, the global share and the append and
// consume counters into IR. A table pairs an IL opcode with a handler, which works out a byte
// address, emits the access and hands the result to the destination of the instruction. The share
// is itself an operand of the IR: stores, atomics and counter steps define it, and the old value
// is then projected out of it, so the projection has to follow the update. Byte addresses rest on
// the region lists of the translator, and writes to the local share are recorded in its use flags.
constexpr uint32_t kWordBytes = 4;

// One of the two shares, as an opcode addresses it.
struct Share {
    // Everything is read from the opcode's own description, so one handler serves both shares and
    // both widths, and a new opcode needs only the right flag and category there.
    Share(IlTranslator& t, IrOp opcode) {
        const ScOpInfo& info = *t.compiler.GetOpInfo(opcode);
        global = info.Has(OpFlag::Gds);
        wide = info.Category() == OpCategory::Lds64 || info.Category() == OpCategory::Gds64;
        memory = IrReg(global ? OperandKind::Gds : OperandKind::Lds);
    }

    bool global;
    // A datum is 64 bits, so it fills two channels and its result is computed as a pair.
    bool wide;
    // Stands for the share as a whole, not for a place in it. Updates have it as their
    // destination, and projections and global loads read it.
    IrReg memory;
};

// The byte address of a place in the region that the instruction names. A region without a stride ignores the offset.
// The global share beyond its last region can be addressed without a declaration.
IrSrc EmitStorageRangeIndex(ActionRun& run, bool global, const IrSrc& element, const IrSrc& offset) {
    // With a base of 32, a stride of 16, element 3 and offset 4, the address is 3 * 16 + 4 + 32 =
    // 84. With a stride of 1 it is the element plus the base, so the element is then a byte
    // address within the region.
    IlTranslator& t = run.translator;
    const IlMemRegionList& regions = global ? t.gdsRegions : t.ldsRegions;
    const uint32_t id = run.inst.Control();
    const std::optional<IlMemRegionList::Placement> declared = regions.Find(id);
    // Only the global share may go on without a declaration. The local share has no fallback
    // place, so an unknown region number is an error of the program.
    if (!declared && !global) {
        t.compiler.Abort(ScStatus::UndeclaredRegion, static_cast<int32_t>(id));
    }
    // The fallback starts where the declared regions end, with a stride of 1. If these take up 64
    // bytes, element 8 of an undeclared global region lies at byte 72.
    const auto [base, stride] = declared.value_or(IlMemRegionList::Placement{regions.TotalSize(), 1});

    const IrBuilder b = t.Here();
    // One temporary channel is written again by each step, so the multiplication must come first
    // and the additions must each read what the step before left there.
    const IrChannel address = b.NewTemp().X();
    if (stride == 1) {
        b.Add(address, element, base);
    } else {
        b.MulLo(address, element, stride);
        b.Add(address, offset, address);
        b.Add(address, address, base);
    }
    return address;
}

// The first source holds the element and the offset.
IrSrc PackedAddress(ActionRun& run, const Share& share) {
    // The offset is passed on even for a region whose stride is 1, where it goes unread. The
    // vector accesses below differ: they take the element and the offset from two separate
    // sources.
    return EmitStorageRangeIndex(run, share.global, run.Src(0).X(), run.Src(0).Y());
}

// One body for loads of both shares. The opcode alone decides which share is read and whether one
// or two channels come back; narrow loads such as the 8-bit ones take the same path as a dword.
template <IrOp kRead>
void Load(ActionRun& run) {
    const Share share(run.translator, kRead);
    const IrSrc address = PackedAddress(run, share);
    // A global read also names the share as a source, the operand that updates define, which ties
    // it to the update before it. A local read has the address alone.
    if (share.global) {
        const ActionRun::Srcs srcs = {address, share.memory};
        run.SetDst(share.wide ? run.ComputePair(kRead, srcs) : run.ComputeOne(kRead, srcs));
    } else {
        run.SetDst(share.wide ? run.ComputePair(kRead, {address}) : run.ComputeOne(kRead, {address}));
    }
}

// The VLIW words of the global share read the address and the data of one access from one register: the address in
// x, the data after it (the low and the high dword of a 64-bit datum).
IrSrc AddressWithData(ActionRun& run, const IrSrc& address, bool wide) {
    // A fresh register is filled, so the sources of the instruction stay as they were for later
    // readers.
    const IrReg packed = run.NewTemp();
    const IrBuilder b = run.translator.Here();
    b.Mov(packed.At(kChannelX), address);
    int channel = kChannelY;
    // Source 0 is the address, so the data start at 1. After the loop, channel is the number of
    // channels filled: one 32-bit datum gives 2, two give 3, and one 64-bit datum gives 3 as well.
    for (unsigned data = 1; data < run.inst.SrcCount(); ++data) {
        b.Mov(packed.At(channel++), run.Src(data).X());
        if (wide) {
            b.Mov(packed.At(channel++), run.Src(data).Y());
        }
    }
    constexpr Swizzle kReads[] = {"x___", "xy__", "xyz_", "xyzw"};
    // The swizzle reads just the channels that were filled: a count of 3 picks entry 2, xyz_. The
    // clamp bounds the table index only. The moves above rely on the caller for data that fit,
    // since two 64-bit data would need 1 + 4 channels.
    return packed.Read(kReads[std::min<size_t>(channel, std::size(kReads)) - 1]);
}

// A store or an atomic. It defines the share, from which the old value is then read, if the IL wants it.
void UpdateShare(ActionRun& run, IrOp opcode, AtomicOp operation) {
    // Which operation runs is told by the opcode and, for the atomics that share one opcode, by
    // the operation in the payload. Both must agree with the table row.
    const Share share(run.translator, opcode);
    // A 64-bit access with two data has more than one register holds; it keeps its sources, which no word reads.
    const bool packed = share.global && !run.translator.IsMachine() && (!share.wide || run.inst.SrcCount() <= 2);
    const IrSrc address = PackedAddress(run, share);
    // The address and any packing moves are emitted while the arguments are worked out, so they
    // stand before the update, which enters the block only at Finish.
    ScInst* update = run.Make(opcode, share.memory, {packed ? AddressWithData(run, address, share.wide) : address});
    // Skipped when the data already travel in the packed register. Otherwise a 64-bit datum keeps
    // its whole source, because its high dword is in y, and a narrower one is cut down to x.
    for (unsigned data = 1; data < run.inst.SrcCount() && !packed; ++data) {
        const IrSrc value = share.wide ? run.Src(data) : run.Src(data).X();
        value.StoreIn(*update, static_cast<int>(data) + 1);
    }
    // Stays None for plain stores, exchanges, compares and mask-ors, whose opcode says all there
    // is to say.
    update->EditPayload().memory.atomicOp = operation;
    run.Finish(update);

    // Only the local share has its writes recorded here. WriteChannels sets the same flag for the
    // vector stores, which do not come through this function.
    if (!share.global) {
        run.translator.ldsUses.Set(LdsUse::Write);
    }
    // The test is on the destination of the IL instruction, not on the opcode. The projection
    // comes after Finish because it reads the share as the update left it defined.
    if (run.inst.Dst()) {
        run.SetDst(share.wide ? run.ComputePair(Project, {share.memory}) : run.ComputeOne(Project, {share.memory}));
    }
}

// Gives UpdateShare the shape that a table row needs, with the opcode and the operation fixed at
// compile time.
template <IrOp kOpcode, AtomicOp kOperation = AtomicOp::None>
void Update(ActionRun& run) {
    UpdateShare(run, kOpcode, kOperation);
}

// Vectors in the local share, a word at a time.

IrSrc AddressOfChannel(ActionRun& run, const IrSrc& vector, int channel) {
    // The x channel lies at the address itself and needs no addition. Channel z, number 2, lies 8
    // bytes further.
    return channel == kChannelX ? vector : run.ComputeOne(AddI32, {vector, kWordBytes * channel});
}

// Only the channels in the write mask are read, and each keeps its own place in memory: with the
// mask xz and address 100, the words at 100 and 108 go to x and z, and the one at 104 is not
// touched.
void ReadChannels(ActionRun& run, const IrSrc& address) {
    for (int c : run.Written()) {
        run.Emit(LdsRead, run.Dst().At(c), {AddressOfChannel(run, address, c)});
    }
}

// The mask of the instruction picks the words to store. They are not packed together: for the mask
// yw at address 100, the y of the value goes to 104 and its w to 112, and the words between keep
// what they held.
void WriteChannels(ActionRun& run, const IrSrc& address, const IrSrc& value) {
    for (int c : run.Written()) {
        run.Emit(LdsWrite, IrReg(OperandKind::Lds), {AddressOfChannel(run, address, c), value.At(c)});
    }
    run.translator.ldsUses.Set(LdsUse::Write);
}

// The address is complete in a temporary before the first word is read, so a destination register
// that is also a source cannot spoil the addresses of the later channels.
void LoadVector(ActionRun& run) {
    ReadChannels(run, EmitStorageRangeIndex(run, false, run.Src(0).X(), run.Src(1).X()));
}

// The same addressing as LoadVector, with the value as a third source. The region has to be
// declared here too, since this is the local share.
void StoreVector(ActionRun& run) {
    WriteChannels(run, EmitStorageRangeIndex(run, false, run.Src(0).X(), run.Src(1).X()), run.Src(2));
}

// Each thread of the group owns a whole number of vectors. Where the storage is a region, regions declared before
// it lie below it.
IrSrc PerThreadAddress(ActionRun& run, const IrSrc& thread, const IrSrc& dword) {
    // Suppose 6 dwords per thread are declared, which become 8. Dword 2 of thread 3 is then dword
    // 3 * 8 + 2 = 26, or byte 104, and with a region base of 32 the address is 136.
    IlTranslator& t = run.translator;
    int32_t& dwordsPerThread = t.cfg.threadGroup.localSizePerThread;
    // The rounded size is written back to the configuration through the reference, so whoever
    // reads it later sees the same spacing. Rounding again on the next access changes nothing.
    dwordsPerThread = AlignUp(dwordsPerThread, kNumChannels);
    const IrSrc start = run.ComputeOne(MulLoI32, {thread, dwordsPerThread});
    // The sum is still in dwords, and the shift by 2 makes it bytes. The base is added after the
    // shift because it is in bytes already.
    const IrSrc offset = run.ComputeOne(Shl, {run.ComputeOne(AddI32, {start, dword}), 2});
    // Without a region for this storage it begins at byte 0, and then the last addition is left
    // out.
    const uint32_t base = t.perThreadRegion ? t.ldsRegions.BaseAt(*t.perThreadRegion) : 0;
    return base == 0 ? offset : run.ComputeOne(AddI32, {offset, base});
}

// The thread comes from a source, so a thread can read what another thread of its group has
// stored.
void LoadPerThread(ActionRun& run) {
    ReadChannels(run, PerThreadAddress(run, run.Src(0).X(), run.Src(1).X()));
}

// A store always goes to the storage of the running thread, and its dword offset is a constant
// within the instruction. Only loads can name another thread.
void StorePerThread(ActionRun& run) {
    const IrSrc self = IrReg(OperandKind::FlatThreadIdInGroup).X();
    WriteChannels(run, PerThreadAddress(run, self, run.inst.Get(il::per_thread_lds::kDwordOffset)), run.Src(0));
}

// Counters.

// Steps the counter, and returns what it was before.
IrSrc StepCounter(ActionRun& run, IrOp opcode) {
    // The step defines the global share and the projection at the end reads the old count out of
    // it, the same pattern as in UpdateShare.
    IlTranslator& t = run.translator;
    const uint32_t view = run.inst.Get(il::memory::kResource);
    const bool indexed = run.inst.HasIndexSource();
    // The VLIW counter words name their view by its number alone.
    if (indexed && !t.IsMachine()) {
        // An index known only at run time cannot be put into a word that holds a fixed view
        // number, so the program is rejected.
        t.compiler.Abort(ScStatus::UnsupportedInstruction);
    }
    IrSrc index = view;
    if (indexed) {
        ResolveSrcOperand(t, run.inst.Src(0), 1);
        // Instructions that resolving the index has left pending must enter the block first,
        // because the move below reads their result.
        t.FlushPendingList(t.before);
        const IrReg copy = run.NewTemp();
        // The step reads this copy of the index, a register of its own, rather than the operand of
        // the IL.
        t.Here().Mov(copy, run.Src(0));
        index = copy;
    }
    const IrReg gds(OperandKind::Gds);
    ScInst* step = run.Make(opcode, gds, {index});
    step->EditPayload().resource.number = static_cast<int32_t>(view);
    // Tells later passes whether the index operand is a view number known now or a value in a
    // register. It must match the choice of index above.
    step->SetResourceFlag(ResourceFlag::Indexed, indexed);
    // A counter named by its view keeps a state of its own; one chosen at run time may be any of them.
    step->EditPayload().counter.index = static_cast<int32_t>(view);
    step->EditPayload().counter.ordered = !indexed;
    t.EmitInst(step);
    return run.ComputeOne(Project, {gds});
}

// Gives each lane its rank among the active ones. If lanes 0, 2 and 3 are active, they get 0, 1
// and 2.
IrSrc CountLowerActiveLanes(ActionRun& run) {
    const IrReg active = run.NewTemp();
    // The ballot of a constant that is not zero yields the mask of the lanes active at this point.
    // Moved to a place where other lanes are active it would give another mask, and so other
    // ranks, hence the flag.
    run.translator.Here().Emit(Ballot, active.Write("xy"), {-1})->SetFlag(InstFlag::Immovable);
    return run.ComputeOne(CountLowerLanes, {active.Read("xyxy")});
}

// A counter that the descriptor layout provides is in memory, and each thread steps it; so do the counter words of
// the VLIW chips, one lane after the other. One in the global share of the machine chips is stepped once for the
// whole wave, whose threads then take their places in the order of their lanes.
IrSrc CounterBeforeStep(ActionRun& run, IrOp step, IrOp towards) {
    // The old count is the same for the whole wave when it is stepped once. With an old count of
    // 10 and three active lanes, appending gives 10, 11 and 12, while consuming, which goes
    // downwards, gives 10, 9 and 8.
    const IrSrc before = StepCounter(run, step);
    // Here each thread has already received a count of its own, and adding its rank would move it
    // a second time.
    if (run.translator.target.UsesDescriptorLayout() || !run.translator.IsMachine()) {
        return before;
    }
    return run.ComputeOne(towards, {before, CountLowerActiveLanes(run)});
}

// The count before the step is the first free place, so it is the result as it stands.
void Append(ActionRun& run) {
    run.SetDst(CounterBeforeStep(run, GdsAppend, AddI32));
}

// The last filled place is one below the count, hence the further subtraction: lanes that got 10,
// 9 and 8 from the step take the places 9, 8 and 7.
void Consume(ActionRun& run) {
    run.Emit(SubI32, run.Dst(), {CounterBeforeStep(run, GdsConsume, SubI32), 1});
}

// The rows for the two shares mirror each other. Signed, unsigned and float forms of a minimum or
// maximum share one AtomicOp and differ in the opcode, so a row with the wrong opcode would
// compare the bits as another type. Rows for Rtn forms also take a separate Rtn opcode, whereas
// the exchanges have a single form.
constexpr ActionRow kPrograms[] = {
    {IlOp::AppendAlloc, Append},
    {IlOp::AppendConsume, Consume},

    {IlOp::LdsLoadVector, LoadVector},
    {IlOp::LdsStoreVector, StoreVector},
    {IlOp::LdsLoadPerThread, LoadPerThread},
    {IlOp::LdsStorePerThread, StorePerThread},
    {IlOp::LdsWrap, Rearranged<LdsWrap, 0, 1, 2>},
    {IlOp::LdsConditionalExchange, Rearranged<LdsConditionalExchange, 0, 1>},

    {IlOp::LdsLoad, Load<LdsRead>},
    {IlOp::LdsLoadI8, Load<LdsReadI8>},
    {IlOp::LdsLoadI16, Load<LdsReadI16>},
    {IlOp::LdsLoadU8, Load<LdsReadU8>},
    {IlOp::LdsLoadU16, Load<LdsReadU16>},
    {IlOp::LdsLoad64, Load<LdsRead64>},
    {IlOp::LdsStore, Update<LdsWrite>},
    {IlOp::LdsStore8, Update<LdsWrite8>},
    {IlOp::LdsStore16, Update<LdsWrite16>},
    {IlOp::LdsStore64, Update<LdsWrite64>},
    {IlOp::LdsAdd, Update<LdsAtomicU32, AtomicOp::Add>},
    {IlOp::LdsSub, Update<LdsAtomicU32, AtomicOp::Subtract>},
    {IlOp::LdsSubRev, Update<LdsAtomicU32, AtomicOp::ReverseSubtract>},
    {IlOp::LdsInc, Update<LdsAtomicU32, AtomicOp::Increment>},
    {IlOp::LdsDec, Update<LdsAtomicU32, AtomicOp::Decrement>},
    {IlOp::LdsAnd, Update<LdsAtomicU32, AtomicOp::And>},
    {IlOp::LdsOr, Update<LdsAtomicU32, AtomicOp::Or>},
    {IlOp::LdsXor, Update<LdsAtomicU32, AtomicOp::Xor>},
    {IlOp::LdsMinI32, Update<LdsAtomicI32, AtomicOp::Min>},
    {IlOp::LdsMaxI32, Update<LdsAtomicI32, AtomicOp::Max>},
    {IlOp::LdsMinU32, Update<LdsAtomicU32, AtomicOp::Min>},
    {IlOp::LdsMaxU32, Update<LdsAtomicU32, AtomicOp::Max>},
    {IlOp::LdsMinF32, Update<LdsAtomicF32, AtomicOp::Min>},
    {IlOp::LdsMaxF32, Update<LdsAtomicF32, AtomicOp::Max>},
    {IlOp::LdsMaskOr, Update<LdsMaskOr>},
    {IlOp::LdsCompareStore, Update<LdsCompareStore>},
    {IlOp::LdsCompareStoreF32, Update<LdsCompareStoreF32>},
    {IlOp::LdsAddRtn, Update<LdsAtomicU32Rtn, AtomicOp::Add>},
    {IlOp::LdsSubRtn, Update<LdsAtomicU32Rtn, AtomicOp::Subtract>},
    {IlOp::LdsSubRevRtn, Update<LdsAtomicU32Rtn, AtomicOp::ReverseSubtract>},
    {IlOp::LdsIncRtn, Update<LdsAtomicU32Rtn, AtomicOp::Increment>},
    {IlOp::LdsDecRtn, Update<LdsAtomicU32Rtn, AtomicOp::Decrement>},
    {IlOp::LdsAndRtn, Update<LdsAtomicU32Rtn, AtomicOp::And>},
    {IlOp::LdsOrRtn, Update<LdsAtomicU32Rtn, AtomicOp::Or>},
    {IlOp::LdsXorRtn, Update<LdsAtomicU32Rtn, AtomicOp::Xor>},
    {IlOp::LdsMinI32Rtn, Update<LdsAtomicI32Rtn, AtomicOp::Min>},
    {IlOp::LdsMaxI32Rtn, Update<LdsAtomicI32Rtn, AtomicOp::Max>},
    {IlOp::LdsMinU32Rtn, Update<LdsAtomicU32Rtn, AtomicOp::Min>},
    {IlOp::LdsMaxU32Rtn, Update<LdsAtomicU32Rtn, AtomicOp::Max>},
    {IlOp::LdsMinF32Rtn, Update<LdsAtomicF32Rtn, AtomicOp::Min>},
    {IlOp::LdsMaxF32Rtn, Update<LdsAtomicF32Rtn, AtomicOp::Max>},
    {IlOp::LdsMaskOrRtn, Update<LdsMaskOrRtn>},
    {IlOp::LdsExchange, Update<LdsExchange>},
    {IlOp::LdsCompareExchange, Update<LdsCompareExchange>},
    {IlOp::LdsCompareExchangeF32, Update<LdsCompareExchangeF32>},
    {IlOp::LdsAdd64, Update<LdsAtomicU64, AtomicOp::Add>},
    {IlOp::LdsSub64, Update<LdsAtomicU64, AtomicOp::Subtract>},
    {IlOp::LdsSubRev64, Update<LdsAtomicU64, AtomicOp::ReverseSubtract>},
    {IlOp::LdsInc64, Update<LdsAtomicU64, AtomicOp::Increment>},
    {IlOp::LdsDec64, Update<LdsAtomicU64, AtomicOp::Decrement>},
    {IlOp::LdsAnd64, Update<LdsAtomicU64, AtomicOp::And>},
    {IlOp::LdsOr64, Update<LdsAtomicU64, AtomicOp::Or>},
    {IlOp::LdsXor64, Update<LdsAtomicU64, AtomicOp::Xor>},
    {IlOp::LdsMinI64, Update<LdsAtomicI64, AtomicOp::Min>},
    {IlOp::LdsMaxI64, Update<LdsAtomicI64, AtomicOp::Max>},
    {IlOp::LdsMinU64, Update<LdsAtomicU64, AtomicOp::Min>},
    {IlOp::LdsMaxU64, Update<LdsAtomicU64, AtomicOp::Max>},
    {IlOp::LdsMinF64, Update<LdsAtomicF64, AtomicOp::Min>},
    {IlOp::LdsMaxF64, Update<LdsAtomicF64, AtomicOp::Max>},
    {IlOp::LdsMaskOr64, Update<LdsMaskOr64>},
    {IlOp::LdsCompareStore64, Update<LdsCompareStore64>},
    {IlOp::LdsCompareStoreF64, Update<LdsCompareStoreF64>},
    {IlOp::LdsAdd64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::Add>},
    {IlOp::LdsSub64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::Subtract>},
    {IlOp::LdsSubRev64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::ReverseSubtract>},
    {IlOp::LdsInc64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::Increment>},
    {IlOp::LdsDec64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::Decrement>},
    {IlOp::LdsAnd64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::And>},
    {IlOp::LdsOr64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::Or>},
    {IlOp::LdsXor64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::Xor>},
    {IlOp::LdsMinI64Rtn, Update<LdsAtomicI64Rtn, AtomicOp::Min>},
    {IlOp::LdsMaxI64Rtn, Update<LdsAtomicI64Rtn, AtomicOp::Max>},
    {IlOp::LdsMinU64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::Min>},
    {IlOp::LdsMaxU64Rtn, Update<LdsAtomicU64Rtn, AtomicOp::Max>},
    {IlOp::LdsMinF64Rtn, Update<LdsAtomicF64Rtn, AtomicOp::Min>},
    {IlOp::LdsMaxF64Rtn, Update<LdsAtomicF64Rtn, AtomicOp::Max>},
    {IlOp::LdsMaskOr64Rtn, Update<LdsMaskOr64Rtn>},
    {IlOp::LdsExchange64, Update<LdsExchange64>},
    {IlOp::LdsCompareExchange64, Update<LdsCompareExchange64>},
    {IlOp::LdsCompareExchangeF64, Update<LdsCompareExchangeF64>},

    {IlOp::GdsLoad, Load<GdsRead>},
    {IlOp::GdsLoadI8, Load<GdsReadI8>},
    {IlOp::GdsLoadI16, Load<GdsReadI16>},
    {IlOp::GdsLoadU8, Load<GdsReadU8>},
    {IlOp::GdsLoadU16, Load<GdsReadU16>},
    {IlOp::GdsLoad64, Load<GdsRead64>},
    {IlOp::GdsStore, Update<GdsWrite>},
    {IlOp::GdsStore8, Update<GdsWrite8>},
    {IlOp::GdsStore16, Update<GdsWrite16>},
    {IlOp::GdsStore64, Update<GdsWrite64>},
    {IlOp::GdsAdd, Update<GdsAtomicU32, AtomicOp::Add>},
    {IlOp::GdsSub, Update<GdsAtomicU32, AtomicOp::Subtract>},
    {IlOp::GdsSubRev, Update<GdsAtomicU32, AtomicOp::ReverseSubtract>},
    {IlOp::GdsInc, Update<GdsAtomicU32, AtomicOp::Increment>},
    {IlOp::GdsDec, Update<GdsAtomicU32, AtomicOp::Decrement>},
    {IlOp::GdsAnd, Update<GdsAtomicU32, AtomicOp::And>},
    {IlOp::GdsOr, Update<GdsAtomicU32, AtomicOp::Or>},
    {IlOp::GdsXor, Update<GdsAtomicU32, AtomicOp::Xor>},
    {IlOp::GdsMinI32, Update<GdsAtomicI32, AtomicOp::Min>},
    {IlOp::GdsMaxI32, Update<GdsAtomicI32, AtomicOp::Max>},
    {IlOp::GdsMinU32, Update<GdsAtomicU32, AtomicOp::Min>},
    {IlOp::GdsMaxU32, Update<GdsAtomicU32, AtomicOp::Max>},
    {IlOp::GdsMinF32, Update<GdsAtomicF32, AtomicOp::Min>},
    {IlOp::GdsMaxF32, Update<GdsAtomicF32, AtomicOp::Max>},
    {IlOp::GdsMaskOr, Update<GdsMaskOr>},
    {IlOp::GdsCompareStore, Update<GdsCompareStore>},
    {IlOp::GdsCompareStoreF32, Update<GdsCompareStoreF32>},
    {IlOp::GdsAddRtn, Update<GdsAtomicU32Rtn, AtomicOp::Add>},
    {IlOp::GdsSubRtn, Update<GdsAtomicU32Rtn, AtomicOp::Subtract>},
    {IlOp::GdsSubRevRtn, Update<GdsAtomicU32Rtn, AtomicOp::ReverseSubtract>},
    {IlOp::GdsIncRtn, Update<GdsAtomicU32Rtn, AtomicOp::Increment>},
    {IlOp::GdsDecRtn, Update<GdsAtomicU32Rtn, AtomicOp::Decrement>},
    {IlOp::GdsAndRtn, Update<GdsAtomicU32Rtn, AtomicOp::And>},
    {IlOp::GdsOrRtn, Update<GdsAtomicU32Rtn, AtomicOp::Or>},
    {IlOp::GdsXorRtn, Update<GdsAtomicU32Rtn, AtomicOp::Xor>},
    {IlOp::GdsMinI32Rtn, Update<GdsAtomicI32Rtn, AtomicOp::Min>},
    {IlOp::GdsMaxI32Rtn, Update<GdsAtomicI32Rtn, AtomicOp::Max>},
    {IlOp::GdsMinU32Rtn, Update<GdsAtomicU32Rtn, AtomicOp::Min>},
    {IlOp::GdsMaxU32Rtn, Update<GdsAtomicU32Rtn, AtomicOp::Max>},
    {IlOp::GdsMinF32Rtn, Update<GdsAtomicF32Rtn, AtomicOp::Min>},
    {IlOp::GdsMaxF32Rtn, Update<GdsAtomicF32Rtn, AtomicOp::Max>},
    {IlOp::GdsMaskOrRtn, Update<GdsMaskOrRtn>},
    {IlOp::GdsExchange, Update<GdsExchange>},
    {IlOp::GdsCompareExchange, Update<GdsCompareExchange>},
    {IlOp::GdsCompareExchangeF32, Update<GdsCompareExchangeF32>},
    {IlOp::GdsAdd64, Update<GdsAtomicU64, AtomicOp::Add>},
    {IlOp::GdsSub64, Update<GdsAtomicU64, AtomicOp::Subtract>},
    {IlOp::GdsSubRev64, Update<GdsAtomicU64, AtomicOp::ReverseSubtract>},
    {IlOp::GdsInc64, Update<GdsAtomicU64, AtomicOp::Increment>},
    {IlOp::GdsDec64, Update<GdsAtomicU64, AtomicOp::Decrement>},
    {IlOp::GdsAnd64, Update<GdsAtomicU64, AtomicOp::And>},
    {IlOp::GdsOr64, Update<GdsAtomicU64, AtomicOp::Or>},
    {IlOp::GdsXor64, Update<GdsAtomicU64, AtomicOp::Xor>},
    {IlOp::GdsMinI64, Update<GdsAtomicI64, AtomicOp::Min>},
    {IlOp::GdsMaxI64, Update<GdsAtomicI64, AtomicOp::Max>},
    {IlOp::GdsMinU64, Update<GdsAtomicU64, AtomicOp::Min>},
    {IlOp::GdsMaxU64, Update<GdsAtomicU64, AtomicOp::Max>},
    {IlOp::GdsMinF64, Update<GdsAtomicF64, AtomicOp::Min>},
    {IlOp::GdsMaxF64, Update<GdsAtomicF64, AtomicOp::Max>},
    {IlOp::GdsMaskOr64, Update<GdsMaskOr64>},
    {IlOp::GdsCompareStore64, Update<GdsCompareStore64>},
    {IlOp::GdsCompareStoreF64, Update<GdsCompareStoreF64>},
    {IlOp::GdsAdd64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::Add>},
    {IlOp::GdsSub64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::Subtract>},
    {IlOp::GdsSubRev64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::ReverseSubtract>},
    {IlOp::GdsInc64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::Increment>},
    {IlOp::GdsDec64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::Decrement>},
    {IlOp::GdsAnd64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::And>},
    {IlOp::GdsOr64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::Or>},
    {IlOp::GdsXor64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::Xor>},
    {IlOp::GdsMinI64Rtn, Update<GdsAtomicI64Rtn, AtomicOp::Min>},
    {IlOp::GdsMaxI64Rtn, Update<GdsAtomicI64Rtn, AtomicOp::Max>},
    {IlOp::GdsMinU64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::Min>},
    {IlOp::GdsMaxU64Rtn, Update<GdsAtomicU64Rtn, AtomicOp::Max>},
    {IlOp::GdsMinF64Rtn, Update<GdsAtomicF64Rtn, AtomicOp::Min>},
    {IlOp::GdsMaxF64Rtn, Update<GdsAtomicF64Rtn, AtomicOp::Max>},
    {IlOp::GdsMaskOr64Rtn, Update<GdsMaskOr64Rtn>},
    {IlOp::GdsExchange64, Update<GdsExchange64>},
    {IlOp::GdsCompareExchange64, Update<GdsCompareExchange64>},
    {IlOp::GdsCompareExchangeF64, Update<GdsCompareExchangeF64>},
};

}  // namespace

// The span points into a table with static storage, so it stays valid for the whole run and the
// caller has nothing to free.
std::span<const ActionRow> DataSharePrograms() {
    return kPrograms;
}

}  // namespace yub::sc
