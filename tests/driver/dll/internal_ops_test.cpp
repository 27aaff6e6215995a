#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/pipeline/objects/query_heap.h"
#include "support/bits.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/driver/compute_rig.h"

// The driver's own copies and query resolves, through the tables alone: what the compute dispatches of the internal
// pipelines leave in memory on the simulated GPU.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using test::TableDevice;

class InternalOps : public test::DirectListTest {
protected:
    void Write(uint64_t address, const std::vector<uint8_t>& bytes) {
        device_->Kernel().Memory().WriteBytes(address, bytes.data(), bytes.size());
    }

    ddi::ResourceHandle Texture(uint32_t width, uint32_t height, uint16_t depth, bool volume, bool linear,
                                uint32_t layout = 0) {
        ddi::ResourceDesc desc{};
        desc.dimension = volume ? ddi::ResourceDimension::Texture3D : ddi::ResourceDimension::Texture2D;
        desc.width = width;
        desc.height = height;
        desc.depthOrArraySize = depth;
        desc.mipLevels = 1;
        desc.format = ddi::DxgiFormat::R8G8B8A8Unorm;
        desc.sampleCount = 1;
        desc.layout = linear ? 1 : layout;
        desc.flags = ddi::ResourceDesc::UnorderedAccess;
        return device_->CreateCommitted(desc);
    }

    // A buffer that holds the pattern for copies in, and one of as many zeros for copies out; null handles when
    // either could not be made.
    std::pair<ddi::ResourceHandle, ddi::ResourceHandle> UploadAndReadback(const std::vector<uint8_t>& pattern) {
        const auto bytes = static_cast<uint32_t>(pattern.size());
        const ddi::ResourceHandle upload = device_->CreateBuffer(bytes);
        const ddi::ResourceHandle readback = device_->CreateBuffer(bytes);
        if (!upload || !readback) {
            return {};
        }
        Write(device_->AddressOf(upload), pattern);
        Write(device_->AddressOf(readback), std::vector<uint8_t>(bytes, 0));
        return {upload, readback};
    }

    // Each row of the first level of a linear texture of four bytes a texel holds the texels of the footprint's rows
    // in `pattern`.
    void ExpectRowsInPlace(ddi::ResourceHandle texture, const ddi::PlacedFootprint& footprint,
                           const std::vector<uint8_t>& pattern) {
        ddi::SubresourceLayout layout{};
        device_->Call(&DeviceTable::getSubresourceLayout, texture, 0u, &layout);
        const uint64_t base = device_->AddressOf(texture) + layout.offset;
        for (uint32_t y = 0; y < footprint.height; ++y) {
            const std::vector<uint8_t> row =
                device_->Read<uint8_t>(base + uint64_t{y} * layout.rowPitch, footprint.width * 4);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), pattern.begin() + footprint.offset + y * footprint.rowPitch))
                << "row " << y;
        }
    }
};

INSTANTIATE_TEST_SUITE_P(, InternalOps, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    }
    return out;
}

// The pitch of the rows of texels in the buffers that textures are copied from and to.
constexpr uint32_t kRowPitch = 256;

// Rows of texels of one slice in a buffer, from its start.
constexpr ddi::PlacedFootprint RowsOf(ddi::DxgiFormat format, uint32_t width, uint32_t height,
                                      uint32_t rowPitch = kRowPitch) {
    return {.offset = 0, .format = format, .width = width, .height = height, .depth = 1, .rowPitch = rowPitch};
}

// Puts into `to` what a copy of the box of texels of four bytes leaves at (toX, toY): from rows of `from` and to rows
// of `to`, which both start at `offset` and lie `rowPitch` bytes apart.
void CopyBoxOfRows(const std::vector<uint8_t>& from, std::vector<uint8_t>& to, const ddi::Box& box, uint32_t toX,
                   uint32_t toY, uint32_t rowPitch, uint32_t offset = 0) {
    for (uint32_t y = box.top; y < box.bottom; ++y) {
        std::copy_n(from.begin() + offset + y * rowPitch + box.left * 4, (box.right - box.left) * 4,
                    to.begin() + offset + (toY + y - box.top) * rowPitch + toX * 4);
    }
}

// Offsets and sizes that allow elements of 4, 2 and 1 bytes, and one of more than a thread group's worth of rows.
struct BufferCopyCase {
    uint32_t from;
    uint32_t to;
    uint32_t bytes;
};
constexpr BufferCopyCase kBufferCopies[] = {{4, 12, 1000}, {2, 6, 10}, {1, 3, 7}, {0, 4096, 3 * 4096}};

TEST_P(InternalOps, BufferCopiesMoveExactlyTheRegion) {
    Open();
    constexpr uint32_t kBytes = 8 * 4096;
    const ddi::ResourceHandle source = device_->CreateBuffer(kBytes);
    const ddi::ResourceHandle destination = device_->CreateBuffer(kBytes);
    ASSERT_TRUE(source && destination);
    const uint64_t from = device_->AddressOf(source);
    const uint64_t to = device_->AddressOf(destination);
    const std::vector<uint8_t> pattern = Pattern(kBytes, 3);
    Write(from, pattern);
    Write(to, std::vector<uint8_t>(kBytes, 0xEE));
    for (const BufferCopyCase& copy : kBufferCopies) {
        list_->Call(&CommandListTable::copyBufferRegion, destination, uint64_t{copy.to}, source, uint64_t{copy.from},
                    uint64_t{copy.bytes});
    }
    Run();
    EXPECT_EQ(Dispatches(), std::size(kBufferCopies));

    std::vector<uint8_t> expected(kBytes, 0xEE);
    for (const BufferCopyCase& copy : kBufferCopies) {
        std::copy_n(pattern.begin() + copy.from, copy.bytes, expected.begin() + copy.to);
    }
    EXPECT_EQ(device_->Read<uint8_t>(to, kBytes), expected);
}

