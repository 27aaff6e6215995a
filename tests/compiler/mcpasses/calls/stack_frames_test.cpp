// Values passed on the stack, the layout of frames and the lowering of addresses.

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcanalysis/register_use.h"
#include "tests/compiler/mcpasses/calls/call_fixture.h"

namespace yub::test {
namespace {

using Kind = McOperandKind;
using enum McStackObjectKind;

constexpr uint32_t kWaveSize = 64;

McStackObject& NewObject(McFunc& func, McStackObjectKind kind, uint64_t size, uint32_t alignment = 4) {
    McStackObject& object = *func.NewStackObject();
    object.kind = kind;
    object.size = size;
    object.alignment = alignment;
    return object;
}

TEST(StackObjects, OffsetsCountFromTheOutermostBottomAndTop) {
    McProgram p;
    McStackObject& area = NewObject(p.func, Local, 64);
    McStackObject& up = NewObject(p.func, Local, 8);
    McStackObject& down = NewObject(p.func, Local, 8);
    up.offset = down.offset = 16;
    down.downward = true;
    area.AddChild(&up);
    area.AddChild(&down);
    EXPECT_EQ((std::pair{area.LowOffset(), area.TopOffset()}), (std::pair<uint64_t, uint64_t>{0, 0}));
    EXPECT_EQ((std::pair{up.LowOffset(), up.TopOffset()}), (std::pair<uint64_t, uint64_t>{16, 40}));
    EXPECT_EQ((std::pair{down.LowOffset(), down.TopOffset()}), (std::pair<uint64_t, uint64_t>{40, 16}));

    // A copy keeps the order of children that start at the same place, and pairs an address holder with its partner.
    McStackObject& same = NewObject(p.func, AddressHolder, 4);
    same.offset = 16;
    area.AddChild(&same);
    McStackObject& partner = NewObject(p.func, AddressPartner, 4);
    area.AddChild(&partner);
    EXPECT_EQ((std::vector<McStackObject*>(area.children.begin(), area.children.end())),
              (std::vector<McStackObject*>{&partner, &up, &same, &down}));
    McStackObjectMap copies(p.compiler.GetPassArena());
    const McStackObject& copy = *area.Clone(p.func, nullptr, &copies);
    const std::vector<McStackObject*> children(copy.children.begin(), copy.children.end());
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[2]->partner, children[0]);
    EXPECT_EQ(copies.size(), 5u);
    EXPECT_EQ(copies.at(&down)->LowOffset(), 40u);
}

struct PlacedCase {
    bool downward;
    std::vector<std::pair<uint64_t, uint32_t>> objects;  // Size and alignment.
    std::vector<uint64_t> offsets;
    uint64_t areaSize;
    uint32_t areaAlignment;
};

TEST(StackObjects, PlacementAlignsEachObject) {
    const PlacedCase cases[] = {
        {true, {{12, 4}, {8, 4}, {16, 4}}, {0, 12, 20}, 36, 4},
        {true, {{12, 4}, {4, 16}}, {0, 12}, 16, 16},
        {false, {{4, 4}, {8, 8}}, {0, 8}, 16, 8},
    };
    for (const PlacedCase& c : cases) {
        McProgram p;
        McStackObject& area = NewObject(p.func, Incoming, 0);
        std::vector<McStackObject*> objects;
        for (auto [size, alignment] : c.objects) {
            objects.push_back(&NewObject(p.func, Incoming, size, alignment));
        }
        c.downward ? McStackObject::PlaceDownward(0, area, objects) : McStackObject::PlaceUpward(area, objects);
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(objects[i]->offset, c.offsets[i]) << i;
            EXPECT_EQ(c.downward ? objects[i]->TopOffset() : objects[i]->LowOffset(), c.offsets[i]);
        }
        EXPECT_EQ((std::pair{area.size, area.alignment}), (std::pair{c.areaSize, c.areaAlignment}));
    }
}

