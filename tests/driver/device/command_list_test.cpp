/*
 * Google Test cases that call the driver's command lists as the runtime does, through the function
 * table a list receives at creation, and compare the text log of a fake hardware list with
 * expected lines. A typical test makes a list on an allocator, sets state, empties the log where
 * set-up should not count, records work and reads what arrived. Errors made while recording do not
 * come back from the calls: the list keeps them until close reports them, and TakeErrors collects
 * them there. Root signatures and pipelines are built by hand in the fixture and passed as
 * handles. A list starts out recording, and once closed it needs a reset before it records again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "driver/pipeline/hwl/list_pool.h"
#include "driver/pipeline/objects/command_allocator.h"
#include "driver/pipeline/objects/query_heap.h"
#include "tests/driver/device/ddi_object_fixture.h"

namespace yub {
namespace {

using namespace test;
using ddi::CommandListTable;
using Lines = std::vector<std::string>;
using Errors = std::vector<HResult>;

// Stands for the hardware pipelines, which the lists only pass on.
HwlGfxPso* const kGraphicsObject = reinterpret_cast<HwlGfxPso*>(uintptr_t{0x1000});
HwlComputePso* const kComputeObject = reinterpret_cast<HwlComputePso*>(uintptr_t{0x2000});

// A root signature of `count` parameters, parameter p at location 10 + p in every stage slot, of `words` words, with
// a hardware layout for every slot.
UniquePtr<DescriptorLayout> Signature(uint32_t count, uint32_t words = 1) {
    UniquePtr<DescriptorLayout> layout = New<DescriptorLayout>(nullptr);
    for (uint32_t p = 0; p < count; ++p) {
        // Parameters map to locations by a fixed offset, which makes the expected logs readable:
        // Signature(3) gives locations 10, 11 and 12, so "GraphicsRoot 0 11 77" is parameter 1
        // holding 0x77. With one word per parameter, only the low half of a 64-bit address fits.
        for (auto& binding : layout->Slots()[p]) {
            binding = {.slotRecord = 10 + p, .dwords = words};
        }
    }
    for (uint32_t stage = 0; stage < DescriptorLayout::kStageCount; ++stage) {
        layout->SetHwLayout(stage, New<HwlDescriptorLayout>(HwlDescriptorLayout::Generation::A, nullptr));
    }
    // This count limits the parameter numbers that a list accepts. With three parameters, 0 to 2
    // can be set, and parameter 3 is refused with kInvalidArg at close.
    layout->SetClampedParameterCount(count);
    return layout;
}

// A pipeline record that holds stand-ins for its hardware pipelines. The lists read it and never reach its context, so
// it is made over storage that stands for one, and it is never destroyed: the stand-ins are not the record's to free.
class PipelineStandIn {
public:
    PipelineStandIn() { ::new (static_cast<void*>(record_)) PipelineRecord(context_.Get()); }
    // A copy would duplicate the bytes of a live record, and the pointers in it, without running a
    // constructor.
    PipelineStandIn(const PipelineStandIn&) = delete;
    PipelineStandIn& operator=(const PipelineStandIn&) = delete;

    // The byte array and the record share an address, but a pointer to the array is not a pointer
    // to the object built in it. std::launder yields one that may be used to reach the record.
    PipelineRecord& Get() { return *std::launder(reinterpret_cast<PipelineRecord*>(record_)); }

private:
    // Gives the record's constructor a reference to bind and nothing more. It has the size of one
    // pointer, so any use of the context through that reference would read bytes that are no
    // context.
    struct UnreachedContext {
        HwlDeviceContext& Get() { return *reinterpret_cast<HwlDeviceContext*>(bytes); }
        alignas(std::max_align_t) std::byte bytes[sizeof(void*)];
    };

    // Must stay ahead of record_, so that the storage exists by the time the constructor body
    // passes a reference to it.
    UnreachedContext context_;
    alignas(PipelineRecord) std::byte record_[sizeof(PipelineRecord)];
};

// Gives each test an allocator, a graphics and a compute pipeline record and a root signature of
// three parameters. Google Test builds a new fixture for every test, so a test may change these
// objects without affecting the next.
class CommandListTest : public test::DdiObjectTest {
protected:
    void SetUp() override {
        // Runs first because the allocator below is created on the device that the base fixture
        // opens.
        DdiObjectTest::SetUp();
        allocator = CreateAllocator();
        graphics.SetGraphics(0, kGraphicsObject);
        // The pipeline has two stages, which is why the graphics tests expect every root parameter
        // twice, once under stage 0 and once under stage 1.
        graphics.flags = PipelineRecord::kHasVertex | PipelineRecord::kHasPixel;
        graphics.topologyType = kTriangleTopology;
        graphics.depthStencilBytes = 0xABCD00;
        // The record takes ownership of an address that was never allocated. This holds only
        // because PipelineStandIn never destroys the record: otherwise the unique pointer would
        // delete 0x2000.
        compute.SetCompute(0, UniquePtr<HwlComputePso>(kComputeObject));
    }

    // Handles of objects that the runtime keeps for the list.
    template <typename Handle, typename Object>
    Handle HandleOf(Object& object) {
        // A handle is the address of a stored object pointer, not of the object itself, so that
        // pointer has to live as long as the handle is used. One storage type serves pipelines and
        // root signatures alike, since just its pointer matters here.
        auto& storage = objects_.emplace_back();
        storage.object = &object;
        return Handle{&storage.object};
    }

    ddi::CommandAllocatorHandle allocator;
    PipelineStandIn graphicsStandIn;
    PipelineStandIn computeStandIn;
    PipelineRecord& graphics = graphicsStandIn.Get();
    PipelineRecord& compute = computeStandIn.Get();
    UniquePtr<DescriptorLayout> signatureObject = Signature(3);
    DescriptorLayout& signature = *signatureObject;

private:
    // A deque, because emplace_back leaves the addresses of its existing elements valid. In a
    // vector, a later HandleOf could move the storages and leave earlier handles dangling.
    std::deque<test::Storage<ddi::PipelineHandle>> objects_;
};

TEST_F(CommandListTest, CreationHandsOverTheTableAndRefusesWhatCannotBe) {
    sim::RuntimeCommandList& list = CreateList(allocator);
    EXPECT_EQ(list.Table(), &runtimeAdapter->Tables().commandLists[0]);

    // The third argument is 0 here where the other lists pass kDirect. A refused list still
    // receives its function table, so the runtime has something to call through after a failure.
    sim::RuntimeCommandList noEngine(*device);
    EXPECT_EQ(noEngine.Create(allocator, ddi::CommandListType::Direct, 0), kFail);
    EXPECT_NE(noEngine.Table(), nullptr);

    // The adapter has one GPU: a mask of 0 means that one, a mask of 4 names one that is absent. Whatever the
    // reason, the runtime learns only that there is no list.
    sim::RuntimeCommandList first(*device);
    EXPECT_EQ(first.Create(allocator, ddi::CommandListType::Direct, kDirect, 0), kOk);
    sim::RuntimeCommandList absent(*device);
    EXPECT_EQ(absent.Create(allocator, ddi::CommandListType::Direct, kDirect, 4), kFail);

    // Nor does a list without an allocator to record into.
    sim::RuntimeCommandList noAllocator(*device);
    EXPECT_EQ(noAllocator.Create(ddi::CommandAllocatorHandle{}, ddi::CommandListType::Direct, kDirect), kFail);
    EXPECT_NE(noAllocator.Table(), nullptr);

    // Makes the fake GPU refuse the hardware list. It is switched back below so that the memory
    // failures that follow are the sole reason for their kFail.
    Gpu().failLists = true;
    sim::RuntimeCommandList noList(*device);
    EXPECT_EQ(noList.Create(allocator, ddi::CommandListType::Direct, kDirect), kFail);
    Gpu().failLists = false;

    // Without memory nothing is made, and nothing is left behind.
    for (uint64_t nth = 0; nth < 2; ++nth) {
        // Refuses the heap request numbered nth, counting from 0. Happened() shows that creation
        // really got as far as that request, so a kFail for some other reason does not pass, and
        // it also shows that creation makes at least two requests.
        platform::FailedAllocation failure(nth);
        sim::RuntimeCommandList starved(*device);
        EXPECT_EQ(starved.Create(allocator, ddi::CommandListType::Direct, kDirect), kFail);
        EXPECT_TRUE(failure.Happened());
    }
}

TEST_F(CommandListTest, BadArgumentsBecomeTheStickyErrorReportedOnceAtClose) {
    sim::RuntimeCommandList& list = CreateList(allocator);
    const uint32_t values[2] = {1, 2};
    // No root signature yet: the value is kept, and the error too.
    list.Call(&CommandListTable::setGraphicsRootConstants, 0u, values, 2u, 0u);
    list.Call(&CommandListTable::setPipelineState, HandleOf<ddi::PipelineHandle>(graphics));
    list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    // The pipeline was set and the draw has valid arguments, yet nothing arrives, because the list
    // already holds an error.
    EXPECT_TRUE(HardwareOf(list).Lines("Draw").empty());
    list.Call(&CommandListTable::close);
    EXPECT_EQ(list.TakeErrors(), (Errors{kInvalidArg}));

    // A reset without arguments comes ahead of a valid one. The valid reset must still start the
    // list cleanly, with neither this call nor the error reported above showing at the next close.
    list.Call(&CommandListTable::reset, nullptr);
    const ddi::ResetCommandListArgs reset = {.allocator = allocator};
    list.Call(&CommandListTable::reset, &reset);
    list.Call(&CommandListTable::close);
    EXPECT_TRUE(list.TakeErrors().empty());

    // Parameters and offsets beyond a slot are refused, with or without a signature.
    list.Call(&CommandListTable::reset, &reset);
    list.Call(&CommandListTable::setGraphicsRootSignature, HandleOf<ddi::RootSignatureHandle>(signature));
    // Offset 63 is the last one accepted, as a slot holds 64 words. This is the passing neighbour
    // of the refused offset 64 in the loop below.
    list.Call(&CommandListTable::setGraphicsRootConstant, 2u, 7u, 63u);
    list.Call(&CommandListTable::close);
    EXPECT_TRUE(list.TakeErrors().empty());
    // The four cases cross different limits: parameter 64 lies beyond the slots, parameter 3
    // beyond the signature's three parameters, offset 64 starts past the last word, and offset 60
    // with 8 words starts inside but ends at 68, past 64.
    for (auto [parameter, offset, count] : {std::tuple{64u, 0u, 1u}, {3u, 0u, 1u}, {0u, 64u, 1u}, {0u, 60u, 8u}}) {
        // Each case needs its own reset: the close of the case before ended recording, and an
        // error that stayed in the list would hide whether this case raises one.
        list.Call(&CommandListTable::reset, &reset);
        list.Call(&CommandListTable::setGraphicsRootSignature, HandleOf<ddi::RootSignatureHandle>(signature));
        // Sized by the case's count, so that the call is refused for its position and not because
        // it is handed too little data.
        std::vector<uint32_t> words(count, 9);
        list.Call(&CommandListTable::setGraphicsRootConstants, parameter, words.data(), count, offset);
        list.Call(&CommandListTable::close);
        EXPECT_EQ(list.TakeErrors(), (Errors{kInvalidArg})) << parameter << " " << offset << " " << count;
    }

    // A list that the hardware cannot close reports that.
    list.Call(&CommandListTable::reset, &reset);
    HardwareOf(list).closeResult = kOutOfMemory;
    list.Call(&CommandListTable::close);
    EXPECT_EQ(list.TakeErrors(), (Errors{kOutOfMemory}));

    // So does one that the hardware could not start again; the reset after it clears the error.
    HardwareOf(list).closeResult = kOk;
    HardwareOf(list).resetResult = kOutOfMemory;
    list.Call(&CommandListTable::reset, &reset);
    list.Call(&CommandListTable::close);
    EXPECT_EQ(list.TakeErrors(), (Errors{kOutOfMemory}));
    HardwareOf(list).resetResult = kOk;
    list.Call(&CommandListTable::reset, &reset);
    list.Call(&CommandListTable::close);
    EXPECT_TRUE(list.TakeErrors().empty());
}

// An allocator serves one recording list at a time: a reset onto another allocator and a close both let it go, so
// that another list may record into it.
TEST_F(CommandListTest, AListHoldsOnlyTheAllocatorItRecordsInto) {
    sim::RuntimeCommandList& list = CreateList(allocator);
    // From turns the runtime's handle into the driver's own object, which is what an allocator
    // names as its attached list.
    CommandList* recording = CommandList::From(list.Handle());
    CommandAllocator& first = *ObjectOf<CommandAllocator>(allocator);
    EXPECT_EQ(first.AttachedList(), recording);
    // An allocator has two ties to a list: the driver's list is attached to the allocator, and the
    // hardware list is current in its pool for GPU 0. Both must be set and released together, so
    // the test checks them side by side.
    EXPECT_EQ(first.Pool(0)->CurrentList(), recording->HardwareList());

    const ddi::CommandAllocatorHandle other = CreateAllocator();
    CommandAllocator& second = *ObjectOf<CommandAllocator>(other);
    list.Call(&CommandListTable::close);
    EXPECT_EQ(first.AttachedList(), nullptr);
    EXPECT_EQ(first.Pool(0)->CurrentList(), nullptr);

    const ddi::ResetCommandListArgs onFirst = {.allocator = allocator};
    const ddi::ResetCommandListArgs onSecond = {.allocator = other};
    list.Call(&CommandListTable::reset, &onFirst);
    EXPECT_EQ(first.AttachedList(), recording);
    // No close comes before this reset. The list is still recording into the first allocator, so
    // the reset itself has to release that one as well as attach to the second.
    list.Call(&CommandListTable::reset, &onSecond);
    EXPECT_EQ(first.AttachedList(), nullptr);
    EXPECT_EQ(first.Pool(0)->CurrentList(), nullptr);
    EXPECT_EQ(second.AttachedList(), recording);
    EXPECT_EQ(second.Pool(0)->CurrentList(), recording->HardwareList());
    list.Call(&CommandListTable::close);
    EXPECT_EQ(second.AttachedList(), nullptr);
}

// The node mask's lowest bit names the GPU whose device records the list; a GPU the adapter lacks gives no list.
class TwoGpuCommandListTest : public test::DdiObjectTest {
protected:
    static const sim::AdapterModel& TwoGpus() {
        // Takes the first model with two GPUs. The model table must contain one, as the result of
        // the search is dereferenced directly.
        return *std::ranges::find(sim::kAdapterModels, 2u, &sim::AdapterModel::gpuCount);
    }
    // Replaces the base set-up instead of extending it, so that the device is opened on the
    // two-GPU model. No allocator is made here; the test creates its own.
    void SetUp() override { OpenDevice(TwoGpus()); }
};

TEST_F(TwoGpuCommandListTest, TheNodeMaskChoosesTheGpuDevice) {
    const ddi::CommandAllocatorHandle allocator = CreateAllocator();
    // Mask 6 is binary 110: its lowest set bit is bit 1, so the list goes to GPU 1, and bit 2,
    // which names no GPU of this adapter, is ignored. Mask 4 below has that bit alone and is
    // refused.
    for (const auto& [mask, node] : {std::pair{1u, 0u}, {2u, 1u}, {6u, 1u}}) {
        sim::RuntimeCommandList& list = CreateList(allocator, kDirect, ddi::CommandListType::Direct, mask);
        const CommandList& recording = *CommandList::From(list.Handle());
        EXPECT_EQ(recording.Node(), node) << mask;
        EXPECT_EQ(&recording.GpuDevice(), &Gpu(node)) << mask;
        // Releases the allocator, which the list of the next pass records into as well.
        list.Call(&CommandListTable::close);
    }
    sim::RuntimeCommandList absent(*device);
    EXPECT_EQ(absent.Create(allocator, ddi::CommandListType::Direct, kDirect, 4), kFail);
    EXPECT_NE(absent.Table(), nullptr);
}

TEST_F(CommandListTest, StateReachesTheHardwareOnceAndADrawWithUnchangedStateSendsOnlyTheDraw) {
    sim::RuntimeCommandList& list = CreateList(allocator);
    // Parameter 0 is a descriptor table of two words.
    for (auto& binding : signature.Slots()[0]) {
        binding.dwords = 2;
    }
    list.Call(&CommandListTable::setGraphicsRootSignature, HandleOf<ddi::RootSignatureHandle>(signature));
    list.Call(&CommandListTable::setPipelineState, HandleOf<ddi::PipelineHandle>(graphics));
    list.Call(&CommandListTable::setPrimitiveTopology, ddi::PrimitiveTopology{4});
    list.Call(&CommandListTable::setGraphicsRootConstant, 1u, 0x77u, 0u);
    // Sent as two words, low word first: 0x500000000 has a low half of 0 and a high half of 5,
    // which gives the "0,5" in the log below.
    list.Call(&CommandListTable::setGraphicsRootTable, 0u, ddi::GpuDescriptor{0x500000000});
    // The viewport's edges are truncated to whole pixels: left 10.7 becomes 10 and right 10.7 +
    // 20.6 = 31.3 becomes 31. The first scissor (0,5,25,40) is cut to (10,5,25,30). The second has
    // no viewport of its own and goes out unchanged.
    const ddi::Viewport viewport = {10.7f, 0, 20.6f, 30, 0, 1};
    list.Call(&CommandListTable::setViewports, 1u, &viewport);
    const ddi::Rect scissors[2] = {{0, 5, 25, 40}, {1, 2, 3, 4}};
    list.Call(&CommandListTable::setScissors, 2u, scissors);
    list.Call(&CommandListTable::setStencilReference, 0x12u);
    FakeHwlCmdList& hardware = HardwareOf(list);
    // Emptied after the set-up calls, so the next check covers just what the draw itself sends.
    hardware.log.clear();

    // The list bound no targets, so the first draw binds no depth target, once.
    list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    // Parameter 2 was never set, yet it goes out as 0: the first draw sends the whole signature
    // and not just the parameters that were given a value.
    EXPECT_EQ(hardware.log,
              (Lines{"DepthStencil null", "Topology 4 0", "Scissors 2 14 (10,5,25,30) (1,2,3,4)",
                     "GraphicsRoot 0 10 0,5", "GraphicsRoot 0 11 77", "GraphicsRoot 0 12 0", "GraphicsRoot 1 10 0,5",
                     "GraphicsRoot 1 11 77", "GraphicsRoot 1 12 0", "Draw 3 1 0 0"}));
    hardware.log.clear();
    // Setting a value equal to the recorded one must not mark it changed, so neither the constant
    // nor the topology appears before the next draw.
    list.Call(&CommandListTable::setGraphicsRootConstant, 1u, 0x77u, 0u);
    list.Call(&CommandListTable::setPrimitiveTopology, ddi::PrimitiveTopology{4});
    list.Call(&CommandListTable::draw, 6u, 2u, 1u, 0u);
    EXPECT_EQ(hardware.log, (Lines{"Draw 6 2 1 0"}));

    // Nor does such a draw take memory of the driver's heap.
    hardware.quietDraws = true;
    const uint64_t requests = platform::TakeHeapCensus().requests;
    for (int i = 0; i < 1000; ++i) {
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    }
    EXPECT_EQ(platform::TakeHeapCensus().requests, requests);
    hardware.quietDraws = false;

    // A line topology does not fit a triangle pipeline: it is dropped.
    hardware.log.clear();
    list.Call(&CommandListTable::setPrimitiveTopology, ddi::PrimitiveTopology{2});
    list.Call(&CommandListTable::draw, 2u, 1u, 0u, 0u);
    // The draw itself still goes out. No Topology line precedes it, so the hardware keeps the
    // triangle topology it was sent earlier.
    EXPECT_EQ(hardware.log, (Lines{"Draw 2 1 0 0"}));
}

// Viewport edges beyond the 32-bit range hold at its ends, so that a wide viewport still lets a scissor through; a
// NaN edge counts as the lowest.
TEST_F(CommandListTest, ViewportEdgesBeyondTheIntegerRangeHoldAtItsEnds) {
    sim::RuntimeCommandList& list = CreateList(allocator);
    list.Call(&CommandListTable::setPipelineState, HandleOf<ddi::PipelineHandle>(graphics));
    const ddi::Rect scissor = {-20, 5, 100, 90};
    list.Call(&CommandListTable::setScissors, 1u, &scissor);
    FakeHwlCmdList& hardware = HardwareOf(list);
    struct Case {
        ddi::Viewport viewport;
        std::string sent;
    };
    // Case one has left -3e9 and right -3e9 + 6e9 = 3e9, both outside 32 bits; they hold at the
    // two ends, so the scissor passes whole. In case two the tiny left edge becomes 0 and cuts the
    // scissor's -20 to 0. In case three a NaN left makes the right edge, left plus width, NaN as
    // well. Both become -2147483648: the left stays -20, as the larger wins, while the right drops
    // to that lowest value, as the smaller wins.
    const Case cases[] = {
        {{-3e9f, 0, 6e9f, 1e10f, 0, 1}, "Scissors 1 15 (-20,5,100,90)"},
        {{1e-40f, -1e-40f, 50, 60, 0, 1}, "Scissors 1 15 (0,5,50,60)"},
        {{std::numeric_limits<float>::quiet_NaN(), 0, 50, 60, 0, 1}, "Scissors 1 15 (-20,5,-2147483648,60)"},
    };
    for (const Case& c : cases) {
        list.Call(&CommandListTable::setViewports, 1u, &c.viewport);
        // Emptied between the viewport and the draw. The scissor was set once before the loop, so
        // a Scissors line here shows that a new viewport alone makes the scissors go out again.
        hardware.log.clear();
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        EXPECT_EQ(hardware.Lines("Scissors"), Lines{c.sent}) << c.sent;
    }
}

// Index and vertex buffers go out when they differ from what the list recorded; a vertex slot without a buffer is
// always sent empty.
TEST_F(CommandListTest, BuffersAreSentWhenTheyChange) {
    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);
    hardware.log.clear();
    const ddi::IndexBufferView wide = {.address = 0x4000, .size = 64, .format = ddi::DxgiFormat::R32Uint};
    // Same address and size as the wide view with a different format, so that the format alone
    // must count as a change. The log shows the size as an index count: 64 bytes are 16 indices of
    // four bytes or 32 of two.
    const ddi::IndexBufferView narrow = {.address = 0x4000, .size = 64, .format = ddi::DxgiFormat::R16Uint};
    list.Call(&CommandListTable::setIndexBuffer, &wide);
    list.Call(&CommandListTable::setIndexBuffer, &wide);
    list.Call(&CommandListTable::setIndexBuffer, &narrow);
    list.Call(&CommandListTable::setIndexBuffer, nullptr);
    list.Call(&CommandListTable::setIndexBuffer, nullptr);
    // Five calls give three lines, because the second wide view and the second null repeat what is
    // recorded. A null view is sent as address 0 with no indices, under the same format number as
    // the 16-bit view.
    EXPECT_EQ(hardware.Lines("IndexBuffer"),
              (Lines{"IndexBuffer 8449 4000 16", "IndexBuffer 8448 4000 32", "IndexBuffer 8448 0 0"}));

    // After a reset nothing is recorded: even a null index buffer goes out once.
    list.Call(&CommandListTable::close);
    const ddi::ResetCommandListArgs reset = {.allocator = allocator};
    list.Call(&CommandListTable::reset, &reset);
    hardware.log.clear();
    list.Call(&CommandListTable::setIndexBuffer, nullptr);
    list.Call(&CommandListTable::setIndexBuffer, nullptr);
    EXPECT_EQ(hardware.Lines("IndexBuffer"), (Lines{"IndexBuffer 8448 0 0"}));

    // A stride of 0 goes out as 1, for the first view as well as the empty one. Sizes and strides
    // are logged in hexadecimal: 96 bytes appear as 60, 48 as 30 and a stride of 12 as c.
    const ddi::VertexBufferView views[3] = {{.address = 0x8000, .size = 96, .stride = 0}, {}, {0x9000, 48, 12}};
    // Starting at slot 30 leaves room for two of the three views: 30 and 31 are sent and the
    // third, which would be slot 32, is dropped.
    list.Call(&CommandListTable::setVertexBuffers, views, 30u, 3u);
    list.Call(&CommandListTable::setVertexBuffers, views, 4u, 3u);
    // Repeats the call before it. Slots 4 and 6 match what is recorded and stay silent, while the
    // empty slot 5 is sent a second time.
    list.Call(&CommandListTable::setVertexBuffers, views, 4u, 3u);
    EXPECT_EQ(hardware.Lines("VertexBuffer"),
              (Lines{"VertexBuffer 30 8000,60,1,ffffffff", "VertexBuffer 31 0,0,1,ffffffff",
                     "VertexBuffer 4 8000,60,1,ffffffff", "VertexBuffer 5 0,0,1,ffffffff",
                     "VertexBuffer 6 9000,30,c,ffffffff", "VertexBuffer 5 0,0,1,ffffffff"}));
}

TEST_F(CommandListTest, ComputeRootArgumentsGoBeforeTheDispatchAndOnlyWhenDirty) {
    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);
    // Comes before any signature or pipeline is set. The log is emptied later, so the point is
    // that this early dispatch does not spoil what the following ones send.
    list.Call(&CommandListTable::dispatch, 1u, 1u, 1u);
    list.Call(&CommandListTable::setComputeRootSignature, HandleOf<ddi::RootSignatureHandle>(signature));
    list.Call(&CommandListTable::setPipelineState, HandleOf<ddi::PipelineHandle>(compute));
    list.Call(&CommandListTable::setComputeRootShaderResource, 2u, ddi::GpuAddress{0x1234500000});
    hardware.log.clear();
    list.Call(&CommandListTable::dispatch, 4u, 5u, 6u);
    list.Call(&CommandListTable::dispatch, 1u, 1u, 1u);
    // The slot holds one word, so of the address 0x1234500000 just the low half, 34500000, goes
    // out. The second dispatch finds nothing changed and sends only itself.
    EXPECT_EQ(hardware.log, (Lines{"ComputeRoot 10 0", "ComputeRoot 11 0", "ComputeRoot 12 34500000", "Dispatch 4 5 6",
                                   "Dispatch 1 1 1"}));
    // The view goes as the descriptor that the device built from its address.
    hardware.log.clear();
    // The same address as before, so parameter 2 stays unchanged and only parameter 1 precedes the
    // dispatch.
    list.Call(&CommandListTable::setComputeRootShaderResource, 2u, ddi::GpuAddress{0x1234500000});
    list.Call(&CommandListTable::setComputeRootConstantBuffer, 1u, ddi::GpuAddress{0x40});
    list.Call(&CommandListTable::dispatch, 1u, 1u, 1u);
    EXPECT_EQ(hardware.log, (Lines{"ComputeRoot 11 40", "Dispatch 1 1 1"}));
}

TEST_F(CommandListTest, BarriersReachTheHardwareWithTheirSubresources) {
    const ddi::ResourceHandle texture = CreateResource(Texture2D(64, 64, 3, 2), Committed());
    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);
    hardware.log.clear();
    // The texture has three mips and two slices, so six subresources: number 4 is mip 1 of slice
    // 1, as 1 + 1 * 3 = 4, and all of them are the range 0 to 5. The begin-only transition sends
    // nothing, so five barriers give four lines.
    const ddi::ResourceBarrier barriers[] = {
        {ddi::BarrierType::Transition, 0, texture, 4, 0x4, 0x80},
        {ddi::BarrierType::Transition, ddi::kBarrierBeginOnly, texture, 0, 0x80, 0x4},
        {ddi::BarrierType::Transition, 0, texture, ddi::kAllSubresources, 0x80, 0x400},
        {ddi::BarrierType::UnorderedAccess, 0, {}, 0, 0, 0},
        {ddi::BarrierType::Aliasing, 0, texture, 0, 0, 0},
    };
    list.Call(&CommandListTable::resourceBarriers, 5u, barriers);
    const uint64_t address = ObjectOf<DdiResource>(texture)->Surface()->gpuAddress;
    EXPECT_EQ(hardware.log,
              (Lines{Line("Transition ", Hex{address}, " 4 4 4 80"), Line("Transition ", Hex{address}, " 0 5 80 400"),
                     "CacheEvent 7", Line("Aliasing ", Hex{address})}));
}

// Which transitions expand a surface's metadata before the barrier itself, and how: by the metadata the surface has,
// its flags and sample count, whether it is a depth surface, and the states on both sides. A copy list sends nothing.
TEST_F(CommandListTest, TransitionsExpandTheMetadataThatTheirStatesNeed) {
    enum Shape { Plain, DepthC, DepthC2, DepthC2Single, ColorC, ColorA, ColorAD, ColorB13, ColorB12, ColorB, DepthA };
    // Only its address is used: a surface counts as having a kind of metadata when the pointer for
    // that kind is not null.
    const int metadata = 0;
    auto configure = [&](HwlSurface& surface, Shape shape) {
        // Two mips and two slices give subresources 0 to 3, which is why an expansion of the whole
        // surface is logged with the range 0 3.
        surface.mipCount = 2;
        surface.arraySize = 2;
        surface.isDepthStencil = shape == DepthC || shape == DepthC2 || shape == DepthC2Single || shape == DepthA;
        surface.sampleCount = shape == DepthC2 || shape == DepthC2Single ? 2 : 1;
        // The flags choose the way of expanding. DepthC2Single has the same metadata and samples
        // as DepthC2 and differs only in its flag, and ColorB has the metadata of ColorB12 and
        // ColorB13 with neither flag.
        surface.flags = shape == DepthC2Single ? uint32_t{HwlSurface::SingleSampleExpand}
                        : shape == ColorB13    ? uint32_t{HwlSurface::ExpandsFragments}
                        : shape == ColorB12    ? uint32_t{HwlSurface::ExpandsColorMask}
                                               : 0u;
        auto give = [&](HwlSurface::Metadata which, bool has) { surface.metadata[which] = has ? &metadata : nullptr; };
        give(HwlSurface::MetadataDepth,
             shape == DepthC || shape == DepthC2 || shape == DepthC2Single || shape == ColorC);
        give(HwlSurface::MetadataCompression, shape == ColorA || shape == ColorAD || shape == DepthA);
        give(HwlSurface::MetadataColorMask, shape == ColorB13 || shape == ColorB12 || shape == ColorB);
        give(HwlSurface::MetadataFragments, shape == ColorAD);
    };
    // All four subresources, or slice 1 of mip 0 (subresource 2) in a plane.
    constexpr int kAll = -1;
    struct Case {
        Shape shape;
        int plane;
        uint32_t before;
        uint32_t after;
        Lines expansion;
    };
    // The surfaces are made by hand without an address, so their transitions are logged under
    // address 0. This one names the same state on both sides and stands before and after the
    // compression pass.
    const std::string pass = "Transition 0 0 3 20000 20000";
    const std::string fragments = "Transition 0 0 3 4 4000";
    // States are Direct3D 12 resource state bits, such as 0x4 render target, 0x8 unordered access,
    // 0x10 depth write, 0x80 pixel shader resource and 0x400 copy destination. A depth expansion
    // needs a plane in both masks: for DepthC2 read by shaders the need is 0x2, so a barrier on
    // both planes (0x3) expands with 2, and one on plane 0 (0x1) leaves nothing. ColorB names no
    // pass by flag, so internal mode is entered and left with nothing between.
    const Case cases[] = {
        // Depth surfaces with only the depth metadata: 0x3 for a copy, UAV or no state after, 0x2 for two samples
        // read by shaders; the barrier's planes choose.
        {DepthC2, kAll, 0x10, 0x80, {"EnterInternal", "ExpandDepth 0 3 2", "LeaveInternal"}},
        {DepthC, kAll, 0x10, 0x80, {}},
        {DepthC2Single, kAll, 0x10, 0x80, {}},
        {DepthC2, 0, 0x10, 0x80, {}},
        {DepthC, 0, 0x10, 0x400, {"EnterInternal", "ExpandDepth 2 2 1", "LeaveInternal"}},
        {DepthC, 1, 0x20, 0x8, {"EnterInternal", "ExpandDepth 2 2 2", "LeaveInternal"}},
        {DepthC, kAll, 0x80, 0, {"EnterInternal", "ExpandDepth 0 3 3", "LeaveInternal"}},
        {DepthC, kAll, 0x4, 0x400, {}},
        {ColorC, kAll, 0x20, 0x80, {"EnterInternal", "ExpandDepth 0 3 3", "LeaveInternal"}},
        {ColorC, kAll, 0x10, 0x4, {}},
        // Colour metadata: compression in its pass between two transitions, then the fragments when the surface has
        // them; otherwise the pass that the surface's flags name.
        {ColorA, kAll, 0x4, 0x80, {"EnterInternal", pass, "ExpandSurface 1 0 3", pass, "LeaveInternal"}},
        {ColorAD,
         kAll,
         0x4,
         0,
         {"EnterInternal", pass, "ExpandSurface 1 0 3", pass, fragments, "ExpandFragments 0 3", "LeaveInternal",
          "LeaveInternal"}},
        {ColorB13,
         kAll,
         0x4,
         0x800,
         {"EnterInternal", "ExpandSurface 2 0 3", fragments, "ExpandFragments 0 3", "LeaveInternal", "LeaveInternal"}},
        {ColorB12, 0, 0x4, 0x8, {"EnterInternal", "ExpandSurface 0 2 2", "LeaveInternal"}},
        {ColorB, kAll, 0x4, 0x400, {"EnterInternal", "LeaveInternal"}},
        {ColorA, kAll, 0x80, 0x4, {}},
        {ColorA, kAll, 0x4, 0x4, {}},
        {DepthA, kAll, 0x80, 0x8, {"EnterInternal", pass, "ExpandSurface 1 0 3", pass, "LeaveInternal"}},
        {DepthA, kAll, 0x80, 0x40, {}},
        {Plain, kAll, 0x4, 0x80, {}},
    };
    sim::RuntimeCommandList& list = CreateList(allocator);
    // The driver's list is called directly here, because the runtime's barrier takes a resource
    // handle and could not pass these handmade surfaces.
    CommandList& commands = *CommandList::From(list.Handle());
    FakeHwlCmdList& hardware = HardwareOf(list);
    // Keeps the lines about expansion, transitions and internal mode in their logged order and
    // drops the rest, so that the cases need not list state sent along the way. No line starts
    // with two of the prefixes, so none is taken twice.
    auto work = [&] {
        Lines lines;
        for (const std::string& line : hardware.log) {
            for (const std::string_view prefix : {"Expand", "Transition", "EnterInternal", "LeaveInternal"}) {
                if (line.starts_with(prefix)) {
                    lines.push_back(line);
                }
            }
        }
        return lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << ", plane " << c.plane << ", " << std::hex << c.before
                                        << " to " << c.after);
        HwlSurface surface;
        configure(surface, c.shape);
        hardware.log.clear();
        const bool all = c.plane == kAll;
        // The arguments 1 and 0 are slice and mip, used when the barrier does not cover all
        // subresources. With two mips that is subresource 0 + 1 * 2 = 2.
        commands.TransitionBarrier(surface, all, 1, 0, all ? 0 : c.plane, c.before, c.after);
        Lines expected = c.expansion;
        // The barrier itself is expected last, after the expansion. Its subresource number leaves
        // the plane out: a barrier on plane 1 is logged as 2 just like one on plane 0.
        expected.push_back(Line("Transition 0 ", all ? 0 : 2, " ", all ? 3 : 2, " ", Hex{c.before}, " ", Hex{c.after}));
        EXPECT_EQ(work(), expected);
    }

    const ddi::CommandAllocatorHandle copies = CreateAllocator(kCopy);
    sim::RuntimeCommandList& copyList = CreateList(copies, kCopy);
    FakeHwlCmdList& copyHardware = HardwareOf(copyList);
    copyHardware.log.clear();
    HwlSurface surface;
    configure(surface, ColorAD);
    // The same surface and states as the ColorAD case above, which expands on a direct list. Here
    // not even the barrier reaches the hardware.
    CommandList::From(copyList.Handle())->TransitionBarrier(surface, true, 0, 0, 0, 0x4, 0);
    EXPECT_TRUE(copyHardware.log.empty());
}

TEST_F(CommandListTest, ClearsRunInInternalModeAndSendTheDisturbedStateAgain) {
    const ddi::ResourceHandle texture = CreateResource(Texture2D(64, 64, 2, 2), Committed());
    const HwlSurface* surface = ObjectOf<DdiResource>(texture)->Surface();
    // The view covers mip 1 in both slices. With two mips per slice those are subresources 1 and
    // 3, the two that the transitions below name.
    Gpu().views.push_back({.surface = surface, .mip = 1, .firstSlice = 0, .sliceCount = 2});
    // The first word picks the view in the fake GPU: 1 stands for the one just added, and 0,
    // further down, for no view at all.
    uint32_t descriptor[4] = {1};
    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);
    const float color[4] = {0.5f, 0, 0, 1};

    // On this path the clear goes out directly, with no transitions around it, and the list
    // reports its targets as changed once internal mode has ended.
    Context().Ops(0).colorPath = 2;
    hardware.log.clear();
    list.Call(&CommandListTable::clearRenderTargetView, ddi::CpuDescriptor{descriptor}, color, 0u, nullptr);
    EXPECT_EQ(hardware.log.front(), "EnterInternal");
    EXPECT_EQ(hardware.log[1], "ClearColor 2 0.5 0");
    EXPECT_EQ(hardware.log[2], "LeaveInternal");
    EXPECT_EQ(hardware.log.back(), "TargetsChanged");

    // On this path the clear writes through unordered access: both subresources go from state 4 to
    // 8 before it and back to 4 after it. The order matters, as the caller expects to find the
    // target in the state it left it in.
    Context().Ops(0).colorPath = 0;
    hardware.log.clear();
    list.Call(&CommandListTable::clearRenderTargetView, ddi::CpuDescriptor{descriptor}, color, 0u, nullptr);
    const uint64_t a = surface->gpuAddress;
    EXPECT_EQ(hardware.log, (Lines{"EnterInternal", "CacheEvent 10", Line("Transition ", Hex{a}, " 1 1 4 8"),
                                   Line("Transition ", Hex{a}, " 3 3 4 8"), "ClearColor 0 0.5 0",
                                   Line("Transition ", Hex{a}, " 1 1 8 4"), Line("Transition ", Hex{a}, " 3 3 8 4"),
                                   "LeaveInternal"}));

    // A view without a resource clears nothing.
    uint32_t none[4] = {0};
    hardware.log.clear();
    list.Call(&CommandListTable::clearRenderTargetView, ddi::CpuDescriptor{none}, color, 0u, nullptr);
    EXPECT_TRUE(hardware.log.empty());
}

// An internal operation may write any user data and sets scissors of its own: afterwards every root parameter and the
// scissors go to the hardware again before the next draw or dispatch.
TEST_F(CommandListTest, InternalOperationsLeaveEveryRootArgumentAndTheScissorsToBeSentAgain) {
    const ddi::ResourceHandle texture = CreateResource(Texture2D(64, 64), Committed());
    Gpu().views.push_back({.surface = ObjectOf<DdiResource>(texture)->Surface()});
    uint32_t descriptor[4] = {1};
    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);

    list.Call(&CommandListTable::setComputeRootSignature, HandleOf<ddi::RootSignatureHandle>(signature));
    list.Call(&CommandListTable::setPipelineState, HandleOf<ddi::PipelineHandle>(compute));
    list.Call(&CommandListTable::setComputeRootConstant, 2u, 0x33u, 0u);
    // Sends the three parameters once, so they are unchanged from here on. If they show up again
    // below, the clear between the two dispatches is the cause.
    list.Call(&CommandListTable::dispatch, 1u, 1u, 1u);
    const uint32_t values[4] = {1, 2, 3, 4};
    list.Call(&CommandListTable::clearUavUint, ddi::GpuDescriptor{}, ddi::CpuDescriptor{descriptor}, texture, values,
              0u, nullptr);
    hardware.log.clear();
    list.Call(&CommandListTable::dispatch, 1u, 1u, 1u);
    EXPECT_EQ(hardware.log, (Lines{"ComputeRoot 10 0", "ComputeRoot 11 0", "ComputeRoot 12 33", "Dispatch 1 1 1"}));

    list.Call(&CommandListTable::setGraphicsRootSignature, HandleOf<ddi::RootSignatureHandle>(signature));
    list.Call(&CommandListTable::setPipelineState, HandleOf<ddi::PipelineHandle>(graphics));
    const ddi::Viewport viewport = {0, 0, 40, 40, 0, 1};
    list.Call(&CommandListTable::setViewports, 1u, &viewport);
    const ddi::Rect scissor = {2, 3, 30, 50};
    list.Call(&CommandListTable::setScissors, 1u, &scissor);
    // Sends the scissors and all root parameters, so that what the draw after the clear repeats
    // can be put down to the clear.
    list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    Context().Ops(0).colorPath = 2;
    const float color[4] = {0, 0, 0, 1};
    list.Call(&CommandListTable::clearRenderTargetView, ddi::CpuDescriptor{descriptor}, color, 0u, nullptr);
    hardware.log.clear();
    list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    // The viewport ends at 40 and cuts the scissor's bottom edge of 50. The resent scissor is the
    // cut one, not the rectangle as it was set.
    EXPECT_EQ(hardware.Lines("Scissors"), (Lines{"Scissors 1 15 (2,3,30,40)"}));
    // Three parameters for each of the two stages.
    EXPECT_EQ(hardware.Lines("GraphicsRoot").size(), 6u);
    EXPECT_EQ(hardware.log.back(), "Draw 3 1 0 0");
}

TEST_F(CommandListTest, ACopyBarrierFlushesSoTheNextClearDoesNot) {
    Context().Settings();
    // Switched off for this test, so that the flush under test is the one tied to the barrier. The
    // settings belong to the context and not to the list, so the last line puts the value back.
    const_cast<HwlDeviceSettings&>(Context().Settings()).flushAfterCopyBarriers = false;
    const ddi::ResourceHandle texture = CreateResource(Texture2D(64, 64), Committed());
    Gpu().views.push_back({.surface = ObjectOf<DdiResource>(texture)->Surface()});
    uint32_t descriptor[4] = {1};
    sim::RuntimeCommandList& list = CreateList(allocator);
    const ddi::ResourceBarrier barrier = {ddi::BarrierType::Transition, 0, texture, 0, 0x400, 0x80};
    list.Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    // Emptied after the barrier, so a CacheEvent line found below could come only from the clear.
    HardwareOf(list).log.clear();
    const uint32_t values[4] = {1, 2, 3, 4};
    list.Call(&CommandListTable::clearDepthStencilView, ddi::CpuDescriptor{descriptor}, 3u, 1.0f, uint8_t{0}, 0u,
              nullptr);
    EXPECT_TRUE(HardwareOf(list).Lines("CacheEvent").empty());
    list.Call(&CommandListTable::clearUavUint, ddi::GpuDescriptor{}, ddi::CpuDescriptor{descriptor}, texture, values,
              0u, nullptr);
    EXPECT_EQ(HardwareOf(list).Lines("ClearUav"), (Lines{"ClearUav 1 1 0"}));
    const_cast<HwlDeviceSettings&>(Context().Settings()).flushAfterCopyBarriers = true;
}

TEST_F(CommandListTest, CopiesCountBlocksAndSkipEmptyBoxes) {
    const ddi::ResourceHandle source = CreateResource(Texture2D(64, 64, 1, 1, ddi::DxgiFormat{71}), Committed());
    const ddi::ResourceHandle target = CreateResource(Texture2D(64, 64, 1, 1, ddi::DxgiFormat{71}), Committed());
    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);
    ddi::TextureCopyLocation from = {.resource = source, .type = ddi::CopyLocationType::SubresourceIndex};
    from.subresource = 0;
    ddi::TextureCopyLocation to = {.resource = target, .type = ddi::CopyLocationType::SubresourceIndex};
    to.subresource = 0;
    // Format 71 is block-compressed, with blocks of 4 by 4 texels. A box of 5 by 5 texels touches
    // 2 by 2 blocks, so the size is rounded up, and the target position (8,4) becomes block (2,1).
    const ddi::Box box = {0, 0, 0, 5, 5, 1};
    // Left and right are both 4, so the box has no width although its height is 4. One empty
    // dimension is enough to skip the copy.
    const ddi::Box empty = {4, 4, 0, 4, 8, 1};
    hardware.log.clear();
    list.Call(&CommandListTable::copyTextureRegion, &to, 8u, 4u, 0u, &from, &empty);
    EXPECT_TRUE(hardware.Lines("Copy").empty());
    list.Call(&CommandListTable::copyTextureRegion, &to, 8u, 4u, 0u, &from, &box);
    const uint64_t a = ObjectOf<DdiResource>(source)->GpuAddress();
    const uint64_t b = ObjectOf<DdiResource>(target)->GpuAddress();
    EXPECT_EQ(hardware.Lines("Copy"),
              (Lines{Line("CopyRegion ", Hex{a}, "/0/0/1 box 0,0,0 2x2x1 -> ", Hex{b}, "/0/0/1 at 2,1,0")}));

    // A whole copy into a resource that has its heap to itself needs no metadata fill.
    hardware.log.clear();
    list.Call(&CommandListTable::copyResource, target, source);
    EXPECT_EQ(hardware.Lines("CopyResource"), (Lines{Line("CopyResource ", Hex{a}, " ", Hex{b})}));
    EXPECT_TRUE(hardware.Lines("FillMetadata").empty());

    // Into a resource placed in a heap after another, the copy's plain texels leave the destination's metadata to be
    // filled, the whole of it; the source's metadata still describes the source and is left alone.
    const ddi::HeapHandle heap = CreateHeap(0x100000);
    ddi::ResourceDesc placed = Texture2D(64, 64, 1, 1, ddi::DxgiFormat{71});
    placed.heap = heap;
    placed.heapOffset = 0;
    const ddi::ResourceHandle first = CreateResource(placed);
    placed.heapOffset = 0x80000;
    const ddi::ResourceHandle second = CreateResource(placed);
    const uint64_t c = ObjectOf<DdiResource>(second)->GpuAddress();
    hardware.log.clear();
    // The target at heap offset 0 shares its heap too, but it needs no fill; the one at 0x80000
    // does.
    list.Call(&CommandListTable::copyResource, first, source);
    EXPECT_TRUE(hardware.Lines("FillMetadata").empty());
    list.Call(&CommandListTable::copyResource, second, source);
    EXPECT_EQ(hardware.Lines("FillMetadata"), (Lines{Line("FillMetadata ", Hex{c}, " ", Hex{0xFFu}, " 0 0")}));
}

// Both sides of a resolve take the data format and kind that the copy tables give the resolve's format, whatever
// the resources were made with.
TEST_F(CommandListTest, AResolveTakesTheCopyFormatOfItsFormat) {
    // Both resources have format 28, so a resolve that took the format from them would log the
    // same for both passes and fail the check on the kind, 7 and then 0.
    const ddi::ResourceHandle source = CreateResource(Texture2D(64, 64, 1, 1, ddi::DxgiFormat{28}), Committed());
    const ddi::ResourceHandle target = CreateResource(Texture2D(64, 64, 1, 1, ddi::DxgiFormat{28}), Committed());
    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);
    const uint64_t a = ObjectOf<DdiResource>(source)->GpuAddress();
    const uint64_t b = ObjectOf<DdiResource>(target)->GpuAddress();
    // Format 40 is a depth format (data format 16), 41 the colour one of the same size.
    for (const auto& [format, kind] : {std::pair{40u, 7u}, std::pair{41u, 0u}}) {
        hardware.log.clear();
        list.Call(&CommandListTable::resolveSubresource, target, 0u, source, 0u, ddi::DxgiFormat{format});
        EXPECT_EQ(hardware.Lines("Resolve"),
                  (Lines{Line("Resolve ", Hex{a}, " ", Hex{b}, " 16/", kind, " 16/", kind)}));
    }
}

TEST_F(CommandListTest, QueriesAddressTheirHeapByIndex) {
    test::Storage<ddi::QueryHeapHandle> heap;
    const ddi::QueryHeapDesc desc = {.type = ToUnderlying(QueryHeapType::Timestamp), .count = 8, .nodeMask = 1};
    ASSERT_EQ(Call(&ddi::DeviceTable::createQueryHeap, &desc, heap.handle()), kOk);
    const ddi::ResourceHandle buffer = CreateResource(Buffer(4096), Committed());
    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);
    hardware.log.clear();
    const uint64_t base = ObjectOf<QueryHeap>(heap.handle())->GpuAddress();
    // Timestamps: kind 2, 24-byte results.
    list.Call(&CommandListTable::endQuery, heap.handle(), 3u, ddi::QueryType{2});
    // Results are addressed by index times 24 bytes: the query ended at index 3 lies at 72 and
    // this range starts at 2 * 24 = 48. Its 6 results are indices 2 to 7, which reaches exactly to
    // the end of a heap of 8.
    list.Call(&CommandListTable::resolveQueryData, heap.handle(), ddi::QueryType{2}, 2u, 6u, buffer, uint64_t{16});
    // Index 8 is the first one past the heap. The call sends nothing and leaves kInvalidArg to be
    // reported by close.
    list.Call(&CommandListTable::beginQuery, heap.handle(), 8u, ddi::QueryType{2});
    const uint64_t target = ObjectOf<DdiResource>(buffer)->GpuAddress() + 16;
    EXPECT_EQ(hardware.log, (Lines{Line("EndQuery 2 ", Hex{base + 3 * 24}), "EnterInternal", "CacheEvent 10",
                                   Line("ResolveQuery 2 ", Hex{base + 2 * 24}, " 6 ", Hex{target}), "CacheEvent 6",
                                   "LeaveInternal"}));
    list.Call(&CommandListTable::close);
    EXPECT_EQ(list.TakeErrors(), (Errors{kInvalidArg}));
    // The heap was created in the test's own storage, so the test destroys it, once the list that
    // used it is closed.
    Call(&ddi::DeviceTable::destroyQueryHeap, heap.handle());
}

TEST_F(CommandListTest, BundlesStartFromTheCallersArgumentsAndHandTheirStateBack) {
    // The bundle needs an allocator of its own, because an allocator serves one recording list at
    // a time and both lists are open here.
    const ddi::CommandAllocatorHandle bundles = CreateAllocator(kDirect, 1);
    sim::RuntimeCommandList& bundle = CreateList(bundles, kDirect, ddi::CommandListType::Bundle);
    sim::RuntimeCommandList& list = CreateList(allocator);
    list.Call(&CommandListTable::setGraphicsRootSignature, HandleOf<ddi::RootSignatureHandle>(signature));
    list.Call(&CommandListTable::setGraphicsRootConstant, 0u, 5u, 0u);

    // The bundle's first signature keeps the caller's arguments: nothing marks them dirty or sets an error.
    bundle.Call(&CommandListTable::setGraphicsRootSignature, HandleOf<ddi::RootSignatureHandle>(signature));
    bundle.Call(&CommandListTable::setPipelineState, HandleOf<ddi::PipelineHandle>(graphics));
    bundle.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    bundle.Call(&CommandListTable::close);
    EXPECT_TRUE(bundle.TakeErrors().empty());
    // The bundle's draw sends no root arguments, since their values belong to the caller and are
    // not known while the bundle is recorded.
    EXPECT_TRUE(HardwareOf(bundle).Lines("GraphicsRoot").empty());

    FakeHwlCmdList& hardware = HardwareOf(list);
    hardware.log.clear();
    // The caller's arguments go out with this call, though the list has recorded no draw and set
    // no pipeline of its own. Parameter 0 carries the caller's 5, and the two that were not set go
    // as 0.
    list.Call(&CommandListTable::executeBundle, bundle.Handle());
    EXPECT_EQ(hardware.Lines("Bundle"), (Lines{Line("Bundle ", HardwareOf(bundle).id, " false")}));
    EXPECT_EQ(hardware.Lines("GraphicsRoot"),
              (Lines{"GraphicsRoot 0 10 5", "GraphicsRoot 0 11 0", "GraphicsRoot 0 12 0", "GraphicsRoot 1 10 5",
                     "GraphicsRoot 1 11 0", "GraphicsRoot 1 12 0"}));
    // The pipeline the bundle set is the list's now.
    hardware.log.clear();
    list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    EXPECT_EQ(hardware.Lines("Draw"), (Lines{"Draw 3 1 0 0"}));
}

TEST_F(CommandListTest, PredicationAndIndirectExecutionReachTheHardware) {
    const ddi::ResourceHandle buffer = CreateResource(Buffer(4096), Committed());
    const ddi::IndirectArgumentDesc arguments[] = {{ddi::IndirectArgumentType::VertexBufferView, {3, 0, 0}},
                                                   {ddi::IndirectArgumentType::Dispatch, {}}};
    test::Storage<ddi::CommandSignatureHandle> signatureStorage;
    // The stride of 28 bytes is the exact size of a record: 16 for a vertex buffer view, with its
    // address, size and stride, and 12 for the three group counts of a dispatch.
    const ddi::CommandSignatureDesc desc = {
        .byteStride = 28, .argumentCount = 2, .arguments = arguments, .nodeMask = 1};
    ASSERT_EQ(Call(&ddi::DeviceTable::createCommandSignature, &desc, signatureStorage.handle()), kOk);
    const auto* made = ObjectOf<CommandSignature>(signatureStorage.handle());
    EXPECT_TRUE(made->Dispatches());
    const auto& hardwareSignature = static_cast<const test::FakeCommandSignature&>(*made->ForGpu(0));
    // Each record's vertex-buffer table holds every slot, also those the signature does not set.
    EXPECT_EQ(hardwareSignature.vertexBufferSlots, 32u);
    EXPECT_EQ(hardwareSignature.arguments[0].size, 16u);
    EXPECT_EQ(hardwareSignature.arguments[1].type, HwlIndirectArgument::Dispatch);

    sim::RuntimeCommandList& list = CreateList(allocator);
    FakeHwlCmdList& hardware = HardwareOf(list);
    hardware.log.clear();
    const uint64_t address = ObjectOf<DdiResource>(buffer)->GpuAddress();
    list.Call(&CommandListTable::setPredication, buffer, uint64_t{8}, ddi::PredicationOp{1});
    // A maximum count of 0 leaves nothing to execute and sends nothing. The log below holds just
    // the call with 5.
    list.Call(&CommandListTable::executeIndirect, signatureStorage.handle(), 0u, buffer, uint64_t{0},
              ddi::ResourceHandle{}, uint64_t{0});
    list.Call(&CommandListTable::executeIndirect, signatureStorage.handle(), 5u, buffer, uint64_t{64},
              ddi::ResourceHandle{}, uint64_t{0});
    EXPECT_EQ(hardware.log,
              (Lines{Line("Predication ", Hex{address}, " 8 1"), Line("Indirect 5 ", Hex{address}, " 64")}));
    Call(&ddi::DeviceTable::destroyCommandSignature, signatureStorage.handle());

    // Signatures for nodes that the adapter lacks are refused.
    for (const uint32_t mask : {2u, 0x10u, 0x80000001u}) {
        test::Storage<ddi::CommandSignatureHandle> refused;
        ddi::CommandSignatureDesc absent = desc;
        absent.nodeMask = mask;
        EXPECT_EQ(Call(&ddi::DeviceTable::createCommandSignature, &absent, refused.handle()), kFail) << mask;
        EXPECT_EQ(refused.object, nullptr);
    }
}

// Eight threads record lists of their own, each from its own allocator.
TEST_F(CommandListTest, ListsOfTheirOwnRecordOnEightThreads) {
    constexpr uint32_t kThreads = 8;
    std::vector<ddi::CommandAllocatorHandle> allocators;
    std::vector<sim::RuntimeCommandList*> own;
    // Allocators and lists are made before the threads start, as the fixture keeps what it creates
    // in storage that the threads would otherwise share.
    for (uint32_t i = 0; i < kThreads; ++i) {
        allocators.push_back(CreateAllocator());
        own.push_back(&CreateList(allocators.back()));
    }
    // Both handles are taken up front because HandleOf appends to the fixture's deque without a
    // lock. The threads share the two objects behind them and only pass the handles on.
    const ddi::RootSignatureHandle root = HandleOf<ddi::RootSignatureHandle>(signature);
    const ddi::PipelineHandle pipeline = HandleOf<ddi::PipelineHandle>(graphics);
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < kThreads; ++i) {
        // The index is captured by value: the loop changes i while earlier threads are already
        // running.
        threads.emplace_back([&, i] {
            sim::RuntimeCommandList& list = *own[i];
            HardwareOf(list).quietDraws = true;
            for (uint32_t round = 0; round < 20; ++round) {
                const ddi::ResetCommandListArgs reset = {.allocator = allocators[i]};
                // In the first round the list is still recording from its creation, so this resets
                // an open list onto the allocator it already holds. Later rounds reset it after a
                // close.
                list.Call(&CommandListTable::reset, &reset);
                list.Call(&CommandListTable::setGraphicsRootSignature, root);
                list.Call(&CommandListTable::setPipelineState, pipeline);
                for (uint32_t draw = 0; draw < 200; ++draw) {
                    // The value runs through 0, 1, 2 and starts over, so it differs from one draw
                    // to the next and each draw has a root argument to send.
                    list.Call(&CommandListTable::setGraphicsRootConstant, 0u, draw % 3, 0u);
                    list.Call(&CommandListTable::draw, 3u, 1u, draw, 0u);
                }
                list.Call(&CommandListTable::close);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Runs after the joins, so the counters and errors are read when no thread writes them any
    // more. Each list must show its own 20 * 200 = 4000 draws, which a draw lost or recorded into
    // another list would upset.
    for (sim::RuntimeCommandList* list : own) {
        EXPECT_EQ(HardwareOf(*list).draws, 20u * 200u);
        EXPECT_TRUE(list->TakeErrors().empty());
    }
}

}  // namespace
}  // namespace yub
