/*
 * Creates views, samplers, descriptor heaps and fixed-function states through the driver's device
 * table and compares the records left in memory with the codes expected for them. The fixture
 * holds one heap of eight view descriptors and one texture; a test hands a slot's address to a
 * create call, then copies the bytes back out as a FakeDescriptor. Slots are plain memory that
 * later calls overwrite, so each result must be read after the call that wrote it. State blocks
 * take no slot: they are built in storage the test supplies, as the runtime would supply it. A few
 * conversion functions are also called directly, without the table.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver/pipeline/objects/descriptor_heap.h"
#include "driver/pipeline/states/state_blocks.h"
#include "driver/pipeline/views/view_builders.h"
#include "platform/ddi/records/states.h"
#include "platform/ddi/records/views.h"
#include "tests/driver/device/ddi_object_fixture.h"

namespace yub {
namespace {

using namespace test;
using Flag = HwlViewRecord::Flag;

// Fixture whose heap is created before its start address is asked for and destroyed before the
// base class tears down, the reverse of the order in SetUp.
class ViewTest : public DdiObjectTest {
protected:
    void SetUp() override {
        DdiObjectTest::SetUp();
        // Eight descriptors make slots 0 to 7 valid; the copy test uses all of them, so a smaller
        // count would send its writes past the heap.
        const ddi::DescriptorHeapDesc desc = {.type = ddi::DescriptorHeapType::View,
                                              .count = 8,
                                              .flags = ddi::DescriptorHeapDesc::kFlagShaderVisible,
                                              .nodeMask = 1};
        ASSERT_EQ(Call(&ddi::DeviceTable::createDescriptorHeap, &desc, heap.handle()), kOk);
        start = static_cast<std::byte*>(Call(&ddi::DeviceTable::getCpuDescriptorStart, heap.handle()));
        // The views below reach up to mip 3 and array slice 4 of this texture, so shrinking it
        // would leave them naming parts it lacks.
        texture = CreateResource(Texture2D(64, 64, 4, 6), Committed());
    }
    void TearDown() override {
        Call(&ddi::DeviceTable::destroyDescriptorHeap, heap.handle());
        DdiObjectTest::TearDown();
    }

    // Steps by the fake descriptor size with no bounds check, so the caller must keep the index
    // below 8. The stride is right only while the driver reports the same size for view
    // descriptors, which the first test checks.
    void* Slot(uint32_t index) const { return start + index * kFakeDescriptorSize; }
    // Returns a copy, so a descriptor read earlier keeps its values when the slot is written
    // again, and a fresh result needs a fresh Read.
    FakeDescriptor Read(uint32_t index) const {
        FakeDescriptor descriptor;
        std::memcpy(&descriptor, Slot(index), sizeof descriptor);
        return descriptor;
    }
    // The surface held by the driver's object behind the handle; views are expected to record this
    // very pointer, so tests compare addresses and not contents.
    const HwlSurface* SurfaceOfTexture() const { return ObjectOf<DdiResource>(texture)->Surface(); }

    Storage<ddi::DescriptorHeapHandle> heap;
    // Null until SetUp has created the heap; Slot and Read depend on it.
    std::byte* start = nullptr;
    ddi::ResourceHandle texture;
};

// Shader-resource and unordered-access views each get a slot of their own, 0 to 6, while target
// and depth views go to a local buffer.
TEST_F(ViewTest, EveryViewKindDecodesToWhatWasAsked) {
    EXPECT_EQ(Call(&ddi::DeviceTable::getDescriptorSize, ddi::DescriptorHeapType::View), kFakeDescriptorSize);
    EXPECT_NE(Call(&ddi::DeviceTable::getGpuDescriptorStart, heap.handle()), 0u);

    // Taken three bits at a time from the low end, 0x1688 holds 0, 1, 2, 3 with bit 12 above them:
    // each channel selects itself. That is why the flags expected below are Cube alone, without
    // ExplicitSwizzle.
    ddi::ShaderResourceViewDesc cube = {.format = ddi::DxgiFormat{28},
                                        .dimension = ddi::ViewDimension::TextureCube,
                                        .resource = texture,
                                        .componentMapping = 0x1688};
    cube.cube = {.mostDetailedMip = 1, .mipCount = 2, .firstFace = 0, .cubeCount = 1, .minLodClamp = 0.5f};
    ASSERT_EQ(Call(&ddi::DeviceTable::createShaderResourceView, &cube, Slot(0)), kOk);
    FakeDescriptor read = Read(0);
    EXPECT_EQ(read.kind, FakeDescriptor::Image);
    EXPECT_EQ(read.view.surface, SurfaceOfTexture());
    EXPECT_EQ(read.view.formatCode, 8u);
    EXPECT_EQ(read.view.numberCode, 1u);
    EXPECT_EQ(read.view.flags, uint32_t{Flag::Cube});
    // One cube counts as six array slices, so cubeCount 1 becomes 6.
    EXPECT_EQ(read.view.arraySize, 6u);
    EXPECT_EQ(read.view.mostDetailedMip, 1u);
    EXPECT_EQ(read.view.minLodClamp, 0.5f);

    // A swizzle of (B, G, R, 1) and a stencil-plane format.
    ddi::ShaderResourceViewDesc swizzled = cube;
    // The copy keeps the cube view's resource; format, dimension, mapping and range are all
    // replaced, so no Cube flag may remain.
    swizzled.format = ddi::DxgiFormat{47};
    swizzled.dimension = ddi::ViewDimension::Texture2D;
    // Three bits per output channel, lowest first: 2 at bit 0, 1 at bit 3, 0 at bit 6 and 5 at bit
    // 9.
    swizzled.componentMapping = 2 | 1 << 3 | 0 << 6 | 5 << 9;
    swizzled.texture = {.mostDetailedMip = 0, .firstArraySlice = 2, .mipCount = 1, .arraySize = 3};
    ASSERT_EQ(Call(&ddi::DeviceTable::createShaderResourceView, &swizzled, Slot(1)), kOk);
    read = Read(1);
    EXPECT_EQ(read.view.flags, uint32_t{Flag::TwoDimensional | Flag::ExplicitSwizzle});
    // Source channel n becomes 0x1802 + n, so 2, 1, 0 give 0x1804, 0x1803, 0x1802; the constant
    // one, selector 5, becomes 0x1801.
    EXPECT_EQ(read.view.swizzle, (std::array<uint32_t, 4>{0x1804, 0x1803, 0x1802, 0x1801}));
    // The description names no plane here, so the 1 has to come from the format.
    EXPECT_EQ(read.view.plane, 1u);
    EXPECT_EQ(read.view.firstArraySlice, 2u);

    const ddi::ResourceHandle buffer = CreateResource(Buffer(4096), Committed());
    ddi::ShaderResourceViewDesc structured = {.dimension = ddi::ViewDimension::Buffer, .resource = buffer};
    // The first element is 2 to the power 32, which a 32-bit field would cut to 0. It also lies
    // far beyond the 4096-byte buffer, so creation succeeds without holding the range against the
    // buffer's size.
    structured.buffer = {.firstElement = 0x100000000, .elementCount = 10, .structureStride = 16};
    ASSERT_EQ(Call(&ddi::DeviceTable::createShaderResourceView, &structured, Slot(2)), kOk);
    read = Read(2);
    EXPECT_EQ(read.kind, FakeDescriptor::Buffer);
    EXPECT_EQ(read.view.firstElement, 0x100000000u);
    EXPECT_EQ(read.view.flags, uint32_t{Flag::UnorderedOrStructured});

    ddi::UnorderedAccessViewDesc counted = {
        .dimension = ddi::ViewDimension::Buffer, .resource = buffer, .counter = buffer, .counterOffset = 64};
    // A stride of 0 with flags 1 asks for a raw view, in contrast to the structured one above.
    counted.buffer = {.firstElement = 4, .elementCount = 8, .structureStride = 0, .flags = 1};
    ASSERT_EQ(Call(&ddi::DeviceTable::createUnorderedAccessView, &counted, Slot(3)), kOk);
    read = Read(3);
    // In a buffer's record the dimension bits do not tell a shape: a raw view sets both of these
    // and leaves UnorderedOrStructured clear.
    EXPECT_EQ(read.view.flags, uint32_t{Flag::OneDimensional | Flag::TwoDimensional});
    // The counter lives in the same buffer as the elements, but it is recorded apart from the
    // view, with its own surface and its byte offset unchanged.
    EXPECT_EQ(read.counter.counter, ObjectOf<DdiResource>(buffer)->Surface());
    EXPECT_EQ(read.counter.offset, 64u);

    // The texture was made by Texture2D, yet the view asks for three dimensions: the flags follow
    // the view's description and not the resource.
    ddi::UnorderedAccessViewDesc volume = {
        .format = ddi::DxgiFormat{2}, .dimension = ddi::ViewDimension::Texture3D, .resource = texture};
    volume.texture = {.mipSlice = 2, .firstArraySlice = 1, .arraySize = 3};
    ASSERT_EQ(Call(&ddi::DeviceTable::createUnorderedAccessView, &volume, Slot(4)), kOk);
    read = Read(4);
    EXPECT_EQ(read.view.flags, uint32_t{Flag::ThreeDimensional | Flag::UnorderedOrStructured});
    EXPECT_EQ(read.view.formatCode, 19u);
    // An unordered-access view names a single mip, and it lands in the field that holds the first
    // mip of a shader-resource view.
    EXPECT_EQ(read.view.mostDetailedMip, 2u);

    // Null views: a null image, and for unordered access a zero record that is still marked as one.
    ddi::ShaderResourceViewDesc none = {.dimension = ddi::ViewDimension::Texture2D};
    ASSERT_EQ(Call(&ddi::DeviceTable::createShaderResourceView, &none, Slot(5)), kOk);
    EXPECT_EQ(Read(5).kind, FakeDescriptor::None);
    ddi::UnorderedAccessViewDesc noUav = {.dimension = ddi::ViewDimension::Texture2D};
    ASSERT_EQ(Call(&ddi::DeviceTable::createUnorderedAccessView, &noUav, Slot(6)), kOk);
    EXPECT_EQ(Read(6).view.flags, uint32_t{Flag::UnorderedOrStructured});
    EXPECT_EQ(Read(6).view.surface, nullptr);

    // The create call takes any destination of descriptor size, so a local buffer serves and no
    // render-target or depth heap is needed.
    std::byte target[kFakeDescriptorSize];
    const ddi::RenderTargetViewDesc rtv = {.format = ddi::DxgiFormat{28},
                                           .dimension = ddi::ViewDimension::Texture2D,
                                           .resource = texture,
                                           .fields = {3, 1, 2}};
    ASSERT_EQ(Call(&ddi::DeviceTable::createRenderTargetView, &rtv, static_cast<void*>(target)), kOk);
    std::memcpy(&read, target, sizeof read);
    EXPECT_EQ(read.kind, FakeDescriptor::RenderTarget);
    // The three positional fields are the mip, the first slice and the slice count: {3, 1, 2} must
    // come back in that order.
    EXPECT_EQ(read.view.mostDetailedMip, 3u);
    EXPECT_EQ(read.view.firstArraySlice, 1u);
    EXPECT_EQ(read.view.arraySize, 2u);
    const ddi::DepthStencilViewDesc dsv = {.format = ddi::DxgiFormat{40},
                                           .dimension = ddi::ViewDimension::Texture2D,
                                           .resource = texture,
                                           .flags = ddi::DepthStencilViewDesc::kReadOnlyStencil,
                                           .fields = {0, 0, 1}};
    ASSERT_EQ(Call(&ddi::DeviceTable::createDepthStencilView, &dsv, static_cast<void*>(target)), kOk);
    std::memcpy(&read, target, sizeof read);
    EXPECT_EQ(read.kind, FakeDescriptor::DepthStencil);
    // The view is two-dimensional, so the bit named ThreeDimensional cannot be read by its name in
    // a depth-stencil record.
    EXPECT_EQ(read.view.flags, uint32_t{Flag::ThreeDimensional} | 1u << 5);
    // The buffer still holds the previous depth view, so finding it all zero shows that a null
    // view overwrites the whole descriptor and does not merely skip the write.
    const ddi::DepthStencilViewDesc noDsv = {.dimension = ddi::ViewDimension::Texture2D};
    ASSERT_EQ(Call(&ddi::DeviceTable::createDepthStencilView, &noDsv, static_cast<void*>(target)), kOk);
    EXPECT_TRUE(std::all_of(std::begin(target), std::end(target), [](std::byte b) { return b == std::byte{0}; }));
}

TEST_F(ViewTest, SamplersTakeTheirFilterAddressAndBorderCodes) {
    // Filled by position: filter, address and border are the input, and the seven numbers after
    // them are the expected codes. Reordering the members would silently change what each row
    // means.
    struct Case {
        uint32_t filter;
        std::array<uint32_t, 3> address;
        std::array<float, 4> border;
        uint32_t minFilter, magFilter, mipFilter, reduction, anisotropy, borderKind, flags;
    };
    // With this filter the minification and magnification codes become 3 and the anisotropy code
    // becomes 4, the log2 of the 16 that the loop passes.
    constexpr uint32_t kAnisotropic = 0x55;
    // Bit 0 of the filter picks the mip code: 0x00 and 0x14 leave it clear and expect 1, while
    // 0x115 and the anisotropic row set it and expect 2. One border address, value 4, among the
    // three is enough to set UsesBorder.
    const Case cases[] = {
        // Point filtering.
        {0x00, {1, 1, 1}, {}, 0, 0, 1, 0, 0, 0, 0},
        // Linear filtering with comparison reduction; border on W only, opaque black.
        {0x115, {1, 1, 4}, {0, 0, 0, 1}, 1, 1, 2, 1, 0, HwlSamplerRecord::OpaqueBlack, HwlSamplerRecord::UsesBorder},
        // Anisotropic with maximum reduction, white and custom borders.
        {kAnisotropic | 0x180,
         {4, 2, 3},
         {1, 1, 1, 1},
         3,
         3,
         2,
         2,
         4,
         HwlSamplerRecord::OpaqueWhite,
         HwlSamplerRecord::Anisotropic | HwlSamplerRecord::UsesBorder},
        {0x14, {4, 4, 4}, {0.5f, 0, 0, 1}, 1, 1, 1, 0, 0, HwlSamplerRecord::Custom, HwlSamplerRecord::UsesBorder},
    };
    for (const Case& c : cases) {
        // Every case asks for a maximum anisotropy of 16, so the rows that expect 0 show that the
        // value is dropped unless the filter is anisotropic.
        ddi::SamplerDesc desc = {.filter = c.filter,
                                 .addressU = c.address[0],
                                 .addressV = c.address[1],
                                 .addressW = c.address[2],
                                 .lodBias = 0.25f,
                                 .maxAnisotropy = 16,
                                 .comparison = 3,
                                 .minLod = 1,
                                 .maxLod = 8};
        // The description holds the colour as a plain array, which cannot be initialised from a
        // std::array, so it is copied in before the call.
        std::copy(c.border.begin(), c.border.end(), desc.borderColor);
        ASSERT_EQ(Call(&ddi::DeviceTable::createSampler, &desc, Slot(0)), kOk);
        // Binding a reference to a member of the returned temporary keeps the whole descriptor
        // alive to the end of the loop body.
        const HwlSamplerRecord& sampler = Read(0).sampler;
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(sampler.minFilter, c.minFilter);
        EXPECT_EQ(sampler.magFilter, c.magFilter);
        EXPECT_EQ(sampler.mipFilter, c.mipFilter);
        EXPECT_EQ(sampler.filterMode, c.reduction);
        EXPECT_EQ(sampler.maxAnisotropyCode, c.anisotropy);
        EXPECT_EQ(sampler.borderColorType, c.borderKind);
        EXPECT_EQ(sampler.flags, c.flags);
        EXPECT_EQ(sampler.lodBias, 0.25f);
        EXPECT_EQ(sampler.maxLod, 8.0f);
        // The other kinds stand for fixed colours, so the stored components are compared for a
        // custom colour alone.
        if (c.borderKind == HwlSamplerRecord::Custom) {
            EXPECT_EQ(sampler.borderColor[0], 0.5f);
        }
    }
    // The result rounds down, so 3 gives 1, and a value above 16 gives 0 instead of being clamped
    // to 4.
    EXPECT_EQ(AnisotropyLog2(1), 0u);
    EXPECT_EQ(AnisotropyLog2(3), 1u);
    EXPECT_EQ(AnisotropyLog2(16), 4u);
    EXPECT_EQ(AnisotropyLog2(17), 0u);

    HwlSamplerRecord fromRoot;
    const ddi::StaticSamplerDesc root = {.filter = 0x15,
                                         .addressU = 4,
                                         .addressV = 1,
                                         .addressW = 1,
                                         .borderColor = ddi::StaticSamplerDesc::OpaqueWhite,
                                         .maxLod = 4};
    // Static samplers bypass the descriptor heap and are converted straight into a record. Address
    // mode 4 becomes code 6 and mode 1 becomes 0, so {4, 1, 1} reads back as {6, 0, 0}.
    ConvertStaticSampler(root, fromRoot);
    EXPECT_EQ(fromRoot.borderColorType, HwlSamplerRecord::OpaqueWhite);
    EXPECT_EQ((std::array{fromRoot.addressU, fromRoot.addressV, fromRoot.addressW}),
              (std::array<uint32_t, 3>{6, 0, 0}));
    // Without a border address the colour choice is not taken.
    HwlSamplerRecord wrapped;
    ConvertStaticSampler({.filter = 0x15,
                          .addressU = 1,
                          .addressV = 1,
                          .addressW = 1,
                          .borderColor = ddi::StaticSamplerDesc::OpaqueWhite,
                          .maxLod = 4},
                         wrapped);
    EXPECT_EQ(wrapped.borderColorType, HwlSamplerRecord::TransparentBlack);
    EXPECT_FALSE(wrapped.flags & HwlSamplerRecord::UsesBorder);
}

// A constant-buffer view reaches at most 65536 bytes, whatever size it asks for.
TEST_F(ViewTest, AConstantBufferViewReachesAtMost65536Bytes) {
    // The sizes lie below, at and above the limit. 100 stays 100, so small sizes are not rounded
    // up, and 100000 is cut to 65536.
    for (const auto& [asked, kept] : {std::pair{100u, 100u}, std::pair{65536u, 65536u}, std::pair{100000u, 65536u}}) {
        // The address needs more than 32 bits, so losing its upper half would show.
        const ddi::ConstantBufferViewDesc desc = {.address = 0x123400000, .size = asked};
        Call(&ddi::DeviceTable::createConstantBufferView, &desc, Slot(0));
        const FakeDescriptor read = Read(0);
        EXPECT_EQ(read.kind, FakeDescriptor::ConstantBuffer) << asked;
        EXPECT_EQ(read.constantBuffer.address, 0x123400000u) << asked;
        EXPECT_EQ(read.constantBuffer.size, kept) << asked;
        // The stride is 65536 even for the view of 100 bytes; it does not follow the size.
        EXPECT_EQ(read.constantBuffer.stride, 65536u) << asked;
    }
}

TEST_F(ViewTest, DescriptorHeapsAndCopies) {
    // Shader-visible heaps need descriptors; others need none.
    Storage<ddi::DescriptorHeapHandle> empty;
    // A count of 0 is refused with kOutOfMemory while the heap is shader-visible, and the
    // storage's object stays null, so the same storage can be used again once the flag is cleared.
    ddi::DescriptorHeapDesc desc = {.type = ddi::DescriptorHeapType::Sampler,
                                    .count = 0,
                                    .flags = ddi::DescriptorHeapDesc::kFlagShaderVisible,
                                    .nodeMask = 1};
    EXPECT_EQ(Call(&ddi::DeviceTable::createDescriptorHeap, &desc, empty.handle()), kOutOfMemory);
    EXPECT_EQ(empty.object, nullptr);
    desc.flags = 0;
    EXPECT_EQ(Call(&ddi::DeviceTable::createDescriptorHeap, &desc, empty.handle()), kOk);
    // A heap without descriptors is still a valid object that must be destroyed, but both of its
    // start addresses are zero.
    EXPECT_EQ(Call(&ddi::DeviceTable::getCpuDescriptorStart, empty.handle()), nullptr);
    EXPECT_EQ(Call(&ddi::DeviceTable::getGpuDescriptorStart, empty.handle()), 0u);
    Call(&ddi::DeviceTable::destroyDescriptorHeap, empty.handle());
    // The heap above was destroyed first, so its storage is free for this attempt, which the node
    // mask alone makes invalid.
    desc.nodeMask = 8;
    EXPECT_EQ(Call(&ddi::DeviceTable::createDescriptorHeap, &desc, empty.handle()), kInvalidArg);

    // Three single sources into one range of three, and one range of two into two ranges of one.
    for (uint32_t i = 0; i < 8; ++i) {
        // Fills slot i with the byte i + 1, so slot 0 holds 1 and slot 7 holds 8; one byte of a
        // slot then tells which slot it was copied from.
        std::memset(Slot(i), static_cast<int>(i + 1), kFakeDescriptorSize);
    }
    const ddi::CpuDescriptor to[1] = {Slot(0)};
    const uint32_t toSizes[1] = {3};
    const ddi::CpuDescriptor from[3] = {Slot(7), Slot(5), Slot(6)};
    // A null size array means that each range is one descriptor long. Sources 7, 5 and 6 fill
    // slots 0, 1 and 2 in that order, giving 8, 6 and 7; the ranges of the two sides need not line
    // up.
    Call(&ddi::DeviceTable::copyDescriptorRanges, 1u, to, toSizes, 3u, from, nullptr, ddi::DescriptorHeapType::View);
    EXPECT_EQ(static_cast<int>(*static_cast<std::byte*>(Slot(0))), 8);
    EXPECT_EQ(static_cast<int>(*static_cast<std::byte*>(Slot(1))), 6);
    EXPECT_EQ(static_cast<int>(*static_cast<std::byte*>(Slot(2))), 7);
    const ddi::CpuDescriptor single[2] = {Slot(3), Slot(4)};
    const ddi::CpuDescriptor pair[1] = {Slot(0)};
    const uint32_t pairSize[1] = {2};
    // The source range, slots 0 and 1, holds 8 and 6 from the copy just before, so the order of
    // the two calls matters to the values checked.
    Call(&ddi::DeviceTable::copyDescriptorRanges, 2u, single, nullptr, 1u, pair, pairSize,
         ddi::DescriptorHeapType::View);
    EXPECT_EQ(static_cast<int>(*static_cast<std::byte*>(Slot(3))), 8);
    EXPECT_EQ(static_cast<int>(*static_cast<std::byte*>(Slot(4))), 6);
    // A count of 0 must write nothing: slot 3 keeps its 8 until the next call copies one
    // descriptor, the 7 of slot 6.
    Call(&ddi::DeviceTable::copyDescriptors, 0u, Slot(3), Slot(6), ddi::DescriptorHeapType::View);
    EXPECT_EQ(static_cast<int>(*static_cast<std::byte*>(Slot(3))), 8);
    Call(&ddi::DeviceTable::copyDescriptors, 1u, Slot(3), Slot(6), ddi::DescriptorHeapType::View);
    EXPECT_EQ(static_cast<int>(*static_cast<std::byte*>(Slot(3))), 7);
}

// The caller supplies the memory for each state and the driver fills it in place. The blocks are
// therefore inspected directly, without a lookup through an object.
TEST_F(ViewTest, FixedFunctionStatesLandInTheRuntimesStorage) {
    ddi::BlendDesc blend{};
    blend.alphaToCoverage = 1;
    // Factors 16 and 17 read the pixel program's second colour output. Target 0 uses 16, so
    // dualSource is expected to be set; later only its factor is changed to 2.
    blend.targets[0] = {.blendEnable = 1, .sourceBlend = 16, .destinationBlend = 2, .writeMask = 0xF};
    blend.targets[1] = {.logicOpEnable = 1, .sourceBlend = 17, .logicOp = 6, .writeMask = 0x3};
    ASSERT_EQ(Call(&ddi::DeviceTable::calcBlendStateSize, &blend), sizeof(BlendStateBlock));
    BlendStateBlock block;
    Call(&ddi::DeviceTable::createBlendState, &blend, ddi::BlendStateHandle{&block});
    EXPECT_EQ(block.alphaToCoverage, 1u);
    EXPECT_EQ(block.dualSource, 1u);
    EXPECT_EQ(block.targets[0].sourceColour, 16u);
    EXPECT_EQ(block.targets[0].writeMask, 0xFu);
    EXPECT_EQ(block.targets[1].logicOpEnable, 1u);
    // The block stores the raster operation code and not the API's number: operation 6 is entry 6
    // of the table below, 0x88.
    EXPECT_EQ(block.targets[1].logicOp, 0x88u);
    // The second source on target 1 only does not count.
    blend.targets[0].sourceBlend = 2;
    // Built again in the same block, so dualSource must be written back to 0 and not just left
    // unset.
    Call(&ddi::DeviceTable::createBlendState, &blend, ddi::BlendStateHandle{&block});
    EXPECT_EQ(block.dualSource, 0u);
    // Each code is the operation applied to 0xCC for the source and 0xAA for the destination: AND
    // gives 0xCC & 0xAA = 0x88, OR gives 0xEE, and a plain copy of the source gives 0xCC.
    constexpr uint8_t kRop3[16] = {0x00, 0xFF, 0xCC, 0x33, 0xAA, 0x55, 0x88, 0x77,
                                   0xEE, 0x11, 0x66, 0x99, 0x44, 0x22, 0xDD, 0xBB};
    for (uint32_t op = 0; op < 16; ++op) {
        EXPECT_EQ(LogicOpToRop3(op), kRop3[op]) << op;
    }
    // A number outside the table falls back to 0xCC, the copy of the source, like operation 2.
    EXPECT_EQ(LogicOpToRop3(99), 0xCCu);

    const ddi::RasterizerDesc rasterizer = {.fillMode = ddi::kFillSolid,
                                            .cullMode = ddi::kCullFront,
                                            .frontCounterClockwise = 1,
                                            .depthBias = -4,
                                            .depthBiasClamp = 0.5f,
                                            .slopeScaledDepthBias = 2.0f,
                                            .depthClipEnable = 0,
                                            .multisampleEnable = 1,
                                            .forcedSampleCount = 4};
    RasterizerStateBlock raster;
    Call(&ddi::DeviceTable::createRasterizerState, &rasterizer, ddi::RasterizerStateHandle{&raster});
    EXPECT_EQ(raster.forcedSampleCount, 4u);
    EXPECT_EQ(raster.depthBias, -4);
    // Compared as a whole, so the disabled depth clip and the forced sample count must add no bit
    // of their own.
    EXPECT_EQ(raster.flags, uint32_t{RasterizerStateBlock::FrontCounterClockwise | RasterizerStateBlock::Multisample});

    const ddi::DepthStencilDesc depth = {.depthEnable = 1,
                                         .depthWriteMask = 1,
                                         .depthFunc = 4,
                                         .stencilEnable = 1,
                                         .depthBoundsEnable = 1,
                                         .stencilReadMask = 0xF0,
                                         .stencilWriteMask = 0x0F,
                                         .front = {1, 2, 3, 4},
                                         .back = {5, 6, 7, 8}};
    DepthStencilStateBlock depthBlock;
    Call(&ddi::DeviceTable::createDepthStencilState, &depth, ddi::DepthStencilStateHandle{&depthBlock});
    // The runtime reserved sixteen words for the block; the pipelines read it from there.
    std::array<uint32_t, 16> depthWords{};
    // The block is compared word by word, which fixes the position of each field as well as its
    // value; moving a member breaks this even if the names still match.
    std::memcpy(depthWords.data(), &depthBlock, sizeof depthWords);
    // The stencil masks share word 7, read mask in the low byte and write mask above it: 0x0F << 8
    // | 0xF0 = 0x0FF0. The front and back operations fill the last eight words.
    EXPECT_EQ(depthWords, (std::array<uint32_t, 16>{1, 1, 4, 0, 1, 1, 0, 0x0FF0, 1, 2, 3, 4, 5, 6, 7, 8}));

    const ddi::ElementDesc elements[3] = {{0, ddi::DxgiFormat{6}, 0, 0, 0, 0},
                                          {0, ddi::DxgiFormat{28}, 0, 12, 0, 0},
                                          {1, ddi::DxgiFormat{41}, 1, 0, 1, 1}};
    const ddi::ElementLayoutDesc layout = {elements, 3};
    // The size depends on the element count, 24 bytes for each after the header, so the layout is
    // built in a buffer of the size the driver answers and not in a local block.
    const size_t size = Call(&ddi::DeviceTable::calcElementLayoutSize, &layout);
    EXPECT_EQ(size, sizeof(ElementLayoutBlock) + 3 * 24);
    std::vector<std::byte> storage(size);
    Call(&ddi::DeviceTable::createElementLayout, &layout, ddi::ElementLayoutHandle{storage.data()});
    // Refers into the vector's bytes, so the storage must outlive it; the count is asserted before
    // the elements behind the header are indexed.
    const auto& made = *reinterpret_cast<const ElementLayoutBlock*>(storage.data());
    ASSERT_EQ(made.count, 3u);
    EXPECT_EQ(ToUnderlying(made.elements[0].format), 3u);
    EXPECT_EQ(ToUnderlying(made.elements[1].format), 17u);
    EXPECT_EQ(ToUnderlying(made.elements[2].format), 26u);
    EXPECT_EQ(made.elements[1].alignedByteOffset, 12u);
}

// Every format that vertex buffers can hold has a fetch code; sRGB and block formats have none.
TEST(ElementFormats, EachVertexFormatHasItsFetchCode) {
    // Formats without a code are part of the contract: they return kUnknownElementFormat, so a
    // caller can tell them from a real code.
    const std::pair<ddi::DxgiFormat, uint32_t> cases[] = {
        {ddi::DxgiFormat::R32G32B32A32Sint, 2},
        {ddi::DxgiFormat::R16G16B16A16Snorm, 9},
        {ddi::DxgiFormat::R32G32Float, 11},
        {ddi::DxgiFormat::R10G10B10A2Uint, 15},
        {ddi::DxgiFormat::R11G11B10Float, 16},
        {ddi::DxgiFormat::R16G16Float, 21},
        {ddi::DxgiFormat::R8G8Snorm, 31},
        {ddi::DxgiFormat::R16Unorm, 34},
        {ddi::DxgiFormat::R8Sint, 41},
        {ddi::DxgiFormat::B8G8R8A8Unorm, 42},
        {ddi::DxgiFormat::B8G8R8X8Unorm, 43},
        {ddi::DxgiFormat::R8G8B8A8UnormSrgb, kUnknownElementFormat},
        {ddi::DxgiFormat::Unknown, kUnknownElementFormat},
    };
    for (const auto& [format, code] : cases) {
        EXPECT_EQ(ElementFormatOf(format), code) << ToUnderlying(format);
    }
}

}  // namespace
}  // namespace yub