// Only in stack mode are the frames laid out: the main program is given a signature of its own unless it has one, and
// a value that its record puts on the stack is placed in the incoming area.
TEST(StackObjects, FramesAreLaidOutOnlyInStackMode) {
    for (const bool stackMode : {false, true}) {
        for (const bool mainHasSignature : {false, true}) {
            CallProgram p;
            p.SetUpScratch();
            if (stackMode) {
                p.StackMode();
            }
            McFuncSignature* own = mainHasSignature ? p.func.NewSignature() : nullptr;
            p.main->signature = own;
            p.AddArgument(McDst::Vector(), p.Input());
            McArgRecord& arg = *p.signature->args[0];
            McStackObject& object = NewObject(p.func, Incoming, 8);
            arg.place = McValuePlace::Stack;
            arg.stackObject = &object;

            CallLowering(p.func).LayoutFrames();
            const std::string where =
                std::string(stackMode ? "stack mode" : "registers") + (mainHasSignature ? ", own signature" : "");
            if (!stackMode || mainHasSignature) {
                EXPECT_EQ(p.main->signature, own) << where;
            } else {
                ASSERT_NE(p.main->signature, nullptr) << where;
                EXPECT_EQ(p.main->signature->status, McFuncSignature::Status::Main) << where;
                EXPECT_TRUE(p.main->signature->args.Empty() && p.main->signature->rets.Empty()) << where;
            }
            if (own) {
                EXPECT_EQ(own->status, McFuncSignature::Status::New) << where;
            }
            EXPECT_EQ(object.parent, stackMode ? p.signature->incomingArea : nullptr) << where;
            EXPECT_EQ(p.signature->incomingArea->size, stackMode ? 8u : 0u) << where;
        }
    }
}

// Five vector arguments and results of a narrow call: the fifth of each goes through the stack.
class StackPassing : public testing::Test {
protected:
    StackPassing() {
        p.StackMode(true);
        p.SetUpScratch();
        for (int i = 0; i < 5; ++i) {
            formals.push_back(p.AddArgument(McDst::Vector(), p.Input()));
        }
        for (int j = 0; j < 5; ++j) {
            results.push_back(p.AddResult(McValue(formals[4 - j]), McDst::Vector(4)));
        }
        lastResultReader = McBuilder::BeforeTerminator(p.exit).Move(McValue(results[4])).Def();
        lastFormalReader = McBuilder::Before(p.retValues).Move(McValue(formals[4])).Def();
    }

    McInst* StoreOf(const McStackObject& object) {
        for (const McBlock* block : p.func.Blocks()) {
            for (McInst* inst : block->Insts()) {
                if (inst->Is(AddrOf) && &p.ObjectOf(inst->GetSrc(0)) == &object) {
                    return inst->Next();
                }
            }
        }
        return nullptr;
    }

    CallProgram p;
    CallLowering calls{p.func};
    std::vector<McOperand*> formals, results;
    McInst* lastResultReader;
    McInst* lastFormalReader;
};

TEST_F(StackPassing, AccessesAreOrderedByOneTokenPerRoutine) {
    calls.InsertCallCopies();
    calls.AssignArgRegisters();
    const McArgRecord& arg = *p.signature->args[4];
    const McArgRecord& ret = *p.signature->rets[4];
    ASSERT_EQ(arg.place, McValuePlace::Stack);
    ASSERT_EQ(ret.place, McValuePlace::Stack);
    EXPECT_EQ((std::pair{arg.stackObject->kind, arg.stackObject->size}), (std::pair{Incoming, uint64_t{4}}));

    // The callee loads its argument where it starts, and stores its result before it returns.
    const McInst* token = p.subHead->FirstInst();
    ASSERT_TRUE(token->Is(InitOpnd) && token->GetDstKind() == Kind::ScratchToken);
    const McInst* load = formals[4]->def;
    ASSERT_TRUE(load->Is(BufferLoadDword));
    EXPECT_EQ(load->GetSrc(4 - 1), token->GetDst());
    EXPECT_TRUE(load->As<McBufferInst>()->privateAccess && load->As<McBufferInst>()->offsetEnable);
    EXPECT_EQ(load->Prev()->Opcode(), AddrOf);
    EXPECT_EQ(&p.ObjectOf(load->Prev()->GetSrc(0)), arg.stackObject);
    EXPECT_EQ(&p.ObjectOf(p.initArgs->Dsts()[4]), arg.stackObject);
    EXPECT_EQ(lastFormalReader->GetSrc(0), formals[4]);

    const McInst* store = StoreOf(*ret.stackObject);
    ASSERT_TRUE(store && store->Is(BufferStoreDword));
    EXPECT_EQ(store->GetSrc(2), formals[0]);
    EXPECT_EQ(store->GetSrc(4), token->GetDst());
    const McInst* keep = p.subEnd->LastInst();
    ASSERT_TRUE(keep->Is(TermOpnd));
    EXPECT_EQ(keep->SrcDef(0), store);

    // The caller stores its argument before the call and loads its result after it.
    const McStackObject& argCopy = p.ObjectOf(p.call->GetSrc(6));
    EXPECT_EQ(argCopy.kind, CallFrame);
    const McInst* argStore = StoreOf(argCopy);
    ASSERT_TRUE(argStore);
    EXPECT_EQ(argStore->Next(), p.call);
    const uint32_t tokenSrc = p.call->NumSrcs() - 1;
    EXPECT_EQ(p.call->SrcDef(tokenSrc), argStore);
    ASSERT_EQ(p.call->GetDstKind(p.call->NumDsts() - 1), Kind::ScratchToken);
    const McInst* resultLoad = results[4]->def;
    ASSERT_TRUE(resultLoad->Is(BufferLoadDword)) << PrintMc(p.func);
    EXPECT_EQ(resultLoad->Block(), p.exit);
    EXPECT_EQ(resultLoad->SrcDef(3), p.call);
    EXPECT_EQ(lastResultReader->GetSrc(0), results[4]);
    EXPECT_EQ(VerifyMc(p.func), "");
}

