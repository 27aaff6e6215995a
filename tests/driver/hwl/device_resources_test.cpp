#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_description.h"
#include "driver/device/resources/device_resource.h"
#include "driver/hwl/state/target_helpers.h"
#include "driver/memory/allocation_info.h"
#include "driver/memory/staging_buffer_set.h"
#include "platform/heap_control.h"
#include "support/align.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// Resources made, written, copied, presented and destroyed through the top of a device's layer chain, with their
// memory in the simulated kernel-mode driver.
namespace yub {
namespace {

using test::HwlDeviceTest;
using test::LinearResource;

constexpr uint32_t kVersion11_2 = 0xB0010;
constexpr auto kRgba8 = ddi::DxgiFormat::R8G8B8A8Unorm;
constexpr std::string_view kUsageTrackerSetting = "b8b503e632848ae158bdeb3949459152acd6673d";
constexpr std::string_view kNullLayerSetting = "f3df5d64f4ad6a928e86d95f8238e2d2411a4c87";
constexpr std::string_view kShareSurfacesSetting = "dd94f74242d5e11af5f077dec5ca43ea60f84188";

class LinearFactory final : public test::HwlFactoryWithStandInOps {
public:
    using HwlFactoryWithStandInOps::HwlFactoryWithStandInOps;

    DeviceResource* CreateResource(DeviceBase& device, ResourceDescription& description,
                                   const ResourceRequest& request) const override {
        // A resource the CPU cannot reach is staged; its staging copy is not.
        using enum LinearResource::Access;
        const bool hidden = request.cpuAccess == 0;
        const LinearResource::Access access = hidden && (request.miscFlags & kStagedMark)   ? Staged
                                              : hidden && (request.miscFlags & kHiddenMark) ? Hidden
                                                                                            : Cpu;
        if (tiledTextures && request.kind == ResourceKind::Texture2d) {
            return New<TiledLayoutResource>(device, description).release();
        }
        return New<LinearResource>(device, description, access).release();
    }

    // A texture whose layout the library would tile; its bytes stay in rows.
    class TiledLayoutResource final : public DeviceResource {
    public:
        using DeviceResource::DeviceResource;

        HResult ComputeLayout(const LayoutRequest& request, SubresourceLayout& layout) override {
            layout.pitchElements = request.width;
            layout.rows = request.height;
            layout.slices = request.depth;
            layout.rowPitch = (request.width * 4 + 15) & ~15u;
            layout.sliceSize = uint64_t{layout.rowPitch} * layout.rows;
            layout.totalSize = layout.sliceSize * layout.slices;
            layout.alignment = 256;
            layout.code = 2;
            layout.access |= SubresourceLayout::kCpuWritable;
            return kOk;
        }
    };

    // Whether new textures are given tiled layouts.
    static inline bool tiledTextures = false;

    // Marks a request whose resource the CPU reaches only through a staging copy.
    static constexpr uint32_t kStagedMark = 1 << 3;
    // Marks a request whose resource the CPU does not write in place, and that has no staging copy.
    static constexpr uint32_t kHiddenMark = 1 << 4;
};

// A texture's contents as rows of 32-bit texels, to write and compare.
std::vector<uint32_t> Pattern(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint32_t> texels(size_t{width} * height);
    std::iota(texels.begin(), texels.end(), seed * 0x01000000u);
    return texels;
}

class DeviceResourcesTest : public HwlDeviceTest {
protected:
    // `prepare` sets the kernel driver up before the device is made.
    explicit DeviceResourcesTest(bool nullLayer = false, void (*change)(sim::GpuRecords&) = nullptr,
                                 bool shareSurfaces = false, const sim::AdapterModel& model = sim::kDefaultAdapter,
                                 void (*prepare)(sim::KernelDriver&) = nullptr) {
        // The usage tracker's records of resources come with the tracker's own work.
        SetSetting("NUV", kUsageTrackerSetting, "0");
        SetSetting("NUV", kNullLayerSetting, nullLayer ? "1" : "0");
        SetSetting("NUV", kShareSurfacesSetting, shareSurfaces ? "1" : "0");
        OpenHwl<LinearFactory>(model, change);
        if (prepare) {
            prepare(runtimeAdapter->Kernel());
        }
        runtime_ = &CreateDevice(kOk, kVersion11_2);
        ddi_ = &DdiDevice::From(runtime_->Handle());
    }

    // The layer at the top of the chain that takes the operation.
    DeviceLayer& Top(DeviceOp op) const { return *ddi_->EntryLayer(op); }
    DeviceBase& Hardware() const { return *ddi_->Hardware(); }
    sim::KernelDriver& Kernel() { return runtimeAdapter->Kernel(); }

    DeviceResource* Texture(uint32_t width, uint32_t height, uint32_t mips = 1, uint32_t slices = 1,
                            const InitialData* data = nullptr, uint32_t misc = 0, uint32_t place = placement::kDefault,
                            uint32_t creation = 0, void* runtimeResource = nullptr) {
        extents_.emplace_back(size_t{mips} * slices);
        FillSubresourceExtents(slices, mips, width, height, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .initialData = data,
                                   .kind = ResourceKind::Texture2d,
                                   .placement = place,
                                   .bind = bind::kShaderResource | bind::kRenderTarget,
                                   .miscFlags = misc,
                                   .creationFlags = creation,
                                   .mipLevels = mips,
                                   .arraySize = slices,
                                   .format = kRgba8,
                                   .sampleCount = 1};
        request.runtimeResource.pointer = runtimeResource;
        return Top(DeviceOp::CreateResource).CreateResource(&request);
    }

    // Reads a subresource back through a map.
    std::vector<uint32_t> Read(DeviceResource* resource, uint32_t index) {
        return test::ReadTexels(*ddi_, resource, index);
    }

    void Write(DeviceResource* resource, uint32_t index, const std::vector<uint32_t>& texels) {
        const SurfaceDesc& surface = *resource->GetSurface(index);
        Top(DeviceOp::UpdateSubresource)
            .UpdateSubresource(resource, index, nullptr, texels.data(), surface.width * 4,
                               surface.width * surface.height * 4, 0);
    }

    // The first `rows` rows of subresource 0 through a map, which reaches the rows of a second plane too.
    std::vector<uint32_t> MappedRows(DeviceResource* resource, uint32_t rows, MapType type,
                                     const std::vector<uint32_t>* written = nullptr) {
        const uint32_t width = resource->GetSurface(0)->width;
        std::vector<uint32_t> texels(size_t{width} * rows);
        MappedSubresource mapping{};
        Top(DeviceOp::MapSubresource).MapSubresource(resource, 0, ToUnderlying(type), 0, &mapping);
        EXPECT_NE(mapping.data, nullptr);
        if (auto* bytes = static_cast<std::byte*>(mapping.data)) {
            for (uint32_t row = 0; row < rows; ++row) {
                std::byte* place = bytes + size_t{row} * mapping.rowPitch;
                if (written) {
                    std::memcpy(place, &(*written)[size_t{row} * width], width * 4);
                }
                std::memcpy(&texels[size_t{row} * width], place, width * 4);
            }
        }
        Top(DeviceOp::Unmap).Unmap(resource, 0);
        return texels;
    }

    void Destroy(DeviceResource* resource) { Top(DeviceOp::DestroyResource).DestroyResource(resource); }

    sim::RuntimeDevice* runtime_ = nullptr;
    DdiDevice* ddi_ = nullptr;
    std::vector<std::vector<SubresourceExtent>> extents_;
    uint32_t runtimeResourceStandIn_ = 0;
};

TEST(FillSubresourceExtents, HalvesEachLevelToOneAndRepeatsItForEachSlice) {
    std::vector<SubresourceExtent> table(6);
    FillSubresourceExtents(2, 3, 5, 1, 1, table.data());
    const uint32_t widths[] = {5, 2, 1, 5, 2, 1};
    for (size_t index = 0; index < table.size(); ++index) {
        EXPECT_EQ(table[index].width, widths[index]) << index;
        EXPECT_EQ(table[index].allocatedWidth, widths[index]) << index;
        EXPECT_EQ(table[index].height, 1u) << index;
        EXPECT_EQ(table[index].depth, 1u) << index;
    }
    FillSubresourceExtents(1, 1, 0, 0, 0, table.data());
    EXPECT_EQ(table[0].width, 1u);
    FillSubresourceExtents(1, 1, 1, 1, 1, nullptr);
}

// Initial data reaches every subresource of an array with mips, packed in one allocation in slice-major order.
TEST_F(DeviceResourcesTest, InitialDataOfEverySubresourceIsReadBack) {
    const size_t allocationsBefore = Kernel().LiveAllocations();
    std::vector<std::vector<uint32_t>> contents;
    std::vector<InitialData> data;
    const uint32_t sizes[] = {8, 4, 8, 4};
    for (uint32_t index = 0; index < 4; ++index) {
        contents.push_back(Pattern(sizes[index], sizes[index] / 2, index + 1));
        data.push_back({contents.back().data(), sizes[index] * 4, 0});
    }
    DeviceResource* texture = Texture(8, 4, 2, 2, data.data());
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->SubresourceCount(), 4u);
    EXPECT_EQ(Kernel().LiveAllocations(), allocationsBefore + 1);

