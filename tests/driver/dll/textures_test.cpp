/*
 * Creates textures, heaps, views and display requests through the driver's tables on a simulated
 * adapter and checks what the driver reports back. The parameterized test carries one description
 * through sizing, creation, subresource layouts and packed views, so that each later check rests
 * on the size, address and handle found earlier. The fixture tests after it cover creation that
 * must be refused, the runtime's own sample check as against the driver's, and the choice of the
 * displayed allocation. Every test opens the adapter first and keeps its devices in an inner
 * scope, so that they are gone before the adapter closes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "compiler/include/hw/image_descriptor.h"
#include "tests/driver/dll/table_fixture.h"

// Through the tables alone: committed and placed textures get layouts whose subresources lie inside their memory, one
// after the other, and their image views pack descriptors that decode to the texture and the view that were asked.
namespace yub {
namespace {

using sc::HwImageType;
using sc::ImageDescriptor;
using test::TableDevice;
namespace field = sc::image_field;

// One texture to create, with the results to expect of it. The depthOrArraySize is a depth for a
// Texture3D and a slice count otherwise; bytesPerTexel has to agree with format, because the pitch
// checks multiply by it; type and dataFormat are compared with the packed descriptor and never
// passed to the driver.
struct TextureCase {
    const char* name;
    ddi::ResourceDimension dimension;
    uint32_t width;
    uint32_t height;
    uint16_t depthOrArraySize;
    uint16_t mips;
    ddi::DxgiFormat format;
    uint32_t bytesPerTexel;
    HwImageType type;
    sc::HwDataFormat dataFormat;
};

// The order matters: later tests take the first two entries by index and count on their
// subresources, four levels of one slice (0 to 3) and six slices of one level (0 to 5). "Odd"
// halves unevenly, 37x19, 18x9, 9x4, 4x2, 2x1 and then 1x1, where the height would reach 0 if it
// were not clamped.
const TextureCase kTextures[] = {
    {"Plain", ddi::ResourceDimension::Texture2D, 256, 128, 1, 4, ddi::DxgiFormat::R8G8B8A8Unorm, 4,
     HwImageType::Array2D, sc::HwDataFormat::X8Y8Z8W8},
    {"Array", ddi::ResourceDimension::Texture2D, 64, 64, 6, 1, ddi::DxgiFormat::R32Float, 4, HwImageType::Array2D,
     sc::HwDataFormat::X32},
    {"Volume", ddi::ResourceDimension::Texture3D, 32, 32, 8, 3, ddi::DxgiFormat::R32G32B32A32Float, 16,
     HwImageType::Image3D, sc::HwDataFormat::X32Y32Z32W32},
    {"Odd", ddi::ResourceDimension::Texture2D, 37, 19, 1, 6, ddi::DxgiFormat::R8G8B8A8Unorm, 4, HwImageType::Array2D,
     sc::HwDataFormat::X8Y8Z8W8},
};

// Describes a texture in no heap; the placed case adds heap and heapOffset afterwards. The sample
// count has to be set to 1, since a count of 0 is one that the runtime refuses.
ddi::ResourceDesc DescOf(const TextureCase& texture) {
    ddi::ResourceDesc desc{};
    desc.dimension = texture.dimension;
    desc.width = texture.width;
    desc.height = texture.height;
    desc.depthOrArraySize = texture.depthOrArraySize;
    desc.mipLevels = texture.mips;
    desc.format = texture.format;
    desc.sampleCount = 1;
    return desc;
}

// The parameters are the adapter model, the texture and whether it is placed in a heap made
// beforehand (true) or committed (false), which gives eight tests for each model.
class Textures : public test::TableTest,
                 public testing::WithParamInterface<std::tuple<sim::AdapterModel, TextureCase, bool>> {};

INSTANTIATE_TEST_SUITE_P(, Textures,
                         testing::Combine(testing::ValuesIn(sim::kAdapterModels), testing::ValuesIn(kTextures),
                                          testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest needs a distinct name for each combination, hence all
                             // three parameters in it: a model's name is followed by, say,
                             // "PlainPlaced" or "PlainCommitted".
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "Placed" : "Committed");
                         });

TEST_P(Textures, LayOutTheirSubresourcesAndPackTheirViews) {
    const auto& [model, texture, placed] = GetParam();
    sim::RuntimeAdapter adapter(model);
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    {
        TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);
        ddi::ResourceDesc desc = DescOf(texture);
        ddi::ResourceAllocationInfo info{};
        // Asked before the description names a heap, so committed and placed textures are sized
        // alike. The answer sets the heap's size and the texture's offset below, and bounds the
        // subresources further down.
        device.Call(&ddi::DeviceTable::getAllocationInfo, &desc, &info);
        ASSERT_GT(info.size, 0u);
        ASSERT_GT(info.alignment, 0u);
        EXPECT_TRUE(std::has_single_bit(info.alignment));

        // A placed texture lies one alignment into a heap of twice its size.
        test::Storage heap;
        // Both storages are declared outside the branch because the handles taken from them are
        // used until the destroy calls at the end of the test.
        test::Storage placedResource;
        ddi::ResourceHandle resource;
        if (placed) {
            // For a size of 0x30000 and an alignment of 0x10000 the heap has 0x70000 bytes and the
            // texture takes 0x10000 to 0x40000, with room left on both sides.
            const ddi::HeapDesc heapDesc = {.size = 2 * info.size + info.alignment,
                                            .alignment = info.alignment,
                                            .pool = ddi::MemoryPool::Local,
                                            .creationNodeMask = 1,
                                            .visibleNodeMask = 1};
            // One entry point makes either half: with a heap description and no resource
            // description it makes the heap alone, and the other way round below, the resource
            // alone. The heap must come first, as the texture's description names it.
            ASSERT_EQ(
                device.Device().CreateHeapAndResource(&heapDesc, heap.As<ddi::HeapHandle>(),
                                                      ddi::RuntimeResourceHandle{}, nullptr, ddi::ResourceHandle{}),
                kOk);
            desc.heap = heap.As<ddi::HeapHandle>();
            desc.heapOffset = info.alignment;
            ASSERT_EQ(device.Device().CreateHeapAndResource(nullptr, ddi::HeapHandle{}, ddi::RuntimeResourceHandle{},
                                                            &desc, placedResource.As<ddi::ResourceHandle>()),
                      kOk);
            resource = placedResource.As<ddi::ResourceHandle>();
        } else {
            resource = device.CreateCommitted(desc);
            ASSERT_TRUE(resource);
        }
        const uint64_t address = device.AddressOf(resource);
        ASSERT_NE(address, 0u);
        // The memory layer places allocations on 64 KB pages, whatever alignment they ask.
        EXPECT_EQ(address % std::min<uint64_t>(info.alignment, 65536), 0u) << info.alignment;

        // The subresources follow one another inside the allocation, each with rows at least as long as its width.
        const bool volume = texture.dimension == ddi::ResourceDimension::Texture3D;
        // A volume counts as one slice, because its depth belongs to each level and shrinks with
        // it; an array keeps all its slices at every level.
        const uint32_t slices = volume ? 1 : texture.depthOrArraySize;
        // The first byte past the subresources seen so far. It only grows, because each offset is
        // checked against it before it moves on.
        uint64_t end = 0;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            for (uint32_t mip = 0; mip < texture.mips; ++mip) {
                ddi::SubresourceLayout layout{};
                // Levels vary fastest in the subresource index: with four levels, level 3 of slice
                // 0 is 3 and level 0 of slice 1 would be 4.
                device.Call(&ddi::DeviceTable::getSubresourceLayout, resource, slice * texture.mips + mip, &layout);
                // Each level halves the size, rounding down, and stops at 1: level 5 of a height
                // of 19 is 19 >> 5 = 0, which becomes 1.
                const uint32_t width = std::max(texture.width >> mip, 1u);
                const uint32_t height = std::max(texture.height >> mip, 1u);
                const uint32_t depth = volume ? std::max<uint32_t>(texture.depthOrArraySize >> mip, 1) : 1;
                SCOPED_TRACE(testing::Message() << "slice " << slice << ", mip " << mip);
                // Lower bounds, so the driver may pad rows and slices. Level 1 of "Volume" is
                // 16x16x4 at 16 bytes a texel: rows of at least 256 bytes, slices of at least 4096
                // and 16384 bytes in all.
                EXPECT_GE(layout.rowPitch, width * texture.bytesPerTexel);
                EXPECT_GE(layout.depthPitch, uint64_t{layout.rowPitch} * height);
                // A gap before a subresource is allowed, for alignment, but an overlap with the
                // one before is not.
                EXPECT_GE(layout.offset, end);
                end = layout.offset + uint64_t{layout.depthPitch} * depth;
            }
        }
        // As the subresources were found in rising order, the end of the last one bounds them all.
        EXPECT_LE(end, info.size);

        // A view of all levels, and one of the second level alone (of the last slice, for arrays).
        test::Storage descriptors;
        const ddi::DescriptorHeapDesc heapArgs = {.type = ddi::DescriptorHeapType::View, .count = 2, .nodeMask = 1};
        ASSERT_EQ(device.Call(&ddi::DeviceTable::createDescriptorHeap, &heapArgs,
                              descriptors.As<ddi::DescriptorHeapHandle>()),
                  kOk);
        const ddi::CpuDescriptor cpu =
            device.Call(&ddi::DeviceTable::getCpuDescriptorStart, descriptors.As<ddi::DescriptorHeapHandle>());
        // The driver chooses the descriptor's size, so the second view's place has to be worked
        // out from this stride, in bytes.
        const uint32_t stride = device.Call(&ddi::DeviceTable::getDescriptorSize, ddi::DescriptorHeapType::View);
        for (uint32_t which = 0; which < 2; ++which) {
            // A texture of one level has no second one, so min(1, 0) makes "Array" view level 0
            // again, and only its slice range differs from the first view's.
            const uint32_t first = which == 0 ? 0 : std::min<uint32_t>(1, texture.mips - 1);
            const uint32_t count = which == 0 ? texture.mips : 1;
            ddi::ShaderResourceViewDesc view{};
            view.format = texture.format;
            view.dimension = volume ? ddi::ViewDimension::Texture3D : ddi::ViewDimension::Texture2D;
            view.resource = resource;
            view.componentMapping = ddi::kDefaultComponentMapping;
            if (volume) {
                view.volume = {.mostDetailedMip = first, .mipCount = count};
            } else {
                // For the six slices of "Array" this asks for slices 0 to 5, then for slice 5
                // alone; with a single slice both views start at 0.
                view.texture = {.mostDetailedMip = first,
                                .firstArraySlice = which == 0 ? 0u : slices - 1,
                                .mipCount = count,
                                .arraySize = which == 0 ? slices : 1u};
            }
            auto* place = static_cast<std::byte*>(cpu) + which * stride;
            ASSERT_EQ(device.Call(&ddi::DeviceTable::createShaderResourceView, &view, ddi::CpuDescriptor{place}), kOk);
            // The descriptor is copied out of the heap as raw words, so the fields below are read
            // from exactly what the driver wrote.
            ImageDescriptor packed;
            std::memcpy(packed.words.data(), place, sizeof packed.words);
            SCOPED_TRACE(which == 0 ? "all levels" : "one level");
            // Both views must hold the texture's own address, even the one that starts at level 1:
            // the level is selected by kBaseLevel, not by moving the address. The low eight bits
            // are left out of the comparison.
            EXPECT_EQ(packed.Address() & ~uint64_t{0xFFFFF}, address & ~uint64_t{0xFFFFF});
            EXPECT_EQ(packed.Address() >> 8, address >> 8);
            EXPECT_EQ(packed.Get(field::kType), texture.type);
            EXPECT_EQ(packed.Get(field::kDataFormat), texture.dataFormat);
            // Sizes are stored less one and describe level 0 whichever level is viewed: a width of
            // 256 gives 255 in both views. The pitch is only bounded from below, since rows may be
            // padded.
            EXPECT_EQ(packed.Get(field::kWidthLessOne), texture.width - 1);
            EXPECT_EQ(packed.Get(field::kHeightLessOne), texture.height - 1);
            EXPECT_GE(packed.Get(field::kPitchLessOne), texture.width - 1);
            EXPECT_EQ(packed.Get(field::kBaseLevel), first);
            // The last level is inclusive: all four levels of "Plain" give 0 and 0 + 4 - 1 = 3,
            // its second level alone gives 1 and 1.
            EXPECT_EQ(packed.Get(field::kLastLevel), first + count - 1);
            // The whole texture's depth or slice count, less one, in both views: 7 for "Volume",
            // and 5 for "Array" even where only slice 5 is viewed. The view's own slices show in
            // kBaseSlice and kLastSlice.
            EXPECT_EQ(packed.Get(field::kDepthLessOne), (volume ? texture.depthOrArraySize : slices) - 1u);
            if (!volume) {
                EXPECT_EQ(packed.Get(field::kBaseSlice), which == 0 ? 0u : slices - 1);
                EXPECT_EQ(packed.Get(field::kLastSlice), slices - 1);
            }
        }
        device.Call(&ddi::DeviceTable::destroyDescriptorHeap, descriptors.As<ddi::DescriptorHeapHandle>());
        // The texture goes before the heap that it lies in.
        if (placed) {
            device.Call(&ddi::DeviceTable::destroyHeapAndResource, ddi::HeapHandle{},
                        placedResource.As<ddi::ResourceHandle>());
            device.Call(&ddi::DeviceTable::destroyHeapAndResource, heap.As<ddi::HeapHandle>(), ddi::ResourceHandle{});
        }
        // Asked last, so that errors raised by the destroy calls count too.
        EXPECT_TRUE(device.Device().TakeErrors().empty());
    }
    adapter.Close();
}

// Shares the plain fixture without parameters: each of its tests runs once, on a single adapter,
// not once per model.
class TextureLimits : public test::TableTest {};

TEST_F(TextureLimits, OutsideTheLimitsAreRefused) {
    sim::RuntimeAdapter adapter;
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    {
        TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);
        // Each row breaks one limit and keeps the rest in range, so a refusal points to that
        // limit. 16385 is one past the 16384 texels that D3D12 allows, and 256x256 has nine levels
        // down to 1x1, so ten is one too many.
        struct Refused {
            const char* what;
            uint32_t width;
            uint32_t height;
            uint16_t mips;
            uint32_t samples;
        };
        for (const Refused& refused :
             {Refused{"too wide", 16385, 16, 1, 1}, Refused{"too many levels", 256, 256, 10, 1},
              Refused{"three samples", 64, 64, 1, 3}}) {
            SCOPED_TRACE(refused.what);
            ddi::ResourceDesc desc = DescOf(kTextures[0]);
            desc.width = refused.width;
            desc.height = refused.height;
            desc.mipLevels = refused.mips;
            desc.sampleCount = refused.samples;
            // A refusal shows as a null handle.
            EXPECT_FALSE(device.CreateCommitted(desc));
        }
        // A buffer may be wider than any texture.
        EXPECT_TRUE(device.CreateBuffer(1 << 20));
    }
    adapter.Close();
}

// The runtime asks the driver for a format's quality levels at a texture's sample count before it makes the texture,
// and refuses a count that the driver offers none of (16 samples, 3 samples) or a quality past the levels that it
// reports, as it does no samples and a quality of one sample, though the driver itself makes a texture of 16. What
// the driver offers it makes.
TEST_F(TextureLimits, TheRuntimeRefusesSamplesOfAQualityThatTheDriverDoesNotOffer) {
    sim::RuntimeAdapter adapter;
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    {
        TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);
        const auto levelsOf = [&](ddi::DxgiFormat format, uint32_t samples) {
            // Starts at 0, so a call that writes nothing counts as no levels offered.
            uint32_t levels = 0;
            device.Call(&ddi::DeviceTable::checkMultisampleQualityLevels, format, samples, 0u, &levels);
            return levels;
        };
        const uint32_t fourLevels = levelsOf(ddi::DxgiFormat::R8G8B8A8Unorm, 4);
        // Without a level, fourLevels - 1 in the cases below would wrap round to the largest
        // 32-bit value. The count of 16 is checked as well, because the cases expect its refusal
        // on the ground that the driver reports no levels for it.
        ASSERT_GT(fourLevels, 0u);
        ASSERT_EQ(levelsOf(ddi::DxgiFormat::R8G8B8A8Unorm, 16), 0u);
        struct Case {
            const char* what;
            ddi::DxgiFormat format;
            uint32_t samples;
            uint32_t quality;
            HResult expected;
        };
        // Qualities count from 0, so with n levels n - 1 is the last that is accepted and n the
        // first that is refused; both are derived from the driver's answer.
        const Case cases[] = {
            {"four samples", ddi::DxgiFormat::R8G8B8A8Unorm, 4, 0, kOk},
            {"the last quality of four", ddi::DxgiFormat::R8G8B8A8Unorm, 4, fourLevels - 1, kOk},
            {"a quality past four's", ddi::DxgiFormat::R8G8B8A8Unorm, 4, fourLevels, kInvalidArg},
            {"sixteen samples", ddi::DxgiFormat::R8G8B8A8Unorm, 16, 0, kInvalidArg},
            {"sixteen samples of floats", ddi::DxgiFormat::R32G32B32A32Float, 16, 0, kInvalidArg},
            {"three samples", ddi::DxgiFormat::R8G8B8A8Unorm, 3, 0, kInvalidArg},
            {"no samples", ddi::DxgiFormat::R8G8B8A8Unorm, 0, 0, kInvalidArg},
            {"a quality of one sample", ddi::DxgiFormat::R8G8B8A8Unorm, 1, 1, kInvalidArg},
        };
        // Makes a committed texture of `desc`, through the runtime or straight through the driver, and lets it go.
        const auto create = [&](const ddi::ResourceDesc& desc, bool throughRuntime) {
            const ddi::HeapDesc heap = {
                .size = ~uint64_t{0}, .pool = ddi::MemoryPool::Local, .creationNodeMask = 1, .visibleNodeMask = 1};
            // Two byte counts come back in one value: the low half for the heap object, the high
            // half for the resource object.
            const uint64_t sizes = device.Call(&ddi::DeviceTable::calcHeapAndResourceSizes, &heap, &desc);
            std::vector<std::byte> heapStorage(Low32(sizes));
            std::vector<std::byte> resourceStorage(High32(sizes));
            const ddi::HeapHandle heapHandle{heapStorage.data()};
            const ddi::ResourceHandle resource{resourceStorage.data()};
            // Only the first path meets the runtime's sample check; the second calls the driver's
            // table directly, with a null runtime handle.
            const HResult result = throughRuntime
                                       ? device.Device().CreateHeapAndResource(&heap, heapHandle, {}, &desc, resource)
                                       : device.Call(&ddi::DeviceTable::createHeapAndResource, &heap, heapHandle,
                                                     ddi::RuntimeResourceHandle{}, &desc, resource);
            // Only what was made is destroyed, and before returning, because both objects live in
            // the vectors above, which end with this call.
            if (result == kOk) {
                device.Call(&ddi::DeviceTable::destroyHeapAndResource, heapHandle, resource);
            }
            return result;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The fixture's DescOf, not the one above: it takes flags, and D3D12 wants a
            // multisampled texture to be usable as a render target or for depth-stencil.
            ddi::ResourceDesc desc = test::DescOf(test::Texture2d{64, 64, c.format, ddi::ResourceDesc::RenderTarget});
            desc.sampleCount = c.samples;
            desc.sampleQuality = c.quality;
            EXPECT_EQ(create(desc, true), c.expected);
        }
        // The driver, asked without the runtime's check, makes the texture of 16 samples that the runtime refuses.
        ddi::ResourceDesc sixteen =
            test::DescOf(test::Texture2d{64, 64, ddi::DxgiFormat::R8G8B8A8Unorm, ddi::ResourceDesc::RenderTarget});
        sixteen.sampleCount = 16;
        EXPECT_EQ(create(sixteen, false), kOk);
    }
    adapter.Close();
}

// The presentation table shows a subresource of a texture: the kernel-mode driver hears of the allocation that holds
// it, through the device that asks, even after a later device has gone. A subresource the texture lacks, or no
// texture, is refused without a call.
TEST_F(TextureLimits, DisplaysASubresourceThroughTheDeviceThatAsks) {
    sim::RuntimeAdapter adapter(sim::kDefaultAdapter);
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    // The table belongs to the adapter and serves both devices; the device meant is named in the
    // arguments of each call.
    const ddi::PresentationTable& table = adapter.Tables().presentation;
    {
        TableDevice first(adapter);
        ASSERT_EQ(first.Create(), kOk);
        const ddi::ResourceHandle texture = first.CreateCommitted(DescOf(kTextures[0]));
        ASSERT_TRUE(texture);
        ddi::AllocationHandle shown = 0;
        {
            // The second device is made later and destroyed before the first one asks, so the call
            // below must go through the device in its arguments and not through the latest one
            // made.
            TableDevice second(adapter);
            ASSERT_EQ(second.Create(), kOk);
            const ddi::ResourceHandle other = second.CreateCommitted(DescOf(kTextures[1]));
            ASSERT_TRUE(other);
            // Subresource 5 is the last of six slices of one level.
            ddi::DisplayModeArgs args = {second.Device().Handle(), other, 5};
            EXPECT_EQ(table.setDisplayMode(&args), kOk);
            shown = adapter.Kernel().DisplayedAllocation();
            EXPECT_NE(shown, 0u);
        }
        // Subresource 3 is the last of four levels, the highest index that this texture accepts.
        ddi::DisplayModeArgs args = {first.Device().Handle(), texture, 3};
        EXPECT_EQ(table.setDisplayMode(&args), kOk);
        EXPECT_NE(adapter.Kernel().DisplayedAllocation(), 0u);
        // Differs from the second device's allocation, so the request really took effect and no
        // old value was left standing.
        EXPECT_NE(adapter.Kernel().DisplayedAllocation(), shown);
        shown = adapter.Kernel().DisplayedAllocation();

        // Index 4 is the first past the texture's four subresources; the other request names no
        // texture. The allocation noted above must still be the displayed one after both.
        for (ddi::DisplayModeArgs refused : {ddi::DisplayModeArgs{first.Device().Handle(), texture, 4},
                                             ddi::DisplayModeArgs{first.Device().Handle(), {}, 0}}) {
            EXPECT_EQ(table.setDisplayMode(&refused), kInvalidArg);
        }
        EXPECT_EQ(adapter.Kernel().DisplayedAllocation(), shown);
        EXPECT_EQ(adapter.Kernel().Fault().value_or(""), "");
    }
    adapter.Close();
}

}  // namespace
}  // namespace yub