TEST_F(StackPassing, BothSidesAddressTheSameBytes) {
    LowerCalls(p.func);
    ASSERT_EQ(VerifyMc(p.func), "");
    const McStackObject& incoming = *p.signature->incomingArea;
    // The result lies at the top of the incoming area, the argument below it.
    EXPECT_EQ(incoming.size, 8u);

    // Narrow calls are indirect, each with a signature of its own.
    EXPECT_EQ(p.call->Prev()->Opcode(), LabelAddrOf);
    EXPECT_EQ(p.call->SrcDef(0), p.call->Prev());
    EXPECT_NE(CalleeOf(*p.call), p.signature);
    EXPECT_EQ(p.signature->status, McFuncSignature::Status::FilledForCallSite);
    EXPECT_TRUE(p.sub->callSites.Empty());

    // Both sides' address of a value: the callee's is below its stack pointer at entry, the caller's below its
    // stack pointer after its frame's allocation, which is where the callee's entry stack pointer comes from.
    const McStackObject& callArea = *p.main->signature->callArea;
    EXPECT_EQ(callArea.size, 8u);
    const auto addressOf = [&](const McInst* access) {
        const McInst* scalar = access->SrcDef(McBufferInst::kScalarOffsetSrc);
        const McInst* vector = access->SrcDef(McBufferInst::kAddressSrc);
        EXPECT_TRUE(scalar->Is(SSubU32) && vector->Is(VMovB32));
        return std::tuple(scalar->SrcDef(0), scalar->SrcImm(1), vector->SrcImm(0));
    };
    const auto [calleeBase, calleeDistance, calleeOffset] = addressOf(formals[4]->def);
    const McInst* calleeSetup = calleeBase;
    ASSERT_TRUE(calleeSetup->Is(StackAlloc));
    EXPECT_EQ(calleeSetup->As<McStackInst>()->role, StackRole::PointerSetup);
    EXPECT_EQ(calleeSetup->SrcDef(0)->As<McInitInst>()->role, InputRole::StackPointer);
    EXPECT_EQ(calleeDistance, 8 * kWaveSize);

    const McInst* argStore = p.call->SrcDef(p.call->NumSrcs() - 1);
    const auto [callerBase, callerDistance, callerOffset] = addressOf(argStore);
    ASSERT_TRUE(callerBase->Is(StackAlloc));
    EXPECT_EQ(callerBase->As<McStackInst>()->role, StackRole::Frame);
    EXPECT_EQ(callerBase->SrcImm(1), 8 * kWaveSize);
    EXPECT_EQ(callerDistance, 8 * kWaveSize);
    EXPECT_EQ(calleeOffset, callerOffset);
    EXPECT_EQ(calleeOffset, 0u);

    const auto [resultBase, resultDistance, resultOffset] = addressOf(results[4]->def);
    EXPECT_EQ(resultBase, callerBase);
    EXPECT_EQ(resultOffset, 4u);

    // The subroutine's frame is set up at its entry and released before its exit.
    const std::vector<McOp> entry = Opcodes(p.subHead);
    ASSERT_GE(entry.size(), 4u);
    EXPECT_EQ(p.subHead->FirstInst()->As<McInitInst>()->role, InputRole::StackPointer);
    EXPECT_EQ(p.subHead->FirstInst()->Next()->As<McInitInst>()->role, InputRole::ScratchResource);
    EXPECT_EQ(p.subEnd->LastInst()->Opcode(), TermOpnd);
    EXPECT_TRUE(p.subEnd->LastInst()->SrcDef(0)->Is(StackDealloc));
    EXPECT_EQ(p.subEnd->LastInst()->SrcDef(0)->SrcDef(0), calleeSetup);
}