    const ResourceDescription& description = texture->Description();
    EXPECT_TRUE(description.flags & desc_flag::kPacked);
    ASSERT_NE(description.order, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(description.order, description.order + 4), (std::vector<uint32_t>{0, 2, 1, 3}));
    GpuMemoryObject* memory = texture->GetSubresource(0)->Allocation();
    uint64_t lastOffset = 0;
    for (uint32_t position = 0; position < 4; ++position) {
        const Subresource& subresource = *texture->GetSubresource(description.order[position]);
        EXPECT_EQ(subresource.Allocation(), memory);
        EXPECT_EQ(subresource.GpuAddress(), memory->GetGpuAddress() + subresource.Surface().offset);
        if (position > 0) {
            EXPECT_GT(subresource.Surface().offset, lastOffset);
        }
        lastOffset = subresource.Surface().offset;
    }
    for (uint32_t index = 0; index < 4; ++index) {
        EXPECT_EQ(Read(texture, index), contents[index]) << index;
    }
    Destroy(texture);
    Hardware().MemoryManager()->FlushAll();
    EXPECT_EQ(Kernel().LiveAllocations(), allocationsBefore);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
}

// Mips of one slice share a unit in their own order; staging resources and single subresources are never packed.
TEST_F(DeviceResourcesTest, UnpackedResourcesHaveAnAllocationForEachSubresource) {
    const size_t allocationsBefore = Kernel().LiveAllocations();
    DeviceResource* packed = Texture(4, 4, 3);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->Description().order, nullptr);
    EXPECT_TRUE(packed->Description().flags & desc_flag::kPacked);
    EXPECT_EQ(Kernel().LiveAllocations(), allocationsBefore + 1);
    DeviceResource* staging = Texture(4, 4, 3, 1, nullptr, 0, placement::kStaging);
    ASSERT_NE(staging, nullptr);
    EXPECT_FALSE(staging->Description().flags & desc_flag::kPacked);
    EXPECT_NE(staging->GetSubresource(0)->Allocation(), staging->GetSubresource(1)->Allocation());
    DeviceResource* single = Texture(4, 4);
    ASSERT_NE(single, nullptr);
    EXPECT_FALSE(single->Description().flags & desc_flag::kPacked);
    EXPECT_EQ(Kernel().LiveAllocations(), allocationsBefore + 5);
    // An array keeps every slice of one mip together, mip after mip, in its one unit.
    DeviceResource* array = Texture(4, 4, 3, 2);
    ASSERT_NE(array, nullptr);
    ASSERT_NE(array->Description().order, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(array->Description().order, array->Description().order + 6),
              (std::vector<uint32_t>{0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(Kernel().LiveAllocations(), allocationsBefore + 6);
    for (uint32_t index = 1; index < 6; ++index) {
        EXPECT_EQ(array->GetSubresource(index)->Allocation(), array->GetSubresource(0)->Allocation());
    }
    Destroy(array);
    Destroy(packed);
    Destroy(staging);
    Destroy(single);
}

// The kernel-mode driver hears of a texture's memory unit with one record per subresource in memory order, the kind
// of the resource and, for a resource of the runtime's, the kind that its binds give it.
TEST_F(DeviceResourcesTest, TheAllocationOfATextureDescribesEachOfItsSubresources) {
    DeviceResource* array = Texture(16, 8, 3, 2, nullptr, 0, placement::kDefault, 0, &runtimeResourceStandIn_);
    ASSERT_NE(array, nullptr);
    const ddi::AllocationHandle handle = array->GetSubresource(0)->Allocation()->GetAllocationHandle();
    const std::vector<ddi::SubresourceInfo> records = Kernel().DescribedSubresources(handle);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(Kernel().DescribedKind(handle), ddi::AllocationKind::Target);
    // Memory order: both slices of mip 0, then of mip 1, then of mip 2.
    const uint32_t order[] = {0, 3, 1, 4, 2, 5};
    for (uint32_t position = 0; position < 6; ++position) {
        const SurfaceDesc& surface = *array->GetSurface(order[position]);
        const ddi::SubresourceInfo& record = records[position];
        EXPECT_EQ(record.width, surface.width) << position;
        EXPECT_EQ(record.width, 16u >> (order[position] % 3)) << position;
        EXPECT_EQ(record.height, surface.height) << position;
        EXPECT_EQ(record.pitch, surface.rowPitch) << position;
        EXPECT_EQ(record.offset.Value(), surface.offset) << position;
        EXPECT_EQ(record.dimensions, 2u);
        EXPECT_EQ(record.tilingCode, MapSubresourceTypeCode(surface.layoutCode)) << position;
    }
    EXPECT_LT(records[0].offset.Value(), records[1].offset.Value());
    Destroy(array);

    // Memory of the device's own, and a texture that is only sampled.
    DeviceResource* scratch = Texture(4, 4, 2);
    ASSERT_NE(scratch, nullptr);
    const ddi::AllocationHandle scratchHandle = scratch->GetSubresource(0)->Allocation()->GetAllocationHandle();
    EXPECT_EQ(Kernel().DescribedKind(scratchHandle), ddi::AllocationKind::Scratch);
    EXPECT_EQ(Kernel().DescribedSubresources(scratchHandle).size(), 2u);
    Destroy(scratch);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
}

// A cross-queue resource is laid out linear in rows of 128 bytes, four rows at a time; padded subresources are each
// followed by 4096 bytes of their memory unit.
TEST_F(DeviceResourcesTest, CrossQueueResourcesAreLinearAndPaddedOnesLeaveRoom) {
    DeviceResource* linear = Texture(100, 10, 1, 1, nullptr, resource_flag::kCrossQueue);
    ASSERT_NE(linear, nullptr);
    const SurfaceDesc& surface = linear->GetSubresource(0)->Surface();
    EXPECT_EQ(surface.rowPitch, 512u);
    EXPECT_EQ(surface.slicePitch, 6144u);
    EXPECT_EQ(surface.totalSize, 6144u);

    DeviceResource* padded = Texture(4, 4, 2, 1, nullptr, 0, placement::kDefault, creation_flag::kPaddedSubresources);
    ASSERT_NE(padded, nullptr);
    ASSERT_TRUE(padded->Description().flags & desc_flag::kPacked);
    const SurfaceDesc& first = padded->GetSubresource(0)->Surface();
    const SurfaceDesc& second = padded->GetSubresource(1)->Surface();
    EXPECT_EQ(second.offset, first.offset + first.totalSize + 4096);
    EXPECT_GE(padded->GetSubresource(0)->Allocation()->GetSize(), second.offset + second.totalSize + 4096);
    Destroy(linear);
    Destroy(padded);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
}

// Two resources stand for each other when shown only when their formats, refresh rates, sources and extents agree.
TEST_F(DeviceResourcesTest, PresentMatchesNeedAgreeingDescriptions) {
    DeviceResource* first = Texture(8, 8);
    DeviceResource* same = Texture(8, 8);
    DeviceResource* wider = Texture(16, 8);
    ASSERT_TRUE(first && same && wider);
    uint32_t answer = 7;
    EXPECT_EQ(Top(DeviceOp::MatchPresentResources).MatchPresentResources(first, same, 0, &answer), 1u);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(Top(DeviceOp::MatchPresentResources).MatchPresentResources(first, wider, 0, &answer), 0u);
    EXPECT_EQ(answer, 0u);

    EXPECT_EQ(Top(DeviceOp::IsResourceBusy).IsResourceBusy(same), 0u);
    Destroy(first);
    Destroy(same);
    Destroy(wider);
}

// A box updates only its texels; the rest of the subresource keeps what it held.
TEST_F(DeviceResourcesTest, UpdatingABoxKeepsTheRestOfTheSubresource) {
    std::vector<uint32_t> expected = Pattern(8, 8, 1);
    const InitialData data = {expected.data(), 8 * 4, 0};
    DeviceResource* texture = Texture(8, 8, 1, 1, &data);
    ASSERT_NE(texture, nullptr);
    const std::vector<uint32_t> patch = Pattern(3, 2, 9);
    const ddi::Box box = {2, 5, 0, 5, 7, 1};
    Top(DeviceOp::UpdateSubresource).UpdateSubresource(texture, 0, &box, patch.data(), 3 * 4, 0, 0);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            expected[(5 + y) * 8 + 2 + x] = patch[y * 3 + x];
        }
    }
    EXPECT_EQ(Read(texture, 0), expected);
    Destroy(texture);
}

// A buffer that the CPU writes in place takes an update of part of it without discarding the rest: only a box that
// covers the whole buffer may hand back fresh memory.
TEST_F(DeviceResourcesTest, UpdatingPartOfABufferInPlaceKeepsTheRest) {
    constexpr uint32_t kBytes = 64;
    std::vector<uint32_t> expected = Pattern(kBytes / 4, 1, 3);
    extents_.emplace_back(1);
    FillSubresourceExtents(1, 1, kBytes, 1, 1, extents_.back().data());
    const InitialData data = {expected.data(), 0, 0};
    ResourceRequest request = {.extents = extents_.back().data(),
                               .initialData = &data,
                               .kind = ResourceKind::Buffer,
                               .placement = placement::kDefault,
                               .bind = bind::kConstantBuffer,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .format = ddi::DxgiFormat::Unknown,
                               .sampleCount = 1};
    DeviceResource* buffer = Top(DeviceOp::CreateResource).CreateResource(&request);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->GetSurface(0)->flags & SurfaceDesc::kCpuAccessible);
    const auto read = [&] {
        std::vector<uint32_t> words(kBytes / 4);
        MappedSubresource mapping{};
        Top(DeviceOp::MapSubresource).MapSubresource(buffer, 0, ToUnderlying(MapType::Read), 0, &mapping);
        EXPECT_NE(mapping.data, nullptr);
        if (mapping.data) {
            std::memcpy(words.data(), mapping.data, kBytes);
        }
        Top(DeviceOp::Unmap).Unmap(buffer, 0);
        return words;
    };
    const std::vector<uint32_t> patch = {0xA1, 0xB2};
    const ddi::Box box = {8, 0, 0, 16, 1, 1};
    for (uint32_t round = 0; round < 2; ++round) {
        Top(DeviceOp::UpdateSubresource).UpdateSubresource(buffer, 0, &box, patch.data(), 8, 0, 0);
        expected[2] = patch[0];
        expected[3] = patch[1];
        EXPECT_EQ(read(), expected) << round;
    }
    Destroy(buffer);
}

struct RegionCase {
    const char* name;
    uint32_t x, y;
    ddi::Box source;
};

// Copies between resources and within one subresource give what a copy of the texels on the CPU gives.
TEST_F(DeviceResourcesTest, RegionCopiesMoveTheTexelsOfTheBox) {
    const RegionCase cases[] = {
        {"whole", 0, 0, {0, 0, 0, 8, 8, 1}},
        {"offset", 3, 2, {1, 1, 0, 5, 4, 1}},
        {"overlapping", 2, 1, {0, 0, 0, 6, 6, 1}},
        {"touching", 4, 0, {0, 0, 0, 4, 8, 1}},
    };
    for (const RegionCase& test : cases) {
        const bool within = std::string_view(test.name) == "overlapping" || std::string_view(test.name) == "touching";
        std::vector<uint32_t> source = Pattern(8, 8, 1);
        std::vector<uint32_t> target = within ? source : Pattern(8, 8, 2);
        const InitialData sourceData = {source.data(), 32, 0};
        const InitialData targetData = {target.data(), 32, 0};
        DeviceResource* from = Texture(8, 8, 1, 1, &sourceData);
        DeviceResource* to = within ? from : Texture(8, 8, 1, 1, &targetData);
        ASSERT_TRUE(from && to) << test.name;
        Top(DeviceOp::CopyTextureRegion).CopyTextureRegion(to, 0, test.x, test.y, 0, from, 0, &test.source);
        const ddi::Box& box = test.source;
        for (uint32_t y = box.top; y < box.bottom; ++y) {
            for (uint32_t x = box.left; x < box.right; ++x) {
                target[(test.y + y - box.top) * 8 + test.x + x - box.left] = source[y * 8 + x];
            }
        }
        EXPECT_EQ(Read(to, 0), target) << test.name;
        if (!within) {
            EXPECT_EQ(Read(from, 0), source) << test.name;
            Destroy(to);
        }
        Destroy(from);
    }
}

