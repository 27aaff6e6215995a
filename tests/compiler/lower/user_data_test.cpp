#include <functional>
#include <set>

#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/mc_hw_info.h"
#include "tests/compiler/lower/lowering_fixture.h"

namespace yub::sc {
namespace {

using enum UserDataKind;

TEST(BindingTables, KeepKeysInUnsignedOrderAndInheritKinds) {
    HandMadeShader s(ShaderStage::Compute);
    BindingTables tables(s.compiler.GetPassArena());
    EXPECT_EQ(tables.FindClassGroup(ResourceClass::Uavs, 3), nullptr);
    EXPECT_EQ(tables.FindClass(ResourceClass::Uavs), nullptr) << "a look-up creates nothing";

    BindingClass& root = tables.GetOrCreateClass(ResourceClass::Uavs);
    const uint32_t keys[] = {5, 0x80000000, 1, 3, 0xffffffff, 3};
    std::vector<BindingGroup*> made;
    for (uint32_t key : keys) {
        made.push_back(&root.GetOrCreateGroup(key));
    }
    EXPECT_EQ(made[3], made[5]);
    std::vector<uint32_t> order;
    for (uint32_t i = 0; root.GroupAt(i); ++i) {
        order.push_back(root.GroupAt(i)->key);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 5, 0x80000000, 0xffffffff}));
    EXPECT_EQ(root.GroupAt(7), nullptr);
    EXPECT_EQ(root.groups.Size(), 5u) << "asking past the end adds nothing";
    EXPECT_EQ(tables.FindClassGroup(ResourceClass::Uavs, 0x80000000), made[1]);
    EXPECT_EQ(root.FindGroup(4), nullptr);

    BindingGroup& group = *made[0];
    BindingSlot& slot = tables.GetOrCreateBinding(ResourceClass::Uavs, 5, 2);
    EXPECT_EQ(&tables.GetOrCreateBinding(ResourceClass::Uavs, 5, 2), &slot);
    EXPECT_EQ(group.FindSlot(2), &slot);
    EXPECT_FALSE(slot.IsKindSet());
    root.kind = Uav;
    EXPECT_EQ(slot.GetKind(), Uav);
    group.kind = UavTable;
    EXPECT_EQ(slot.GetKind(), UavTable);
    slot.kind = InlineConstants;
    EXPECT_EQ(slot.GetKind(), InlineConstants);
    EXPECT_TRUE(slot.IsRegisterClassBinding());
    EXPECT_FALSE(group.IsRegisterClassBinding());
    EXPECT_EQ(made[1]->GetKind(), Uav);
}

TEST(ClientLayout, RangesAreFoundByTheirIdsAndRegistersAreDefined) {
    HandMadeShader s(ShaderStage::Compute);
    const uint32_t eightDwords = UserDataEntry::kElementDwordsMinusOne(7);
    std::array registers{Entry(InternalTable, 0, 0, 2), Entry(Table, 1, 2, 1),
                         Entry(InlineConstants, UserDataEntry::kConstantBuffer(3), 3, 6, 0, 9)};
    std::array tables{Entry(Resource, 5 | eightDwords, 16, 80, 1, 42)};
    s.hwInfo.userData = registers;
    s.hwInfo.tableEntries = tables;
    s.hwInfo.tableAddressHigh = 0xAB;
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);

    const BindingTables& bindings = s.lowering->bindings;
    const BindingGroup& range = *bindings.FindClassGroup(ResourceClass::Resources, 42);
    EXPECT_EQ(std::tuple(range.firstBinding, range.size, range.offset, range.parentId), std::tuple(5u, 8u, 16u, 1u));
    const McOperand& constants = *bindings.FindClassGroup(ResourceClass::ConstantBuffers, 9)->entryInst->GetDst();
    EXPECT_EQ(std::pair(constants.number, constants.Dwords()), std::pair(3, 6u));
    const McInst& address = *bindings.FindClassGroup(ResourceClass::Tables, 1)->entryInst;
    EXPECT_EQ(address.GetSrcReg(0), 2);
    EXPECT_TRUE(address.Src(1).IsImmediate(0xAB));
    EXPECT_EQ(VerifyMc(s.Func()), "");

    s.Layout().Build(s.output);
    EXPECT_EQ(s.output.programWord >> 1 & 31, 9u);
    EXPECT_EQ(s.output.userData.size(), 3u);
    EXPECT_EQ(s.output.tableEntries.size(), 1u);
}

// A constant sampler is built from the client's words; one that names a sampler past the client's list fails the
// compile.
TEST(ClientLayout, AConstantSamplerIsMadeFromTheClientsWords) {
    static constexpr std::array<std::array<uint32_t, 4>, 1> kSamplers{{{0x11, 0x22, 0x33, 0x44}}};
    for (const uint32_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{Entry(UserDataKind::ConstantSampler, slot, 0, 4)};
        s.hwInfo.userData = registers;
        s.hwInfo.constantSamplers = kSamplers;
        if (slot >= kSamplers.size()) {
            EXPECT_EQ(s.SetUp(), ScStatus::UserDataDoesNotFit);
            continue;
        }
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        const McInst& sampler = *s.lowering->bindings.FindClass(ResourceClass::Samplers)->groups.Front()->entryInst;
        ASSERT_EQ(sampler.Opcode(), McOp::Merge);
        ASSERT_EQ(sampler.NumSrcs(), 4u);
        for (uint32_t word = 0; word < 4; ++word) {
            const McInst& move = *sampler.SrcDef(word);
            EXPECT_EQ(move.Opcode(), McOp::SMovB32);
            EXPECT_TRUE(move.Src(0).IsImmediate(kSamplers[0][word])) << word;
        }
    }
}