// A texture filled from a buffer of rows, then copied box by box to a second texture, and read back into a buffer,
// with linear and with tiled textures; the layout of a linear one is known, so its texels are checked in place too.
TEST_P(InternalOps, TextureCopiesToAndFromBuffersAndBetweenTextures) {
    Open();
    constexpr uint32_t kWidth = 40;
    constexpr uint32_t kHeight = 20;
    constexpr uint32_t kBufferBytes = kRowPitch * kHeight;
    for (const bool linear : {true, false}) {
        SCOPED_TRACE(linear ? "linear" : "tiled");
        const ddi::ResourceHandle first = Texture(kWidth, kHeight, 1, false, linear);
        const ddi::ResourceHandle second = Texture(kWidth, kHeight, 1, false, linear);
        const std::vector<uint8_t> pattern = Pattern(kBufferBytes, 11);
        const auto [upload, readback] = UploadAndReadback(pattern);
        ASSERT_TRUE(first && second && upload && readback);
        ddi::SubresourceLayout secondLayout{};
        device_->Call(&DeviceTable::getSubresourceLayout, second, 0u, &secondLayout);
        Write(device_->AddressOf(second) + secondLayout.offset, std::vector<uint8_t>(secondLayout.depthPitch, 0x55));

        const ddi::PlacedFootprint footprint = RowsOf(ddi::DxgiFormat::R8G8B8A8Unorm, kWidth, kHeight);
        const ddi::TextureCopyLocation uploadRows = test::RowsLocation(upload, footprint);
        const ddi::TextureCopyLocation readbackRows = test::RowsLocation(readback, footprint);
        const ddi::TextureCopyLocation firstTexture = test::SubresourceLocation(first);
        const ddi::TextureCopyLocation secondTexture = test::SubresourceLocation(second);
        list_ = &NewList();
        list_->Call(&CommandListTable::copyTextureRegion, &firstTexture, 0u, 0u, 0u, &uploadRows,
                    static_cast<const ddi::Box*>(nullptr));
        const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
        list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
        // Two boxes: one at the origin, one that lands off it and runs to the edge.
        const ddi::Box boxes[] = {{0, 0, 0, 16, 8, 1}, {5, 3, 0, 30, 20, 1}};
        const uint32_t points[][2] = {{0, 0}, {10, 3}};
        for (uint32_t i = 0; i < 2; ++i) {
            list_->Call(&CommandListTable::copyTextureRegion, &secondTexture, points[i][0], points[i][1], 0u,
                        &firstTexture, &boxes[i]);
        }
        list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
        list_->Call(&CommandListTable::copyTextureRegion, &readbackRows, 0u, 0u, 0u, &secondTexture,
                    static_cast<const ddi::Box*>(nullptr));
        Run();
        EXPECT_EQ(Dispatches(), 4u);

        // The second texture: 0x55 where no box landed, the upload's texels where one did.
        std::vector<uint8_t> expected(kBufferBytes, 0);
        for (uint32_t y = 0; y < kHeight; ++y) {
            std::fill_n(expected.begin() + y * kRowPitch, kWidth * 4, 0x55);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            CopyBoxOfRows(pattern, expected, boxes[i], points[i][0], points[i][1], kRowPitch);
        }
        EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(readback), kBufferBytes), expected);

        if (linear) {
            ExpectRowsInPlace(first, footprint, pattern);
        }
    }
}

// Rows 256 bytes apart hold no whole number of texels of three dwords: a texture and a volume of them, filled from such
// rows and read back into them, take each row's texels from its own row and give them back there.
TEST_P(InternalOps, TexelsOfThreeDwordsCopyFromAndToRowsThatHoldNoWholeNumberOfThem) {
    Open();
    constexpr uint32_t kWidth = 10;
    constexpr uint32_t kHeight = 6;
    constexpr uint32_t kTexelBytes = 12;
    for (const uint32_t depth : {1u, 3u}) {
        SCOPED_TRACE(depth == 1 ? "2D" : "volume");
        ddi::ResourceDesc desc{};
        desc.dimension = depth == 1 ? ddi::ResourceDimension::Texture2D : ddi::ResourceDimension::Texture3D;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.depthOrArraySize = static_cast<uint16_t>(depth);
        desc.mipLevels = 1;
        desc.format = ddi::DxgiFormat::R32G32B32Float;
        desc.sampleCount = 1;
        const ddi::ResourceHandle texture = device_->CreateCommitted(desc);
        const uint32_t bytes = kRowPitch * kHeight * depth;
        const std::vector<uint8_t> pattern = Pattern(bytes, 5);
        const auto [upload, readback] = UploadAndReadback(pattern);
        ASSERT_TRUE(texture && upload && readback);
        ddi::PlacedFootprint footprint = RowsOf(ddi::DxgiFormat::R32G32B32Float, kWidth, kHeight);
        footprint.depth = depth;
        const ddi::TextureCopyLocation uploadRows = test::RowsLocation(upload, footprint);
        const ddi::TextureCopyLocation readbackRows = test::RowsLocation(readback, footprint);
        const ddi::TextureCopyLocation inTexture = test::SubresourceLocation(texture);
        list_ = &NewList();
        list_->Call(&CommandListTable::copyTextureRegion, &inTexture, 0u, 0u, 0u, &uploadRows,
                    static_cast<const ddi::Box*>(nullptr));
        const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
        list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
        list_->Call(&CommandListTable::copyTextureRegion, &readbackRows, 0u, 0u, 0u, &inTexture,
                    static_cast<const ddi::Box*>(nullptr));
        Run();

        std::vector<uint8_t> expected(bytes, 0);
        for (uint32_t row = 0; row < kHeight * depth; ++row) {
            std::copy_n(pattern.begin() + row * kRowPitch, kWidth * kTexelBytes, expected.begin() + row * kRowPitch);
        }
        EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(readback), bytes), expected);
    }
}

// Lists of different types may run at once on different engines, so the copy of each uploads its constants and
// descriptors into memory of its own: a copy recorded on a direct list and one on a compute list write to no common
// address, and each moves its bytes.
TEST_P(InternalOps, CopiesOnDirectAndComputeListsUploadIntoMemoryOfTheirOwn) {
    Open();
    constexpr uint32_t kBytes = 4096;
    constexpr uint32_t kCompute = ToUnderlying(ddi::QueueFlag::Compute);
    const ddi::ResourceHandle source = device_->CreateBuffer(kBytes);
    const ddi::ResourceHandle destination = device_->CreateBuffer(kBytes);
    const ddi::CommandAllocatorHandle computeAllocator = device_->CreateAllocator(kCompute);
    const ddi::QueueHandle computeQueue = device_->CreateQueue(kCompute);
    ASSERT_TRUE(source && destination && computeAllocator && computeQueue);
    const std::vector<uint8_t> pattern = Pattern(kBytes, 23);
    Write(device_->AddressOf(source), pattern);
    Write(device_->AddressOf(destination), std::vector<uint8_t>(kBytes, 0));

    auto uploads = [](const std::vector<sim::DecodedPacket>& trace) {
        std::set<uint64_t> addresses;
        for (const sim::DecodedPacket& packet : trace) {
            if (packet.opcode == packets::Opcode::WriteData && packet.body.size() >= 3) {
                addresses.insert(packet.body[1] | uint64_t{packet.body[2]} << 32);
            }
        }
        return addresses;
    };
    list_->Call(&CommandListTable::copyBufferRegion, destination, uint64_t{0}, source, uint64_t{0}, uint64_t{1024});
    Run();
    const std::set<uint64_t> direct = uploads(trace_);

    sim::RuntimeCommandList& computeList =
        device_->CreateList(computeAllocator, ddi::CommandListType::Direct, kCompute);
    computeList.Call(&CommandListTable::copyBufferRegion, destination, uint64_t{2048}, source, uint64_t{1024},
                     uint64_t{1024});
    std::vector<sim::DecodedPacket> computeTrace;
    Submit(*device_, computeQueue, computeList, &computeTrace, test::kComputeNode);
    const std::set<uint64_t> compute = uploads(computeTrace);

    ASSERT_FALSE(direct.empty());
    ASSERT_FALSE(compute.empty());
    for (const uint64_t address : direct) {
        EXPECT_FALSE(compute.contains(address)) << std::hex << address;
    }
    std::vector<uint8_t> expected(kBytes, 0);
    std::copy_n(pattern.begin(), 1024, expected.begin());
    std::copy_n(pattern.begin() + 1024, 1024, expected.begin() + 2048);
    EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(destination), kBytes), expected);
}