// A copy on the CPU whose source or target cannot be locked, or whose overlapping box finds no room for its staging
// copy, writes nothing and is reported to the runtime as out of memory; the same copy then goes through.
TEST_F(DeviceResourcesTest, ACopyThatTheCpuCannotMakeIsReported) {
    const std::vector<uint32_t> source = Pattern(8, 8, 1);
    const std::vector<uint32_t> target = Pattern(8, 8, 2);
    const InitialData sourceData = {source.data(), 32, 0};
    const InitialData targetData = {target.data(), 32, 0};
    const ddi::Box box = {0, 0, 0, 6, 6, 1};
    for (const bool overlapping : {false, true}) {
        SCOPED_TRACE(overlapping);
        DeviceResource* from = Texture(8, 8, 1, 1, &sourceData);
        DeviceResource* to = overlapping ? from : Texture(8, 8, 1, 1, &targetData);
        ASSERT_TRUE(from && to);
        const std::vector<uint32_t> before = Read(to, 0);
        {
            std::optional<platform::FailedAllocation> noStaging;
            if (overlapping) {
                noStaging.emplace(0);
            } else {
                runtimeAdapter->Faults().FailEvery(sim::Callback::Lock);
            }
            Top(DeviceOp::CopyTextureRegion).CopyTextureRegion(to, 0, 2, 1, 0, from, 0, &box);
            runtimeAdapter->Faults().Clear();
        }
        EXPECT_EQ(runtime_->TakeErrors(), std::vector<HResult>{kOutOfMemory});
        EXPECT_EQ(Read(to, 0), before);
        Top(DeviceOp::CopyTextureRegion).CopyTextureRegion(to, 0, 2, 1, 0, from, 0, &box);
        EXPECT_TRUE(runtime_->TakeErrors().empty());
        std::vector<uint32_t> expected = before;
        for (uint32_t y = 0; y < 6; ++y) {
            for (uint32_t x = 0; x < 6; ++x) {
                expected[(1 + y) * 8 + 2 + x] = source[y * 8 + x];
            }
        }
        EXPECT_EQ(Read(to, 0), expected);
        if (!overlapping) {
            Destroy(to);
        }
        Destroy(from);
    }
}

// A buffer goes into a texture box from the source box's first byte, a row of the box every row pitch of the
// target; a second copy from the same place with new contents is a copy too, never a repeated clear.
TEST_F(DeviceResourcesTest, ABufferCopiesIntoATextureBoxAtTheTargetsPitch) {
    DeviceResource* texture = Texture(8, 8);
    ASSERT_NE(texture, nullptr);
    const uint32_t pitch = texture->GetSurface(0)->rowPitch;
    constexpr uint32_t kOffset = 16;
    std::vector<uint32_t> contents = Pattern((kOffset + 2 * pitch) / 4, 1, 5);
    extents_.emplace_back(1);
    FillSubresourceExtents(1, 1, static_cast<uint32_t>(contents.size() * 4), 1, 1, extents_.back().data());
    const InitialData bufferData = {contents.data(), 0, 0};
    ResourceRequest request = {.extents = extents_.back().data(),
                               .initialData = &bufferData,
                               .kind = ResourceKind::Buffer,
                               .placement = placement::kDefault,
                               .bind = bind::kShaderResource,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .format = ddi::DxgiFormat::Unknown,
                               .sampleCount = 1};
    DeviceResource* buffer = Top(DeviceOp::CreateResource).CreateResource(&request);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->GetSubresource(0)->IsBuffer());

    const ddi::Box box = {kOffset, 0, 0, kOffset + 3, 2, 1};
    for (uint32_t round = 0; round < 2; ++round) {
        std::vector<uint32_t> expected = Read(texture, 0);
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 3; ++x) {
                expected[(1 + y) * 8 + 4 + x] = contents[(kOffset + y * pitch) / 4 + x];
            }
        }
        Top(DeviceOp::CopyTextureRegion).CopyTextureRegion(texture, 0, 4, 1, 0, buffer, 0, &box);
        EXPECT_EQ(Read(texture, 0), expected) << round;
        EXPECT_EQ(texture->GetSubresource(0)->GetClearState(), Subresource::ClearState::Written);
        for (uint32_t& word : contents) {
            word = ~word;
        }
        Top(DeviceOp::UpdateSubresource).UpdateSubresource(buffer, 0, nullptr, contents.data(), 0, 0, 0);
    }
    // Within one buffer, overlapping bytes move as a whole.
    const ddi::Box overlapping = {0, 0, 0, 32, 1, 1};
    Top(DeviceOp::CopyTextureRegion).CopyTextureRegion(buffer, 0, 8, 0, 0, buffer, 0, &overlapping);
    std::vector<uint32_t> moved = contents;
    std::copy_n(contents.begin(), 8, moved.begin() + 2);
    MappedSubresource mapping{};
    Top(DeviceOp::MapSubresource).MapSubresource(buffer, 0, ToUnderlying(MapType::Read), 0, &mapping);
    ASSERT_NE(mapping.data, nullptr);
    EXPECT_EQ(std::memcmp(mapping.data, moved.data(), moved.size() * 4), 0);
    Top(DeviceOp::Unmap).Unmap(buffer, 0);
    Destroy(buffer);
    Destroy(texture);
}

TEST_F(DeviceResourcesTest, AWholeResourceCopyTakesEverySubresource) {
    std::vector<std::vector<uint32_t>> contents = {Pattern(4, 4, 1), Pattern(2, 2, 2)};
    const InitialData data[] = {{contents[0].data(), 16, 0}, {contents[1].data(), 8, 0}};
    DeviceResource* source = Texture(4, 4, 2, 1, data);
    DeviceResource* target = Texture(4, 4, 2);
    ASSERT_TRUE(source && target);
    Top(DeviceOp::CopyResource).CopyResource(target, source);
    EXPECT_EQ(Read(target, 0), contents[0]);
    EXPECT_EQ(Read(target, 1), contents[1]);
    Destroy(source);
    Destroy(target);
}

// A resource that the CPU cannot reach is mapped through a staging copy, which goes back on unmap.
TEST_F(DeviceResourcesTest, AStagedResourceIsWrittenThroughItsStagingCopy) {
    const std::vector<uint32_t> initial = Pattern(4, 4, 3);
    const InitialData data = {initial.data(), 16, 0};
    DeviceResource* texture = Texture(4, 4, 1, 1, nullptr, LinearFactory::kStagedMark);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->State() & DeviceResource::kStaged);
    EXPECT_EQ(texture->CompanionOf(DeviceResource::Companion::Staging), nullptr);

    MappedSubresource mapping{};
    Top(DeviceOp::MapSubresource).MapSubresource(texture, 0, ToUnderlying(MapType::WriteDiscard), 0, &mapping);
    ASSERT_NE(mapping.data, nullptr);
    auto* mapped = static_cast<std::byte*>(mapping.data);
    DeviceResource* staging = texture->CompanionOf(DeviceResource::Companion::Staging);
    ASSERT_NE(staging, nullptr);
    for (uint32_t row = 0; row < 4; ++row) {
        std::memcpy(mapped + row * mapping.rowPitch, &initial[row * 4], 16);
    }
    Top(DeviceOp::Unmap).Unmap(texture, 0);

    // The resource itself holds the texels now, whatever the staging copy holds next.
    Subresource& subresource = *texture->GetSubresource(0);
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
    std::byte* bytes = subresource.Lock(Subresource::kLockRead, rowPitch, depthPitch);
    ASSERT_NE(bytes, nullptr);
    for (uint32_t row = 0; row < 4; ++row) {
        EXPECT_EQ(std::memcmp(bytes + row * rowPitch, &initial[row * 4], 16), 0) << row;
    }
    subresource.Unlock();
    EXPECT_EQ(Read(texture, 0), initial);
    static_cast<void>(data);
    Destroy(texture);
}

// A resource that the CPU cannot write in place takes its initial data and its updates through the upload path,
// box and pitch as given.
TEST_F(DeviceResourcesTest, UpdatesOfAResourceTheCpuCannotWriteGoThroughTheUploadPath) {
    std::vector<uint32_t> expected = Pattern(8, 4, 6);
    const InitialData data = {expected.data(), 8 * 4, 0};
    DeviceResource* texture = Texture(8, 4, 1, 1, &data, LinearFactory::kStagedMark);
    ASSERT_NE(texture, nullptr);
    ASSERT_FALSE(texture->GetSurface(0)->flags & SurfaceDesc::kCpuAccessible);
    EXPECT_EQ(Read(texture, 0), expected);

    const std::vector<uint32_t> patch = Pattern(4, 3, 7);
    const ddi::Box box = {3, 1, 0, 5, 3, 1};
    Top(DeviceOp::UpdateSubresource).UpdateSubresource(texture, 0, &box, patch.data(), 4 * 4, 0, 0);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 2; ++x) {
            expected[(1 + y) * 8 + 3 + x] = patch[y * 4 + x];
        }
    }
    EXPECT_EQ(Read(texture, 0), expected);
    EXPECT_EQ(texture->GetSubresource(0)->GetClearState(), Subresource::ClearState::Written);
    Destroy(texture);
}

