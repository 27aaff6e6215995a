// The code that keeps values outside registers, written straight through the writers of each kind of spill storage,
// and checked against the offsets and forms that the hardware's encodings allow.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mcpasses/regalloc/spill/slot_packing.h"
#include "compiler/mcpasses/regalloc/spill/spill_writer.h"
#include "tests/compiler/mcpasses/regalloc/regalloc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using Kind = McOperandKind;

class SpillWriters : public testing::Test, protected McProgram {
protected:
    SpillWriters() {
        compiler.SetEnabledFlag(Option::RegisterSpilling);
        SetUpScratchTable(*this);
    }

    McRegAllocator& Prepare(RegFile file) {
        McRegAllocator& ra = StartAllocation(allocator, func);
        ra.unit = ra.units[0];
        ResetUnitState(ra);
        ra.file = file;
        return ra;
    }

    template <typename Writer>
    Writer& MemoryWriter(McRegAllocator& ra, RegFile file) {
        auto* writer = ra.arena.New<Writer>(ra, file);
        FindScratchOperands(*writer, ra.prologueMerge);
        return *writer;
    }

    // The instructions from the one after `from` up to the end of the body.
    static std::vector<McInst*> After(McInst* from) {
        std::vector<McInst*> insts;
        for (McInst* inst = from->Next(); inst; inst = inst->Next()) {
            insts.push_back(inst);
        }
        return insts;
    }

    std::optional<McRegAllocator> allocator;
};

