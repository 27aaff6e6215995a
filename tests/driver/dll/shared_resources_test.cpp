/*
 * Makes heaps and resources on one device and opens them on another device of the same adapter,
 * then compares bytes, addresses and layouts. OpenBoth starts the two devices, OpeningOf turns a
 * resource of the first into its kernel allocation and open data, and Opening::Args packs these
 * into the arguments that Open takes on the other device. The tests cover a buffer, a texture of
 * several subresources, and the openings that must fail. The shared state is device_, which makes,
 * and second_, which opens; the buffer test uses a short-lived third device instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/driver/dll/table_fixture.h"

// Shared heaps and resources through the tables alone: a second device of the adapter opens what the first made, from
// the allocation's handle and the open data that the first left with it, and sees the same bytes and layout.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using test::TableDevice;

constexpr uint32_t kShared = ddi::HeapDesc::kFlagShared;

class SharedResources : public test::DirectListTest {
protected:
    // A test that uses second_ must call this first, as nothing else fills it.
    void OpenBoth() {
        Open();
        second_ = std::make_unique<TableDevice>(adapter_);
        ASSERT_EQ(second_->Create(), kOk);
    }
    // The second device was built on adapter_, so it goes before the base fixture tears down. Left
    // to the destructor, it would outlive that teardown.
    void TearDown() override {
        second_.reset();
        DirectListTest::TearDown();
    }

    // What the runtime hands the second device for a resource of the first.
    struct Opening {
        // Args points into this object's resourceData, so an Opening must outlive the arguments
        // taken from it.
        sim::KernelDriver::SharedAllocation shared;
        ddi::OpenHeapArgs Args() const {
            return {.handle = shared.allocation,
                    .data = shared.resourceData.data(),
                    .dataSize = static_cast<uint32_t>(shared.resourceData.size()),
                    .nodeMask = 1};
        }
    };
    // Finds the allocation behind the resource, then asks the first device's kernel for what was
    // stored with it. When the kernel knows no such allocation, the expectation fails and the
    // caller gets an empty record.
    Opening OpeningOf(ddi::ResourceHandle resource) {
        ddi::ResourceAllocationInfo info{};
        ddi::AllocationHandle allocation = 0;
        device_->Call(&DeviceTable::getExistingAllocationInfo, resource, &info, &allocation);
        std::optional<sim::KernelDriver::SharedAllocation> shared = device_->Kernel().OpenShared(allocation);
        EXPECT_TRUE(shared);
        return {shared.value_or(sim::KernelDriver::SharedAllocation{})};
    }

    std::unique_ptr<TableDevice> second_;
};

INSTANTIATE_TEST_SUITE_P(, SharedResources, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SharedResources, ASecondDeviceReadsAndWritesTheBytesOfAnOpenedBuffer) {
    OpenBoth();
    constexpr uint32_t kBytes = 3 * 4096;
    const ddi::ResourceHandle made = device_->CreateCommitted(test::BufferDesc(kBytes), kShared);
    ASSERT_TRUE(made);
    std::vector<uint32_t> words(kBytes / 4);
    for (uint32_t i = 0; i < words.size(); ++i) {
        // The factor is odd, so no two of the 3072 words are equal, and a shifted or repeated part
        // of the copy shows up. Word 0 is 7 and word 1 is 0x01010108.
        words[i] = i * 0x01010101u + 7;
    }
    device_->Kernel().Memory().WriteBytes(device_->AddressOf(made), words.data(), kBytes);

    // Counted before the third device exists, so that the count after its block shows what the
    // opener's end did to the maker's allocations.
    const size_t liveBefore = device_->Kernel().LiveAllocations();
    const Opening opening = OpeningOf(made);
    {
        // A device local to this block, not second_, so that it is destroyed before the checks
        // that follow the block.
        TableDevice third(adapter_);
        ASSERT_EQ(third.Create(), kOk);
        ddi::ResourceHandle opened{};
        ddi::HeapHandle heap{};
        ASSERT_EQ(third.Open(opening.Args(), &heap, &opened), kOk);
        ASSERT_TRUE(opened && heap);
        EXPECT_EQ(third.Read<uint32_t>(third.AddressOf(opened), words.size()), words);

        // Copied on the opener's queue into a buffer of its own.
        constexpr uint32_t kDirectQueue = ToUnderlying(ddi::QueueFlag::Direct);
        const ddi::CommandAllocatorHandle allocator = third.CreateAllocator(kDirectQueue);
        const ddi::QueueHandle queue = third.CreateQueue(kDirectQueue);
        const ddi::ResourceHandle copy = third.CreateBuffer(kBytes);
        ASSERT_TRUE(allocator && queue && copy);
        sim::RuntimeCommandList& list = third.CreateList(allocator, ddi::CommandListType::Direct, kDirectQueue);
        list.Call(&CommandListTable::copyBufferRegion, copy, uint64_t{0}, opened, uint64_t{0}, uint64_t{kBytes});
        list.Call(&CommandListTable::close);
        EXPECT_TRUE(list.TakeErrors().empty());
        ASSERT_EQ(third.ExecuteAndWait(queue, test::kUniversalNode, {list.Handle()}), kOk);
        EXPECT_EQ(third.Read<uint32_t>(third.AddressOf(copy), words.size()), words);
        EXPECT_EQ(third.Kernel().Fault().value_or(""), "");
    }
    // The opener's going closes its own handle and leaves the maker's memory.
    EXPECT_EQ(device_->Kernel().LiveAllocations(), liveBefore);
    EXPECT_EQ(device_->Read<uint32_t>(device_->AddressOf(made), words.size()), words);
}

TEST_P(SharedResources, AnOpenedTextureHasTheMakersLayout) {
    OpenBoth();
    const ddi::ResourceHandle made = device_->CreateCommitted(
        test::DescOf({.width = 96, .height = 40, .format = ddi::DxgiFormat::R8G8B8A8Unorm, .slices = 2, .mips = 3}),
        kShared);
    ASSERT_TRUE(made);
    const Opening opening = OpeningOf(made);
    ddi::ResourceHandle opened{};
    // Without storage for the heap, the heap goes with the resource.
    ASSERT_EQ(second_->Open(opening.Args(), nullptr, &opened), kOk);
    EXPECT_EQ(second_->AddressOf(opened), device_->AddressOf(made));
    // Two slices of three mips each make six subresources.
    for (uint32_t subresource = 0; subresource < 6; ++subresource) {
        ddi::SubresourceLayout mine{};
        ddi::SubresourceLayout theirs{};
        device_->Call(&DeviceTable::getSubresourceLayout, made, subresource, &mine);
        second_->Call(&DeviceTable::getSubresourceLayout, opened, subresource, &theirs);
        EXPECT_EQ(theirs.offset, mine.offset) << subresource;
        EXPECT_EQ(theirs.rowPitch, mine.rowPitch) << subresource;
        EXPECT_EQ(theirs.depthPitch, mine.depthPitch) << subresource;
    }
}

TEST_P(SharedResources, OpeningRefusesDataThatIsNoHeapsAndAHeapAloneHasNoResource) {
    OpenBoth();
    const ddi::HeapDesc desc = {.size = 65536,
                                .alignment = 65536,
                                .pool = ddi::MemoryPool::Local,
                                .flags = kShared,
                                .creationNodeMask = 1,
                                .visibleNodeMask = 1};
    const ddi::HeapHandle heap = device_->CreateHeap(desc);
    ASSERT_TRUE(heap);
    // OpeningOf starts from a resource, so a buffer is placed in the heap just to reach the heap's
    // allocation. The open data that comes back is that of the heap.
    ddi::ResourceDesc placed = test::BufferDesc(65536);
    placed.heap = heap;
    const ddi::ResourceHandle inHeap = device_->CreateInHeapOrReserved(placed);
    ASSERT_TRUE(inHeap);
    const Opening opening = OpeningOf(inHeap);

    ddi::HeapHandle openedHeap{};
    ddi::ResourceHandle openedResource{};
    // The same data fails when a resource is asked for and succeeds on the next line without one,
    // so the request for a resource is what is refused.
    EXPECT_EQ(second_->Open(opening.Args(), &openedHeap, &openedResource), kInvalidArg);
    ASSERT_EQ(second_->Open(opening.Args(), &openedHeap, nullptr), kOk);
    EXPECT_TRUE(openedHeap);

    ddi::OpenHeapArgs shortData = opening.Args();
    // Only the stated size shrinks; the pointer still leads to the full data.
    shortData.dataSize = 8;
    EXPECT_EQ(second_->Open(shortData, &openedHeap, nullptr), kInvalidArg);
    std::vector<std::byte> wrong = opening.shared.resourceData;
    // One flipped bit is enough for a refusal. The change is made in a copy, which leaves the data
    // in opening as it was.
    wrong[4] ^= std::byte{1};
    ddi::OpenHeapArgs wrongData = opening.Args();
    wrongData.data = wrong.data();
    EXPECT_EQ(second_->Open(wrongData, &openedHeap, nullptr), kInvalidArg);
    // Memory that was not shared leaves no open data.
    const ddi::ResourceHandle own = device_->CreateBuffer(4096);
    // OpeningOf still expects the kernel to find this allocation, so the refusal below comes from
    // Open on the second device.
    const Opening unshared = OpeningOf(own);
    EXPECT_EQ(second_->Open(unshared.Args(), &openedHeap, nullptr), kInvalidArg);
}

}  // namespace
}  // namespace yub
