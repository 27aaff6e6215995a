/*
 * Drives the internal-operation client, the resource copies, the resolve and the query ring on a
 * simulated device, and compares memory, packet traces, a register and reported errors with values
 * worked out in the tests. Both device fixtures work alike: open a hardware layer through a
 * factory, create a runtime device, then send work either straight to the hardware layer or
 * through the entry layer of a device operation. Recorded commands touch memory once their buffer
 * is flushed and idle, so RunAndWait stands between a request and a raw look at its result.
 * Resources go on a list that the fixture's destructor empties. Two tests need no device: they
 * feed tables of cases to the functions that choose a copy path and a resolve method.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/device/resources/view.h"
#include "driver/formats/create_info.h"
#include "driver/formats/requests.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/device/hwl_internal_op_client.h"
#include "driver/hwl/device/resource_copy.h"
#include "driver/hwl/device/resource_helpers.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/query/hwl_query.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "driver/memory/address/library.h"
#include "driver/memory/surface_address_client.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// The hardware layer's requests to the internal-operation writer, built from device resources and run on the
// simulated GPU or the writer's CPU path.
namespace yub {
namespace {

// Both fixtures create their device with this version, so behaviour that depends on it is the same
// in all the device tests.
constexpr uint32_t kVersion11_2 = 0xB0010;

// Linear resources, with the hardware layer's own client of the internal operations.
class OpsFactory final : public test::HwlFactoryWithStandInOps {
public:
    // The inner factory goes to the base class, while a second, separate factory is created here
    // just to supply the client of the internal operations.
    explicit OpsFactory(UniquePtr<HwlFactory> inner)
        : HwlFactoryWithStandInOps(std::move(inner)), ops_(HwlFactory::Create(offer_)) {}

    // Replaces the base class's client with the one ops_ makes. Client() in the fixture casts to
    // HwlInternalOpClient and would throw if another type came back.
    InternalOpClient* CreateInternalOpClient(DeviceBase& device) const override {
        return ops_->CreateInternalOpClient(device);
    }
    // Substitutes a linear resource whatever the request asks for, so texels can be compared row
    // by row without undoing a tiling. The release gives up ownership: the caller holds a raw
    // pointer, and the fixture hands it back through DestroyResource.
    DeviceResource* CreateResource(DeviceBase& device, ResourceDescription& description,
                                   const ResourceRequest&) const override {
        return New<test::LinearResource>(device, description, false).release();
    }

private:
    // Must stay declared before ops_: members are initialised in declaration order, and ops_ is
    // created from this offer.
    InterfaceOffer offer_;
    UniquePtr<HwlFactory> ops_;
};

// Fixture for tests that call the client directly or read texels through a mapping, which the
// linear resources of OpsFactory keep simple.
class HwlOpsTest : public test::HwlDeviceTest {
protected:
    // The order matters: the factory has to be in place before the device is created, and the DDI
    // device is looked up from the handle that creation yields.
    HwlOpsTest() {
        OpenHwl<OpsFactory>();
        runtime_ = &CreateDevice(kOk, kVersion11_2);
        ddi_ = &DdiDevice::From(runtime_->Handle());
    }
    // Runs ahead of the base fixture's destructor, so the layers that must destroy the resources
    // are still reachable through ddi_.
    ~HwlOpsTest() override {
        for (DeviceResource* resource : made_) {
            Top(DeviceOp::DestroyResource).DestroyResource(resource);
        }
    }

    // Two ways into the stack: Hardware() is the hardware layer's device itself, while Top(op) is
    // the layer at which that one operation enters, looked up anew for each operation. Calls
    // through Top pass whatever layers lie in between.
    DeviceBase& Hardware() const { return *ddi_->Hardware(); }
    DeviceLayer& Top(DeviceOp op) const { return *ddi_->EntryLayer(op); }
    // Casts to a reference, so a client of another type throws std::bad_cast and fails the test at
    // once instead of yielding a null pointer.
    HwlInternalOpClient& Client() const { return dynamic_cast<HwlInternalOpClient&>(*Hardware().InternalOps()); }

    // Creates a resource with one level, one slice and one sample. For the R8Uint buffers used
    // here, width is the size in bytes and height is 1. The result may be null, which callers
    // check with an ASSERT, because a value-returning helper cannot use one.
    DeviceResource* Make(ResourceKind kind, uint32_t width, uint32_t height, ddi::DxgiFormat format) {
        extents_.emplace_back(1);
        FillSubresourceExtents(1, 1, width, height, 1, extents_.back().data());
        ResourceRequest request = {
            .extents = extents_.back().data(),
            .kind = kind,
            .placement = placement::kDefault,
            .bind = kind == ResourceKind::Buffer ? bind::kShaderResource : bind::kShaderResource | bind::kRenderTarget,
            .mipLevels = 1,
            .arraySize = 1,
            .format = format,
            .sampleCount = 1};
        DeviceResource* resource = Top(DeviceOp::CreateResource).CreateResource(&request);
        // A failed creation stays off the list, so the destructor never passes null to
        // DestroyResource.
        if (resource) {
            made_.push_back(resource);
        }
        return resource;
    }

    // Returns the texels of subresource 0 tightly packed, with the padding between mapped rows
    // removed. An 8 by 4 texture of 32-bit texels gives 4 rows of 32 bytes, 128 in all, whatever
    // the row pitch of the mapping.
    std::vector<uint8_t> Read(DeviceResource* resource) {
        const SurfaceDesc& surface = *resource->GetSurface(0);
        // The lower bound of 1 keeps a row from shrinking to zero bytes when an element has fewer
        // than 8 bits.
        const uint32_t rowBytes = surface.width * std::max(surface.bitsPerElement / 8, 1u);
        MappedSubresource mapping{};
        Top(DeviceOp::MapSubresource).MapSubresource(resource, 0, ToUnderlying(MapType::Read), 0, &mapping);
        std::vector<uint8_t> bytes(size_t{rowBytes} * surface.height);
        // Has to be EXPECT, since ASSERT needs a function that returns void. The check on the next
        // line then skips the copy, and a failed mapping yields zeroed bytes besides the reported
        // failure.
        EXPECT_NE(mapping.data, nullptr);
        if (const auto* data = static_cast<const uint8_t*>(mapping.data)) {
            for (uint32_t row = 0; row < surface.height; ++row) {
                // Source and destination step differently: the mapping advances by its own row
                // pitch, which can be larger than the packed row.
                std::memcpy(&bytes[size_t{row} * rowBytes], data + size_t{row} * mapping.rowPitch, rowBytes);
            }
        }
        Top(DeviceOp::Unmap).Unmap(resource, 0);
        return bytes;
    }

    // Uploads a whole subresource from tightly packed rows; the null box means no sub-rectangle.
    // The vector must hold rowBytes times the height, which nothing here checks, so a shorter one
    // would be read past its end.
    void Write(DeviceResource* resource, const std::vector<uint8_t>& bytes) {
        const SurfaceDesc& surface = *resource->GetSurface(0);
        const uint32_t rowBytes = surface.width * std::max(surface.bitsPerElement / 8, 1u);
        Top(DeviceOp::UpdateSubresource)
            .UpdateSubresource(resource, 0, nullptr, bytes.data(), rowBytes, static_cast<uint32_t>(bytes.size()), 0);
    }

    // Submits what has been recorded so far and blocks until it has finished. Tests call it before
    // they look at memory that the GPU writes.
    void RunAndWait() {
        DeviceCmdBuf& buffer = *Hardware().CmdBuf(0);
        // Taken before the flush, so that it names the recording about to be submitted and not one
        // begun afterwards.
        const uint32_t id = buffer.RecordingId();
        // A CPU path leaves nothing to submit.
        if (buffer.Flush(FlushReason::Main)) {
            buffer.WaitIdle(id);
        }
    }

    // Both pointers merely observe the device; this class deletes neither.
    sim::RuntimeDevice* runtime_ = nullptr;
    DdiDevice* ddi_ = nullptr;
    // Keeps the extents that requests point to by raw pointer. When the outer vector grows, its
    // inner vectors are moved and keep their heap buffers, so pointers given out for earlier
    // resources stay valid.
    std::vector<std::vector<SubresourceExtent>> extents_;
    std::vector<DeviceResource*> made_;
};

// The allocation number 77 is arbitrary: the client has to carry it through unchanged, while the
// address, size and format must come from the resource.
TEST_F(HwlOpsTest, SurfacesAreDescribedByTheirMemoryLayoutAndFormat) {
    DeviceResource* texture = Make(ResourceKind::Texture2d, 8, 4, ddi::DxgiFormat::R8G8B8A8Unorm);
    ASSERT_NE(texture, nullptr);
    iop::SurfaceDesc out;
    ASSERT_TRUE(Client().DescribeSurface({texture, 0}, 77, out));
    const Subresource& subresource = *texture->GetSubresource(0);
    EXPECT_EQ(out.allocation, 77u);
    // The described offset is a full GPU address, the allocation's base plus the surface's place
    // within it, and not an offset relative to the allocation.
    EXPECT_EQ(out.offset, subresource.Allocation()->GetGpuAddress() + texture->GetSurface(0)->offset);
    EXPECT_EQ(out.width, 8u);
    EXPECT_EQ(out.height, 4u);
    // A lower bound and not an equality, because alignment may make the pitch larger than the
    // 8-texel width.
    EXPECT_GE(out.pitch, 8u);
    EXPECT_EQ(out.format, iop::PixelFormat::R8G8B8A8Unorm);
    EXPECT_EQ(out.tileModeIndex, iop::SurfaceDesc::kNoTableEntry) << "a linear surface";
    // The texture has one level and one slice, so 0 is its only valid index. The next check passes
    // a surface with no resource at all, which must also be answered with false.
    EXPECT_FALSE(Client().DescribeSurface({texture, 5}, 77, out)) << "no such subresource";
    EXPECT_FALSE(Client().DescribeSurface({}, 77, out));

    // The chip's masks of active units.
    iop::InternalOpCreateInfo info;
    Client().DescribeChip(info);
    const ddi::ChipConfiguration& configuration = Hardware().GetAdapter().Info().Caps().configuration;
    for (uint32_t k = 0; k < iop::chip_word::kUnitMaskWords; ++k) {
        EXPECT_EQ(info.chipInfo[iop::chip_word::kFirstUnitMask + k], configuration.activeUnitMasks[k]) << k;
    }
    EXPECT_EQ(info.addressLibrary, Hardware().AddressClient()->Library());
}

// A surface without metadata has nothing to make coherent: the metadata requests leave its contents alone.
TEST_F(HwlOpsTest, MetadataRequestsOfSurfacesWithoutMetadataLeaveThemAlone) {
    DeviceResource* texture = Make(ResourceKind::Texture2d, 8, 4, ddi::DxgiFormat::R8G8B8A8Unorm);
    ASSERT_NE(texture, nullptr);
    const std::vector<uint8_t> contents(8 * 4 * 4, 0x5C);
    Write(texture, contents);
    // A result of 0 means success: having no metadata counts as nothing to do, not as an error. A
    // subresource that does not exist is told apart from this by a result of 1.
    EXPECT_EQ(Client().RequestDecompress({texture, 0}), 0u);
    EXPECT_EQ(Client().RequestMetadataInit({texture, 0}), 0u);
    EXPECT_EQ(Client().RequestMetadataInit({texture, 3}), 1u) << "no such subresource";
    RunAndWait();
    EXPECT_EQ(Read(texture), contents);
}

// A clear that tries the CPU first writes the rectangle's texels and no others.
TEST_F(HwlOpsTest, ColourClearsWriteTheirRectangles) {
    DeviceResource* texture = Make(ResourceKind::Texture2d, 8, 4, ddi::DxgiFormat::R8G8B8A8Unorm);
    ASSERT_NE(texture, nullptr);
    Write(texture, std::vector<uint8_t>(8 * 4 * 4, 0x11));
    // Left, top, right, bottom, with the right and bottom edges excluded: columns 2 to 4 of rows 1
    // and 2, six texels.
    const iop::InternalOpRect rects[] = {{2, 1, 5, 3}};
    ASSERT_EQ(Client().RequestColorClear({texture, 0}, {1.0f, 0.0f, 0.0f, 1.0f}, rects, iop::clear_flag::kCpuFirst),
              0u);
    RunAndWait();
    const std::vector<uint8_t> bytes = Read(texture);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            uint32_t texel = 0;
            std::memcpy(&texel, &bytes[(size_t{y} * 8 + x) * 4], 4);
            // Red is the first byte in memory and so the lowest of the little-endian dword: bytes
            // FF 00 00 FF read back as 0xFF0000FF. Outside the rectangle the four background bytes
            // of 0x11 must be intact.
            EXPECT_EQ(texel, inside ? 0xFF0000FFu : 0x11111111u) << x << "," << y;
        }
    }
    // Compares the fault's text instead of testing whether there is one, so that a failure prints
    // what the simulated kernel objected to.
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A buffer copy moves its byte range from the start offset to the destination offset on the GPU.
TEST_F(HwlOpsTest, BufferCopiesMoveTheirByteRange) {
    constexpr uint32_t kBytes = 256;
    DeviceResource* source = Make(ResourceKind::Buffer, kBytes, 1, ddi::DxgiFormat::R8Uint);
    DeviceResource* target = Make(ResourceKind::Buffer, kBytes, 1, ddi::DxgiFormat::R8Uint);
    ASSERT_TRUE(source && target);
    // The command processor's copy engine moves the bytes.
    Client().SetSecondPath(true);
    std::vector<uint8_t> pattern(kBytes);
    // Gives the 256 bytes distinct values, 1 to 255 and then 0 by wrap-around, so data copied from
    // the wrong offset cannot match by chance.
    std::iota(pattern.begin(), pattern.end(), uint8_t{1});
    Write(source, pattern);
    Write(target, std::vector<uint8_t>(kBytes, 0xEE));

    // The end offset is exclusive: bytes 16 to 79 of the source, 64 in all, land on bytes 8 to 71
    // of the target.
    HwlCopyRegion copy{.flags = HwlCopyRegion::kBufferCopy,
                       .source = {source, 0},
                       .destination = {target, 0},
                       .startOffset = 16,
                       .endOffset = 80,
                       .destinationOffset = 8};
    ASSERT_EQ(Client().CopyRegion(copy), 0u);
    // Reuses the valid region with its end moved to 8, before its start at 16. The refusal must
    // leave the copy already recorded intact, which the comparison after RunAndWait confirms.
    copy.endOffset = 8;
    EXPECT_NE(Client().CopyRegion(copy), 0u) << "a range that ends before it starts";
    RunAndWait();

    std::vector<uint8_t> expected(kBytes, 0xEE);
    // The first byte moved is pattern[16], value 17, which arrives at index 8. Bytes 0 to 7 and 72
    // to 255 of the target keep 0xEE, so a copy that runs over at either end shows up.
    std::copy_n(pattern.begin() + 16, 64, expected.begin() + 8);
    EXPECT_EQ(Read(target), expected);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A resource and its paired resource copy their memory into one another, either way round.
TEST_F(HwlOpsTest, PairedResourcesCopyTheirMemoryEitherWay) {
    constexpr uint32_t kBytes = 256;
    DeviceResource* first = Make(ResourceKind::Buffer, kBytes, 1, ddi::DxgiFormat::R8Uint);
    DeviceResource* second = Make(ResourceKind::Buffer, kBytes, 1, ddi::DxgiFormat::R8Uint);
    ASSERT_TRUE(first && second);
    Client().SetSecondPath(true);
    auto& device = dynamic_cast<HwlDevice&>(Hardware());
    std::vector<uint8_t> pattern(kBytes);
    std::iota(pattern.begin(), pattern.end(), uint8_t{9});
    Write(first, pattern);
    // Zeroed first, so the pattern can be found here only if the copy ran.
    Write(second, std::vector<uint8_t>(kBytes, 0));
    // With the last argument 0 the first resource is the source and the second the destination;
    // the call with 1 below keeps the argument order and turns the direction round.
    ASSERT_EQ(CopyResourceRegion(device, *first, *second, 0), kOk);
    RunAndWait();
    EXPECT_EQ(Read(second), pattern);

    // The first resource is overwritten while the second still holds the pattern from the copy
    // above, so the pattern can return to the first only from its pair.
    Write(first, std::vector<uint8_t>(kBytes, 0x44));
    ASSERT_EQ(CopyResourceRegion(device, *first, *second, 1), kOk);
    RunAndWait();
    EXPECT_EQ(Read(first), pattern) << "bit 0 copies the paired resource into the resource";
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// The resource operation fills the memory of the resource's first subresource with a dword through the copy engine and
// submits it; a count past the end stops at the end.
TEST_F(HwlOpsTest, TheResourceOperationFillsTheFirstMemoryObjectOnTheGpu) {
    constexpr uint32_t kBytes = 256;
    DeviceResource* buffer = Make(ResourceKind::Buffer, kBytes, 1, ddi::DxgiFormat::R8Uint);
    ASSERT_NE(buffer, nullptr);
    auto& device = dynamic_cast<HwlDevice&>(Hardware());
    std::vector<uint8_t> pattern(kBytes);
    std::iota(pattern.begin(), pattern.end(), uint8_t{3});
    Write(buffer, pattern);
    // Flushes the upload before the submission counter is read; otherwise the rise expected below
    // could be the upload's and not the fill's.
    RunAndWait();
    const uint64_t submissions = runtimeAdapter->Kernel().Submissions();
    // The count is in dwords: 10 of them cover bytes 0 to 39, and the rest of the pattern must
    // survive.
    ASSERT_EQ(EmitResourceOpB(device, *buffer, 10, 0xA1B2C3D4), kOk);
    EXPECT_GT(runtimeAdapter->Kernel().Submissions(), submissions) << "the fill was left unsubmitted";
    std::vector<uint8_t> expected = pattern;
    for (uint32_t dword = 0; dword < 10; ++dword) {
        // The fill value 0xA1B2C3D4 as it lies in little-endian memory, lowest byte first.
        const uint8_t bytes[] = {0xD4, 0xC3, 0xB2, 0xA1};
        std::copy_n(bytes, 4, expected.begin() + 4 * dword);
    }
    // No RunAndWait comes before this read, as the operation submits its own work; that is the
    // property checked just above.
    EXPECT_EQ(Read(buffer), expected);

    // Counted from the allocation and not from the 256-byte buffer, because the allocation may be
    // larger. Adding 64 dwords to the buffer's size could still fall inside it and would not
    // exercise the clamp.
    const uint32_t memoryDwords = static_cast<uint32_t>(buffer->GetSubresource(0)->Allocation()->GetSize() / 4);
    ASSERT_EQ(EmitResourceOpB(device, *buffer, memoryDwords + 64, 0), kOk);
    EXPECT_EQ(Read(buffer), std::vector<uint8_t>(kBytes, 0));
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A query ring's memory can be filled on the GPU as well as through its mapping: only the range asked for changes.
TEST_F(HwlOpsTest, AQueryRingsMemoryIsFilledByTheCopyEngine) {
    // Four slots of 16 bytes make 16 dwords, which Init sets to the unwritten value. The later
    // fill has to leave some of them untouched on both sides of its range.
    constexpr uint32_t kSlotBytes = 16;
    constexpr uint32_t kUnwritten = 0xFFFFFFFF;
    QueryRing ring(dynamic_cast<HwlDevice&>(Hardware()));
    ASSERT_TRUE(ring.Init({.slotCount = 4, .slotSize = kSlotBytes, .fillValue = kUnwritten}));
    // Offset, value, size in bytes: 28 bytes from byte 16, that is dwords 4 to 10. The range stops
    // one dword short of the end of slot 2, so a fill rounded up to whole slots would be caught at
    // dword 11.
    ASSERT_TRUE(ring.Fill(kSlotBytes, 0x12345678, 2 * kSlotBytes - 4));
    RunAndWait();
    std::vector<uint32_t> words(4 * kSlotBytes / 4);
    // Reads all four slots through the pointer to slot 0, since they lie one after another. This
    // is plain memory access that waits for nothing, hence the RunAndWait before it.
    std::memcpy(words.data(), ring.SlotMemory(0), words.size() * 4);
    std::vector<uint32_t> expected(words.size(), kUnwritten);
    // Starts at dword 16 / 4 = 4 and runs for 32 / 4 - 1 = 7 dwords, the same range as the fill.
    std::fill_n(expected.begin() + kSlotBytes / 4, 2 * kSlotBytes / 4 - 1, 0x12345678u);
    EXPECT_EQ(words, expected);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A region of one texture goes into another: the writer declines surface copies of this chip, and the device base's
// copy puts the texels where the writer would.
TEST_F(HwlOpsTest, TextureRegionCopiesThatTheWriterDeclinesLandThroughTheCpu) {
    constexpr uint32_t kWidth = 16;
    constexpr uint32_t kHeight = 8;
    DeviceResource* source = Make(ResourceKind::Texture2d, kWidth, kHeight, ddi::DxgiFormat::R8G8B8A8Unorm);
    DeviceResource* target = Make(ResourceKind::Texture2d, kWidth, kHeight, ddi::DxgiFormat::R8G8B8A8Unorm);
    ASSERT_TRUE(source && target);
    std::vector<uint8_t> pattern(kWidth * kHeight * 4);
    std::iota(pattern.begin(), pattern.end(), uint8_t{1});
    Write(source, pattern);
    Write(target, std::vector<uint8_t>(pattern.size(), 0x5A));
    RunAndWait();

    // Left, top, front, right, bottom, back, with the far edges excluded: 8 by 4 texels starting
    // at (2, 1). Placed at (4, 2) they cover columns 4 to 11 and rows 2 to 5 of the target.
    const ddi::Box box = {2, 1, 0, 10, 5, 1};
    Top(DeviceOp::CopyTextureRegion).CopyTextureRegion(target, 0, 4, 2, 0, source, 0, &box);
    RunAndWait();

    std::vector<uint8_t> expected(pattern.size(), 0x5A);
    for (uint32_t y = 0; y < box.bottom - box.top; ++y) {
        for (uint32_t x = 0; x < box.right - box.left; ++x) {
            // Models the copy texel by texel. The first one comes from byte (1 * 16 + 2) * 4 = 72
            // of the source and goes to byte (2 * 16 + 4) * 4 = 144 of the target; bytes outside
            // the region stay 0x5A.
            std::copy_n(&pattern[((box.top + y) * kWidth + box.left + x) * 4], 4,
                        &expected[((2 + y) * kWidth + 4 + x) * 4]);
        }
    }
    EXPECT_EQ(Read(target), expected);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// Two multisampled surfaces that lie alike in memory copy byte for byte, on the GPU.
TEST_F(HwlOpsTest, WholeMultisampledSurfacesThatLieAlikeCopyTheirBytes) {
    // Make is fixed at one sample, so the four-sample resources are built here. They still go on
    // made_, which leaves their destruction to the fixture. Using one request for both gives them
    // the same layout, the condition for a copy byte for byte.
    auto make = [&] {
        extents_.emplace_back(1);
        FillSubresourceExtents(1, 1, 8, 8, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = bind::kRenderTarget,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                   .sampleCount = 4};
        DeviceResource* resource = Top(DeviceOp::CreateResource).CreateResource(&request);
        if (resource) {
            made_.push_back(resource);
        }
        return resource;
    };
    DeviceResource* source = make();
    DeviceResource* target = make();
    ASSERT_TRUE(source && target);
    sim::GpuMemory& memory = runtimeAdapter->Kernel().Memory();
    // GPU address of the first subresource's surface. The test goes to simulated memory directly
    // because Read and Write count one element per unit of width and have no notion of samples.
    auto addressOf = [](DeviceResource* resource) {
        const Subresource& subresource = *resource->GetSubresource(0);
        return subresource.Allocation()->GetGpuAddress() + subresource.Surface().offset;
    };
    // The whole surface, with its samples and any padding. The pattern fills that too, so the
    // comparison covers the complete byte range and not just visible pixels.
    const uint64_t bytes = source->GetSurface(0)->totalSize;
    std::vector<uint8_t> pattern(bytes);
    std::iota(pattern.begin(), pattern.end(), uint8_t{7});
    // Writes simulated memory straight away and records no command, so no flush is needed before
    // the copy.
    memory.WriteBytes(addressOf(source), pattern.data(), pattern.size());

    Top(DeviceOp::CopyResource).CopyResource(target, source);
    RunAndWait();
    std::vector<uint8_t> copied(bytes);
    memory.ReadBytes(addressOf(target), copied.data(), copied.size());
    EXPECT_EQ(copied, pattern);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A copy of whole multisampled surfaces takes the source's metadata state over; a pixel view of the copy is written
// again before the next draw, with the state's descriptor, while a view of a texture that no draw writes is left as
// it was bound.
// The hardware layer's own resources and client of the internal operations.
class HwlResourceCopyTest : public test::HwlDeviceTest {
protected:
    // Unlike OpsFactory, this factory does not swap in linear resources. Layouts here may be
    // tiled, so tests must not assume that row y starts at y times the pitch.
    HwlResourceCopyTest() {
        OpenHwl<test::HwlFactoryWithInternalOps>();
        runtime_ = &CreateDevice(kOk, kVersion11_2);
        ddi_ = &DdiDevice::From(runtime_->Handle());
    }
    // The resources go back through the entry layer before the base fixture is torn down. Views
    // made by a test have to be gone by then, so the test destroys them itself.
    ~HwlResourceCopyTest() override {
        for (DeviceResource* resource : made_) {
            Top(DeviceOp::DestroyResource).DestroyResource(resource);
        }
    }

    DeviceBase& Hardware() const { return *ddi_->Hardware(); }
    DeviceLayer& Top(DeviceOp op) const { return *ddi_->EntryLayer(op); }
    void RunAndWait() {
        // As in the other fixture, the id is read before the flush so that the wait is for the
        // work just submitted.
        DeviceCmdBuf& buffer = *Hardware().CmdBuf(0);
        const uint32_t id = buffer.RecordingId();
        if (buffer.Flush(FlushReason::Main)) {
            buffer.WaitIdle(id);
        }
    }

    // A square texture of `size` pixels.
    DeviceResource* Make(uint32_t samples, uint32_t binds, uint32_t size,
                         ddi::DxgiFormat format = ddi::DxgiFormat::R8G8B8A8Unorm) {
        // One extent, matching one level and one slice. The entry outlives this call because the
        // request refers to it by raw pointer.
        extents_.emplace_back(1);
        FillSubresourceExtents(1, 1, size, size, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = binds,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = format,
                                   .sampleCount = samples};
        DeviceResource* resource = Top(DeviceOp::CreateResource).CreateResource(&request);
        if (resource) {
            made_.push_back(resource);
        }
        return resource;
    }

    sim::RuntimeDevice* runtime_ = nullptr;
    DdiDevice* ddi_ = nullptr;
    std::vector<std::vector<SubresourceExtent>> extents_;
    std::vector<DeviceResource*> made_;
};

// Binds a view, overwrites its table entry with ones and validates the state. If the descriptor is
// back afterwards the view was written again; if the ones remain, it was left alone.
TEST_F(HwlResourceCopyTest, ViewsOfCopiedSurfacesAreWrittenAgainBeforeTheDraw) {
    auto make = [&](uint32_t samples, uint32_t binds) { return Make(samples, binds, 8); };
    std::vector<View*> views;
    // Collects the views it makes so that the end of the test can destroy them after unbinding.
    auto viewOf = [&](DeviceResource* resource) {
        const ViewRequest request = {.resource = resource,
                                     .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                     .dimension = ViewDimension::Texture2d,
                                     .ranges = {0, 0, 1, 1}};
        View* view = Top(DeviceOp::CreateShaderResourceView).CreateShaderResourceView(&request, 0);
        if (view) {
            views.push_back(view);
        }
        return view;
    };
    auto& device = dynamic_cast<HwlDevice&>(Hardware());
    HwlDescriptorTables& tables = *device.DescriptorTables();
    constexpr uint32_t kPixelBit = 1u << ToUnderlying(BindStage::Pixel);
    // The table is picked by the DDI's stage numbering, while the refresh bit above uses the bind
    // stage's. The two enumerations must not be exchanged.
    const uint32_t kind = ShaderResourceTableKind(ToUnderlying(DdiStage::Pixel));
    const std::optional<uint32_t> offset = tables.EntryOffset(kind, 0, 1);
    ASSERT_TRUE(offset.has_value());
    // Overwrites slot 0 through the table itself and not by binding, so the device sees no change
    // that would make it rewrite the entry. An entry may hold at most the 32 bytes of this array.
    auto fillWithOnes = [&] {
        std::array<std::byte, 32> ones{};
        ones.fill(std::byte{0xFF});
        tables.Write(kind, 0, 1, std::span(ones).first(tables.EntrySize(kind)));
    };
    // Snapshot of slot 0 from the tables' shadow copy. Were an entry shorter than 32 bytes, the
    // trailing words would stay zero.
    auto entry = [&] {
        std::array<uint32_t, 8> words{};
        std::memcpy(words.data(), tables.Shadow().subspan(*offset, tables.EntrySize(kind)).data(),
                    tables.EntrySize(kind));
        return words;
    };
    const uint32_t targetBinds = bind::kRenderTarget | bind::kShaderResource;

    for (const uint32_t state : {metadata_state::kStencilPlane, metadata_state::kExpanded}) {
        SCOPED_TRACE(state);
        DeviceResource* source = make(4, targetBinds);
        DeviceResource* target = make(4, targetBinds);
        ASSERT_TRUE(source && target);
        // The state is set by hand, with no draw behind it, so the value found on the target can
        // only have come with the copy.
        source->SetSubresourceMetadataState(0, state);
        Top(DeviceOp::CopyResource).CopyResource(target, source);
        RunAndWait();
        EXPECT_EQ(target->SubresourceMetadataState(0), state);

        View* view = viewOf(target);
        ASSERT_NE(view, nullptr);
        Hardware().SetShaderResources(BindStage::Pixel, 0, 1, &view);
        // Binding already marks the pixel stage for refresh; the rewrite itself waits for
        // ValidateState, which clears the mark again.
        EXPECT_EQ(device.ViewRefreshWord(), kPixelBit);
        // Must be captured before the ones go in, as it is the reference for what validation has
        // to restore.
        const std::array<uint32_t, 8> bound = entry();
        fillWithOnes();
        device.ValidateState();
        EXPECT_EQ(device.ViewRefreshWord(), 0u);
        EXPECT_EQ(entry(), bound) << "rebound with the descriptor of its state";
    }

    // A single-sampled target's view is written again as it was bound.
    DeviceResource* single = make(1, targetBinds);
    ASSERT_NE(single, nullptr);
    View* singleView = viewOf(single);
    ASSERT_NE(singleView, nullptr);
    Hardware().SetShaderResources(BindStage::Pixel, 0, 1, &singleView);
    EXPECT_EQ(device.ViewRefreshWord(), kPixelBit);
    const std::array<uint32_t, 8> bound = entry();
    fillWithOnes();
    device.ValidateState();
    EXPECT_EQ(entry(), bound);
    // Being bound and refreshed gives the resource no metadata state: it still has the one it was
    // created with.
    EXPECT_EQ(single->SubresourceMetadataState(0), metadata_state::kUnset);

    // Its first subresource holding the depth plane alone, a target's views need no refresh.
    DeviceResource* depthPlane = make(4, targetBinds);
    ASSERT_NE(depthPlane, nullptr);
    // Set before the view is bound, since the mark for refresh is checked straight after binding.
    depthPlane->SetSubresourceMetadataState(0, metadata_state::kDepthPlane);
    DeviceResource* texture = make(1, bind::kShaderResource);
    ASSERT_NE(texture, nullptr);
    for (DeviceResource* quiet : {depthPlane, texture}) {
        View* view = viewOf(quiet);
        ASSERT_NE(view, nullptr);
        Hardware().SetShaderResources(BindStage::Pixel, 0, 1, &view);
        // The earlier bindings set this bit, so zero here shows both that validation cleared it
        // and that binding this view did not set it again.
        EXPECT_EQ(device.ViewRefreshWord(), 0u);
        fillWithOnes();
        device.ValidateState();
        // Expects ones in all eight words, which also requires that an entry take up the full 32
        // bytes.
        EXPECT_EQ(entry(), (std::array<uint32_t, 8>{~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}))
            << "nothing written again";
    }

    // Clears the slot before the views are destroyed, so the device is not left with a destroyed
    // view bound.
    View* none = nullptr;
    Hardware().SetShaderResources(BindStage::Pixel, 0, 1, &none);
    for (View* view : views) {
        Top(DeviceOp::DestroyShaderResourceView).DestroyShaderResourceView(view);
    }
}

// The device's resolve of a multisampled target runs on the GPU: each pixel of the single-sampled destination takes
// the mean of its source pixel's four samples, which the source's memory holds apart, in the destination's format.
// A destination of another format takes the coverage resolve, which a source without a fragment mask cannot: the
// pass resolve writes it.
class ResolvedFormats : public HwlResourceCopyTest, public testing::WithParamInterface<ddi::DxgiFormat> {};

TEST_P(ResolvedFormats, AResolveWritesTheMeanOfEachPixelsSamples) {
    constexpr uint32_t kSize = 64, kSamples = 4;
    constexpr uint32_t kBinds = bind::kRenderTarget | bind::kShaderResource;
    DeviceResource* source = Make(kSamples, kBinds, kSize);
    DeviceResource* destination = Make(1, kBinds, kSize, GetParam());
    // The second format stores blue first, so red and blue trade places in the expected bytes
    // below.
    ASSERT_TRUE(source && destination);
    // The destination's bytes of each channel of the source's.
    const bool swapped = GetParam() == ddi::DxgiFormat::B8G8R8A8Unorm;
    const addr::SurfaceAddressLibrary& library = *Hardware().AddressClient()->Library();
    // Where sample `sample` of pixel (x, y) of the resource lies, as the surface's layout and swizzle place it.
    auto addressOf = [&](DeviceResource* resource, uint32_t x, uint32_t y, uint32_t sample) {
        const Subresource& subresource = *resource->GetSubresource(0);
        const SurfaceDesc& surface = subresource.Surface();
        const uint32_t samples = std::max(resource->Description().sampleCount, 1u);
        // Rebuilds the layout from what the surface records about itself. The row pitch is in
        // bytes and a pixel takes four, so dividing by 4 gives the width in pixels with padding
        // included, not the visible 64.
        const addr::LayoutInput input{
            .tiling = {.mode = TileModeToLibrary(surface.layoutCode), .tileIndex = surface.tileIndex},
            .bitsPerElement = surface.bitsPerElement,
            .samples = samples,
            .fragments = samples,
            .width = surface.rowPitch / 4,
            .height = surface.height,
            .slices = 1};
        addr::LayoutOutput layout;
        EXPECT_EQ(library.ComputeSurfaceLayout(input, layout), addr::Status::Ok);
        addr::ExtractSwizzlesOutput swizzles;
        // Swizzles are extracted for macro-tiled modes alone; for other modes the
        // default-constructed values are passed on. A wrong swizzle would send the test to another
        // place than the GPU.
        if (addr::IsMacroTiled(layout.tiling.mode)) {
            EXPECT_EQ(
                library.ExtractSwizzles({.tiling = layout.tiling, .combinedSwizzle = surface.tileSwizzle}, swizzles),
                addr::Status::Ok);
        }
        addr::AddressOutput output;
        EXPECT_EQ(library.ComputeAddrFromCoord({.surface = {.tiling = layout.tiling,
                                                            .bitsPerElement = surface.bitsPerElement,
                                                            .pitch = layout.pitch,
                                                            .height = layout.height,
                                                            .slices = 1,
                                                            .samples = samples,
                                                            .fragments = samples,
                                                            .swizzles = swizzles.swizzles},
                                                .coord = {.x = x, .y = y, .sample = sample}},
                                               output),
                  addr::Status::Ok);
        // Checks that the last of the sample's four bytes still lies in the surface, so a wrong
        // layout is reported here and not as an unexplained colour mismatch.
        EXPECT_LE(output.address.byte + 4, surface.totalSize) << "inside the surface";
        return subresource.Allocation()->GetGpuAddress() + surface.offset + output.address.byte;
    };
    // Varies with position and sample so that swapped pixels or dropped samples change the result.
    // The largest values, at x = y = 63 and s = 3, are 138, 213 and 192, so no channel overflows
    // its byte.
    const auto colour = [](uint32_t x, uint32_t y, uint32_t s) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(2 * x + 4 * s), static_cast<uint8_t>(3 * y + 8 * s),
                                      static_cast<uint8_t>(64 * s), 255};
    };
    sim::GpuMemory& memory = runtimeAdapter->Kernel().Memory();
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            for (uint32_t s = 0; s < kSamples; ++s) {
                const std::array<uint8_t, 4> bytes = colour(x, y, s);
                // Each sample is placed by its own computed address, because samples of a pixel
                // need not lie next to each other.
                memory.WriteBytes(addressOf(source, x, y, s), bytes.data(), bytes.size());
            }
        }
    }

    Top(DeviceOp::ResolveSubresource).ResolveSubresource(destination, 0, source, 0, ToUnderlying(GetParam()));
    RunAndWait();
    // Stops before the pixel loop: after a fault the contents mean nothing, and mismatches would
    // hide the cause.
    ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // The mean over the four samples of each channel of `colour`.
            std::array<uint8_t, 4> expected{static_cast<uint8_t>(2 * x + 6), static_cast<uint8_t>(3 * y + 12), 96, 255};
            // The sample numbers 0 to 3 average 1.5, which adds 4 * 1.5 = 6, 8 * 1.5 = 12 and 64 *
            // 1.5 = 96. Pixel (1, 2) has reds 2, 6, 10 and 14, mean 8. The means are whole
            // numbers, so the rounding of the resolve plays no part.
            if (swapped) {
                std::swap(expected[0], expected[2]);
            }
            std::array<uint8_t, 4> resolved{};
            memory.ReadBytes(addressOf(destination, x, y, 0), resolved.data(), resolved.size());
            // ASSERT ends the test at the first wrong pixel instead of reporting up to 4096 of
            // them.
            ASSERT_EQ(resolved, expected) << x << ", " << y;
        }
    }
    // The resolve returns nothing, so this list is the one place where a refused resolve would be
    // seen.
    EXPECT_TRUE(runtime_->TakeErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Destinations, ResolvedFormats,
                         testing::Values(ddi::DxgiFormat::R8G8B8A8Unorm, ddi::DxgiFormat::B8G8R8A8Unorm));

// A resolve answers nothing to its caller: one that the writer does not make is reported to the runtime. The writer
// makes no resolve of a colour surface into a depth surface, in any of its ways.
TEST_F(HwlResourceCopyTest, AResolveThatTheWriterDoesNotMakeIsReported) {
    DeviceResource* source = Make(4, bind::kRenderTarget | bind::kShaderResource, 64, ddi::DxgiFormat::R32Float);
    DeviceResource* destination = Make(1, bind::kDepthStencil, 64, ddi::DxgiFormat::D32Float);
    ASSERT_TRUE(source && destination);
    auto* ops = dynamic_cast<HwlInternalOpClient*>(Hardware().InternalOps());
    ASSERT_NE(ops, nullptr);
    // Asks the client first, to establish that the refusal comes from there; its answer is a
    // nonzero status.
    ASSERT_NE(ops->RequestResolve({source, 0}, {destination, 0}), 0u);
    RunAndWait();
    Top(DeviceOp::ResolveSubresource)
        .ResolveSubresource(destination, 0, source, 0, ToUnderlying(ddi::DxgiFormat::D32Float));
    RunAndWait();
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    // The list is first taken here, so it covers both attempts. Exactly one entry means that the
    // direct request reported nothing beyond its status, and that the resolve through the entry
    // layer turned the refusal into an error.
    EXPECT_EQ(runtime_->TakeErrors(), std::vector<HResult>{kFail});
}

// The direct copy takes each metadata part that both sides have, the smaller size of the two, and answers false when
// one of them was not copied, whatever became of the others.
TEST_F(HwlResourceCopyTest, TheDirectCopyOfMetadataFailsWhenAPartIsNotCopied) {
    // These two resources merely lend distinct memory objects. The callback below records its
    // arguments and moves no bytes, so the offsets need not match real metadata.
    DeviceResource* a = Make(1, bind::kShaderResource, 8);
    DeviceResource* b = Make(1, bind::kShaderResource, 8);
    ASSERT_TRUE(a && b);
    GpuMemoryObject* from = a->GetSubresource(0)->Allocation();
    GpuMemoryObject* to = b->GetSubresource(0)->Allocation();
    CopyMetadata source{.present = true};
    CopyMetadata destination{.present = true};
    // Each part is an object, an offset and a size. Against the destination, part 0 takes min(64,
    // 48) = 48 bytes, part 1 takes 32, part 2 is skipped as its source has no object, and part 3
    // takes min(8, 16) = 8.
    source.parts = {{{from, 0, 64}, {from, 64, 32}, {nullptr, 0, 16}, {from, 128, 8}}};
    destination.parts = {{{to, 0, 48}, {to, 64, 32}, {to, 96, 16}, {to, 128, 16}}};
    using Copied = std::tuple<uint64_t, uint64_t, uint64_t>;
    const std::vector<Copied> expected = {{0, 0, 48}, {64, 64, 32}, {128, 128, 8}};
    // The first round refuses nothing, the second refuses the part at source offset 64. The
    // skipped part does not count as a failure, since the first round must answer true.
    for (const std::optional<uint64_t> refused : {std::optional<uint64_t>{}, std::optional<uint64_t>{64}}) {
        std::vector<Copied> copied;
        const bool answer = CopyMetadataParts(
            source, destination,
            [&](GpuMemoryObject& f, uint64_t fromOffset, GpuMemoryObject& t, uint64_t toOffset, uint64_t size) {
                EXPECT_TRUE(&f == from && &t == to);
                copied.emplace_back(fromOffset, toOffset, size);
                // An offset compared with an empty optional is always unequal, so without a
                // refusal every part is accepted.
                return fromOffset != refused;
            });
        EXPECT_EQ(answer, !refused.has_value());
        // The same list is expected in both rounds: the part at 128 must still be tried after the
        // one at 64 was refused.
        EXPECT_EQ(copied, expected) << "every part is tried";
    }
}

// Which way each copy goes, by the samples, layouts, boxes and metadata of the two subresources.
TEST(ResourceCopyChoice, FollowsTheSamplesLayoutsAndMetadata) {
    using enum ResourceCopyPath;
    // Building blocks for the table: fresh and used differ in the state alone, kept is used plus a
    // layout that keeps its metadata, and otherKind differs from fresh in its kind.
    const CopyMetadata none;
    const CopyMetadata fresh = {.present = true, .kind = 1};
    const CopyMetadata otherKind = {.present = true, .kind = 2};
    const CopyMetadata kept = {.present = true, .kind = 1, .state = 1, .layoutKeepsMetadata = true};
    const CopyMetadata used = {.present = true, .kind = 1, .state = 1};
    struct Case {
        const char* name;
        ResourceCopyCase copy;
        ResourceCopyPlan plan;
    };
    // The base case, which takes the direct path. The rows below state just their difference from
    // it, so a change here shifts nearly the whole table.
    const ResourceCopyCase msaa = {.sourceSamples = 4,
                                   .destinationSamples = 4,
                                   .sameLayout = true,
                                   .equalBoxes = true,
                                   .wholeSurfaces = true,
                                   .wholeDestination = true};
    // Takes the case by value, so each row edits its own copy and the base stays as it is.
    auto with = [](ResourceCopyCase copy, auto change) {
        change(copy);
        return copy;
    };
    // A plan lists the path, then whether to expand the destination, then whether depth becomes
    // dirty; flags left out keep their defaults. Among the rows with metadata on the destination
    // alone, fresh goes by the metadata path, used goes to the hardware path with an expansion,
    // and kept goes there without one.
    const Case cases[] = {
        {"multisampled, alike", msaa, {Direct}},
        {"multisampled, alike, other metadata kinds",
         with(msaa, [&](auto& c) { c.source = fresh, c.destination = otherKind; }),
         {Direct, true}},
        {"multisampled, unlike, source without metadata",
         with(msaa, [&](auto& c) { c.sameLayout = false, c.destination = fresh; }),
         {MetadataAware, true}},
        {"multisampled, unlike, depth with metadata",
         with(msaa,
              [&](auto& c) { c.sameLayout = false, c.source = c.destination = fresh, c.destinationIsDepth = true; }),
         {Metadata, false, true}},
        {"single samples, both with metadata, alike",
         with(msaa, [&](auto& c) { c.sourceSamples = c.destinationSamples = 1, c.source = c.destination = fresh; }),
         {Direct}},
        {"single samples, both with metadata, part of the surface",
         with(msaa,
              [&](auto& c) {
                  c.sourceSamples = c.destinationSamples = 1, c.source = c.destination = used, c.wholeSurfaces = false;
              }),
         {Hardware, true}},
        {"only the destination, fresh, whole",
         with(msaa, [&](auto& c) { c.sourceSamples = 1, c.destination = fresh, c.sameLayout = false; }),
         {Metadata}},
        {"only the destination, used",
         with(msaa, [&](auto& c) { c.sourceSamples = 1, c.destination = used; }),
         {Hardware, true}},
        {"a layout that keeps its metadata",
         with(msaa, [&](auto& c) { c.sourceSamples = 1, c.destination = kept; }),
         {Hardware, false}},
        {"no metadata, single samples",
         with(msaa, [&](auto& c) { c.sourceSamples = 1, c.source = none; }),
         {Hardware, false}},
    };
    for (const Case& test : cases) {
        const ResourceCopyPlan plan = ChooseResourceCopy(test.copy);
        // Compares the fields one by one, so a failure names both the case and the part of the
        // plan that differs.
        EXPECT_EQ(plan.path, test.plan.path) << test.name;
        EXPECT_EQ(plan.expandDestination, test.plan.expandDestination) << test.name;
        EXPECT_EQ(plan.depthDirty, test.plan.depthDirty) << test.name;
    }
}

// The levels below a subresource are made from it by the writer's mip operation: a draw into the next level. The
// simulated GPU does not draw the writer's rectangles, so the draw is counted and its target read back.
TEST_F(HwlOpsTest, TheMipLevelsBelowASurfaceAreDrawnFromIt) {
    // Make creates a single level, so the request is written out here. The number of extents has
    // to equal levels times slices, 3 * 1, for sizes 8, 4 and 2.
    extents_.emplace_back(3);
    FillSubresourceExtents(1, 3, 8, 8, 1, extents_.back().data());
    ResourceRequest request = {.extents = extents_.back().data(),
                               .kind = ResourceKind::Texture2d,
                               .placement = placement::kDefault,
                               .bind = bind::kShaderResource | bind::kRenderTarget,
                               .mipLevels = 3,
                               .arraySize = 1,
                               .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                               .sampleCount = 1};
    DeviceResource* texture = Top(DeviceOp::CreateResource).CreateResource(&request);
    ASSERT_NE(texture, nullptr);
    made_.push_back(texture);
    // Gets any work left by the creation out of the way before tracing begins, so it cannot add to
    // the packets counted.
    RunAndWait();
    runtimeAdapter->Kernel().RunDraws(false);
    runtimeAdapter->Kernel().KeepTrace(true);

    ASSERT_EQ(Client().RequestSurfaceOp({texture, 1}), 0u);
    RunAndWait();
    // Tracing and drawing are put back before the ASSERT that follows, as that could leave the
    // test early.
    runtimeAdapter->Kernel().KeepTrace(false);
    runtimeAdapter->Kernel().RunDraws(true);
    ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    size_t draws = 0;
    for (const sim::DecodedPacket& packet : runtimeAdapter->Kernel().TakeTrace()) {
        // Adds 1 for either kind of draw packet and 0 for anything else.
        draws += packet.opcode == packets::Opcode::DrawAuto || packet.opcode == packets::Opcode::DrawIndex;
    }
    EXPECT_EQ(draws, 1u) << "level 2 from level 1, and nothing from level 0";
    // Address of level 2, the 2 by 2 level. With drawing switched off its texels prove nothing, so
    // the test checks where the draw was aimed.
    const uint64_t last = texture->GetSubresource(2)->Allocation()->GetGpuAddress() + texture->GetSurface(2)->offset;
    // The register holds the address in units of 256 bytes, hence the shift by 8. It keeps the
    // last value written, so a further draw into another level would change it.
    EXPECT_EQ(Register(packets::kContextRegBase + HwlRenderTargetView::kBaseReg), static_cast<uint32_t>(last >> 8));
}

// Requests of surfaces that cannot be described reach no operation.
TEST_F(HwlOpsTest, SurfaceRequestsRefuseSurfacesThatCannotBeDescribed) {
    DeviceResource* texture = Make(ResourceKind::Texture2d, 8, 4, ddi::DxgiFormat::R8G8B8A8Unorm);
    ASSERT_NE(texture, nullptr);
    // Index 3 on a texture with a single subresource: the resource is valid but the surface cannot
    // be described.
    const HwlOpSurface missing{texture, 3};
    constexpr uint32_t kUndescribed = ToUnderlying(iop::OpStatus::Incomplete);
    // The first surface is valid and the second is not, so one bad side is enough to refuse the
    // pair.
    EXPECT_EQ(Client().RequestSurfacePair({texture, 0}, missing, 0), kUndescribed);
    EXPECT_EQ(Client().RequestSurfaceOp({}), kUndescribed);
    EXPECT_EQ(Client().RequestOpJ(missing, 0), kUndescribed);
    EXPECT_EQ(Client().RequestOpK(missing, 0), kUndescribed);
    EXPECT_EQ(Client().RequestOpL(missing, false), kUndescribed);
    // A surface without a depth fast-clear plane has nothing to write into itself.
    EXPECT_EQ(Client().RequestOpJ({texture, 0}, 0), kUndescribed);
}

TEST(HwlResolveMode, TheSettingsAndSurfacesChooseTheMethod) {
    using C = HwlInternalOpClient;
    constexpr uint32_t kChooses = DriverSettings::kFilterChoosesResolveMethod;
    struct Case {
        HwlResolveChoice choice;
        uint32_t method;
    };
    // The base choice meets each condition for keeping its method: 4 samples, a 64 by 64
    // destination and the default quality. Every row then alters what it is about.
    const HwlResolveChoice plain{
        .setting = resolve_mode::kPass, .samples = 4, .destinationWidth = 64, .destinationHeight = 64};
    auto with = [&](auto change) {
        HwlResolveChoice choice = plain;
        change(choice);
        return choice;
    };
    // With the choosing filter, the two-pass setting holds for the base surface and gives way to
    // the fixed function at 2 samples, at width 63 or at quality 1, so 64 is the smallest width
    // that passes. The pass setting is untouched by the filter even at 2 samples. A depth source
    // and differing formats both override the pass setting.
    const Case cases[] = {
        {plain, resolve_mode::kPass},
        {with([](auto& c) { c.setting = resolve_mode::kNone; }), resolve_mode::kNone},
        {with([](auto& c) { c.depthSource = true; }), C::kDepthResolve},
        {with([](auto& c) { c.formatsDiffer = true; }), resolve_mode::kCoverage},
        // The filter that lets the surfaces choose keeps large 4- and 8-sample surfaces of quality 0 on their method;
        // others go fixed.
        {with([](auto& c) { c.setting = resolve_mode::kTwoPass, c.filterSetting = kChooses; }), resolve_mode::kTwoPass},
        {with([](auto& c) { c.setting = resolve_mode::kTwoPass, c.filterSetting = kChooses, c.samples = 2; }),
         resolve_mode::kFixedFunction},
        {with([](auto& c) { c.setting = resolve_mode::kTwoPass, c.filterSetting = kChooses, c.destinationWidth = 63; }),
         resolve_mode::kFixedFunction},
        {with([](auto& c) { c.setting = resolve_mode::kTwoPass, c.filterSetting = kChooses, c.quality = 1; }),
         resolve_mode::kFixedFunction},
        {with([](auto& c) { c.filterSetting = kChooses, c.samples = 2; }), resolve_mode::kPass},
        // Sources without the resolvable layout take the pass resolve.
        {with([](auto& c) { c.setting = resolve_mode::kFixedFunction, c.sourceResolvable = false; }),
         resolve_mode::kPass},
        {with([](auto& c) { c.setting = resolve_mode::kTwoPass, c.sourceResolvable = false; }), resolve_mode::kPass},
        {with([](auto& c) { c.setting = resolve_mode::kFixedFunction; }), resolve_mode::kFixedFunction},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The cases carry no names, so a failure prints the zero-based position in the table.
        // Inserting a row renumbers those after it.
        EXPECT_EQ(C::ChooseResolveMode(cases[i].choice), cases[i].method) << i;
    }
}

}  // namespace
}  // namespace yub