// On a GPU that does not write system memory, a resource that the CPU does not write in place and that only shaders
// read takes its updates through the upload staging buffer; a render target, or any resource on a GPU that writes
// system memory, takes the device's upload path.
TEST_F(DeviceResourcesTest, UpdatesOfAShaderResourceTheCpuCannotWriteGoThroughTheStagingBuffer) {
    StagingBuffer* staging = Hardware().UploadSet()->Record(StagingBufferSet::kUploadRecord);
    ASSERT_NE(staging, nullptr);
    bool& gpuWritesSystemMemory = Hardware().GetAdapter().Chip().Settings().gpuWritesSystemMemory;
    for (const auto& [binds, writes] : {std::pair{bind::kShaderResource, false},
                                        {bind::kShaderResource | bind::kRenderTarget, false},
                                        {bind::kShaderResource, true}}) {
        SCOPED_TRACE(testing::Message() << binds << (writes ? " on a GPU that writes system memory" : ""));
        gpuWritesSystemMemory = writes;
        extents_.emplace_back(1);
        FillSubresourceExtents(1, 1, 8, 4, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = binds,
                                   .miscFlags = LinearFactory::kHiddenMark,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = kRgba8,
                                   .sampleCount = 1};
        DeviceResource* texture = Top(DeviceOp::CreateResource).CreateResource(&request);
        ASSERT_NE(texture, nullptr);
        ASSERT_FALSE(texture->GetSurface(0)->flags & SurfaceDesc::kCpuAccessible);
        ASSERT_FALSE(texture->State() & DeviceResource::kStaged);
        std::vector<uint32_t> expected = Read(texture, 0);
        const std::vector<uint32_t> patch = Pattern(5, 3, 4);
        const ddi::Box box = {2, 1, 0, 7, 4, 1};
        const uint32_t before = staging->writePosition;
        Top(DeviceOp::UpdateSubresource).UpdateSubresource(texture, 0, &box, patch.data(), 5 * 4, 0, 0);
        for (uint32_t y = 0; y < 3; ++y) {
            for (uint32_t x = 0; x < 5; ++x) {
                expected[(1 + y) * 8 + 2 + x] = patch[y * 5 + x];
            }
        }
        EXPECT_EQ(Read(texture, 0), expected);
        // Three rows, each on 256 bytes.
        EXPECT_EQ(staging->writePosition - before, (binds & bind::kRenderTarget) || writes ? 0u : 3u * 256);
        EXPECT_EQ(texture->GetSubresource(0)->GetClearState(), Subresource::ClearState::Written);
        Destroy(texture);
    }
    gpuWritesSystemMemory = true;
}

// A resource over an allocation that exists already lays its subresource out as the allocation's private record
// says and shows the allocation's contents; a record too short for its subresources, or an allocation too small for
// its record, is refused.
TEST_F(DeviceResourcesTest, AResourceOverAnExistingAllocationShowsItsContents) {
    const std::vector<uint32_t> contents = Pattern(8, 4, 8);
    const InitialData data = {contents.data(), 8 * 4, 0};
    DeviceResource* texture = Texture(8, 4, 1, 1, &data);
    ASSERT_NE(texture, nullptr);
    const SurfaceDesc& surface = *texture->GetSurface(0);
    GpuMemoryObject& memory = *texture->GetSubresource(0)->Allocation();

    std::vector<std::byte> record(0xCC + 0x60);
    auto put = [&](uint32_t offset, uint32_t value) { std::memcpy(record.data() + offset, &value, sizeof value); };
    constexpr uint32_t kTextureDescription = 1 << 2;
    put(0x04, kTextureDescription);
    put(0x14, static_cast<uint32_t>(surface.totalSize));
    put(0x18, 256);
    put(0x88, 1);
    put(0x94, 1);
    put(0x98, 1);
    put(0x9C, 1);
    const uint32_t sub = 0xCC;
    put(sub + 0x04, 2);
    put(sub + 0x08, DescribeFormat(kRgba8).legacyCode);
    put(sub + 0x0C, 8);
    put(sub + 0x10, 4);
    put(sub + 0x14, surface.rowPitch);
    put(sub + 0x18, 4);
    put(sub + 0x1C, 1);
    put(sub + 0x20, static_cast<uint32_t>(surface.slicePitch));
    put(sub + 0x4C, 0xFF);
    const AllocationOpenArgs::Allocation allocation = {
        .handle = memory.GetAllocationHandle(), .privateData = record.data(), .privateSize = uint32_t(record.size())};
    const AllocationOpenArgs args = {.count = 1, .allocations = &allocation};

    DeviceLayer& top = Top(DeviceOp::CreateResourceFromArgs);
    DeviceResource* opened = top.CreateResourceFromArgs(&args, 0, &runtimeResourceStandIn_);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->State() & DeviceResource::kFromAllocations);
    EXPECT_EQ(opened->Description().format, kRgba8);
    EXPECT_EQ(opened->GetSubresource(0)->Allocation()->GetAllocationHandle(), memory.GetAllocationHandle());
    EXPECT_EQ(opened->GetSurface(0)->rowPitch, surface.rowPitch);
    EXPECT_EQ(Read(opened, 0), contents);
    const int32_t chosen = opened->GetSurface(0)->tileIndex;
    Destroy(opened);

    // The record's tile index is taken only with the top bit of its word; without it the library chooses, as for
    // no index at all.
    constexpr uint32_t kHasTileIndex = 1u << 31;
    const int32_t own = chosen == 5 ? 6 : 5;
    for (const uint32_t tileWord : {kHasTileIndex | uint32_t(own), uint32_t(own)}) {
        put(sub + 0x4C, tileWord);
        DeviceResource* again = top.CreateResourceFromArgs(&args, 0, &runtimeResourceStandIn_);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->GetSurface(0)->tileIndex, tileWord & kHasTileIndex ? own : chosen) << std::hex << tileWord;
        Destroy(again);
    }
    put(sub + 0x4C, 0xFF);

    // An allocation smaller than its record says cannot be opened, and no resource stands without its memory.
    put(0x14, 64u << 20);
    EXPECT_EQ(top.CreateResourceFromArgs(&args, 0, &runtimeResourceStandIn_), nullptr);
    put(0x14, static_cast<uint32_t>(surface.totalSize));

    const AllocationOpenArgs::Allocation cut = {
        .handle = memory.GetAllocationHandle(), .privateData = record.data(), .privateSize = 0xCC};
    const AllocationOpenArgs shortArgs = {.count = 1, .allocations = &cut};
    EXPECT_EQ(top.CreateResourceFromArgs(&shortArgs, 0, &runtimeResourceStandIn_), nullptr);
    EXPECT_EQ(Read(texture, 0), contents);
    Destroy(texture);
}