// A table address of 32 bits is completed with the client's upper half; the sample maps' tables have one of their own.
TEST(ClientLayout, ShortTableAddressesTakeTheUpperHalfOfTheirKindOfTable) {
    for (const auto& [opcode, high] : {std::pair(IrOp::LoadSampleMap, 0xCDu), {IrOp::ImageLoadMip, 0xABu}}) {
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{Entry(InternalTable, 0, 0, 2), Entry(Table, 1, 2, 1)};
        std::array tables{Entry(Resource, UserDataEntry::kElementDwordsMinusOne(7), 16, 80, 1, 42)};
        s.hwInfo.userData = registers;
        s.hwInfo.tableEntries = tables;
        s.hwInfo.tableAddressHigh = 0xAB;
        s.hwInfo.tableAddressHigh2 = 0xCD;
        ScInst* buffer = s.Emit(IrOp::Mov);
        buffer->SetOperandNumKind(0, kResourceTableBuffer, OperandKind::ConstBuffer);
        ScInst* binder = s.Emit(IrOp::LoadConstant, {buffer, s.Literal(42)});
        ScInst* access = s.Emit(opcode, {binder});
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);

        McInst* descriptor = nullptr;
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            McBuilder b = s.lowering->Builder();
            s.lowering->values.SetLoweredDst(*binder, b.EmitTo(McDst::Scalar(4), McOp::SMovB32, 0u).operand);
            descriptor = GetResourceDescriptor(*s.lowering, *access, 1, 0, nullptr);
        }),
                  ScStatus::Ok);
        ASSERT_TRUE(descriptor && descriptor->Is(McOp::SLoadDwordx));
        const McInst* address = descriptor->SrcDef(0);
        ASSERT_TRUE(address && address->Is(McOp::Merge)) << ToUnderlying(opcode);
        EXPECT_EQ(address->GetDst()->size, 8u);
        EXPECT_TRUE(address->Src(1).IsImmediate(high)) << ToUnderlying(opcode);
    }
}

// Runs `body` on a compute shader whose internal table comes in registers 0 and 1.
void WithInternalTable(const std::function<void(HwStageLowering&)>& body) {
    HandMadeShader s(ShaderStage::Compute);
    std::array registers{Entry(InternalTable, 0, 0, 2)};
    s.hwInfo.userData = registers;
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    ASSERT_EQ(s.compiler.RunGuarded([&] { body(*s.lowering); }), ScStatus::Ok);
}

// A load placed behind a value that the wave delivers goes behind the whole run of such values; behind an ordinary
// instruction, right behind it; without a place, at the end of the block.
TEST(ScalarLoads, ALoadBehindADeliveredValueFollowsAllOfThem) {
    WithInternalTable([](HwStageLowering& lowering) {
        McInst* inputs[3];
        for (McInst*& input : inputs) {
            input = lowering.Prologue().EmitInst(McOp::SysInput, {McDst::Scalar(4)});
        }
        McInst* ordinary = lowering.Builder().EmitInst(McOp::SMovB32, {McDst::Scalar(4)}, {0u});
        McInst* last = lowering.Builder().EmitInst(McOp::SMovB32, {McDst::Scalar(4)}, {1u});
        McOperand* base = inputs[0]->GetDst();
        EXPECT_EQ(EmitScalarLoad(lowering, McOp::SLoadDwordx, 16, base, 0, inputs[0])->Prev(), inputs[2]);
        EXPECT_EQ(EmitScalarLoad(lowering, McOp::SLoadDwordx, 16, base, 0, ordinary)->Prev(), ordinary);
        McInst* appended = EmitScalarLoad(lowering, McOp::SLoadDwordx, 16, base, 32);
        EXPECT_EQ(appended->Prev(), last);
        EXPECT_TRUE(appended->Src(1).IsImmediate(32));
        EXPECT_TRUE(appended->Src(2).IsImmediate(0));
    });
}