// Each store goes right after the definition, so the last dword is stored first and the stores end up in order.
TEST_F(SpillWriters, AWideValueIsStoredADwordAtATimeInAscendingOrder) {
    McInst* wide = b.Merge({Input(), Input(), Input(), Input()}).Def();
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    const uint32_t firstSlot = writer.nextSlot;
    const auto value = static_cast<uint32_t>(wide->GetDst()->number);

    writer.SpillRange(*wide, 0, 0, 4, wide, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    const std::vector<McInst*> stores = After(wide);
    ASSERT_EQ(stores.size(), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        const McInst& store = *stores[k];
        ASSERT_TRUE(store.Is(McOp::BufferStoreDword));
        EXPECT_EQ(store.GetSrcByteOffset(2), 4 * k);
        EXPECT_EQ(store.GetSrcAccessSize(2), 4u);
        EXPECT_EQ(RaInfo(store).spill->unit, static_cast<int32_t>(value + k));
        EXPECT_EQ(RaInfo(store).spill->slot, static_cast<int32_t>(firstSlot + 3 - k)) << "slots are taken last first";
        ASSERT_TRUE(writer.StoredBy(value + k));
        EXPECT_EQ(writer.StoredBy(value + k)->store, &store);
    }
    EXPECT_TRUE(RaInfo(*body).hasSpillCode);
}

// An offset of 4096 bytes or more does not fit the instruction's field, so a move puts it in a register; the load
// takes the same form as its store.
TEST_F(SpillWriters, AScratchOffsetPastTheImmediateFieldComesFromARegister) {
    const McValue value = Input();
    McInst* use = b.AddU32(value, value).Def();
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    writer.nextSlot = 1023 - writer.baseOffset;  // Bytes 4092 to 4095.

    McInst* def = value.Def();
    McInst* fits = writer.StoreDword(*def->GetDst(), 0, def, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    McInst* spills = writer.StoreDword(*def->GetDst(), 0, fits, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    const auto& small = *fits->As<McBufferInst>();
    EXPECT_FALSE(small.offsetEnable);
    EXPECT_EQ(small.offset, 4092u);
    EXPECT_TRUE(small.SrcIsImm(0));

    const auto& large = *spills->As<McBufferInst>();
    ASSERT_TRUE(large.offsetEnable);
    const McInst* move = large.SrcDef(0);
    ASSERT_TRUE(move && move->Is(McOp::VMovB32));
    EXPECT_EQ(move->SrcImm(0), 4096u);
    EXPECT_EQ(move->Next(), spills);
    EXPECT_EQ(RaInfo(*move).Location(0), McRaInstInfo::kSpillTemp);
    EXPECT_TRUE(RaInfo(large).IsSrcDwordDying(0, 0));

    McInst* load = writer.ReloadDword({0, spills, 0}, 0, *body, use, 5, nullptr);
    ASSERT_TRUE(load->As<McBufferInst>()->offsetEnable);
    const McInst* loadMove = load->SrcDef(0);
    ASSERT_TRUE(loadMove && loadMove->Is(McOp::VMovB32) && loadMove != move);
    EXPECT_EQ(loadMove->SrcImm(0), 4096u);
    EXPECT_EQ(loadMove->Next(), load);
    EXPECT_EQ(load->Next(), use);
    EXPECT_EQ(load->GetSrc(2), large.GetSrc(3)) << "the descriptor";
    EXPECT_EQ(load->GetSrc(3), large.GetDst());
    EXPECT_EQ(RaInfo(*load).Location(0), 5);
    EXPECT_TRUE(RaInfo(*load).Has(RaFlag::ScratchReload));
    EXPECT_EQ(RaInfo(*load).spill->slot, RaInfo(large).spill->slot);
}

// The scalar unit addresses each slot through a register: a copy of the wave's offset for the slot at byte 0, its sum
// with the slot's offset for the others.
TEST_F(SpillWriters, AScalarSlotAtByteZeroIsAddressedByACopyOfTheBase) {
    const McValue value = Input(McDst::Scalar());
    McRegAllocator& ra = Prepare(RegFile::Scalar);
    auto& writer = MemoryWriter<McRaScalarMemorySpillWriter>(ra, RegFile::Scalar);
    writer.baseOffset = 0;
    writer.nextSlot = 0;

    McInst* def = value.Def();
    McInst* first = writer.StoreDword(*def->GetDst(), 0, def, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    McInst* second = writer.StoreDword(*def->GetDst(), 0, first, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    for (McInst* store : {first, second}) {
        ASSERT_TRUE(store->Is(McOp::SBufferStoreDwordx));
        EXPECT_EQ(store->SrcDef(1), store->Prev());
        EXPECT_TRUE(RaInfo(*store).IsSrcDwordDying(1, 0));
        EXPECT_EQ(store->GetDstKind(), Kind::ScratchToken);
    }
    const McInst* copy = first->Prev();
    EXPECT_TRUE(copy->Is(McOp::SMovB32));
    EXPECT_EQ(copy->GetSrc(0), writer.offset);
    const McInst* sum = second->Prev();
    ASSERT_TRUE(sum->Is(McOp::SAddU32));
    EXPECT_EQ(sum->GetSrc(0), writer.offset);
    EXPECT_EQ(sum->SrcImm(1), 4u);
    EXPECT_EQ(RaInfo(*second).spill->slot, 1);

    writer.Finish(*body);
    const McSpillCounts& counts = func.MainRoutine()->signature->spills;
    EXPECT_EQ(counts.laneSlots, 2u);
    EXPECT_EQ(counts.slotDwords, 1u) << "one row of the wave";
}

// A scalar reload makes the address of its slot again right before the load. The address may share the register
// that the load then writes; where scalar spill accesses may be replayed it takes a spill temporary instead, so that
// a replayed load still finds its address.
TEST_F(SpillWriters, AScalarReloadAddressesItsSlotAgainRightBeforeTheLoad) {
    const McValue value = Input(McDst::Scalar());
    McInst* use = b.Move(value).Def();
    McRegAllocator& ra = Prepare(RegFile::Scalar);
    auto& writer = MemoryWriter<McRaScalarMemorySpillWriter>(ra, RegFile::Scalar);
    writer.baseOffset = 0;
    writer.nextSlot = 1;
    McInst* def = value.Def();
    McInst* store = writer.StoreDword(*def->GetDst(), 0, def, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    const auto unit = static_cast<uint32_t>(def->GetDst()->number);

    for (const bool replayable : {false, true}) {
        if (replayable) {
            compiler.SetEnabledFlag(Option::SpillScalarsToMemory);
            compiler.SetEnabledFlag(Option::ReplayableMemoryAccess);
        }
        McInst* load = writer.ReloadDword(*writer.StoredBy(unit), unit, *body, use, 7, nullptr);
        ASSERT_TRUE(load->Is(McOp::SBufferLoadDwordx));
        EXPECT_EQ(load->Next(), use);
        const McInst* address = load->SrcDef(1);
        ASSERT_TRUE(address && address->Is(McOp::SAddU32));
        EXPECT_NE(address, store->SrcDef(1));
        EXPECT_EQ(address->Next(), load);
        EXPECT_EQ(address->GetSrc(0), writer.offset);
        EXPECT_EQ(address->SrcImm(1), 4u);
        EXPECT_EQ(RaInfo(*address).Location(0), replayable ? McRaInstInfo::kSpillTemp : 7) << replayable;
        EXPECT_TRUE(RaInfo(*address).Has(RaFlag::SpillCode));
        EXPECT_EQ(load->GetSrc(0), store->GetSrc(0)) << "the descriptor";
        EXPECT_EQ(load->GetSrc(3), store->GetDst());
        EXPECT_EQ(RaInfo(*load).Location(0), 7);
        EXPECT_TRUE(RaInfo(*load).IsSrcDwordDying(1, 0));
        EXPECT_EQ(RaInfo(*load).spill->unit, static_cast<int32_t>(unit));
        EXPECT_EQ(RaInfo(*load).spill->slot, 1);
    }
}

// Spill code to memory needs the scratch descriptor and the wave's offset; where neither a prologue merge nor the
// function gives them, the file cannot be spilled and the allocation fails as one that ran out of registers.
TEST_F(SpillWriters, MemoryWithoutScratchOperandsRunsOutOfRegisters) {
    McRegAllocator& ra = Prepare(RegFile::Vector);
    func.SetScratchRsrcInst(nullptr);
    func.SetScratchOffsetInst(nullptr);
    auto* writer = ra.arena.New<McRaScratchSpillWriter>(ra, RegFile::Vector);
    EXPECT_EQ(compiler.RunGuarded([&] { FindScratchOperands(*writer, nullptr); }), ScStatus::OutOfRegisters);
}

// The first store of a group names the group's home; a later store of the group does not take it over.
TEST_F(SpillWriters, TheFirstStoreOfAGroupKeepsItsHome) {
    const McValue a = Input();
    const McValue b2 = Input();
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    constexpr int32_t kGroup = 40;

    McInst* first = writer.StoreDword(*a.Def()->GetDst(), 0, a.Def(), McRaSpillWriter::kNoGroup, kGroup);
    McInst* second = writer.StoreDword(*b2.Def()->GetDst(), 0, b2.Def(), kGroup, kGroup);
    ASSERT_TRUE(writer.StoredBy(kGroup));
    EXPECT_EQ(writer.StoredBy(kGroup)->store, first);
    EXPECT_EQ(RaInfo(*second).spill->slot, RaInfo(*first).spill->slot) << "the group's slot";
    EXPECT_EQ(writer.StoredBy(static_cast<uint32_t>(b2.Def()->GetDst()->number)), nullptr);
}

// A scalar goes into a lane of a vector register that the store defines; a reload into a given destination makes no
// new value.
TEST_F(SpillWriters, ALaneReloadIntoAGivenDestinationMakesNoNewValue) {
    const McValue value = Input(McDst::Scalar());
    McInst* use = b.Move(value).Def();
    McRegAllocator& ra = Prepare(RegFile::Scalar);
    McRaLaneSpillWriter writer(ra, RegFile::Scalar);

    McInst* def = value.Def();
    const uint32_t vectors = ra.unit->valueCount.vector;
    McInst* store = writer.StoreDword(*def->GetDst(), 0, def, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    ASSERT_TRUE(store->Is(McOp::VWritelaneB32));
    EXPECT_EQ(ra.unit->valueCount.vector, vectors + 1);
    EXPECT_EQ(store->GetDstKind(), Kind::VirtualVector);
    EXPECT_TRUE(store->Has(McFlag::WritesInactiveLanes));
    EXPECT_TRUE(RaInfo(*store).Has(RaFlag::Pinned));

    const uint32_t scalars = ra.unit->valueCount.scalar;
    McOperand* into = def->GetDst();
    McInst* reload = writer.ReloadDword(*writer.StoredBy(static_cast<uint32_t>(into->number)),
                                        static_cast<uint32_t>(into->number), *body, use, 3, into);
    EXPECT_EQ(reload->GetDst(), into);
    EXPECT_EQ(ra.unit->valueCount.scalar, scalars);
    EXPECT_EQ(reload->SrcDef(0), store);
    EXPECT_EQ(reload->Next(), use);
    EXPECT_EQ(RaInfo(*reload).Location(0), 3);

    McInst* fresh = writer.ReloadDword(*writer.StoredBy(static_cast<uint32_t>(into->number)),
                                       static_cast<uint32_t>(into->number), *body, use, 4, nullptr);
    EXPECT_NE(fresh->GetDst(), into);
    EXPECT_EQ(ra.unit->valueCount.scalar, scalars + 1);
}

// The values that a dropped join would have gathered all go into the join's slots, a dword each. The first source,
// already left for its slots, is reloaded at the top of its block and stored into fresh ones, every dword of it,
// before the group names a home; the next source, still in registers, is stored after its definition into the same
// slots, dword for dword.
TEST_F(SpillWriters, TheSourcesOfADroppedJoinShareItsSlotsDwordForDword) {
    McInst* gone = b.Merge({Input(), Input()}).Def();
    McInst* held = b.Merge({Input(), Input()}).Def();
    McInst* join = b.Merge({McValue(gone), McValue(held)}).Def();
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    writer.SpillRange(*gone, 0, 0, 2, gone, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    gone->flags.Set(McFlag::Dead);
    const McInst* top = body->FirstInst();

    writer.SpillIncoming(*join, [](uint32_t) { return false; });
    const auto joined = static_cast<uint32_t>(join->GetDst()->number);
    std::vector<int32_t> homes;
    for (uint32_t k = 0; k < 2; ++k) {
        const RaStoreRecord* home = writer.StoredBy(joined + k);
        ASSERT_TRUE(home) << "dword " << k;
        const McInst* reload = home->store->SrcDef(2);
        ASSERT_TRUE(reload && reload->Is(McOp::BufferLoadDword)) << "dword " << k;
        EXPECT_EQ(RaInfo(*reload).Location(0), McRaInstInfo::kMergeReloadTemp);
        EXPECT_EQ(RaInfo(*reload).spill->unit, gone->GetDst()->number + static_cast<int32_t>(k));
        homes.push_back(RaInfo(*home->store).spill->slot);
    }
    EXPECT_EQ(body->FirstInst()->Next()->Next()->Next()->Next(), top) << "two reloads and two stores at the top";
    EXPECT_NE(homes[0], homes[1]);

    const std::vector<McInst*> stores = After(held);
    ASSERT_GE(stores.size(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        ASSERT_TRUE(stores[k]->Is(McOp::BufferStoreDword));
        EXPECT_EQ(stores[k]->GetSrcByteOffset(2), 4 * k);
        EXPECT_EQ(RaInfo(*stores[k]).spill->slot, homes[k]) << "dword " << k;
    }
}

// What goes into the join's slot is the result that the join reads, also where its definition has more than one.
TEST_F(SpillWriters, AJoinedSecondResultIsStoredFromThatResult) {
    McInst* def = b.Merge({Input(), Input()}).Def();
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    McOperand* second = def->SetDst(1, Kind::VirtualVector, ra.unit->NewValue(RegFile::Vector, 1, true), 4);
    McInst* join = Create(McOp::Merge);
    join->SetDst(0, Kind::VirtualVector, ra.unit->NewValue(RegFile::Vector, 1, true), 4);
    join->SetSrcSlice(0, second, 0, 4);

    writer.SpillIncoming(*join, [](uint32_t) { return false; });
    McInst* store = def->Next();
    ASSERT_TRUE(store && store->Is(McOp::BufferStoreDword));
    EXPECT_EQ(store->GetSrc(2), second);
    EXPECT_EQ(RaInfo(*store).spill->unit, second->number);
}

// A wide value comes back a dword at a time into consecutive registers, and a merge of them stands for it.
TEST_F(SpillWriters, AWideReloadIsMergedFromOneLoadADword) {
    McInst* wide = b.Merge({Input(), Input(), Input(), Input()}).Def();
    McInst* use = b.Move(McValue(wide).Dword(2)).Def();
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    const auto value = static_cast<uint32_t>(wide->GetDst()->number);
    writer.SpillRange(*wide, 0, 0, 4, wide, McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    const uint32_t vectors = ra.unit->valueCount.vector;

    McInst* merge = writer.EmitReload(value, 4, *body, use, 8, nullptr);
    ASSERT_TRUE(merge->Is(McOp::Merge));
    EXPECT_EQ(merge->Next(), use);
    // A new value for each load, then the merge's tuple after them.
    EXPECT_EQ(merge->GetDst()->number, static_cast<int32_t>(vectors + 4));
    EXPECT_EQ(ra.unit->valueCount.vector, vectors + 8);
    EXPECT_EQ(RaInfo(*merge).Location(0), 8);
    EXPECT_EQ(RaInfo(*merge).spill->unit, static_cast<int32_t>(value));
    for (uint32_t k = 0; k < 4; ++k) {
        const McInst* load = merge->SrcDef(k);
        ASSERT_TRUE(load && load->Is(McOp::BufferLoadDword));
        EXPECT_EQ(merge->GetSrcByteOffset(k), 0u);
        EXPECT_EQ(merge->GetSrcAccessSize(k), 4u);
        EXPECT_EQ(RaInfo(*load).Location(0), static_cast<int32_t>(8 + k));
        EXPECT_EQ(RaInfo(*load).spill->unit, static_cast<int32_t>(value + k));
    }
    EXPECT_TRUE(writer.WasReloaded(value));
    EXPECT_FALSE(writer.WasReloaded(value + 1));
}

// A spill area that would grow past the immediate offsets starts afresh behind new base offsets; the adds that make
// them go again when there is room.
TEST_F(SpillWriters, TheSpillAreaIsRebasedOnlyWhenItWouldGrowPastTheImmediateOffsets) {
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    const auto add = [&] { return b.EmitInst(McOp::SAddU32, {McDst::Scalar()}, {0, 0}); };
    writer.baseOffset = 10;
    writer.nextSlot = 1000;

    const auto before = std::ranges::distance(body->Insts());
    writer.RebaseIfFull(*add(), *add(), 14);  // (10 + 1000 + 14) * 4 = 4096 still fits.
    EXPECT_EQ(std::ranges::distance(body->Insts()), before);
    EXPECT_EQ(writer.baseOffset, 10u);

    McOperand* oldA = writer.alternateOffsetA;
    McInst* addA = add();
    McInst* addB = add();
    writer.RebaseIfFull(*addA, *addB, 15);
    EXPECT_EQ(writer.slotsBeforeRebase, 1000u);
    EXPECT_EQ(writer.baseOffset, 0u);
    EXPECT_EQ(writer.nextSlot, 0u);
    EXPECT_EQ(addA->GetSrc(0), oldA);
    EXPECT_EQ(addA->SrcImm(1), 1010u * compiler.GetHwInfo().WaveSize() * 4);
    EXPECT_EQ(writer.alternateOffsetA, addA->GetDst());
    EXPECT_EQ(writer.alternateOffsetB, addB->GetDst());

    writer.nextSlot = 3;
    writer.Finish(*body);
    EXPECT_EQ(func.MainRoutine()->signature->spills.slotDwords, 1003u);
}

// Two vector values spilled to scratch, each stored after its definition and reloaded before its reader; with
// `overlapping` both are defined before either is read, so their slots are live at once. Packs the slots of the
// function and returns the two spill accesses of the second value.
struct PackedPair {
    McInst* store;
    McInst* reload;
    uint32_t slotsBefore;
};

class SpillSlotPacking : public SpillWriters {
protected:
    PackedPair Pack(bool overlapping) {
        const McValue x = Input();
        const McValue a = b.AddU32(x, x);
        McInst* readA = overlapping ? nullptr : b.AddU32(a, x).Def();
        const McValue c = b.AddU32(x, a);
        readA = readA ? readA : b.AddU32(a, x).Def();
        McInst* readC = b.AddU32(c, x).Def();
        McRegAllocator& ra = Prepare(RegFile::Vector);
        auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
        constexpr int32_t none = McRaSpillWriter::kNoGroup;
        writer.StoreDword(*a.Def()->GetDst(), 0, a.Def(), none, none);
        McInst* storeC = writer.StoreDword(*c.Def()->GetDst(), 0, c.Def(), none, none);
        const auto unitA = static_cast<uint32_t>(a.Def()->GetDst()->number);
        const auto unitC = static_cast<uint32_t>(c.Def()->GetDst()->number);
        writer.ReloadDword(*writer.StoredBy(unitA), unitA, *body, readA, 5, nullptr);
        McInst* reloadC = writer.ReloadDword(*writer.StoredBy(unitC), unitC, *body, readC, 6, nullptr);
        writer.Finish(*body);
        const uint32_t slots = ra.unit->Signature().spills.slotDwords;
        PackSpillSlots(ra);
        return {storeC, reloadC, slots};
    }

    const McLaneSpillService::WeightMap& MemoryWeights() { return allocator->spillSlots->memoryWeights; }
};

// Slots that are never live at once all take colour 0: then nothing is renumbered and no slot is weighed, so none of
// them moves into LDS.
TEST_F(SpillSlotPacking, SlotsThatAllShareColourZeroStayAndAreNotWeighed) {
    const PackedPair second = Pack(false);
    ASSERT_EQ(second.slotsBefore, 2u);
    EXPECT_EQ(func.MainRoutine()->signature->spills.slotDwords, 2u);
    EXPECT_EQ(RaInfo(*second.store).spill->slot, RaInfo(*second.reload).spill->slot);
    EXPECT_EQ(static_cast<uint32_t>(RaInfo(*second.store).spill->slot), 1u) << "the slot it was given";
    EXPECT_TRUE(MemoryWeights().empty());
}

// Two colours for two slots renumber nothing either, but every slot is weighed by its reloads: one at loop depth 0.
TEST_F(SpillSlotPacking, SlotsLiveAtOnceKeepTheirPlacesAndAreWeighed) {
    const PackedPair second = Pack(true);
    ASSERT_EQ(second.slotsBefore, 2u);
    EXPECT_EQ(func.MainRoutine()->signature->spills.slotDwords, 2u);
    EXPECT_EQ(static_cast<uint32_t>(RaInfo(*second.store).spill->slot), 1u);
    ASSERT_EQ(MemoryWeights().size(), 2u);
    for (const auto& [key, weight] : MemoryWeights()) {
        EXPECT_EQ(weight, 1u) << key.second;
    }
}

// Slots 0, 1 and 2, where slot 1 is live with both others and slots 0 and 2 never at once, take colours 0, 1 and 0.
// The colours are numbered by first use, so slots 0 and 2 share the first slot and slot 1 keeps the second; the
// accesses are addressed anew and the function's slots shrink to two.
TEST_F(SpillSlotPacking, ColoursAreNumberedByFirstUseAndTheAccessesReaddressed) {
    const McValue x = Input();
    const McValue a = b.AddU32(x, x);
    const McValue c = b.AddU32(x, a);
    McInst* readA = b.AddU32(a, x).Def();
    const McValue d = b.AddU32(x, c);
    McInst* readC = b.AddU32(c, x).Def();
    McInst* readD = b.AddU32(d, x).Def();
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    constexpr int32_t none = McRaSpillWriter::kNoGroup;
    std::vector<McInst*> accesses;
    for (const auto& [value, reader] : {std::pair{a, readA}, {c, readC}, {d, readD}}) {
        const auto unit = static_cast<uint32_t>(value.Def()->GetDst()->number);
        accesses.push_back(writer.StoreDword(*value.Def()->GetDst(), 0, value.Def(), none, none));
        accesses.push_back(writer.ReloadDword(*writer.StoredBy(unit), unit, *body, reader, 5, nullptr));
    }
    writer.Finish(*body);
    const uint32_t first = ra.unit->Signature().spills.slotDwordsBase;
    ASSERT_EQ(ra.unit->Signature().spills.slotDwords, first + 3);
    const uint32_t byteBase = accesses[0]->As<McBufferInst>()->offset - 4 * first;

    PackSpillSlots(ra);
    EXPECT_EQ(ra.unit->Signature().spills.slotDwords, first + 2);
    const uint32_t expected[] = {0, 0, 1, 1, 0, 0};
    for (uint32_t i = 0; i < accesses.size(); ++i) {
        EXPECT_EQ(static_cast<uint32_t>(RaInfo(*accesses[i]).spill->slot), first + expected[i]) << i;
        EXPECT_EQ(accesses[i]->As<McBufferInst>()->offset, byteBase + 4 * (first + expected[i])) << i;
    }
    const auto& weights = MemoryWeights();
    ASSERT_EQ(weights.size(), 2u);
    EXPECT_EQ(weights.begin()->second, 2u) << "the shared slot is read back twice";
    EXPECT_EQ(std::next(weights.begin())->second, 1u);
}

// Four scratch slots weighed 5, 1, 25 and 3 with room in LDS for three: the three heaviest move, the heaviest first,
// each a dword for every thread of the group from the shader's LDS use rounded up to a dword; the lightest keeps its
// scratch store and reload.
TEST_F(SpillSlotPacking, TheHeaviestSlotsMoveIntoLdsAfterWhatTheShaderUses) {
    const McValue base = Input();
    func.SetTerminalOperand(b.Move(base).Def());
    const McValue x = Input();
    std::vector<McValue> values;
    for (uint32_t i = 0; i < 4; ++i) {
        values.push_back(b.AddU32(x, i + 1));
    }
    std::vector<McInst*> readers;
    for (const McValue& value : values) {
        readers.push_back(b.AddU32(value, x).Def());
    }
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    ra.spillSlots = ra.arena.New<McLaneSpillService>(ra);
    constexpr int32_t none = McRaSpillWriter::kNoGroup;
    const uint32_t weights[] = {5, 1, 25, 3};
    for (uint32_t i = 0; i < 4; ++i) {
        McInst* def = values[i].Def();
        const auto unit = static_cast<uint32_t>(def->GetDst()->number);
        McInst* store = writer.StoreDword(*def->GetDst(), 0, def, none, none);
        writer.ReloadDword(*writer.StoredBy(unit), unit, *body, readers[i], 5, nullptr);
        ra.spillSlots->memoryWeights[{0, static_cast<uint32_t>(RaInfo(*store).spill->slot)}] = weights[i];
    }
    ShaderRegLayout& layout = compiler.GetLayout();
    layout.ldsBytes = 10;
    // A group of unknown size counts as the largest.
    const uint32_t threads = layout.ThreadsPerGroup();
    const uint32_t slotBytes =
        4 * (threads == 0 ? McIsa::MaxGroupThreads() : std::min(threads, McIsa::MaxGroupThreads()));
    compiler.ClientHwInfo().tuning.ldsSpillBudgetDwords = (3 * slotBytes + slotBytes / 2) / 4;

    MoveSpillsToLds(ra);
    const int32_t order[] = {1, -1, 0, 2};  // Place among the moved slots, the heaviest first.
    for (uint32_t i = 0; i < 4; ++i) {
        const McInst* store = values[i].Def()->Next();
        const McInst* reload = readers[i]->Prev();
        if (order[i] < 0) {
            EXPECT_TRUE(store->Is(McOp::BufferStoreDword)) << i;
            EXPECT_TRUE(reload->Is(McOp::BufferLoadDword)) << i;
            continue;
        }
        const uint32_t offset = 12 + slotBytes * static_cast<uint32_t>(order[i]);
        ASSERT_TRUE(store->Is(McOp::DsWriteB32)) << i;
        ASSERT_TRUE(reload->Is(McOp::DsReadB32)) << i;
        EXPECT_EQ(store->As<McDsInst>()->offset0, offset) << i;
        EXPECT_EQ(reload->As<McDsInst>()->offset0, offset) << i;
        EXPECT_EQ(store->GetSrc(0), base.operand) << i;
        EXPECT_EQ(reload->GetSrc(0), base.operand) << i;
        EXPECT_EQ(reload->SrcDef(0), base.Def());
    }
    EXPECT_EQ(layout.ldsBytes, 12 + 3 * slotBytes);
}

// Without an LDS budget nothing moves.
TEST_F(SpillSlotPacking, NoLdsBudgetMovesNothing) {
    const McValue base = Input();
    func.SetTerminalOperand(b.Move(base).Def());
    const McValue value = b.AddU32(base, 1);
    McInst* reader = b.AddU32(value, base).Def();
    McRegAllocator& ra = Prepare(RegFile::Vector);
    auto& writer = MemoryWriter<McRaScratchSpillWriter>(ra, RegFile::Vector);
    ra.spillSlots = ra.arena.New<McLaneSpillService>(ra);
    const auto unit = static_cast<uint32_t>(value.Def()->GetDst()->number);
    McInst* store =
        writer.StoreDword(*value.Def()->GetDst(), 0, value.Def(), McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
    McInst* reload = writer.ReloadDword(*writer.StoredBy(unit), unit, *body, reader, 5, nullptr);
    ra.spillSlots->memoryWeights[{0, static_cast<uint32_t>(RaInfo(*store).spill->slot)}] = 25;
    compiler.ClientHwInfo().tuning.ldsSpillBudgetDwords = 0;

    MoveSpillsToLds(ra);
    EXPECT_EQ(value.Def()->Next(), store);
    EXPECT_EQ(reader->Prev(), reload);
    EXPECT_EQ(compiler.GetLayout().ldsBytes, 0u);
}

}  // namespace
}  // namespace yub::test