// Resources that open a shared one take its surface descriptions, or copies of them, as the setting says.
class OpenedResourcesTest : public DeviceResourcesTest, public testing::WithParamInterface<bool> {
protected:
    OpenedResourcesTest() : DeviceResourcesTest(false, nullptr, GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(SurfaceDescriptions, OpenedResourcesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Copied"; });

// A shared resource opened on the device stands over the shared one's memory, subresource by subresource, laid out as
// it is, and shows what was written there; the shared resource outlives the opened one.
TEST_P(OpenedResourcesTest, AnOpenedResourceStandsOverTheSharedOnesAllocations) {
    const std::vector<uint32_t> top = Pattern(8, 4, 2);
    const std::vector<uint32_t> next = Pattern(4, 2, 5);
    const InitialData data[] = {{top.data(), 8 * 4, 0}, {next.data(), 4 * 4, 0}};
    DeviceResource* shared = Texture(8, 4, 2, 1, data);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->SubresourceCount(), 2u);

    DeviceResource* opened = Top(DeviceOp::OpenResource).OpenResource(shared, 0x51);
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened, shared);
    EXPECT_EQ(opened->Opened(), shared);
    EXPECT_EQ(opened->RuntimeWord(), 0x51u);
    for (uint32_t index = 0; index < 2; ++index) {
        const Subresource& own = *opened->GetSubresource(index);
        const Subresource& theirs = *shared->GetSubresource(index);
        ASSERT_NE(own.Allocation(), nullptr) << index;
        EXPECT_EQ(own.Allocation(), theirs.Allocation()) << index;
        EXPECT_EQ(own.GpuAddress(), theirs.GpuAddress()) << index;
        const SurfaceDesc& surface = own.Surface();
        EXPECT_EQ(std::tuple(surface.offset, surface.width, surface.height, surface.rowPitch, surface.totalSize),
                  std::tuple(theirs.Surface().offset, theirs.Surface().width, theirs.Surface().height,
                             theirs.Surface().rowPitch, theirs.Surface().totalSize))
            << index;
    }
    EXPECT_EQ(Read(opened, 0), top);
    EXPECT_EQ(Read(opened, 1), next);

    // Each subresource is written where the shared one has it, and nowhere else.
    const std::vector<uint32_t> written = Pattern(8, 4, 9);
    const std::vector<uint32_t> writtenNext = Pattern(4, 2, 11);
    Write(opened, 1, writtenNext);
    EXPECT_EQ(Read(shared, 1), writtenNext);
    EXPECT_EQ(Read(shared, 0), top);
    Write(opened, 0, written);
    EXPECT_EQ(Read(shared, 0), written);
    Destroy(opened);
    EXPECT_EQ(Read(shared, 1), writtenNext);
    EXPECT_EQ(Top(DeviceOp::OpenResource).OpenResource(nullptr, 0x51), nullptr);
    Destroy(shared);
}

// A present reaches the kernel-mode driver from the top of the chain, showing the texture's memory on the main
// buffer's context, after the work before it.
// A write-discard map, by either way of mapping, zeroes what lies past the first row of a subresource that asks it.
TEST_F(DeviceResourcesTest, AWriteDiscardMapZeroesTheTailWhenTheSubresourceAsks) {
    DeviceResource* texture = Texture(4, 4);
    ASSERT_NE(texture, nullptr);
    Subresource& subresource = *texture->GetSubresource(0);
    subresource.SetFlag(Subresource::kZeroTailOnDiscard, true);
    const uint64_t size = subresource.Surface().totalSize;
    const uint32_t width = subresource.Surface().width;
    for (const bool direct : {false, true}) {
        MappedSubresource mapping{};
        Top(DeviceOp::MapSubresource).MapSubresource(texture, 0, ToUnderlying(MapType::WriteNoOverwrite), 0, &mapping);
        ASSERT_NE(mapping.data, nullptr);
        std::fill_n(static_cast<std::byte*>(mapping.data), size, std::byte{0xAB});
        Top(DeviceOp::Unmap).Unmap(texture, 0);
        mapping = {};
        if (direct) {
            Hardware().MapForWrite(texture, 0, ToUnderlying(MapType::WriteDiscard), 0, &mapping, 0);
        } else {
            Top(DeviceOp::MapSubresource).MapSubresource(texture, 0, ToUnderlying(MapType::WriteDiscard), 0, &mapping);
        }
        ASSERT_NE(mapping.data, nullptr) << direct;
        const auto* bytes = static_cast<const std::byte*>(mapping.data);
        EXPECT_EQ(std::count(bytes + width, bytes + size, std::byte{0}), static_cast<std::ptrdiff_t>(size - width))
            << direct;
        Top(DeviceOp::Unmap).Unmap(texture, 0);
    }
    Destroy(texture);
}

// The placement pass keeps the subresource's allocation offset and takes the offset inside the placement from the
// placement's own alignment; the slice pitch follows it.
TEST_F(DeviceResourcesTest, ThePlacementPassPlacesTheSubresourceAtTheAlignedOffset) {
    DeviceResource* texture = Texture(4, 4);
    ASSERT_NE(texture, nullptr);
    Subresource& subresource = *texture->GetSubresource(0);
    const SurfaceDesc& surface = subresource.Surface();
    EXPECT_EQ(surface.placementTileIndex, -1);
    EXPECT_EQ(surface.placementSwizzle, ~0u);
    const uint64_t offset = surface.offset;
    const SubresourceLayout placement = {
        .totalSize = 0x3000, .sliceSize = 0x800, .alignment = 0x100, .shift = 2, .tileIndex = 9, .swizzle = 5};
    struct Case {
        uint64_t placementOffset;
        uint64_t within;
    };
    for (const Case& c : {Case{offset + 0x180, 0x200}, Case{offset + 0x200, 0x200}, Case{offset, 0}}) {
        subresource.InitPlacement(placement, c.placementOffset);
        EXPECT_EQ(surface.offset, offset);
        EXPECT_EQ(surface.placementOffset, c.within) << c.placementOffset;
        EXPECT_EQ(surface.slicePitch, 0x800 + c.within) << c.placementOffset;
        EXPECT_EQ(std::tuple(surface.placementSize, surface.placementTileIndex, surface.placementSwizzle,
                             surface.placementShift),
                  std::tuple(uint64_t{0x3000}, 9, 5u, 2u));
    }
    Destroy(texture);
}

TEST_F(DeviceResourcesTest, APresentShowsTheSourceInTheKernelDriver) {
    DeviceLayer* marker = ddi_->Layer(LayerKind::Marker);
    ASSERT_NE(marker, nullptr);
    const std::vector<uint32_t> texels = Pattern(4, 4, 5);
    const InitialData data = {texels.data(), 16, 0};
    DeviceResource* texture = Texture(4, 4, 1, 1, &data);
    ASSERT_NE(texture, nullptr);
    Kernel().TakePresents();
    const PresentRecord record = {.source = texture, .presentContext = &runtimeResourceStandIn_};
    EXPECT_EQ(marker->Present(&record), kOk);
    const std::vector<sim::KernelDriver::PresentedFrame> frames = Kernel().TakePresents();
    ASSERT_EQ(frames.size(), 1u);
    const Subresource& shown = *texture->GetSubresource(0);
    EXPECT_EQ(frames[0].source, shown.Allocation()->GetAllocationHandle());
    EXPECT_EQ(frames[0].destination, 0u);
    EXPECT_EQ(frames[0].presentContext, &runtimeResourceStandIn_);
    EXPECT_EQ(frames[0].context, Hardware().CmdBuf(0)->Context());
    EXPECT_NE(frames[0].context, 0u);
    for (uint32_t row = 0; row < 4; ++row) {
        EXPECT_EQ(std::memcmp(frames[0].contents.data() + shown.Surface().offset + row * shown.Surface().rowPitch,
                              &texels[row * 4], 16),
                  0)
            << row;
    }

    // Not calling the runtime leaves it at the driver; nothing set the result.
    const PresentRecord quiet = {.source = texture, .flags = PresentRecord::kNoRuntimeCall};
    EXPECT_EQ(Top(DeviceOp::Present).Present(&quiet), kFail);
    EXPECT_TRUE(Kernel().TakePresents().empty());
    const PresentRecord none{};
    EXPECT_EQ(Top(DeviceOp::Present).Present(&none), kInvalidArg);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
    Destroy(texture);
}

// A list present shows each listed source in the kernel driver, in the list's order, on the main buffer's context;
// a list with a missing source shows none of it.
TEST_F(DeviceResourcesTest, AListPresentShowsEachSourceInOrder) {
    const std::vector<uint32_t> first = Pattern(4, 4, 3);
    const std::vector<uint32_t> second = Pattern(4, 4, 7);
    const InitialData firstData = {first.data(), 16, 0};
    const InitialData secondData = {second.data(), 16, 0};
    DeviceResource* textures[] = {Texture(4, 4, 1, 1, &firstData), Texture(4, 4, 1, 1, &secondData)};
    ASSERT_TRUE(textures[0] && textures[1]);
    Kernel().TakePresents();
    PresentRecord::ListEntry list[2];
    list[0].source = textures[1];
    list[1].source = textures[0];
    const PresentRecord record = {.presentContext = &runtimeResourceStandIn_, .listCount = 2, .list = list};
    EXPECT_EQ(Top(DeviceOp::Present).Present(&record), kOk);
    const std::vector<sim::KernelDriver::PresentedFrame> frames = Kernel().TakePresents();
    ASSERT_EQ(frames.size(), 2u);
    const std::vector<uint32_t>* contents[] = {&second, &first};
    for (uint32_t index = 0; index < 2; ++index) {
        const Subresource& shown = *list[index].source->GetSubresource(0);
        EXPECT_EQ(frames[index].source, shown.Allocation()->GetAllocationHandle()) << index;
        EXPECT_EQ(frames[index].presentContext, &runtimeResourceStandIn_) << index;
        EXPECT_EQ(frames[index].context, Hardware().CmdBuf(0)->Context()) << index;
        for (uint32_t row = 0; row < 4; ++row) {
            EXPECT_EQ(
                std::memcmp(frames[index].contents.data() + shown.Surface().offset + row * shown.Surface().rowPitch,
                            &(*contents[index])[row * 4], 16),
                0)
                << index << " " << row;
        }
    }

    list[1].source = nullptr;
    EXPECT_EQ(Top(DeviceOp::Present).Present(&record), kInvalidArg);
    EXPECT_TRUE(Kernel().TakePresents().empty());
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
    Destroy(textures[0]);
    Destroy(textures[1]);
}

// Flushing a resource with work left for it runs that work and clears every subresource's pending mark and the
// resource's deferred state; a resource with none left keeps its marks.
TEST_F(DeviceResourcesTest, FlushingAResourceClearsThePendingMarksOfEachSubresource) {
    DeviceResource* texture = Texture(8, 8, 3);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->SubresourceCount(), 3u);
    auto mark = [&] {
        for (uint32_t index = 0; index < 3; ++index) {
            texture->GetSubresource(index)->SetFlag(Subresource::kPending, true);
        }
    };
    auto marked = [&] {
        std::vector<bool> marks;
        for (uint32_t index = 0; index < 3; ++index) {
            marks.push_back((texture->GetSubresource(index)->Flags() & Subresource::kPending) != 0);
        }
        return marks;
    };
    DeviceLayer& top = Top(DeviceOp::FlushPendingResource);

    mark();
    top.FlushPendingResource(texture);
    EXPECT_EQ(marked(), std::vector<bool>(3, true));

    for (const uint32_t state : {DeviceResource::kDeferredWork, DeviceResource::kPendingWork}) {
        SCOPED_TRACE(state);
        mark();
        texture->SetState(state, true);
        top.FlushPendingResource(texture);
        EXPECT_EQ(marked(), std::vector<bool>(3, false));
        EXPECT_FALSE(texture->State() & DeviceResource::kDeferredWork);
        texture->SetState(state, false);
    }
    top.FlushPendingResource(nullptr);
    Destroy(texture);
}

// Every present waits for the one three presents before it, so the ring holds the last three submissions.
TEST_F(DeviceResourcesTest, PresentsRecordTheirSubmissionsInARingOfThree) {
    DeviceResource* texture = Texture(4, 4);
    ASSERT_NE(texture, nullptr);
    const PresentRecord record = {.source = texture};
    std::vector<uint32_t> ids;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_EQ(Top(DeviceOp::Present).Present(&record), kOk);
        ids.push_back(Hardware().CmdBuf(0)->RecordingId());
    }
    EXPECT_EQ(Kernel().TakePresents().size(), 4u);
    const std::array<uint32_t, 3>& ring = Hardware().PresentRing();
    EXPECT_EQ(ring[0], ids[3]);
    EXPECT_EQ(ring[1], ids[1]);
    EXPECT_EQ(ring[2], ids[2]);
    Destroy(texture);
}

// The present-time copy copies the source rectangle into the destination.
TEST_F(DeviceResourcesTest, APresentCopyMovesTheRectangle) {
    const std::vector<uint32_t> texels = Pattern(4, 4, 6);
    const InitialData data = {texels.data(), 16, 0};
    DeviceResource* source = Texture(4, 4, 1, 1, &data);
    DeviceResource* target = Texture(4, 4);
    ASSERT_TRUE(source && target);
    const PresentCopyRecord record = {
        .destination = target, .destinationRect = {0, 0, 2, 2}, .source = source, .sourceRect = {2, 2, 4, 4}};
    EXPECT_EQ(Top(DeviceOp::PresentCopy).PresentCopy(&record), 0u);
    const std::vector<uint32_t> result = Read(target, 0);
    EXPECT_EQ(result[0], texels[2 * 4 + 2]);
    EXPECT_EQ(result[1], texels[2 * 4 + 3]);
    EXPECT_EQ(result[4], texels[3 * 4 + 2]);
    EXPECT_EQ(result[5], texels[3 * 4 + 3]);
    Destroy(source);
    Destroy(target);
}

// A planar texture made with no primary surface has its second plane below the first, from the row after the last
// of the first plane. A present-time copy between two such textures copies each plane from its own rows.
TEST_F(DeviceResourcesTest, APresentCopyOfPlanarTexturesCopiesTheSecondPlaneFromItsOwnRows) {
    constexpr uint32_t kSide = 4;
    DeviceResource* source = Texture(kSide, kSide, 1, 1, nullptr, 0, placement::kDefault, creation_flag::kPlanar);
    DeviceResource* target = Texture(kSide, kSide, 1, 1, nullptr, 0, placement::kDefault, creation_flag::kPlanar);
    ASSERT_TRUE(source && target);
    ASSERT_EQ(source->GetSurface(0)->secondPlaneRow, kSide);
    ASSERT_EQ(target->GetSurface(0)->secondPlaneRow, kSide);
    const std::vector<uint32_t> planes = Pattern(kSide, 2 * kSide, 3);
    MappedRows(source, 2 * kSide, MapType::Write, &planes);
    const std::vector<uint32_t> cleared(planes.size(), 0);
    MappedRows(target, 2 * kSide, MapType::Write, &cleared);

    const PresentCopyRecord record = {.destination = target,
                                      .destinationRect = {0, 0, kSide, kSide},
                                      .source = source,
                                      .sourceRect = {0, 0, kSide, kSide}};
    EXPECT_EQ(Top(DeviceOp::PresentCopy).PresentCopy(&record), 0u);
    EXPECT_EQ(MappedRows(target, 2 * kSide, MapType::Read), planes);
    Destroy(source);
    Destroy(target);
}