// A table in a table in a table in registers is reached by one load per level, each parent before its child; a 32-bit
// address on the way is completed before the level below reads it.
TEST(ScalarLoads, ATableIsReachedThroughEveryLevelAboveIt) {
    HandMadeShader s(ShaderStage::Compute);
    std::array registers{Entry(InternalTable, 0, 0, 2), Entry(Table, 1, 2, 2)};
    std::array tables{Entry(Table, 2, 4, 1, 1), Entry(Table, 3, 8, 2, 2)};
    s.hwInfo.userData = registers;
    s.hwInfo.tableEntries = tables;
    s.hwInfo.tableAddressHigh = 0xAB;
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    ASSERT_EQ(s.compiler.RunGuarded([&] {
        const McInst* table = LoadDescriptorEntryById(*s.lowering, 3)->def;
        ASSERT_TRUE(table->Is(McOp::SLoadDwordx));
        EXPECT_EQ(table->GetDst()->size, 8u);
        EXPECT_TRUE(table->Src(1).IsImmediate(32));
        const McInst* widened = table->SrcDef(0);
        ASSERT_TRUE(widened && widened->Is(McOp::Merge));
        EXPECT_TRUE(widened->Src(1).IsImmediate(0xAB));
        const McInst* parent = widened->SrcDef(0);
        ASSERT_TRUE(parent && parent->Is(McOp::SLoadDwordx));
        EXPECT_TRUE(parent->Src(1).IsImmediate(16));
        EXPECT_EQ(parent->GetDst()->size, 4u);
        EXPECT_EQ(parent->SrcDef(0), s.lowering->bindings.FindClassGroup(ResourceClass::Tables, 1)->entryInst);
        EXPECT_EQ(parent->Next(), widened);
        EXPECT_EQ(widened->Next(), table);
    }),
              ScStatus::Ok);
}

// Tables that name each other as parents reach no value in registers: the walk up fails the compile where it would
// never end.
TEST(ScalarLoads, TablesThatAreEachOthersParentsFailTheCompile) {
    HandMadeShader s(ShaderStage::Compute);
    std::array registers{Entry(InternalTable, 0, 0, 2), Entry(Table, 1, 2, 2)};
    std::array tables{Entry(Table, 2, 4, 2, 3), Entry(Table, 3, 8, 2, 2)};
    s.hwInfo.userData = registers;
    s.hwInfo.tableEntries = tables;
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    EXPECT_EQ(s.compiler.RunGuarded([&] { LoadDescriptorEntryById(*s.lowering, 2); }), ScStatus::UserDataDoesNotFit);
}

// A class's table whose address lies in memory is loaded as an address: a short one of 4 bytes, completed with the
// upper half that the short addresses share, a full one of 8.
TEST(ScalarLoads, AClassTableInMemoryIsLoadedAsAnAddress) {
    for (const uint32_t dwords : {1u, 2u}) {
        SCOPED_TRACE(dwords);
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{Entry(InternalTable, 0, 0, 2), Entry(Table, 1, 2, 2)};
        std::array tables{Entry(StreamOutTable, 0, 6, dwords, 1)};
        s.hwInfo.userData = registers;
        s.hwInfo.tableEntries = tables;
        s.hwInfo.tableAddressHigh = 0xAB;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            const McInst* value = GetClassEntryValue(*s.lowering, ResourceClass::StreamOutBuffers);
            EXPECT_EQ(value->GetDst()->size, 8u);
            const McInst* load = value;
            if (dwords == 1) {
                ASSERT_TRUE(value->Is(McOp::Merge));
                EXPECT_TRUE(value->Src(1).IsImmediate(0xAB));
                load = value->SrcDef(0);
            }
            ASSERT_TRUE(load && load->Is(McOp::SLoadDwordx));
            EXPECT_EQ(load->GetDst()->size, 4 * dwords);
            EXPECT_TRUE(load->Src(1).IsImmediate(4 * 6));
        }),
                  ScStatus::Ok);
    }
}

// With reuse, a two-source load of the same descriptor behind the table's value is taken as it is; one of another
// offset or size is not, and a new load goes right behind the table's value.
TEST(ScalarLoads, AnInternalDescriptorIsReusedOnlyWhenItIsTheSameLoad) {
    WithInternalTable([](HwStageLowering& lowering) {
        McInst* tableValue = GetClassEntryValue(lowering, ResourceClass::InternalTable);
        McOperand* table = tableValue->GetDst();
        const auto existing = [&](uint32_t bytes, uint32_t offset) {
            return McBuilder::After(tableValue).EmitInst(McOp::SLoadDwordx, {McDst::Scalar(bytes)}, {table, offset});
        };
        McInst* wide = existing(32, 4 * 40);
        McInst* same = existing(16, 4 * 36);
        EXPECT_EQ(LoadInternalDescriptor(lowering, InternalDescriptor::TessFactorBuffer, true), same);
        McInst* other = LoadInternalDescriptor(lowering, InternalDescriptor::OffchipBuffer, true);
        EXPECT_NE(other, wide);
        EXPECT_EQ(other->Prev(), tableValue);
        EXPECT_TRUE(other->Src(1).IsImmediate(4 * 40));
        EXPECT_EQ(other->sourcePos, McSourcePos::Generated());
        EXPECT_NE(LoadInternalDescriptor(lowering, InternalDescriptor::TessFactorBuffer), same);
        EXPECT_EQ(GetScratchDescriptor(lowering), GetScratchDescriptor(lowering));
    });
}