// A box copied within one texture onto a place that overlaps it leaves what a copy of a snapshot would: the program
// walks the box from the end that the destination lies beyond, so no texel is overwritten before it is read. The
// boxes span several thread groups in each direction; the last case lies beyond along x only and before along y.
TEST_P(InternalOps, CopiesThatOverlapWithinOneTextureReadEachTexelBeforeItIsOverwritten) {
    Open();
    constexpr uint32_t kWidth = 64;
    constexpr uint32_t kHeight = 48;
    constexpr uint32_t kBufferBytes = kRowPitch * kHeight;
    struct Case {
        ddi::Box box;
        uint32_t toX;
        uint32_t toY;
    };
    constexpr Case kCases[] = {
        {{0, 0, 0, 40, 30, 1}, 9, 7}, {{12, 10, 0, 60, 40, 1}, 3, 2}, {{0, 8, 0, 50, 40, 1}, 10, 0}};
    for (const bool linear : {true, false}) {
        for (const Case& copy : kCases) {
            SCOPED_TRACE(testing::Message()
                         << (linear ? "linear" : "tiled") << ", to " << copy.toX << ", " << copy.toY);
            const ddi::ResourceHandle texture = Texture(kWidth, kHeight, 1, false, linear);
            const std::vector<uint8_t> pattern = Pattern(kBufferBytes, 17);
            const auto [upload, readback] = UploadAndReadback(pattern);
            ASSERT_TRUE(texture && upload && readback);
            const ddi::PlacedFootprint footprint = RowsOf(ddi::DxgiFormat::R8G8B8A8Unorm, kWidth, kHeight);
            const ddi::TextureCopyLocation uploadRows = test::RowsLocation(upload, footprint);
            const ddi::TextureCopyLocation readbackRows = test::RowsLocation(readback, footprint);
            const ddi::TextureCopyLocation location = test::SubresourceLocation(texture);
            const auto* whole = static_cast<const ddi::Box*>(nullptr);
            const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
            list_ = &NewList();
            list_->Call(&CommandListTable::copyTextureRegion, &location, 0u, 0u, 0u, &uploadRows, whole);
            list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
            list_->Call(&CommandListTable::copyTextureRegion, &location, copy.toX, copy.toY, 0u, &location, &copy.box);
            list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
            list_->Call(&CommandListTable::copyTextureRegion, &readbackRows, 0u, 0u, 0u, &location, whole);
            Run();

            std::vector<uint8_t> expected(kBufferBytes, 0);
            for (uint32_t y = 0; y < kHeight; ++y) {
                std::copy_n(pattern.begin() + y * kRowPitch, kWidth * 4, expected.begin() + y * kRowPitch);
            }
            CopyBoxOfRows(pattern, expected, copy.box, copy.toX, copy.toY, kRowPitch);
            EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(readback), kBufferBytes), expected);
        }
    }
}

// A volume copied onto itself one slice deeper, its rows and columns whole: the copy of whole levels has no way to
// walk backwards, so it must still be made, slice by slice from the far end, as a copy of a snapshot would leave it.
TEST_P(InternalOps, AWholeVolumeCopiedOntoItselfOneSliceDeeperKeepsEverySlice) {
    Open();
    constexpr uint32_t kWidth = 16;
    constexpr uint32_t kHeight = 8;
    constexpr uint16_t kDepth = 4;
    constexpr uint32_t kSliceBytes = kRowPitch * kHeight;
    constexpr uint32_t kBufferBytes = kSliceBytes * kDepth;
    for (const bool linear : {true, false}) {
        SCOPED_TRACE(linear ? "linear" : "tiled");
        const ddi::ResourceHandle volume = Texture(kWidth, kHeight, kDepth, true, linear);
        const std::vector<uint8_t> pattern = Pattern(kBufferBytes, 23);
        const auto [upload, readback] = UploadAndReadback(pattern);
        ASSERT_TRUE(volume && upload && readback);
        ddi::PlacedFootprint footprint = RowsOf(ddi::DxgiFormat::R8G8B8A8Unorm, kWidth, kHeight);
        footprint.depth = kDepth;
        const ddi::TextureCopyLocation uploadRows = test::RowsLocation(upload, footprint);
        const ddi::TextureCopyLocation readbackRows = test::RowsLocation(readback, footprint);
        const ddi::TextureCopyLocation location = test::SubresourceLocation(volume);
        const auto* whole = static_cast<const ddi::Box*>(nullptr);
        const ddi::Box allButTheLastSlice = {0, 0, 0, kWidth, kHeight, kDepth - 1};
        const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
        list_ = &NewList();
        list_->Call(&CommandListTable::copyTextureRegion, &location, 0u, 0u, 0u, &uploadRows, whole);
        list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
        list_->Call(&CommandListTable::copyTextureRegion, &location, 0u, 0u, 1u, &location, &allButTheLastSlice);
        list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
        list_->Call(&CommandListTable::copyTextureRegion, &readbackRows, 0u, 0u, 0u, &location, whole);
        Run();

        std::vector<uint8_t> expected(kBufferBytes, 0);
        for (uint32_t z = 0; z < kDepth; ++z) {
            const uint32_t from = z == 0 ? 0 : z - 1;
            for (uint32_t y = 0; y < kHeight; ++y) {
                std::copy_n(pattern.begin() + from * kSliceBytes + y * kRowPitch, kWidth * 4,
                            expected.begin() + z * kSliceBytes + y * kRowPitch);
            }
        }
        EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(readback), kBufferBytes), expected);
    }
}