// After a rotation each resource shows the memory, and so the contents, of the next one.
TEST_F(DeviceResourcesTest, RotatingIdentitiesMovesTheMemoryAlong) {
    const std::vector<uint32_t> first = Pattern(4, 4, 1);
    const std::vector<uint32_t> second = Pattern(4, 4, 2);
    const InitialData firstData = {first.data(), 16, 0};
    const InitialData secondData = {second.data(), 16, 0};
    DeviceResource* resources[] = {Texture(4, 4, 1, 1, &firstData), Texture(4, 4, 1, 1, &secondData)};
    ASSERT_TRUE(resources[0] && resources[1]);
    ResourceObject* objects[] = {resources[0], resources[1]};
    const ResourceArrayRecord one = {objects, 1};
    EXPECT_EQ(Top(DeviceOp::RotateResourceIdentities).RotateResourceIdentities(&one), kOk);
    EXPECT_EQ(Read(resources[0], 0), first);
    const ResourceArrayRecord both = {objects, 2};
    EXPECT_EQ(Top(DeviceOp::RotateResourceIdentities).RotateResourceIdentities(&both), kOk);
    EXPECT_EQ(Read(resources[0], 0), second);
    EXPECT_EQ(Read(resources[1], 0), first);
    EXPECT_EQ(&resources[0]->GetSubresource(0)->Resource(), resources[0]);
    Destroy(resources[0]);
    Destroy(resources[1]);

    // A staging array keeps a memory unit per slice, two mips share one. Each allocation is told of its new owner
    // even where the subresource it pairs with owns none.
    uint32_t slicesHandle = 0;
    uint32_t mipsHandle = 0;
    DeviceResource* slices = Texture(4, 4, 1, 2, nullptr, 0, placement::kStaging, 0, &slicesHandle);
    DeviceResource* mips = Texture(4, 4, 2, 1, nullptr, 0, placement::kDefault, 0, &mipsHandle);
    ASSERT_TRUE(slices && mips);
    ASSERT_TRUE(slices->GetSubresource(1)->Flags() & Subresource::kOwnsAllocation);
    ASSERT_FALSE(mips->GetSubresource(1)->Flags() & Subresource::kOwnsAllocation);
    GpuMemoryObject* moved = slices->GetSubresource(1)->Allocation();
    ResourceObject* pair[] = {slices, mips};
    const ResourceArrayRecord rotation = {pair, 2};
    EXPECT_EQ(Top(DeviceOp::RotateResourceIdentities).RotateResourceIdentities(&rotation), kOk);
    EXPECT_EQ(mips->GetSubresource(1)->Allocation(), moved);
    EXPECT_EQ(moved->Owner().pointer, &mipsHandle);
    EXPECT_EQ(mips->GetSubresource(0)->Allocation()->Owner().pointer, &mipsHandle);
    EXPECT_EQ(slices->GetSubresource(0)->Allocation()->Owner().pointer, &slicesHandle);
    Destroy(slices);
    Destroy(mips);

    // Resources of different subresource counts: every subresource names the resource that holds it afterwards.
    DeviceResource* single = Texture(4, 4);
    DeviceResource* chain = Texture(4, 4, 3);
    ASSERT_TRUE(single && chain);
    ResourceObject* uneven[] = {single, chain};
    const ResourceArrayRecord unevenRotation = {uneven, 2};
    EXPECT_EQ(Top(DeviceOp::RotateResourceIdentities).RotateResourceIdentities(&unevenRotation), kOk);
    for (DeviceResource* holder : {single, chain}) {
        for (uint32_t index = 0; index < holder->SubresourceCount(); ++index) {
            EXPECT_EQ(&holder->GetSubresource(index)->Resource(), holder) << index;
        }
    }
    Destroy(single);
    Destroy(chain);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
}

// A resource keeps one companion for region operations, of the box's size: a box that fits reuses it, a larger one
// replaces it.
TEST_F(DeviceResourcesTest, TheRegionCompanionGrowsWithTheBox) {
    DeviceResource* texture = Texture(16, 16, 2, 2);
    ASSERT_NE(texture, nullptr);
    DeviceBase& device = Hardware();
    DeviceResource* companion = device.GetRegionCompanion(*texture, {0, 0, 0, 8, 6, 1});
    ASSERT_NE(companion, nullptr);
    const ResourceDescription& made = companion->Description();
    EXPECT_EQ(std::tie(made.width, made.height, made.depth, made.mipLevels, made.arraySize),
              std::make_tuple(8u, 6u, 1u, 1u, 1u));
    EXPECT_EQ(made.format, texture->Description().format);
    EXPECT_EQ(device.GetRegionCompanion(*texture, {4, 2, 0, 8, 6, 1}), companion) << "a smaller box fits";
    DeviceResource* wider = device.GetRegionCompanion(*texture, {0, 0, 0, 12, 6, 1});
    ASSERT_NE(wider, nullptr);
    EXPECT_EQ(wider->Description().width, 12u);
    EXPECT_EQ(texture->CompanionOf(DeviceResource::Companion::Region), wider);
    Destroy(texture);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
}

// The runtime is told of the memory of resources: priorities, residency, offers, reclaims, the displayed primary.
TEST_F(DeviceResourcesTest, MemoryReportsReachTheKernelDriver) {
    DeviceResource* resources[] = {Texture(4, 4), Texture(4, 4, 2)};
    ASSERT_TRUE(resources[0] && resources[1]);
    ResourceObject* objects[] = {resources[0], resources[1]};
    EXPECT_EQ(Top(DeviceOp::ReportMemoryResource)
                  .ReportMemoryResource(static_cast<ResourceObject*>(resources[0]), 0x78000000),
              kOk);
    uint32_t words[2] = {};
    const ResourceWordsRecord list = {objects, words, 2};
    EXPECT_EQ(Top(DeviceOp::ReportMemoryList).ReportMemoryList(&list), kOk);
    EXPECT_EQ(words[0], static_cast<uint32_t>(ddi::Residency::InGpuMemory));
    EXPECT_EQ(words[1], static_cast<uint32_t>(ddi::Residency::InGpuMemory));
    EXPECT_EQ(Top(DeviceOp::ReportMemoryOne).ReportMemoryOne(resources[1], 1), kOk);
    EXPECT_EQ(Kernel().DisplayedAllocation(), resources[1]->GetSubresource(1)->Allocation()->GetAllocationHandle());
    EXPECT_EQ(Top(DeviceOp::ReportMemoryOne).ReportMemoryOne(resources[1], 2), kInvalidArg);
    EXPECT_EQ(Top(DeviceOp::SubmitMemoryListA).SubmitMemoryListA(objects, 2, 0x28000000), kOk);
    // The entry marks every word lost before the call; the kernel's answers replace the marks of the resources
    // whose memory it was asked about, here the first alone.
    ASSERT_EQ(Top(DeviceOp::SubmitMemoryListB).SubmitMemoryListB(objects + 1, nullptr, 1), kOk);
    uint32_t lost[2] = {1, 1};
    EXPECT_EQ(Top(DeviceOp::SubmitMemoryListB).SubmitMemoryListB(objects, lost, 2), kOk);
    EXPECT_EQ(lost[0], 0u);
    EXPECT_EQ(lost[1], 1u);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
    Destroy(resources[0]);
    Destroy(resources[1]);
}

// An offer of up to 128 memory units, or a reclaim of up to 32, gathers its handles without the heap; a longer one
// needs a block, and without it the submission fails with 14.
TEST_F(DeviceResourcesTest, MemoryListsTakeTheHeapOnlyPastTheirLocalArrays) {
    std::vector<ResourceObject*> objects;
    uint32_t units = 0;
    while (units <= 128) {
        DeviceResource* texture = Texture(4, 4);
        ASSERT_TRUE(texture);
        objects.push_back(texture);
        units += texture->MemoryUnitCount();
    }
    {
        platform::FailedAllocation failure(0);
        EXPECT_EQ(Top(DeviceOp::SubmitMemoryListA).SubmitMemoryListA(objects.data(), objects.size() - 1, 0), kOk);
        EXPECT_FALSE(failure.Happened());
    }
    {
        platform::FailedAllocation failure(0);
        EXPECT_EQ(Top(DeviceOp::SubmitMemoryListA).SubmitMemoryListA(objects.data(), objects.size(), 0), 14);
        EXPECT_TRUE(failure.Happened());
    }
    EXPECT_EQ(Top(DeviceOp::SubmitMemoryListA).SubmitMemoryListA(objects.data(), objects.size(), 0), kOk);
    // Reclaims keep up to 32 units locally.
    std::vector<uint32_t> lost(objects.size());
    {
        platform::FailedAllocation failure(0);
        EXPECT_EQ(Top(DeviceOp::SubmitMemoryListB).SubmitMemoryListB(objects.data(), lost.data(), 32), kOk);
        EXPECT_FALSE(failure.Happened());
    }
    {
        platform::FailedAllocation failure(0);
        EXPECT_EQ(Top(DeviceOp::SubmitMemoryListB).SubmitMemoryListB(objects.data(), lost.data(), objects.size()), 14);
        EXPECT_TRUE(failure.Happened());
    }
    EXPECT_EQ(Top(DeviceOp::SubmitMemoryListB).SubmitMemoryListB(objects.data(), lost.data(), objects.size()), kOk);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
    for (ResourceObject* object : objects) {
        Destroy(DeviceResource::From(object));
    }
}

// The creation flags that name domains outright come last and in their order: the padded flag before the 4 KiB
// one, the system flag over both, and the special list over everything; a cross-queue resource lies in system memory.
TEST_F(DeviceResourcesTest, CreationFlagsNameTheDomainsOverWhatTheUsePicks) {
    using enum Segment;
    DeviceResource* target = Texture(8, 8);
    DeviceResource* crossQueue = Texture(8, 8, 1, 1, nullptr, resource_flag::kCrossQueue);
    ASSERT_TRUE(target && crossQueue);
    struct DomainCase {
        const char* name;
        const DeviceResource* resource;
        uint32_t creation;
        SegmentList expected;
    };
    using namespace creation_flag;
    const DomainCase cases[] = {
        {"render target", target, 0, {LocalInvisible, LocalVisible, SystemUncached, SystemCached}},
        {"padded", target, kPaddedSubresources, {LocalVisible}},
        {"one 4 KiB unit", target, kSingleUnit4K, {SystemUncached}},
        {"padded before 4 KiB", target, kPaddedSubresources | kSingleUnit4K, {LocalVisible}},
        {"system over padded", target, kPaddedSubresources | kSystemDomain, {SystemUncached}},
        {"special over all",
         target,
         kPaddedSubresources | kSystemDomain | kSpecialDomains,
         {LocalInvisible, LocalVisible}},
        {"cross-queue", crossQueue, 0, {SystemUncached}},
        {"cross-queue special", crossQueue, kSpecialDomains, {LocalInvisible, LocalVisible}},
    };
    for (const DomainCase& test : cases) {
        SegmentList domains;
        Hardware().ChooseMemoryDomains(*test.resource, test.creation, domains);
        EXPECT_EQ(domains, test.expected) << test.name;
    }
    Destroy(target);
    Destroy(crossQueue);
}