// A descriptor known when compiling is read from its class's table at its place: a buffer's needs half of an image's,
// seven-dword images lie 28 bytes apart and still load 32, and a split table is reached through its chunk's address.
TEST(ScalarLoads, AResourceDescriptorIsReadAtItsPlaceInTheTable) {
    struct Case {
        uint32_t binding;
        IlDimension dimension;
        bool sevenDwords;
        ScBindingTableShape shape;
        uint32_t chunkOffset;  // Of the chunk's address, when the table is split.
        uint32_t offset;
        uint32_t bytes;
    };
    const Case cases[] = {
        {3, IlDimension::Buffer, false, {}, 0, 96, 16},
        {2, IlDimension::Texture2D, true, {}, 0, 56, 32},
        {130, IlDimension::Texture2D, false, {256, 64}, 16, 64, 32},
        {5, IlDimension::Texture2D, false, {256, 256}, 0, 160, 32},
    };
    for (const Case& c : cases) {
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{Entry(InternalTable, 0, 0, 2), Entry(ResourceTable, 0, 2, 2)};
        s.hwInfo.userData = registers;
        s.hwInfo.userDataFlags.Set(UserDataFlag::SevenDwordImageDescriptors, c.sevenDwords);
        s.hwInfo.resources = c.shape;
        std::vector<ScResourceDesc> resources(c.binding + 1);
        resources[c.binding].dimension = c.dimension;
        s.cfg.resourceTable = resources;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            const McInst* load = LoadResourceDescriptor(*s.lowering, ResourceClass::Resources, c.binding);
            ASSERT_TRUE(load && load->Is(McOp::SLoadDwordx));
            EXPECT_TRUE(load->Src(1).IsImmediate(c.offset));
            EXPECT_EQ(load->GetDst()->size, c.bytes);
            const McInst* base = load->SrcDef(0);
            if (c.chunkOffset != 0) {
                ASSERT_TRUE(base && base->Is(McOp::SLoadDwordx));
                EXPECT_TRUE(base->Src(1).IsImmediate(c.chunkOffset));
                EXPECT_EQ(base->GetDst()->size, 8u);
                base = base->SrcDef(0);
            }
            EXPECT_EQ(base, s.lowering->bindings.FindClass(ResourceClass::Resources)->entryInst);
        }),
                  ScStatus::Ok);
    }
}

// Placed behind an instruction, the loads of a descriptor follow it in the order in which each reads the one before:
// the tables above it first, then the class's table, then the descriptor. The class's table is an address and is
// loaded as one; a short address is completed before the descriptor is read through it.
TEST(ScalarLoads, PlacedLoadsOfADescriptorFollowOneAnother) {
    struct Case {
        bool parentInMemory;
        uint32_t tableDwords;
    };
    for (const Case& c : {Case{false, 2}, Case{true, 2}, Case{true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.parentInMemory << " " << c.tableDwords);
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{Entry(InternalTable, 0, 0, 2), Entry(Table, 1, 2, 2)};
        std::array tables{Entry(ResourceTable, 0, 8, c.tableDwords, c.parentInMemory ? 2 : 1),
                          Entry(Table, 2, 4, 2, 1)};
        s.hwInfo.userData = registers;
        s.hwInfo.tableEntries = tables;
        s.hwInfo.tableAddressHigh = 0xAB;
        std::vector<ScResourceDesc> resources(4);
        resources[3].dimension = IlDimension::Texture2D;
        s.cfg.resourceTable = resources;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            HwStageLowering& lowering = *s.lowering;
            McInst* place = lowering.Builder().EmitInst(McOp::SMovB32, {McDst::Scalar(4)}, {0u});
            McInst* last = lowering.Builder().EmitInst(McOp::SMovB32, {McDst::Scalar(4)}, {1u});
            const McInst* descriptor = LoadResourceDescriptor(lowering, ResourceClass::Resources, 3, place);
            ASSERT_TRUE(descriptor && descriptor->Is(McOp::SLoadDwordx));
            EXPECT_EQ(descriptor->GetDst()->size, 32u);
            const McInst* address = descriptor->SrcDef(0);
            ASSERT_TRUE(address);
            EXPECT_EQ(address->GetDst()->size, 8u);
            EXPECT_EQ(address->Next(), descriptor);
            const McInst* table = address;
            if (c.tableDwords == 1) {
                ASSERT_TRUE(address->Is(McOp::Merge));
                EXPECT_TRUE(address->Src(1).IsImmediate(0xAB));
                table = address->SrcDef(0);
                EXPECT_EQ(table->Next(), address);
            }
            ASSERT_TRUE(table && table->Is(McOp::SLoadDwordx));
            EXPECT_TRUE(table->Src(1).IsImmediate(4 * 8));
            EXPECT_EQ(table->GetDst()->size, 4 * c.tableDwords);
            const McInst* first = table;
            if (c.parentInMemory) {
                first = table->SrcDef(0);
                ASSERT_TRUE(first && first->Is(McOp::SLoadDwordx));
                EXPECT_TRUE(first->Src(1).IsImmediate(4 * 4));
                EXPECT_EQ(first->Next(), table);
            }
            EXPECT_EQ(place->Next(), first);
            EXPECT_EQ(descriptor->Next(), last);
        }),
                  ScStatus::Ok);
    }
}