// One-dimensional textures are copied by the programs of lines, which run in rows of 64 threads and address a texel
// by its x and its slice: a buffer's rows into each slice, a box from one slice into another texture's other slice,
// the whole texture into a third, and the slices back into buffers.
TEST_P(InternalOps, OneDimensionalTexturesCopyAlongTheirLines) {
    Open();
    constexpr uint32_t kWidth = 300;
    constexpr uint32_t kSlices = 2;
    constexpr uint32_t kSliceBytes = 2048;
    ddi::ResourceDesc desc{};
    desc.dimension = ddi::ResourceDimension::Texture1D;
    desc.width = kWidth;
    desc.height = 1;
    desc.depthOrArraySize = kSlices;
    desc.mipLevels = 1;
    desc.format = ddi::DxgiFormat::R8G8B8A8Unorm;
    desc.sampleCount = 1;
    desc.flags = ddi::ResourceDesc::UnorderedAccess;
    const ddi::ResourceHandle first = device_->CreateCommitted(desc);
    const ddi::ResourceHandle second = device_->CreateCommitted(desc);
    const ddi::ResourceHandle third = device_->CreateCommitted(desc);
    const std::vector<uint8_t> pattern = Pattern(kSlices * kSliceBytes, 17);
    const auto [upload, readback] = UploadAndReadback(pattern);
    ASSERT_TRUE(first && second && third && upload && readback);
    auto rows = [&](ddi::ResourceHandle buffer, uint32_t slice) {
        return test::RowsLocation(buffer, {.offset = slice * kSliceBytes,
                                           .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                           .width = kWidth,
                                           .height = 1,
                                           .depth = 1,
                                           .rowPitch = kWidth * 4});
    };
    const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
    for (uint32_t slice = 0; slice < kSlices; ++slice) {
        const ddi::TextureCopyLocation from = rows(upload, slice);
        const ddi::TextureCopyLocation to = test::SubresourceLocation(first, slice);
        list_->Call(&CommandListTable::copyTextureRegion, &to, 0u, 0u, 0u, &from,
                    static_cast<const ddi::Box*>(nullptr));
        const ddi::TextureCopyLocation cleared = test::SubresourceLocation(second, slice);
        const ddi::TextureCopyLocation zeros = rows(readback, slice);
        list_->Call(&CommandListTable::copyTextureRegion, &cleared, 0u, 0u, 0u, &zeros,
                    static_cast<const ddi::Box*>(nullptr));
    }
    list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    constexpr ddi::Box kBox = {20, 0, 0, 220, 1, 1};
    constexpr uint32_t kToX = 50;
    const ddi::TextureCopyLocation boxSource = test::SubresourceLocation(first, 1);
    const ddi::TextureCopyLocation boxDestination = test::SubresourceLocation(second, 0);
    list_->Call(&CommandListTable::copyTextureRegion, &boxDestination, kToX, 0u, 0u, &boxSource, &kBox);
    list_->Call(&CommandListTable::copyResource, third, first);
    list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    const ddi::TextureCopyLocation readFirst = rows(readback, 0);
    const ddi::TextureCopyLocation readSecond = rows(readback, 1);
    const ddi::TextureCopyLocation fromSecond = test::SubresourceLocation(second, 0);
    const ddi::TextureCopyLocation fromThird = test::SubresourceLocation(third, 1);
    list_->Call(&CommandListTable::copyTextureRegion, &readFirst, 0u, 0u, 0u, &fromSecond,
                static_cast<const ddi::Box*>(nullptr));
    list_->Call(&CommandListTable::copyTextureRegion, &readSecond, 0u, 0u, 0u, &fromThird,
                static_cast<const ddi::Box*>(nullptr));
    Run();

    std::vector<uint8_t> expected(kSlices * kSliceBytes, 0);
    std::copy_n(pattern.begin() + kSliceBytes + kBox.left * 4, (kBox.right - kBox.left) * 4,
                expected.begin() + kToX * 4);
    std::copy_n(pattern.begin() + kSliceBytes, kWidth * 4, expected.begin() + kSliceBytes);
    EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(readback), kSlices * kSliceBytes), expected);
    // Every copy runs in rows of 64 threads, one row of groups for each slice.
    size_t dispatches = 0;
    for (const sim::DecodedPacket& packet : trace_) {
        if (packet.opcode == packets::Opcode::Dispatch) {
            ++dispatches;
            EXPECT_LE(packet.body[0], (kWidth + 63) / 64);
            EXPECT_EQ(packet.body[1], 1u);
        }
    }
    EXPECT_EQ(dispatches, 2 * kSlices + 4);
}

// Textures in 64 KB standard-swizzle tiles take a box from a buffer of rows at a point and give it back whole: to a
// buffer of rows, to a texture of the ordinary tiling and back, and from one such texture to another, each copy
// leaving what the copy of the rows on the CPU gives. The texture is wider than a tile (128 x 128 texels of four
// bytes), and the box crosses a tile edge. The textures are also read and written through image views, so their
// copies must address the texels as the views do.
TEST_P(InternalOps, CopiesIntoAndOutOfStandardSwizzleTiles) {
    Open();
    constexpr uint32_t kStandardSwizzle = 3;
    constexpr uint32_t kWidth = 200;
    constexpr uint32_t kHeight = 140;
    constexpr uint32_t kPitch = 1024;
    constexpr uint32_t kBufferBytes = kPitch * kHeight;
    const ddi::ResourceHandle first = Texture(kWidth, kHeight, 1, false, false, kStandardSwizzle);
    const ddi::ResourceHandle second = Texture(kWidth, kHeight, 1, false, false, kStandardSwizzle);
    const ddi::ResourceHandle third = Texture(kWidth, kHeight, 1, false, false, kStandardSwizzle);
    const ddi::ResourceHandle ordinary = Texture(kWidth, kHeight, 1, false, false);
    const std::vector<uint8_t> pattern = Pattern(kBufferBytes, 5);
    const auto [upload, readback] = UploadAndReadback(pattern);
    const auto [unused, secondReadback] = UploadAndReadback(std::vector<uint8_t>(kBufferBytes, 0));
    ASSERT_TRUE(first && second && third && ordinary && upload && readback && secondReadback && unused);
    ddi::SubresourceLayout layout{};
    device_->Call(&DeviceTable::getSubresourceLayout, first, 0u, &layout);
    Write(device_->AddressOf(first) + layout.offset, std::vector<uint8_t>(layout.depthPitch, 0x55));

    const ddi::PlacedFootprint footprint = RowsOf(ddi::DxgiFormat::R8G8B8A8Unorm, kWidth, kHeight, kPitch);
    const ddi::TextureCopyLocation uploadRows = test::RowsLocation(upload, footprint);
    const ddi::TextureCopyLocation readbackRows = test::RowsLocation(readback, footprint);
    const ddi::TextureCopyLocation secondRows = test::RowsLocation(secondReadback, footprint);
    const ddi::TextureCopyLocation textures[] = {test::SubresourceLocation(first), test::SubresourceLocation(ordinary),
                                                 test::SubresourceLocation(second), test::SubresourceLocation(third)};
    const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
    const ddi::Box box = {3, 100, 0, 190, 139, 1};
    constexpr uint32_t kToX = 7;
    constexpr uint32_t kToY = 1;
    const auto* whole = static_cast<const ddi::Box*>(nullptr);
    list_ = &NewList();
    list_->Call(&CommandListTable::copyTextureRegion, &textures[0], kToX, kToY, 0u, &uploadRows, &box);
    list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    list_->Call(&CommandListTable::copyTextureRegion, &readbackRows, 0u, 0u, 0u, &textures[0], whole);
    // First to the ordinary texture, from it to the second, from the second to the third.
    for (size_t i = 1; i < std::size(textures); ++i) {
        list_->Call(&CommandListTable::copyTextureRegion, &textures[i], 0u, 0u, 0u, &textures[i - 1], whole);
        list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    }
    list_->Call(&CommandListTable::copyTextureRegion, &secondRows, 0u, 0u, 0u, &textures[3], whole);
    Run();
    EXPECT_EQ(Dispatches(), 6u);

    std::vector<uint8_t> expected(kBufferBytes, 0);
    for (uint32_t y = 0; y < kHeight; ++y) {
        std::fill_n(expected.begin() + y * kPitch, kWidth * 4, 0x55);
    }
    CopyBoxOfRows(pattern, expected, box, kToX, kToY, kPitch);
    EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(readback), kBufferBytes), expected);
    EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(secondReadback), kBufferBytes), expected);
}