// A call reads the frame token only when it stores or loads something, and defines a new one only when it loads; a
// routine whose entry already defines scratch tokens takes the first of them as its frame token.
TEST(StackPassingTokens, ACallDefinesATokenOnlyWhenItLoads) {
    for (const uint32_t arguments : {1u, 5u}) {
        CallProgram p;
        p.StackMode(true);
        p.SetUpScratch();
        McInst* first = McBuilder::AtTop(p.subHead).EmitInst(InitOpnd, {McDst::Fixed(Kind::ScratchToken, 7, 4)});
        McBuilder::After(first).EmitInst(InitOpnd, {McDst::Fixed(Kind::ScratchToken, 9, 4)});
        std::vector<McOperand*> formals;
        for (uint32_t i = 0; i < arguments; ++i) {
            formals.push_back(p.AddArgument(McDst::Vector(), p.Input()));
        }
        p.AddResult(McValue(formals[0]), McDst::Vector(4));
        const uint32_t sourcesBefore = p.call->NumSrcs();
        const uint32_t dstsBefore = p.call->NumDsts();
        CallLowering calls(p.func);
        calls.InsertCallCopies();
        calls.AssignArgRegisters();
        ASSERT_EQ(VerifyMc(p.func), "") << arguments;

        EXPECT_EQ(p.call->NumDsts(), dstsBefore) << arguments;
        if (arguments == 1) {
            EXPECT_EQ(p.call->NumSrcs(), sourcesBefore);
            continue;
        }
        // The fifth argument goes through the stack: the call reads the token that the store defined.
        ASSERT_EQ(p.call->NumSrcs(), sourcesBefore + 1);
        EXPECT_EQ(p.call->SrcKind(sourcesBefore), Kind::ScratchToken);
        EXPECT_TRUE(p.call->SrcDef(sourcesBefore)->Is(BufferStoreDword));
        const McInst* load = formals[4]->def;
        ASSERT_TRUE(load->Is(BufferLoadDword));
        EXPECT_EQ(load->GetSrc(3), first->GetDst());
    }
}

// A routine without a scratch token of its own gets a new one, numbered past the shader's private arrays.
TEST(StackPassingTokens, ANewFrameTokenIsNumberedPastThePrivateArrays) {
    CallProgram p;
    p.StackMode(true);
    p.SetUpScratch();
    ShaderRegLayout& layout = p.compiler.GetLayout();
    for (int i = 0; i < 6; ++i) {
        layout.AddScratchRegion(1, 1);
    }
    std::vector<McOperand*> formals;
    for (int i = 0; i < 5; ++i) {
        formals.push_back(p.AddArgument(McDst::Vector(), p.Input()));
    }
    p.AddResult(McValue(formals[0]), McDst::Vector(4));
    CallLowering calls(p.func);
    calls.InsertCallCopies();
    calls.AssignArgRegisters();
    const McInst* token = p.subHead->FirstInst();
    ASSERT_TRUE(token->Is(InitOpnd) && token->GetDstKind() == Kind::ScratchToken);
    EXPECT_GE(token->GetDst()->number, static_cast<int32_t>(layout.scratchRegions.Size()));
    EXPECT_EQ(formals[4]->def->GetSrc(3), token->GetDst());
}