// A table that the wave reaches through a buffer descriptor is read with a buffer load; a block whose first element is
// the table, an address or a buffer descriptor, is read at 0 first and the table then at the binding's place.
TEST(ScalarLoads, TheShapeOfAResourceTableDecidesItsLoads) {
    struct Case {
        UserDataKind kind;
        uint32_t registers;
        bool elementIsBuffer;
        std::vector<std::pair<McOp, uint32_t>> loads;  // From the entry on: opcode and size.
    };
    const Case cases[] = {
        {ResourceTable, 4, false, {{McOp::SBufferLoadDwordx, 32}}},
        {IndirectResourceTable, 2, false, {{McOp::SLoadDwordx, 8}, {McOp::SLoadDwordx, 32}}},
        {IndirectResourceTable, 2, true, {{McOp::SLoadDwordx, 16}, {McOp::SBufferLoadDwordx, 32}}},
        {IndirectResourceTable, 4, true, {{McOp::SBufferLoadDwordx, 16}, {McOp::SBufferLoadDwordx, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ToUnderlying(c.kind) << " " << c.registers << " " << c.elementIsBuffer);
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{Entry(InternalTable, 0, 0, 2),
                             Entry(c.kind, c.elementIsBuffer ? UserDataEntry::kIsBuffer.kMask : 0u, 2, c.registers)};
        s.hwInfo.userData = registers;
        std::vector<ScResourceDesc> resources(4);
        resources[3].dimension = IlDimension::Texture2D;
        s.cfg.resourceTable = resources;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            const McInst* load = LoadResourceDescriptor(*s.lowering, ResourceClass::Resources, 3);
            std::vector<std::pair<McOp, uint32_t>> loads;
            std::vector<uint32_t> offsets;
            for (; load && load->Is(McOp::SLoadDwordx, McOp::SBufferLoadDwordx); load = load->SrcDef(0)) {
                loads.insert(loads.begin(), {load->Opcode(), static_cast<uint32_t>(load->GetDst()->size)});
                offsets.insert(offsets.begin(), load->SrcImm(1));
            }
            EXPECT_EQ(load, s.lowering->bindings.FindClass(ResourceClass::Resources)->entryInst);
            EXPECT_EQ(loads, c.loads);
            EXPECT_EQ(offsets.back(), 3 * 32u);
            if (offsets.size() == 2) {
                EXPECT_EQ(offsets.front(), 0u);
            }
        }),
                  ScStatus::Ok);
    }
}

// An index known only when running is made uniform, moved by the range's first binding and scaled by the stride: a
// shift where the stride is a power of two. A vector that only holds a moved constant is that constant.
TEST(ScalarLoads, AnIndexedDescriptorScalesTheUniformIndex) {
    struct Case {
        ResourceClass id;
        bool vectorIndex;  // Else a move of 5 into a vector register.
        bool sevenDwords;
        uint32_t rangeBase;
        std::vector<McOp> arithmetic;
    };
    const Case cases[] = {
        {ResourceClass::Resources, false, false, 0, {}},
        {ResourceClass::Resources, true, false, 0, {McOp::VReadfirstlaneB32, McOp::SLshlB32}},
        {ResourceClass::Resources, true, true, 8, {McOp::VReadfirstlaneB32, McOp::SAddI32, McOp::SMulI32}},
        {ResourceClass::Samplers, true, false, 0, {McOp::VReadfirstlaneB32, McOp::SLshlB32}},
    };
    for (const Case& c : cases) {
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{Entry(InternalTable, 0, 0, 2), Entry(ResourceTable, 0, 2, 2),
                             Entry(SamplerTable, 0, 4, 2)};
        s.hwInfo.userData = registers;
        s.hwInfo.userDataFlags.Set(UserDataFlag::SevenDwordImageDescriptors, c.sevenDwords);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            HwStageLowering& lowering = *s.lowering;
            McInst* index = c.vectorIndex ? lowering.Prologue().EmitInst(McOp::SysInput, {McDst::Vector(4)})
                                          : lowering.Builder().EmitInst(McOp::VMovB32, {McDst::Vector(4)}, {5u});
            McInst* before = lowering.currentBlock->LastInst();
            const McInst* load = LoadIndexedResourceDescriptor(lowering, c.id, index, c.rangeBase, 0);
            ASSERT_TRUE(load && load->Is(McOp::SLoadDwordx));
            std::vector<McOp> arithmetic;
            for (const McInst* inst = before->Next(); inst != load; inst = inst->Next()) {
                arithmetic.push_back(inst->Opcode());
            }
            EXPECT_EQ(arithmetic, c.arithmetic);
            if (!c.vectorIndex) {
                EXPECT_TRUE(load->Src(1).IsImmediate(5 * 32));
            } else if (!c.arithmetic.empty()) {
                const McInst* scale = load->SrcDef(1);
                const uint32_t stride = c.id == ResourceClass::Samplers ? 16 : c.sevenDwords ? 28 : 32;
                EXPECT_TRUE(scale->Src(1).IsImmediate(scale->Is(McOp::SLshlB32) ? std::countr_zero(stride) : stride));
            }
        }),
                  ScStatus::Ok);
    }
}