// On the copy queue the copy engine moves the rows of a placed footprint into a texture, linear or tiled, and a box
// of the texture back into a footprint at a point, at an offset into the buffer. A texture 36 texels wide is narrower
// than its tiled pitch, so its rows do not go as whole rows of the tiled surface.
TEST_P(InternalOps, CopyQueueCopiesBetweenFootprintsAndTextures) {
    Open();
    constexpr uint32_t kHeight = 20;
    constexpr uint32_t kOffset = 512;
    constexpr uint32_t kBufferBytes = kOffset + kRowPitch * kHeight;
    const uint32_t copyFlags = ToUnderlying(ddi::QueueFlag::Copy);
    const ddi::CommandAllocatorHandle allocator = device_->CreateAllocator(copyFlags);
    const ddi::QueueHandle queue = device_->CreateQueue(copyFlags);
    ASSERT_TRUE(allocator && queue);
    for (const auto& [linear, width] : {std::pair{true, 40u}, {false, 40u}, {false, 36u}}) {
        SCOPED_TRACE(testing::Message() << (linear ? "linear " : "tiled ") << width);
        // The simulated copy engine of family 110 has no tiled packets.
        if (!linear && GetParam().family == 110) {
            continue;
        }
        const ddi::ResourceHandle texture = Texture(width, kHeight, 1, false, linear);
        const std::vector<uint8_t> pattern = Pattern(kBufferBytes, 5);
        const auto [upload, readback] = UploadAndReadback(pattern);
        ASSERT_TRUE(texture && upload && readback);

        const ddi::PlacedFootprint footprint = {.offset = kOffset,
                                                .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                                .width = width,
                                                .height = kHeight,
                                                .depth = 1,
                                                .rowPitch = kRowPitch};
        const ddi::TextureCopyLocation texels = test::SubresourceLocation(texture);
        const ddi::TextureCopyLocation uploadRows = test::RowsLocation(upload, footprint);
        const ddi::TextureCopyLocation readbackRows = test::RowsLocation(readback, footprint);
        // The whole footprint in; then a box of the texture out, to (7, 2) of the readback's footprint.
        const ddi::Box box = {5, 3, 0, 30, 20, 1};
        constexpr uint32_t kToX = 7, kToY = 2;
        sim::RuntimeCommandList& list = device_->CreateList(allocator, ddi::CommandListType::Direct, copyFlags);
        list.Call(&CommandListTable::copyTextureRegion, &texels, 0u, 0u, 0u, &uploadRows,
                  static_cast<const ddi::Box*>(nullptr));
        list.Call(&CommandListTable::copyTextureRegion, &readbackRows, kToX, kToY, 0u, &texels, &box);
        list.Call(&CommandListTable::close);
        EXPECT_TRUE(list.TakeErrors().empty());
        ASSERT_EQ(device_->ExecuteAndWait(queue, test::kCopyNode, {list.Handle()}), kOk);
        ASSERT_EQ(device_->Kernel().Fault().value_or(""), "");

        std::vector<uint8_t> expected(kBufferBytes, 0);
        CopyBoxOfRows(pattern, expected, box, kToX, kToY, kRowPitch, kOffset);
        const std::vector<uint8_t> written = device_->Read<uint8_t>(device_->AddressOf(readback), kBufferBytes);
        EXPECT_TRUE(written == expected);
        if (linear) {
            ExpectRowsInPlace(texture, footprint, pattern);
        }
    }
}

// Lists of the copy queue cannot lead on to one another: executed together, each runs whole, every chunk of the long
// one too.
TEST_P(InternalOps, CopyListsExecutedTogetherEachRunWhole) {
    Open();
    constexpr uint32_t kBytes = 4096;
    constexpr uint32_t kLongCopies = 20000;
    const uint32_t copyFlags = ToUnderlying(ddi::QueueFlag::Copy);
    const ddi::CommandAllocatorHandle allocator = device_->CreateAllocator(copyFlags);
    const ddi::QueueHandle queue = device_->CreateQueue(copyFlags);
    ASSERT_TRUE(allocator && queue);
    const std::vector<uint8_t> pattern = Pattern(kBytes, 3);
    const auto [upload, readback] = UploadAndReadback(pattern);
    const ddi::ResourceHandle second = device_->CreateBuffer(kBytes);
    ASSERT_TRUE(upload && readback && second);
    Write(device_->AddressOf(second), std::vector<uint8_t>(kBytes, 0));
    // The first list copies the buffer four bytes at a time, again and again, over more than one chunk; the second
    // copies it whole.
    sim::RuntimeCommandList& first = device_->CreateList(allocator, ddi::CommandListType::Direct, copyFlags);
    for (uint32_t i = 0; i < kLongCopies; ++i) {
        const uint64_t at = 4 * (i % (kBytes / 4));
        first.Call(&CommandListTable::copyBufferRegion, readback, at, upload, at, uint64_t{4});
    }
    first.Call(&CommandListTable::close);
    sim::RuntimeCommandList& last = device_->CreateList(allocator, ddi::CommandListType::Direct, copyFlags);
    last.Call(&CommandListTable::copyBufferRegion, second, uint64_t{0}, upload, uint64_t{0}, uint64_t{kBytes});
    last.Call(&CommandListTable::close);
    EXPECT_TRUE(first.TakeErrors().empty());
    EXPECT_TRUE(last.TakeErrors().empty());
    ASSERT_EQ(device_->ExecuteAndWait(queue, test::kCopyNode, {first.Handle(), last.Handle()}), kOk);
    ASSERT_EQ(device_->Kernel().Fault().value_or(""), "");
    EXPECT_TRUE(device_->Read<uint8_t>(device_->AddressOf(readback), kBytes) == pattern);
    EXPECT_TRUE(device_->Read<uint8_t>(device_->AddressOf(second), kBytes) == pattern);
}

// A depth resource copied whole: its depth plane arrives texel for texel. The texels go in and come out through
// copies from and to rows of buffers, which address the surfaces as the GPU lays them out.
TEST_P(InternalOps, DepthResourceCopiesMoveTheDepthPlane) {
    Open();
    constexpr uint32_t kWidth = 24;
    constexpr uint32_t kHeight = 10;
    const ddi::ResourceDesc desc = test::DescOf({.width = kWidth,
                                                 .height = kHeight,
                                                 .format = ddi::DxgiFormat::D32Float,
                                                 .flags = ddi::ResourceDesc::DepthStencil});
    const ddi::ResourceHandle source = device_->CreateCommitted(desc);
    const ddi::ResourceHandle destination = device_->CreateCommitted(desc);
    const std::vector<uint8_t> pattern = Pattern(kRowPitch * kHeight, 5);
    const auto [upload, readback] = UploadAndReadback(pattern);
    ASSERT_TRUE(source && destination && upload && readback);
    const ddi::PlacedFootprint footprint = RowsOf(ddi::DxgiFormat::R32Float, kWidth, kHeight);
    const ddi::TextureCopyLocation uploadRows = test::RowsLocation(upload, footprint);
    const ddi::TextureCopyLocation readbackRows = test::RowsLocation(readback, footprint);
    const ddi::TextureCopyLocation sourceTexture = test::SubresourceLocation(source);
    const ddi::TextureCopyLocation destinationTexture = test::SubresourceLocation(destination);
    const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
    list_->Call(&CommandListTable::copyTextureRegion, &sourceTexture, 0u, 0u, 0u, &uploadRows,
                static_cast<const ddi::Box*>(nullptr));
    list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    list_->Call(&CommandListTable::copyResource, destination, source);
    list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    list_->Call(&CommandListTable::copyTextureRegion, &readbackRows, 0u, 0u, 0u, &destinationTexture,
                static_cast<const ddi::Box*>(nullptr));
    Run();
    // The three copies, and the fill that leaves every block of the destination's depth metadata held by the
    // surface that the copy wrote.
    EXPECT_EQ(Dispatches(), 4u);
    for (uint32_t y = 0; y < kHeight; ++y) {
        const uint64_t row = uint64_t{y} * kRowPitch;
        EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(readback) + row, kWidth * 4),
                  std::vector<uint8_t>(pattern.begin() + row, pattern.begin() + row + kWidth * 4))
            << "row " << y;
    }
}