// An object that a call takes by its address: before the call the caller writes the object's own address per lane into
// the object's address slot, and whoever takes the object's address reads it back from there, after that store.
TEST(StackPassingByAddress, AnObjectHoldsItsOwnAddress) {
    CallProgram p;
    p.StackMode();
    p.SetUpScratch();
    McStackObject& object = NewObject(p.func, ByAddress, 8);
    McStackObject& slot = NewObject(p.func, AddressHolder, 4);
    object.AddChild(&slot);
    McInst* ref = p.Create(InitOpnd);
    ref->SetDst(0, Kind::StackObject, static_cast<int32_t>(object.index), static_cast<uint16_t>(object.size));
    McBuilder::AtTop(p.body).Insert(ref);
    p.AddArgument(McDst::Scalar(), McValue(ref->GetDst()));
    p.signature->args[0]->place = McValuePlace::Stack;
    p.signature->args[0]->stackObject = &object;
    McInst* addrOf = McBuilder::Before(p.call).EmitInst(AddrOf, {McDst::Scalar(16), McDst::Scalar(), McDst::Vector()},
                                                        {McValue(ref->GetDst())});
    McOperand* scalarOffset = addrOf->Dsts()[1];
    McOperand* vectorOffset = addrOf->Dsts()[2];
    p.func.MarkInst(McBuilder::Before(p.call).Move(McValue(vectorOffset)).Def());
    CallLowering(p.func).PassOnStack();
    ASSERT_EQ(VerifyMc(p.func), "");

    const auto last = [](const McBlock* block, McOp opcode) {
        const McInst* found = nullptr;
        for (const McInst* inst : block->Insts()) {
            found = inst->Is(opcode) ? inst : found;
        }
        return found;
    };
    const McInst* store = last(p.entry, BufferStoreDword);
    ASSERT_TRUE(store) << PrintMc(p.func);
    const McInst* slotAddress = store->SrcDef(McBufferInst::kAddressSrc);
    ASSERT_TRUE(slotAddress && slotAddress->Is(AddrOf));
    EXPECT_EQ(&p.ObjectOf(slotAddress->GetSrc(0)), &slot);
    EXPECT_EQ(store->SrcDef(McBufferInst::kScalarOffsetSrc), slotAddress);
    EXPECT_EQ(store->SrcDef(McBufferInst::kDataSrc + 1), slotAddress);
    // The scalar offset of the object counts whole waves; shifted by the wave's lanes it is one lane's.
    const McInst* sum = store->SrcDef(McBufferInst::kDataSrc);
    ASSERT_TRUE(sum && sum->Is(VAddU32));
    const McInst* perLane = sum->SrcDef(0);
    ASSERT_TRUE(perLane && perLane->Is(SLshrB32));
    EXPECT_EQ(perLane->SrcImm(1), 6u);
    const McInst* objectAddress = perLane->SrcDef(0);
    ASSERT_TRUE(objectAddress && objectAddress->Is(AddrOf));
    EXPECT_EQ(&p.ObjectOf(objectAddress->GetSrc(0)), &object);
    EXPECT_EQ(perLane->GetSrc(0), objectAddress->Dsts()[1]);
    EXPECT_EQ(sum->GetSrc(1), objectAddress->Dsts()[2]);

    // The store makes a new value of the frame token, which the call reads; the call itself defines none.
    ASSERT_EQ(store->GetDstKind(), Kind::ScratchToken);
    EXPECT_EQ(p.call->SrcDef(p.call->NumSrcs() - 1), store);
    EXPECT_NE(p.call->GetDstKind(p.call->NumDsts() - 1), Kind::ScratchToken);

    // The address taken in the caller: no scalar offset, and the dword at the object's start as the vector offset.
    const McInst* zero = scalarOffset->def;
    ASSERT_TRUE(zero->Is(SMovB32));
    EXPECT_EQ(zero->SrcImm(0), 0u);
    const McInst* load = vectorOffset->def;
    ASSERT_TRUE(load->Is(BufferLoadDword));
    EXPECT_EQ(addrOf->Next(), zero);
    EXPECT_EQ(zero->Next(), load);
    EXPECT_EQ(load->SrcDef(McBufferInst::kAddressSrc), addrOf);
    EXPECT_EQ(load->GetSrc(McBufferInst::kAddressSrc), addrOf->Dsts()[2]);
    EXPECT_EQ(load->GetSrc(McBufferInst::kScalarOffsetSrc), addrOf->Dsts()[1]);
    EXPECT_EQ(load->GetSrc(McBufferInst::kDataSrc), addrOf->Dsts()[0]);
    EXPECT_EQ(load->SrcDef(3), store);
}