// A split table is indexed in two steps: the high bits of the index pick the chunk's address, an element of 8 bytes or,
// in a table reached through a buffer descriptor, of 16; the low bits pick the descriptor within the chunk. A chunk
// size that is no power of two cannot be split off by a shift and fails the compile.
TEST(ScalarLoads, AnIndexIntoASplitTablePicksTheChunkThenTheDescriptor) {
    struct Step {
        McOp opcode;
        uint32_t value;  // The immediate of an arithmetic step, the size of a load.
        bool operator==(const Step&) const = default;
    };
    struct Case {
        uint32_t registers;  // 4: the table is reached through a buffer descriptor.
        bool elementIsBuffer;
        uint32_t chunkSize;
        std::vector<Step> steps;  // After the index is made uniform.
        ScStatus status = ScStatus::Ok;
    };
    const Case cases[] = {
        {2,
         false,
         64,
         {{McOp::SLshrB32, 6},
          {McOp::SLshlB32, 3},
          {McOp::SLoadDwordx, 8},
          {McOp::SAndB32, 63},
          {McOp::SLshlB32, 5},
          {McOp::SLoadDwordx, 32}}},
        {4,
         false,
         64,
         {{McOp::SLshrB32, 6},
          {McOp::SLshlB32, 4},
          {McOp::SBufferLoadDwordx, 8},
          {McOp::SAndB32, 63},
          {McOp::SLshlB32, 5},
          {McOp::SLoadDwordx, 32}}},
        {4,
         true,
         16,
         {{McOp::SLshrB32, 4},
          {McOp::SLshlB32, 4},
          {McOp::SBufferLoadDwordx, 16},
          {McOp::SAndB32, 15},
          {McOp::SLshlB32, 5},
          {McOp::SBufferLoadDwordx, 32}}},
        {2, false, 48, {}, ScStatus::UserDataDoesNotFit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registers << " " << c.elementIsBuffer << " " << c.chunkSize);
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{
            Entry(InternalTable, 0, 0, 2),
            Entry(ResourceTable, c.elementIsBuffer ? UserDataEntry::kIsBuffer.kMask : 0u, 2, c.registers)};
        s.hwInfo.userData = registers;
        s.hwInfo.resources = {256, c.chunkSize};
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        EXPECT_EQ(s.compiler.RunGuarded([&] {
            HwStageLowering& lowering = *s.lowering;
            McInst* index = lowering.Prologue().EmitInst(McOp::SysInput, {McDst::Vector(4)});
            const McInst* load = LoadIndexedResourceDescriptor(lowering, ResourceClass::Resources, index, 0, 0);
            const McInst* uniform = load->Block()->FirstInst();
            while (uniform && !uniform->Is(McOp::VReadfirstlaneB32)) {
                uniform = uniform->Next();
            }
            ASSERT_TRUE(uniform);
            std::vector<Step> steps;
            for (const McInst* inst = uniform->Next(); inst; inst = inst->Next()) {
                const bool isLoad = inst->Is(McOp::SLoadDwordx, McOp::SBufferLoadDwordx);
                steps.push_back(
                    {inst->Opcode(), isLoad ? static_cast<uint32_t>(inst->GetDst()->size) : inst->SrcImm(1)});
            }
            EXPECT_EQ(steps, c.steps);
            EXPECT_EQ(load->SrcDef(0)->SrcDef(0), s.lowering->bindings.FindClass(ResourceClass::Resources)->entryInst);
        }),
                  c.status);
    }
}

// A constant buffer whose address the wave brings in registers gets a descriptor built around that address, once:
// the second access finds the first one's.
TEST(ScalarLoads, ARawAddressInRegistersBecomesADescriptorOnce) {
    for (const auto& [generation, records] : {std::pair(14u, 0x1000u), {15u, 0x4000u}}) {
        HandMadeShader s(ShaderStage::Compute, generation);
        std::array registers{Entry(InternalTable, 0, 0, 2),
                             Entry(ConstantBuffer, UserDataEntry::kElementDwordsMinusOne(1), 2, 2, 0, 7)};
        s.hwInfo.userData = registers;
        ScInst* buffer = s.Emit(IrOp::Mov);
        buffer->SetOperandNumKind(0, 7, OperandKind::ConstBuffer);
        ScInst* select = s.Emit(IrOp::SelectConstBuffer, {buffer});
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            const McInst* address = s.lowering->bindings.FindClassGroup(ResourceClass::ConstantBuffers, 7)->entryInst;
            const McInst* descriptor = GetResourceDescriptor(*s.lowering, *select, 1, 0, nullptr);
            ASSERT_TRUE(descriptor && descriptor->Is(McOp::Merge))
                << (descriptor ? PrintMc(*descriptor) : "none") << PrintMc(s.Func());
            EXPECT_EQ(descriptor->GetDst()->size, 16u);
            const auto word = [&](uint32_t i) { return descriptor->SrcDef(i); };
            ASSERT_TRUE(word(0) && word(0)->Is(McOp::SMovB32));
            EXPECT_EQ(word(0)->SrcDef(0), address);
            ASSERT_TRUE(word(1) && word(1)->Is(McOp::SOrB32));
            EXPECT_TRUE(word(1)->Src(1).IsImmediate(16u << 16));
            EXPECT_TRUE(word(1)->SrcDef(0)->Src(1).IsImmediate(0xffff));
            EXPECT_TRUE(word(2)->Src(0).IsImmediate(records));
            EXPECT_TRUE(word(3)->Src(0).IsImmediate(0x74FAC));
            EXPECT_EQ(GetResourceDescriptor(*s.lowering, *select, 1, 0, nullptr), descriptor);
        }),
                  ScStatus::Ok);
    }
}