// Two queries whose samples the GPU takes, then rewritten here with values whose low words borrow. Each result is
// the end less the start of the counter that the API's order names.
TEST_P(InternalOps, PipelineStatisticsResolveToDifferencesInTheApiOrder) {
    Open();
    constexpr uint32_t kCounters = 11;
    constexpr uint32_t kQueries = 2;
    constexpr auto kStatistics = static_cast<ddi::QueryType>(3);
    constexpr uint32_t kSampleOfResult[kCounters] = {7, 6, 5, 2, 3, 4, 1, 0, 8, 9, 10};
    test::Storage heap;
    const ddi::QueryHeapDesc heapDesc = {
        .type = ToUnderlying(QueryHeapType::PipelineStatistics), .count = kQueries, .nodeMask = 1};
    ASSERT_EQ(device_->Call(&DeviceTable::createQueryHeap, &heapDesc, heap.As<ddi::QueryHeapHandle>()), kOk);
    const ddi::ResourceHandle results = device_->CreateBuffer(kQueries * kCounters * 8);
    ASSERT_TRUE(results);
    sim::PipelineCounters* counters = device_->Kernel().Counters(test::kUniversalNode);
    ASSERT_NE(counters, nullptr);
    std::iota(counters->pipelineStatistics.begin(), counters->pipelineStatistics.end(), uint64_t{100});

    for (uint32_t query = 0; query < kQueries; ++query) {
        list_->Call(&CommandListTable::beginQuery, heap.As<ddi::QueryHeapHandle>(), query, kStatistics);
        list_->Call(&CommandListTable::endQuery, heap.As<ddi::QueryHeapHandle>(), query, kStatistics);
    }
    Run();
    std::vector<uint64_t> samples;
    for (const sim::DecodedPacket& packet : trace_) {
        if (packet.opcode == packets::Opcode::EventWrite && packet.body.size() == 3 &&
            packets::kEventType.Get(packet.body[0]) == ToUnderlying(packets::EventType::SamplePipelineStats)) {
            samples.push_back(uint64_t{packet.body[2]} << 32 | packet.body[1]);
        }
    }
    ASSERT_EQ(samples.size(), 2 * kQueries);
    const std::vector<uint64_t> sampled = device_->Read<uint64_t>(samples[0], kCounters);
    EXPECT_TRUE(std::ranges::equal(sampled, counters->pipelineStatistics));

    std::vector<uint64_t> start(kCounters);
    std::vector<uint64_t> stop(kCounters);
    for (uint32_t i = 0; i < kCounters; ++i) {
        start[i] = 0x1'FFFF'FFF0ull * (i + 1);
        stop[i] = start[i] + 0x20ull + (uint64_t{i} << 33);
    }
    device_->Kernel().Memory().WriteBytes(samples[2], start.data(), kCounters * 8);
    device_->Kernel().Memory().WriteBytes(samples[3], stop.data(), kCounters * 8);
    list_ = &NewList();
    list_->Call(&CommandListTable::resolveQueryData, heap.As<ddi::QueryHeapHandle>(), kStatistics, 0u, kQueries,
                results, uint64_t{0});
    Run();
    const auto resolved = device_->Read<uint64_t>(device_->AddressOf(results), kQueries * kCounters);
    for (uint32_t j = 0; j < kCounters; ++j) {
        EXPECT_EQ(resolved[j], 0u) << "result " << j;
        const uint32_t counter = kSampleOfResult[j];
        EXPECT_EQ(resolved[kCounters + j], stop[counter] - start[counter]) << "result " << j;
    }
    device_->Call(&DeviceTable::destroyQueryHeap, heap.As<ddi::QueryHeapHandle>());
}

// A signature of a lone dispatch runs the groups that the argument buffer holds at the given offset.
TEST_P(InternalOps, ExecuteIndirectDispatchesTheGroupsOfTheArgumentBuffer) {
    Open();
    constexpr char kShader[] = R"(cs_5_0
        dcl_uav_raw u0
        dcl_input vThreadID.x
        dcl_temps 1
        dcl_thread_group 64, 1, 1
        ishl r0.x, vThreadID.x, l(2)
        iadd r0.y, vThreadID.x, l(1)
        store_raw u0.x, r0.x, r0.y
        ret)";
    std::vector<ddi::RootParameter> parameters(1);
    parameters[0].type = ddi::RootParameterType::Uav;
    parameters[0].descriptor = {0, 0};
    const ddi::RootSignatureHandle signature = device_->CreateRootSignature(parameters);
    ASSERT_TRUE(signature);
    const ddi::PipelineHandle pipeline = device_->CreateComputePipeline(dxbc::Assemble(kShader), signature);
    ASSERT_TRUE(pipeline);
    constexpr uint32_t kWords = 4 * 64;
    const ddi::ResourceHandle output = device_->CreateBuffer(kWords * 4);
    const ddi::ResourceHandle arguments = device_->CreateBuffer(64);
    ASSERT_TRUE(output && arguments);
    Write(device_->AddressOf(output), std::vector<uint8_t>(kWords * 4, 0));
    const uint32_t groups[] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 3, 1, 1};
    device_->Kernel().Memory().WriteBytes(device_->AddressOf(arguments), groups, sizeof groups);

    const ddi::IndirectArgumentDesc argument = {.type = ddi::IndirectArgumentType::Dispatch};
    const ddi::CommandSignatureDesc desc = {
        .byteStride = 12, .argumentCount = 1, .arguments = &argument, .nodeMask = 1};
    test::Storage command;
    ASSERT_EQ(device_->Call(&DeviceTable::createCommandSignature, &desc, command.As<ddi::CommandSignatureHandle>()),
              kOk);
    list_->Call(&CommandListTable::setComputeRootSignature, signature);
    list_->Call(&CommandListTable::setPipelineState, pipeline);
    list_->Call(&CommandListTable::setComputeRootUnorderedAccess, 0u, device_->AddressOf(output));
    list_->Call(&CommandListTable::executeIndirect, command.As<ddi::CommandSignatureHandle>(), 1u, arguments,
                uint64_t{16}, ddi::ResourceHandle{}, uint64_t{0});
    Run();
    std::vector<uint32_t> expected(kWords, 0);
    std::iota(expected.begin(), expected.begin() + 3 * 64, 1u);
    EXPECT_EQ(device_->Read<uint32_t>(device_->AddressOf(output), kWords), expected);
    device_->Call(&DeviceTable::destroyCommandSignature, command.As<ddi::CommandSignatureHandle>());
}