// Only a resource of the runtime's that is multisampled and bound past the first seven kinds gets a resolve copy,
// and the copy has one sample.
TEST_F(DeviceResourcesTest, MultisampledRuntimeResourcesGetASingleSampledResolveCopy) {
    struct ResolveCase {
        const char* name;
        uint32_t samples;
        uint32_t binds;
        bool runtime;
        bool copied;
    };
    const ResolveCase cases[] = {
        {"multisampled wide binds", 4, bind::kRenderTarget | bind::kTargetLike, true, true},
        {"single sample", 1, bind::kRenderTarget | bind::kTargetLike, true, false},
        {"narrow binds", 4, bind::kRenderTarget | bind::kShaderResource, true, false},
        {"internal", 4, bind::kRenderTarget | bind::kTargetLike, false, false},
    };
    for (const ResolveCase& test : cases) {
        extents_.emplace_back(1);
        FillSubresourceExtents(1, 1, 8, 8, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = test.binds,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = kRgba8,
                                   .sampleCount = test.samples};
        if (test.runtime) {
            request.runtimeResource.pointer = &runtimeResourceStandIn_;
        }
        DeviceResource* resource = Top(DeviceOp::CreateResource).CreateResource(&request);
        ASSERT_NE(resource, nullptr) << test.name;
        const DeviceResource* copy = resource->CompanionOf(DeviceResource::Companion::Resolve);
        EXPECT_EQ(copy != nullptr, test.copied) << test.name;
        if (copy) {
            EXPECT_EQ(copy->Description().sampleCount, 1u) << test.name;
            EXPECT_EQ(copy->Description().bind, test.binds) << test.name;
        }
        Destroy(resource);
    }
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
}

// The device is in the primary state from its first primary resource until its last one goes.
TEST_F(DeviceResourcesTest, TheFirstPrimaryEntersThePrimaryStateAndTheLastLeavesIt) {
    PrimaryDesc primary = {.flags = PrimaryDesc::kValid, .width = 8, .height = 8, .format = kRgba8};
    const auto makePrimary = [&] {
        extents_.emplace_back(1);
        FillSubresourceExtents(1, 1, 8, 8, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = ResourceKind::Texture2d,
                                   .primary = &primary,
                                   .placement = placement::kDefault,
                                   .bind = bind::kRenderTarget | bind::kShaderResource,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = kRgba8,
                                   .sampleCount = 1};
        return Top(DeviceOp::CreateResource).CreateResource(&request);
    };
    ASSERT_FALSE(Hardware().GetPowerFlags().Has(PowerFlag::Primary));
    DeviceResource* first = makePrimary();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->Description().IsPrimary());
    EXPECT_TRUE(Hardware().GetPowerFlags().Has(PowerFlag::Primary));
    DeviceResource* second = makePrimary();
    ASSERT_NE(second, nullptr);
    Destroy(first);
    EXPECT_TRUE(Hardware().GetPowerFlags().Has(PowerFlag::Primary)) << "one primary is left";
    Destroy(second);
    EXPECT_FALSE(Hardware().GetPowerFlags().Has(PowerFlag::Primary));
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
}

TEST_F(DeviceResourcesTest, WithoutABudgetSettingNothingFitsTheBudget) {
    EXPECT_FALSE(Hardware().IsWithinBudget(1));
}

// The budget is the setting's share of the adapter's video memory in whole KB; what render targets took counts
// against it, a part of a KB counts whole, and a request fits only while the total stays below the budget.
TEST_F(DeviceResourcesTest, ARequestFitsTheBudgetWhileTheTotalStaysBelowIt) {
    uint32_t& percent = Hardware().GetAdapter().Chip().Settings().videoMemoryBudgetPercent;
    percent = 50;
    const uint64_t budgetKb = 50 * Hardware().GetAdapter().Info().VideoMemoryBytes() / 100 / 1024;
    ASSERT_GT(budgetKb, 64u);
    ASSERT_EQ(Hardware().VideoMemoryKb(), 0u);
    EXPECT_TRUE(Hardware().IsWithinBudget((budgetKb - 1) * 1024));
    EXPECT_FALSE(Hardware().IsWithinBudget((budgetKb - 1) * 1024 + 1));
    EXPECT_FALSE(Hardware().IsWithinBudget(budgetKb * 1024));

    DeviceResource* target = Texture(64, 64);
    ASSERT_NE(target, nullptr);
    const uint64_t usedKb = Hardware().VideoMemoryKb();
    ASSERT_GE(usedKb, 16u) << "64 x 64 texels of four bytes";
    EXPECT_TRUE(Hardware().IsWithinBudget((budgetKb - 1 - usedKb) * 1024));
    EXPECT_FALSE(Hardware().IsWithinBudget((budgetKb - usedKb) * 1024));
    Destroy(target);
    percent = 0;
}

// Only a resource bound for unordered access keeps the objects that follow it. Its list grows eight entries at a time,
// and a removal takes every occurrence and closes the gap.
TEST_F(DeviceResourcesTest, AttachmentListsGrowEightAtATimeAndCloseTheirGaps) {
    struct Follower final : ResourceAttachment {
        DeviceResource* AttachedResource() const override { return nullptr; }
        void SetAttachedResource(DeviceResource&) override {}
        void OnResourceChanged() override {}
    };
    std::array<Follower, 10> followers;
    DeviceResource* plain = Texture(4, 4);
    extents_.emplace_back(1);
    FillSubresourceExtents(1, 1, 4, 4, 1, extents_.back().data());
    ResourceRequest request = {.extents = extents_.back().data(),
                               .kind = ResourceKind::Texture2d,
                               .placement = placement::kDefault,
                               .bind = bind::kShaderResource | bind::kUnorderedAccess,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .format = kRgba8,
                               .sampleCount = 1};
    DeviceResource* followed = Top(DeviceOp::CreateResource).CreateResource(&request);
    ASSERT_TRUE(plain && followed);

    Hardware().AddAttachment(*plain, followers[0]);
    EXPECT_EQ(plain->Attachments().size(), 0u);
    const std::vector<size_t> capacities = {8, 8, 8, 8, 8, 8, 8, 8, 16};
    for (size_t index = 0; index < capacities.size(); ++index) {
        Hardware().AddAttachment(*followed, followers[index]);
        EXPECT_EQ(followed->Attachments().Capacity(), capacities[index]) << index;
    }
    Hardware().AddAttachment(*followed, followers[1]);
    Hardware().RemoveAttachment(*followed, followers[1]);
    const HeapVector<ResourceAttachment*>& kept = followed->Attachments();
    std::vector<ResourceAttachment*> expected = {&followers[0]};
    for (size_t index = 2; index < capacities.size(); ++index) {
        expected.push_back(&followers[index]);
    }
    EXPECT_EQ(std::vector<ResourceAttachment*>(kept.begin(), kept.end()), expected);
    for (size_t index = 0; index < capacities.size(); ++index) {
        Hardware().RemoveAttachment(*followed, followers[index]);
    }
    EXPECT_EQ(kept.size(), 0u);
    Destroy(plain);
    Destroy(followed);
}

// The switch that the display-mode entry stores is the one that the questions about primary surfaces pass on.
TEST_F(DeviceResourcesTest, TheDisplayModeSwitchGoesWithThePrimaryQuestions) {
    constexpr size_t kRequestFlagsAt = 156;
    constexpr uint32_t kModeSwitch = 1 << 0;
    constexpr uint32_t kAlways = 1 << 1;
    const auto requestFlags = [&] {
        const std::vector<std::byte> request = Kernel().LastEscapeRequest();
        uint32_t flags = 0;
        EXPECT_GE(request.size(), kRequestFlagsAt + 4);
        if (request.size() >= kRequestFlagsAt + 4) {
            std::memcpy(&flags, request.data() + kRequestFlagsAt, 4);
        }
        return flags;
    };
    const PrimaryDesc primary = {.flags = PrimaryDesc::kValid, .width = 64, .height = 32, .format = kRgba8};
    static_cast<void>(Hardware().QueryPrimaryPlanes(primary));
    EXPECT_EQ(requestFlags(), kAlways);

    EXPECT_EQ(Top(DeviceOp::SetDisplayModeSwitch).SetDisplayModeSwitch(1), 0u);
    EXPECT_EQ(Hardware().DisplayModeSwitch(), 1u);
    static_cast<void>(Hardware().QueryPrimaryPlanes(primary));
    EXPECT_EQ(requestFlags(), kAlways | kModeSwitch);
    static_cast<void>(Hardware().QueryPrimaryCompressionWord(primary));
    EXPECT_EQ(requestFlags(), kAlways | kModeSwitch);

    // A rotated scan-out is told in both questions.
    constexpr uint32_t kRotated = 1 << 2;
    for (uint32_t scanout : {2u, 3u}) {
        PrimaryDesc rotated = primary;
        rotated.scanout = scanout;
        static_cast<void>(Hardware().QueryPrimaryPlanes(rotated));
        EXPECT_EQ(requestFlags(), kAlways | kModeSwitch | kRotated);
        static_cast<void>(Hardware().QueryPrimaryCompressionWord(rotated));
        EXPECT_EQ(requestFlags(), kAlways | kModeSwitch | kRotated);
    }
}

// An object of the Direct3D 12 entries is no resource of the device base, and gets no mapping.
TEST_F(DeviceResourcesTest, OperationsRefuseAnObjectOfTheOtherKind) {
    struct Direct3D12Object : ResourceObject {
        Direct3D12Object() : ResourceObject(Kind::Direct3D12) {}
    } other;
    MappedSubresource mapping = {.data = &other, .rowPitch = 7, .depthPitch = 7};
    Top(DeviceOp::MapSubresource).MapSubresource(&other, 0, ToUnderlying(MapType::Read), 0, &mapping);
    EXPECT_EQ(mapping.data, nullptr);
    EXPECT_EQ(Top(DeviceOp::ReportMemoryResource).ReportMemoryResource(&other, 0), kInvalidArg);
    ResourceObject* objects[] = {&other};
    EXPECT_EQ(Top(DeviceOp::SubmitMemoryListA).SubmitMemoryListA(objects, 1, 0), kInvalidArg);
}

// On a platform that knows display modes every kind of present asks for the mode pair, until it is known.
class PlatformResourcesTest : public DeviceResourcesTest {
protected:
    PlatformResourcesTest()
        : DeviceResourcesTest(false,
                              [](sim::GpuRecords& gpu) { gpu.info.features.Set(ddi::GpuFeature::PlatformServices); }) {}
};