TEST(ClientLayout, InlineConstantsAreCutIntoRows) {
    for (const auto& [dwords, rows] : {std::pair(6u, 2u), {1, 1}, {2, 1}, {7, 3}}) {
        HandMadeShader s(ShaderStage::Compute);
        std::array registers{Entry(InlineConstants, UserDataEntry::kFirstComponent(2), 4, dwords)};
        s.hwInfo.userDataFlags = UserDataFlag::ClientLayout;
        s.hwInfo.userData = registers;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        const auto& slots = s.lowering->bindings.FindClassGroup(ResourceClass::ConstantBuffers, 0)->slots;
        ASSERT_EQ(slots.Size(), rows);
        EXPECT_EQ(slots.Back()->offset, rows == 1 ? 4 : 6 + 4 * (rows - 2));
        // The first row holds only the dwords that the entry gives of it, so no two rows share a register.
        EXPECT_EQ(slots.Front()->size, std::min(dwords, 2u));
        EXPECT_EQ(slots.Front()->startComponent, 2u);
    }
}

// Rows that follow each other in registers become one buffer, which is indexed from the start of its row 0.
TEST(ClientLayout, OnlyRowsFromTheStartOfRowZeroAreJoinedIntoABuffer) {
    struct Case {
        uint32_t row;
        uint32_t component;
        bool joined;
    };
    for (const auto& [row, component, joined] : {Case{0, 0, true}, {1, 0, false}, {0, 2, false}}) {
        HandMadeShader s(ShaderStage::Compute);
        const uint32_t key = UserDataEntry::kConstantRow(row) | UserDataEntry::kFirstComponent(component);
        std::array registers{Entry(InlineConstants, key, 4, 8)};
        s.hwInfo.userDataFlags = UserDataFlag::ClientLayout;
        s.hwInfo.userData = registers;
        s.compiler.SetEnabledFlag(Option::DynamicConstantBuffers);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        const BindingGroup& buffer = *s.lowering->bindings.FindClassGroup(ResourceClass::ConstantBuffers, 0);
        EXPECT_EQ(buffer.placed, joined) << row << component;
        if (joined) {
            EXPECT_EQ(std::pair(buffer.offset, buffer.size), std::pair(4u, 8u));
        }
    }
}

// A shader that reads so many resources and samplers, whose client leaves the layout to the compiler.
class ChosenLayout : public HandMadeShader {
public:
    ChosenLayout(FlagSet<UserDataFlag> flags, uint32_t resources, uint32_t samplers)
        : HandMadeShader(ShaderStage::Compute) {
        hwInfo.userDataFlags = flags;
        hwInfo.userData = registers;
        hwInfo.tableEntries = tables;
        hwInfo.memoryTableBytes = 256;
        Read(kResourceTableBuffer, resources);
        Read(kSamplerTableBuffer, samplers);
    }

    std::array<UserDataEntry, 16> registers;
    std::array<UserDataEntry, 16> tables;

private:
    void Read(int32_t table, uint32_t count) {
        ScInst* declaration = Emit(IrOp::DeclareResource);
        declaration->SetOperandNumKind(0, table, OperandKind::ConstBuffer);
        for (uint32_t number = 0; number < count; ++number) {
            Emit(IrOp::LoadConstant, {declaration, Literal(number)});
        }
    }
};

TEST(ChosenLayoutTest, EveryDescriptorCanBeReachedAndNothingOverlaps) {
    using enum UserDataFlag;
    const FlagSet<UserDataFlag> kAbilities[] = {
        {TableAddressesInRegisters},
        {DescriptorsInRegisters, TableAddressesInRegisters, DescriptorsInMemory},
        {DescriptorsInRegisters, TableAddressesInRegisters, DescriptorsInMemory, TableAddressesInMemory},
        {TableAddressesInRegisters, IndirectResourceTable},
    };
    for (const FlagSet<UserDataFlag>& flags : kAbilities) {
        for (const uint32_t count : {1u, 3u, 40u}) {
            SCOPED_TRACE(testing::Message() << count << " descriptors, abilities " << &flags - kAbilities);
            ChosenLayout s(flags, count, std::min(count, 4u));
            ASSERT_EQ(s.SetUp(), ScStatus::Ok);

            std::set<std::pair<uint32_t, uint32_t>> taken;
            const auto take = [&](const BindingRecord& record) {
                for (uint32_t i = 0; record.placed && i < record.size; ++i) {
                    EXPECT_TRUE(taken.emplace(record.parentId, record.offset + i).second);
                    EXPECT_LT(record.offset + i, record.InRegisters() ? 16u : 64u);
                }
                EXPECT_EQ(record.placed && record.InRegisters(), record.entryInst != nullptr);
                EXPECT_TRUE(!record.entryInst || record.offset % record.viewSize == 0);
                EXPECT_TRUE(record.InRegisters() ||
                            s.lowering->bindings.FindClassGroup(ResourceClass::Tables, 1)->placed);
            };
            for (const BindingClass* root : s.lowering->bindings.Classes()) {
                take(*root);
                for (const BindingGroup* group : root->groups) {
                    take(*group);
                    EXPECT_NE(root->placed, group->placed);
                }
            }
        }
    }
}