// A signature of root constants before its dispatch runs through the internal pass: each argument record's
// constants reach the shader of its own dispatch. Records past the count, or past the maximum, run nothing; more
// records than a batch holds run in several batches.
struct IndirectConstantsCase {
    const char* name;
    uint32_t maxCount;
    // No count buffer when 0.
    uint32_t count;
};
constexpr IndirectConstantsCase kIndirectConstants[] = {
    {"ThreeRecords", 3, 0}, {"CountBelowMaximum", 3, 2}, {"TwoBatches", 130, 0}, {"CountInSecondBatch", 130, 129}};

TEST_P(InternalOps, ExecuteIndirectSetsTheRootConstantsOfEachDispatch) {
    Open();
    // Thread t of a dispatch writes constant 1 + t at word constant 0 + t.
    constexpr char kShader[] = R"(cs_5_0
        dcl_constantbuffer cb0[1], immediateIndexed
        dcl_uav_raw u0
        dcl_input vThreadID.x
        dcl_temps 1
        dcl_thread_group 8, 1, 1
        iadd r0.x, vThreadID.x, cb0[0].x
        ishl r0.x, r0.x, l(2)
        iadd r0.y, vThreadID.x, cb0[0].y
        store_raw u0.x, r0.x, r0.y
        ret)";
    constexpr uint32_t kUavParameter = 0;
    constexpr uint32_t kConstantsParameter = 1;
    std::vector<ddi::RootParameter> parameters(2);
    parameters[kUavParameter].type = ddi::RootParameterType::Uav;
    parameters[kUavParameter].descriptor = {0, 0};
    parameters[kConstantsParameter].type = ddi::RootParameterType::Constants;
    parameters[kConstantsParameter].constants = {0, 0, 2};
    const ddi::RootSignatureHandle signature = device_->CreateRootSignature(parameters);
    ASSERT_TRUE(signature);
    const ddi::PipelineHandle pipeline = device_->CreateComputePipeline(dxbc::Assemble(kShader), signature);
    ASSERT_TRUE(pipeline);

    const ddi::IndirectArgumentDesc arguments[] = {
        {.type = ddi::IndirectArgumentType::Constants, .words = {kConstantsParameter, 0, 2}},
        {.type = ddi::IndirectArgumentType::Dispatch}};
    constexpr uint32_t kStride = 20;
    const ddi::CommandSignatureDesc desc = {
        .byteStride = kStride, .argumentCount = 2, .arguments = arguments, .nodeMask = 1, .rootSignature = signature};
    test::Storage command;
    ASSERT_EQ(device_->Call(&DeviceTable::createCommandSignature, &desc, command.As<ddi::CommandSignatureHandle>()),
              kOk);

    constexpr uint32_t kMaxRecords = 130;
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kWords = kMaxRecords * 2 * kThreads;
    constexpr uint32_t kArgumentOffset = 8;
    const ddi::ResourceHandle output = device_->CreateBuffer(kWords * 4);
    const ddi::ResourceHandle argumentBuffer = device_->CreateBuffer(kArgumentOffset + kMaxRecords * kStride);
    const ddi::ResourceHandle countBuffer = device_->CreateBuffer(16);
    ASSERT_TRUE(output && argumentBuffer && countBuffer);
    // Record i: the words from 2 x 8 x i on get 0x10000 x (i + 1) + t; record 1 runs two groups, the others one.
    std::vector<uint32_t> records(kArgumentOffset / 4, 0xDEAD);
    for (uint32_t i = 0; i < kMaxRecords; ++i) {
        const uint32_t groups = i == 1 ? 2 : 1;
        records.insert(records.end(), {2 * kThreads * i, 0x10000 * (i + 1), groups, 1, 1});
    }
    device_->Kernel().Memory().WriteBytes(device_->AddressOf(argumentBuffer), records.data(), records.size() * 4);

    for (const IndirectConstantsCase& c : kIndirectConstants) {
        SCOPED_TRACE(c.name);
        Write(device_->AddressOf(output), std::vector<uint8_t>(kWords * 4, 0));
        const uint32_t countWords[] = {0xDEAD, c.count};
        device_->Kernel().Memory().WriteBytes(device_->AddressOf(countBuffer), countWords, sizeof countWords);
        if (&c != kIndirectConstants) {
            list_ = &NewList();
        }
        list_->Call(&CommandListTable::setComputeRootSignature, signature);
        list_->Call(&CommandListTable::setPipelineState, pipeline);
        list_->Call(&CommandListTable::setComputeRootUnorderedAccess, kUavParameter, device_->AddressOf(output));
        const uint32_t before[] = {0, 0xBAD};
        list_->Call(&CommandListTable::setComputeRootConstants, kConstantsParameter, before, 2u, 0u);
        list_->Call(&CommandListTable::executeIndirect, command.As<ddi::CommandSignatureHandle>(), c.maxCount,
                    argumentBuffer, uint64_t{kArgumentOffset}, c.count ? countBuffer : ddi::ResourceHandle{},
                    uint64_t{4});
        Run();
        const uint32_t runs = c.count ? std::min(c.count, c.maxCount) : c.maxCount;
        std::vector<uint32_t> expected(kWords, 0);
        for (uint32_t i = 0; i < runs; ++i) {
            const uint32_t threads = (i == 1 ? 2 : 1) * kThreads;
            for (uint32_t t = 0; t < threads; ++t) {
                expected[2 * kThreads * i + t] = 0x10000 * (i + 1) + t;
            }
        }
        const std::vector<uint32_t> written = device_->Read<uint32_t>(device_->AddressOf(output), kWords);
        for (uint32_t i = 0; i < kMaxRecords; ++i) {
            const auto from = 2 * kThreads * i;
            if (!std::equal(written.begin() + from, written.begin() + from + 2 * kThreads, expected.begin() + from)) {
                ADD_FAILURE() << "record " << i << " wrote " << written[from];
                break;
            }
        }
        // The pass of each batch, and the dispatches that the passes wrote.
        const uint32_t batches = (c.maxCount + 127) / 128;
        EXPECT_EQ(Dispatches(), batches + runs);
    }
    device_->Call(&DeviceTable::destroyCommandSignature, command.As<ddi::CommandSignatureHandle>());
}