TEST(FrameSetup, LocalsLieAboveTheStackPointerAndDistancesAreRounded) {
    CallProgram p;
    p.StackMode();
    p.SetUpScratch();
    McStackObject& small = NewObject(p.func, Local, 4);
    McStackObject& pair = NewObject(p.func, Local, 8, 8);
    McInst* addresses[2];
    for (McStackObject* object : {&small, &pair}) {
        McInst* ref = p.Create(InitOpnd);
        ref->SetDst(0, Kind::StackObject, static_cast<int32_t>(object->index), static_cast<uint16_t>(object->size));
        McBuilder::AtEnd(p.entry).Insert(ref);
        McInst* addrOf = McBuilder::Before(p.call).EmitInst(
            AddrOf, {McDst::Scalar(16), McDst::Scalar(), McDst::Vector()}, {McValue(ref->GetDst())});
        p.func.MarkInst(McBuilder::Before(p.call).Move(McValue(addrOf->Dsts()[2])).Def());
        addresses[object == &pair] = addrOf;
    }
    const McOperand* offset = addresses[1]->Dsts()[2];
    const McOperand* base = addresses[1]->Dsts()[1];
    LowerCalls(p.func);

    EXPECT_EQ((std::pair{pair.offset, p.main->signature->localArea->size}), (std::pair<uint64_t, uint64_t>{8, 16}));
    EXPECT_TRUE(offset->def->Is(VMovB32));
    EXPECT_EQ(offset->def->SrcImm(0), 8u);
    EXPECT_TRUE(base->def->Is(SMovB32));
    EXPECT_EQ(base->def->SrcDef(0)->As<McStackInst>()->role, StackRole::PointerSetup);
    EXPECT_EQ(base->def->SrcDef(0)->SrcDef(0), p.func.ScratchOffsetInst());
    EXPECT_EQ(VerifyMc(p.func), "");

    // A distance that is no whole number of dwords is rounded up, and the vector offset makes up for it.
    McInst* addrOf = McBuilder::Before(p.call).EmitInst(AddrOf, {McDst::Scalar(16), McDst::Scalar(), McDst::Vector()});
    const McOperand* rounded = addrOf->Dsts()[2];
    const McOperand* scaled = addrOf->Dsts()[1];
    CallLowering(p.func).ExpandAddrOf(*addrOf, p.func.ScratchRsrcInst()->GetDst(), p.func.ScratchOffsetInst()->GetDst(),
                                      6, 1);
    EXPECT_EQ(scaled->def->SrcImm(1), 8 * kWaveSize);
    EXPECT_EQ(rounded->def->SrcImm(0), 3u);
}

TEST(FrameSetup, WithoutAStackSubroutinesAreHandedTheScratchSetUp) {
    CallProgram p;
    p.compiler.ClearEnabledFlag(Option::RegisterSpilling);
    EXPECT_FALSE(CallLowering(p.func).LowerAddresses()) << "without the option";
    p.compiler.SetEnabledFlag(Option::RegisterSpilling);
    p.SetUpScratch();
    EXPECT_TRUE(CallLowering(p.func).LowerAddresses());
    const McInst* offset = p.subHead->FirstInst();
    ASSERT_TRUE(offset->Is(InitOpnd) && offset->Next()->Is(InitOpnd));
    EXPECT_EQ(offset->As<McInitInst>()->role, InputRole::ScratchOffset);
    EXPECT_EQ(offset->Next()->As<McInitInst>()->role, InputRole::ScratchResource);
    EXPECT_EQ(offset->Next()->GetDst()->size, 16u);
    EXPECT_EQ(Opcodes(p.entry), (std::vector<McOp>{InitOpnd, InitOpnd}));
}

}  // namespace
}  // namespace yub::test