TEST_F(PlatformResourcesTest, PresentsOfOneAndOfSeveralSourcesAskForTheModePair) {
    DeviceResource* first = Texture(4, 4);
    DeviceResource* second = Texture(4, 4);
    ASSERT_TRUE(first && second);
    ddi_->ForgetModePair();
    const uint32_t before = Kernel().ModePairRequests();
    DeviceResource* const sources[] = {first, second};
    const PresentRecord several = {.sources = sources, .sourceCount = 2};
    EXPECT_EQ(Top(DeviceOp::Present).Present(&several), kOk);
    EXPECT_EQ(Kernel().ModePairRequests(), before + 1);
    // No answer came, and the question is not asked again until the pair is forgotten.
    ddi_->ForgetModePair();
    const PresentRecord one = {.source = first};
    EXPECT_EQ(Top(DeviceOp::Present).Present(&one), kOk);
    EXPECT_EQ(Kernel().ModePairRequests(), before + 2);
    EXPECT_EQ(Top(DeviceOp::Present).Present(&one), kOk);
    EXPECT_EQ(Kernel().ModePairRequests(), before + 2);
    Destroy(first);
    Destroy(second);
}

// On a restricted GPU a tiled source is shown through its present copy, made at the first present and kept.
class RestrictedResourcesTest : public DeviceResourcesTest {
protected:
    RestrictedResourcesTest()
        : DeviceResourcesTest(false, [](sim::GpuRecords& gpu) { gpu.info.features.Set(ddi::GpuFeature::Restricted); }) {
        LinearFactory::tiledTextures = true;
    }
    ~RestrictedResourcesTest() override { LinearFactory::tiledTextures = false; }
};

TEST_F(RestrictedResourcesTest, ATiledSourceIsShownThroughItsPresentCopy) {
    const std::vector<uint32_t> texels = Pattern(4, 4, 4);
    const InitialData data = {texels.data(), 16, 0};
    DeviceResource* texture = Texture(4, 4, 1, 1, &data);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->GetSurface(0)->flags & SurfaceDesc::kTiled);
    Kernel().TakePresents();
    const PresentRecord record = {.source = texture, .presentContext = &runtimeResourceStandIn_};
    EXPECT_EQ(Top(DeviceOp::Present).Present(&record), kOk);
    DeviceResource* copy = texture->CompanionOf(DeviceResource::Companion::Present);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, texture);
    const Subresource& shown = *copy->GetSubresource(0);
    std::vector<sim::KernelDriver::PresentedFrame> frames = Kernel().TakePresents();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].source, shown.Allocation()->GetAllocationHandle());
    EXPECT_NE(frames[0].source, texture->GetSubresource(0)->Allocation()->GetAllocationHandle());
    for (uint32_t row = 0; row < 4; ++row) {
        EXPECT_EQ(std::memcmp(frames[0].contents.data() + shown.Surface().offset + row * shown.Surface().rowPitch,
                              &texels[row * 4], 16),
                  0)
            << row;
    }

    // The next present copies the source again into the same copy.
    const std::vector<uint32_t> next = Pattern(4, 4, 6);
    Write(texture, 0, next);
    EXPECT_EQ(Top(DeviceOp::Present).Present(&record), kOk);
    EXPECT_EQ(texture->CompanionOf(DeviceResource::Companion::Present), copy);
    frames = Kernel().TakePresents();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].source, shown.Allocation()->GetAllocationHandle());
    EXPECT_EQ(std::memcmp(frames[0].contents.data() + shown.Surface().offset, next.data(), 16), 0);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
    Destroy(texture);
}

class NullLayerResourcesTest : public DeviceResourcesTest {
protected:
    NullLayerResourcesTest() : DeviceResourcesTest(true) {}
};

// Behind the null layer resources are still made in the kernel-mode driver and the displayed primary still reaches
// it; a present is answered by the layer alone.
TEST_F(NullLayerResourcesTest, CreationAndDisplayPassOnAndPresentsStopAtTheLayer) {
    ASSERT_NE(ddi_->Layer(LayerKind::Null), nullptr);
    const size_t allocationsBefore = Kernel().LiveAllocations();
    DeviceResource* texture = Texture(4, 4);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Kernel().LiveAllocations(), allocationsBefore + 1);
    Kernel().TakePresents();
    const PresentRecord record = {.source = texture};
    EXPECT_EQ(Top(DeviceOp::Present).Present(&record), kOk);
    EXPECT_TRUE(Kernel().TakePresents().empty());
    EXPECT_EQ(Top(DeviceOp::ReportMemoryOne).ReportMemoryOne(texture, 0), kOk);
    EXPECT_EQ(Kernel().DisplayedAllocation(), texture->GetSubresource(0)->Allocation()->GetAllocationHandle());
    Destroy(texture);
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// The lists that the kernel driver gives for the register-list mode, by selector: list 0 (selector 1) and list 1
// (selector 2) update two registers, and the list of selector 6, lists 5 and 6 of the device, waits for bit 2 of
// the second register, to be clear in list 5 and set in list 6.
constexpr uint32_t kFirstModeRegister = 0x2580;
constexpr uint32_t kSecondModeRegister = 0x2581;
constexpr uint32_t kWaitedBit = 1u << 2;

void OfferModeLists(sim::KernelDriver& kernel) {
    kernel.OfferRegisterLists({{
        {{kFirstModeRegister, 0xFFFF0000, 0x11}, {kSecondModeRegister, ~kWaitedBit, 0}},
        {{kFirstModeRegister, 0, 0x22}, {kSecondModeRegister, 0, 0x5}},
        {},
        {},
        {},
        {{kSecondModeRegister, kWaitedBit, 0}},
    }});
}

void OfferPlatformServices(sim::GpuRecords& gpu) {
    gpu.info.features.Set(ddi::GpuFeature::PlatformServices);
}

class RegisterListModeTest : public DeviceResourcesTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    RegisterListModeTest() : DeviceResourcesTest(false, OfferPlatformServices, false, GetParam(), OfferModeLists) {
        Kernel().KeepTrace(true);
    }
    ~RegisterListModeTest() override { Kernel().KeepTrace(false); }

    HwlDevice& Device() const { return dynamic_cast<HwlDevice&>(Hardware()); }
    struct Written {
        size_t updates = 0;
        size_t waits = 0;
    };
    // The register updates and waits that ran since the last call.
    Written Run() {
        Device().FlushAndWaitIdle();
        Written written;
        for (const sim::DecodedPacket& packet : Kernel().TakeTrace()) {
            written.updates += packet.opcode == packets::Opcode::RegisterAndOr;
            written.waits += packet.opcode == packets::Opcode::WaitRegMem &&
                             (packet.body[1] == kFirstModeRegister || packet.body[1] == kSecondModeRegister);
        }
        return written;
    }
    std::optional<uint32_t> ModeRegister(uint32_t offset) { return Kernel().Register(0, offset); }
};

INSTANTIATE_TEST_SUITE_P(, RegisterListModeTest, testing::Values(sim::kAdapterModels[0], sim::kAdapterModels[5]),
                         [](const auto& info) { return std::string(info.param.name); });

// The mode's actions write the kernel driver's lists, each entry three times over, where the device's register
// sequences apply them. A chip without the sequences' workaround writes list 1 as the mode goes on and nothing else.
// A chip with it writes nothing then; at each present while the mode is on it flushes and writes lists 6, 0, 5 and
// 1 (the one entry of lists 5 and 6 a wait), and list 0 as the mode goes off. A condition that skips the draws
// skips none of them.
TEST_P(RegisterListModeTest, TheModesActionsWriteTheKernelDriversLists) {
    HwlDevice& device = Device();
    ASSERT_EQ(device.Mode().support, ModeRecord::Supported);
    ASSERT_EQ(device.GetRegisterList(1).count, 2u);
    const bool sequencesApply = device.HasWorkaround(workaround::kNullWave);
    EXPECT_EQ(sequencesApply, GetParam().family == 110);
    if (sequencesApply) {
        // What the mode's own units left there: the bit that list 6 waits for is set.
        WriteRegisterRmw(device.Primary(), kSecondModeRegister, kWaitedBit, 0);
    }
    Run();

    ASSERT_EQ(Top(DeviceOp::SetRegisterListMode).SetRegisterListMode(1), kOk);
    Written written = Run();
    EXPECT_EQ(written.updates, sequencesApply ? 0u : 6u);
    if (!sequencesApply) {
        EXPECT_EQ(ModeRegister(kFirstModeRegister), 0x22u);
        EXPECT_EQ(ModeRegister(kSecondModeRegister), 0x5u);
    }

    DeviceResource* texture = Texture(4, 4);
    ASSERT_NE(texture, nullptr);
    // A condition that skips the draws skips none of the mode's writes.
    const QueryDesc predicateDesc = {.type = DeviceQueryType::OcclusionPredicate};
    Query* nothingPassed = Top(DeviceOp::CreateQuery).CreateQuery(&predicateDesc, RuntimeObjectHandle{ddi_});
    ASSERT_NE(nothingPassed, nullptr);
    Top(DeviceOp::BeginQuery).BeginQuery(nothingPassed);
    Top(DeviceOp::EndQuery).EndQuery(nothingPassed);
    Top(DeviceOp::SetCondition).SetCondition(nothingPassed, 0);
    Run();
    const PresentRecord quiet = {.source = texture, .flags = PresentRecord::kNoRuntimeCall};
    Top(DeviceOp::Present).Present(&quiet);
    written = Run();
    Top(DeviceOp::SetCondition).SetCondition(nullptr, 0);
    Run();
    Top(DeviceOp::DestroyQuery).DestroyQuery(nothingPassed);
    EXPECT_EQ(written.updates, sequencesApply ? 12u : 0u);
    EXPECT_EQ(written.waits, sequencesApply ? 2u : 0u);
    if (sequencesApply) {
        // List 0 cleared the waited bit between the two waits; list 1 wrote last.
        EXPECT_EQ(ModeRegister(kFirstModeRegister), 0x22u);
        EXPECT_EQ(ModeRegister(kSecondModeRegister), 0x5u);
    }

    ASSERT_EQ(Top(DeviceOp::SetRegisterListMode).SetRegisterListMode(0), kOk);
    written = Run();
    EXPECT_EQ(written.updates, sequencesApply ? 6u : 0u);
    if (sequencesApply) {
        EXPECT_EQ(ModeRegister(kFirstModeRegister), 0x11u);
        EXPECT_EQ(ModeRegister(kSecondModeRegister), 0x1u);
    }
    EXPECT_EQ(Kernel().Fault().value_or(""), "");
    Destroy(texture);
}

}  // namespace
}  // namespace yub