// A root view and constants that lie in the spill table, before the dispatch: each record's dispatch writes through
// its own view, and sees the constants of its record beside the spilled constant that the list set.
TEST_P(InternalOps, ExecuteIndirectSetsRootViewsAndSpilledConstants) {
    Open();
    constexpr char kShader[] = R"(cs_5_0
        dcl_constantbuffer cb1[2], immediateIndexed
        dcl_uav_raw u0
        dcl_temps 1
        dcl_thread_group 1, 1, 1
        store_raw u0.x, l(0), cb1[0].x
        store_raw u0.x, l(4), cb1[0].w
        store_raw u0.x, l(8), cb1[1].x
        ret)";
    // The view and the two constants keep to user data; the ten constants at b1 go to the spill table.
    constexpr uint32_t kView = 0, kConstants = 1, kSpilled = 2;
    std::vector<ddi::RootParameter> parameters(3);
    parameters[kView].type = ddi::RootParameterType::Uav;
    parameters[kView].descriptor = {0, 0};
    parameters[kConstants].type = ddi::RootParameterType::Constants;
    parameters[kConstants].constants = {0, 0, 2};
    parameters[kSpilled].type = ddi::RootParameterType::Constants;
    parameters[kSpilled].constants = {1, 0, 10};
    const ddi::RootSignatureHandle signature = device_->CreateRootSignature(parameters);
    ASSERT_TRUE(signature);
    const ddi::PipelineHandle pipeline = device_->CreateComputePipeline(dxbc::Assemble(kShader), signature);
    ASSERT_TRUE(pipeline);

    const ddi::IndirectArgumentDesc arguments[] = {
        {.type = ddi::IndirectArgumentType::UnorderedAccessView, .words = {kView, 0, 0}},
        {.type = ddi::IndirectArgumentType::Constants, .words = {kSpilled, 3, 2}},
        {.type = ddi::IndirectArgumentType::Dispatch}};
    constexpr uint32_t kStride = 8 + 8 + 12;
    const ddi::CommandSignatureDesc desc = {
        .byteStride = kStride, .argumentCount = 3, .arguments = arguments, .nodeMask = 1, .rootSignature = signature};
    test::Storage command;
    ASSERT_EQ(device_->Call(&DeviceTable::createCommandSignature, &desc, command.As<ddi::CommandSignatureHandle>()),
              kOk);

    constexpr uint32_t kRecords = 3;
    constexpr uint32_t kSlotBytes = 64;
    const ddi::ResourceHandle output = device_->CreateBuffer(kRecords * kSlotBytes);
    const ddi::ResourceHandle argumentBuffer = device_->CreateBuffer(kRecords * kStride);
    ASSERT_TRUE(output && argumentBuffer);
    const uint64_t outputAddress = device_->AddressOf(output);
    Write(outputAddress, std::vector<uint8_t>(kRecords * kSlotBytes, 0));
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < kRecords; ++i) {
        const uint64_t view = outputAddress + kSlotBytes * i;
        records.insert(records.end(), {Low32(view), High32(view), 0xA0 + i, 0xB0 + i, 1, 1, 1});
    }
    device_->Kernel().Memory().WriteBytes(device_->AddressOf(argumentBuffer), records.data(), records.size() * 4);

    list_->Call(&CommandListTable::setComputeRootSignature, signature);
    list_->Call(&CommandListTable::setPipelineState, pipeline);
    const uint32_t spilled[10] = {0x5EED, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    list_->Call(&CommandListTable::setComputeRootConstants, kSpilled, spilled, 10u, 0u);
    list_->Call(&CommandListTable::executeIndirect, command.As<ddi::CommandSignatureHandle>(), kRecords, argumentBuffer,
                uint64_t{0}, ddi::ResourceHandle{}, uint64_t{0});
    Run();
    const std::vector<uint32_t> written = device_->Read<uint32_t>(outputAddress, kRecords * kSlotBytes / 4);
    for (uint32_t i = 0; i < kRecords; ++i) {
        const uint32_t* slot = written.data() + kSlotBytes / 4 * i;
        EXPECT_EQ(std::vector<uint32_t>(slot, slot + 3), (std::vector<uint32_t>{0x5EED, 0xA0 + i, 0xB0 + i}))
            << "record " << i;
    }
    device_->Call(&DeviceTable::destroyCommandSignature, command.As<ddi::CommandSignatureHandle>());
}

// On a compute queue the pass and the commands that it writes run on the compute stream.
TEST_P(InternalOps, ExecuteIndirectSetsRootConstantsOnAComputeQueue) {
    test::ComputeRig rig(runtime_, GetParam(), ddi::QueueFlag::Compute, test::kComputeNode);
    constexpr char kShader[] = R"(cs_5_0
        dcl_constantbuffer cb0[1], immediateIndexed
        dcl_uav_raw u0
        dcl_temps 1
        dcl_thread_group 1, 1, 1
        ishl r0.x, cb0[0].x, l(2)
        store_raw u0.x, r0.x, cb0[0].y
        ret)";
    std::vector<ddi::RootParameter> parameters(2);
    parameters[0].type = ddi::RootParameterType::Uav;
    parameters[0].descriptor = {0, 0};
    parameters[1].type = ddi::RootParameterType::Constants;
    parameters[1].constants = {0, 0, 2};
    const ddi::RootSignatureHandle signature = rig.CreateRootSignature(parameters);
    const std::vector<uint32_t> code = dxbc::Assemble(kShader);
    const ddi::PipelineHandle pipeline = rig.CreateComputePipeline(code, signature);
    ASSERT_TRUE(signature && pipeline);
    const ddi::IndirectArgumentDesc arguments[] = {{.type = ddi::IndirectArgumentType::Constants, .words = {1, 0, 2}},
                                                   {.type = ddi::IndirectArgumentType::Dispatch}};
    const ddi::CommandSignatureDesc desc = {
        .byteStride = 20, .argumentCount = 2, .arguments = arguments, .nodeMask = 1, .rootSignature = signature};
    test::Storage command;
    ASSERT_EQ(rig.Device().Call(&DeviceTable::createCommandSignature, &desc, command.As<ddi::CommandSignatureHandle>()),
              kOk);
    const test::ComputeRig::Buffer output = rig.CreateBuffer(4096);
    const test::ComputeRig::Buffer records = rig.CreateBuffer(4096);
    ASSERT_NE(output.address, 0u);
    const uint32_t words[] = {3, 0x33, 1, 1, 1, 5, 0x55, 1, 1, 1};
    rig.Kernel().Memory().WriteBytes(records.address, words, sizeof words);
    const std::vector<uint8_t> zeros(64, 0);
    rig.Kernel().Memory().WriteBytes(output.address, zeros.data(), zeros.size());
    EXPECT_TRUE(rig.Run([&](sim::RuntimeCommandList& list) {
                       list.Call(&CommandListTable::setComputeRootSignature, signature);
                       list.Call(&CommandListTable::setPipelineState, pipeline);
                       list.Call(&CommandListTable::setComputeRootUnorderedAccess, 0u, output.address);
                       list.Call(&CommandListTable::executeIndirect, command.As<ddi::CommandSignatureHandle>(), 2u,
                                 records.resource, uint64_t{0}, ddi::ResourceHandle{}, uint64_t{0});
                   })
                    .empty());
    EXPECT_EQ(rig.Kernel().Fault().value_or(""), "");
    EXPECT_EQ(rig.Kernel().Memory().ReadArray<uint32_t>(output.address, 6),
              (std::vector<uint32_t>{0, 0, 0, 0x33, 0, 0x55}));
    rig.Device().Call(&DeviceTable::destroyCommandSignature, command.As<ddi::CommandSignatureHandle>());
}

}  // namespace
}  // namespace yub