// The internal table, a resource and a sampler reach the last user-data register (4-aligned, the resource from 4 and
// the sampler from 12): everything stays in registers and the memory table is never made. One more sampler goes
// to the table, whose address then takes registers 2 and 3.
TEST(ChosenLayoutTest, DescriptorsThatReachTheLastRegisterNeedNoMemoryTable) {
    for (const auto& [samplers, inMemory] : {std::pair(1u, false), {2u, true}}) {
        SCOPED_TRACE(samplers);
        using enum UserDataFlag;
        ChosenLayout s({DescriptorsInRegisters, TableAddressesInRegisters, DescriptorsInMemory}, 1, samplers);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        const uint32_t registers = s.lowering->HwInfo().MaxUserDataSgprs();
        EXPECT_EQ(s.lowering->userDataEnd - McIsa::FirstUserDataSgpr(), registers);
        EXPECT_EQ(s.Func().memoryTableEntryCount != 0, inMemory);
        EXPECT_EQ(s.lowering->bindings.FindClassGroup(ResourceClass::Tables, 1) != nullptr, inMemory);
    }
}

// Twenty user values and one resource do not fit the registers and a table of 12 dwords. The values take more room,
// but they have no table of their own: the resource's class becomes the address of its table, and the values that
// find no register go to the memory table one by one.
TEST(ChosenLayoutTest, OnlyClassesWithATableOfTheirOwnMoveToIt) {
    using enum UserDataFlag;
    ChosenLayout s({DescriptorsInRegisters, TableAddressesInRegisters, DescriptorsInMemory}, 1, 0);
    s.hwInfo.memoryTableBytes = 48;
    constexpr int32_t kValues = 20;
    for (int32_t key = 0; key < kValues; ++key) {
        ScInst* value = s.Emit(IrOp::SystemValue);
        value->SetOperandNumKind(0, key, OperandKind::UserData);
        value->writeMask = "x";
    }
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);

    const BindingClass& resources = *s.lowering->bindings.FindClass(ResourceClass::Resources);
    EXPECT_TRUE(resources.movedToTable);
    EXPECT_EQ(resources.kind, UserDataKind::ResourceTable);
    const BindingClass& values = *s.lowering->bindings.FindClass(ResourceClass::UserValues);
    EXPECT_FALSE(values.movedToTable);
    EXPECT_EQ(values.kind, UserDataKind::UserValue);
    uint32_t inRegisters = 0;
    std::set<uint32_t> tableOffsets;
    for (const BindingGroup* group : values.groups) {
        ASSERT_TRUE(group->placed) << group->key;
        EXPECT_EQ(group->kind, UserDataKind::UserValue);
        inRegisters += group->InRegisters();
        EXPECT_TRUE(group->InRegisters() || tableOffsets.insert(group->offset).second) << group->key;
    }
    EXPECT_GT(inRegisters, 0u);
    EXPECT_FALSE(tableOffsets.empty());
    EXPECT_EQ(inRegisters + tableOffsets.size(), static_cast<size_t>(kValues));
}

// A shader that reads a single row of the constant file gets that row in four registers of its own, in place of the
// buffer's descriptor; one that reads two rows gets the descriptor.
TEST(ChosenLayoutTest, ASingleRowOfTheConstantFileIsPassedInRegisters) {
    for (const std::vector<uint32_t>& rows : {std::vector{3u}, {3u, 5u}}) {
        SCOPED_TRACE(rows.size());
        ChosenLayout s({UserDataFlag::DescriptorsInRegisters, UserDataFlag::TableAddressesInRegisters}, 0, 0);
        s.cfg.flags.Set(CfgFlag::LoadsConstFile);
        const int32_t file = s.compiler.Target().AsMachine().ConstFileBuffer();
        ScInst* declaration = s.Emit(IrOp::DeclareResource);
        declaration->SetOperandNumKind(0, file, OperandKind::ConstBuffer);
        for (uint32_t row : rows) {
            s.Emit(IrOp::LoadConstant, {declaration, s.Literal(row)});
        }
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);

        const BindingGroup& buffer =
            *s.lowering->bindings.FindClassGroup(ResourceClass::ConstantBuffers, static_cast<uint32_t>(file));
        if (rows.size() == 1) {
            const BindingSlot& row = *buffer.slots.Front();
            EXPECT_EQ(buffer.kind, UserDataKind::InlineConstants);
            EXPECT_FALSE(buffer.placed);
            ASSERT_TRUE(row.placed);
            EXPECT_TRUE(row.InRegisters());
            EXPECT_EQ(row.size, 4u);
            EXPECT_EQ(row.offset % 4, 0u);
            EXPECT_NE(row.entryInst, nullptr);
        } else {
            EXPECT_EQ(buffer.kind, UserDataKind::ConstantBuffer);
            EXPECT_TRUE(buffer.placed && buffer.InRegisters());
            EXPECT_TRUE(std::ranges::none_of(buffer.slots, &BindingSlot::placed));
        }
    }
}

TEST(ChosenLayoutTest, FailsWhenThereIsNoRoom) {
    ChosenLayout s({UserDataFlag::DescriptorsInRegisters}, 3, 0);
    EXPECT_EQ(s.SetUp(), ScStatus::UserDataDoesNotFit);
}

}  // namespace
}  // namespace yub::sc
