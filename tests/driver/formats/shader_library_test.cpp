// The built-in program library: where each program lands in GPU memory, how a pixel program gets the output
// sequence of the operation's colour formats, and the registers each program writes into a stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"
#include "sim/cp/command_processor.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

using testing::OpHost;
using testing::ReservationsHoldWholePackets;

// Code of n dwords, each naming its program and position, so that a misplaced copy shows.
std::vector<uint32_t> Code(uint32_t program, uint32_t bytes) {
    // The division drops a remainder, so sizes should be multiples of 4.
    std::vector<uint32_t> code(bytes / 4);
    for (uint32_t i = 0; i < code.size(); ++i) {
        // Dword 5 of program 2 is 0x00020005. The position has 16 bits before it would run into
        // the program number.
        code[i] = program << 16 | i;
    }
    return code;
}

// A patch table of T x 10 rows of L dwords: row r is {nop..., 0xE000'0000 | r, r}.
std::vector<uint32_t> PatchTable(uint32_t targets, uint32_t length) {
    // With L = 6 one target takes 60 dwords, which is the 240 bytes that the size tests count on.
    std::vector<uint32_t> table(targets * 10 * length, 0x7E000000);
    for (uint32_t r = 0; r < targets * 10; ++r) {
        // Only the last two dwords tell rows apart. For L = 6, row 4 starts at dword 24 and has
        // 0xE0000004 at 28 and 4 at 29.
        table[r * length + length - 2] = 0xE0000000 | r;
        table[r * length + length - 1] = r;
    }
    return table;
}

// The emitter test expects the one value 0x302 in both the input address and the input enable
// register. The 4 in the last pair is what the stream upload test expects to find in the format
// slot.
constexpr ShaderRegPair kPixelRegsB[] = {{0xA1B4, 0x302}, {0xA1B6, 1}, {0xA08F, 0xF}, {0xA203, 0x10},
                                         {0xA1C4, 0},     {0xA1B8, 0}, {0xA1C5, 4}};
constexpr ShaderRegPair kPixelRegsA[] = {{0x2C0A, 0x11}, {0x2C0B, 0x20}};
constexpr ShaderRegPair kVertexRegsA[] = {{0x2C4A, 0x22}, {0x2C4B, 0x20}};
constexpr ShaderRegPair kVertexRegsB[] = {{0xA1B1, 0}, {0xA1C3, 0}};
// The last three values, 8, 8 and 1, are what GetThreadGroupSize is expected to return.
constexpr ShaderRegPair kComputeRegsA[] = {{0x2E12, 0x33}, {0x2E13, 0x98}, {0x2E07, 8}, {0x2E08, 8}, {0x2E09, 1}};
// The last three entries each carry four dwords, to slots 4, 8 and 12, from offsets 0, 4 and 8 of
// the constants. So constant row n lands at slot 4 + 4n, which the emitter test checks register by
// register.
constexpr UserDataDesc kVertexUserData[] = {
    {17, 0, 0, 0, 0, 2}, {5, 0, 0, 0, 4, 4}, {5, 1, 0, 4, 8, 4}, {5, 2, 0, 8, 12, 4}};
constexpr VsOutputDesc kTwoOutputs[] = {{6, 0, 0, 0}, {6, 1, 1, 0}};
constexpr PsInputDesc kTwoInputs[] = {{6, 0, 0, 0, 0}, {6, 1, 1, 0, 0}};
// Offsets in dwords, one per target. They lie kLength apart, so neighbouring rows touch without
// overlapping: target 0 owns dwords 2 to 7, target 1 owns 8 to 13. A program with three targets
// therefore needs at least 20 dwords of code.
constexpr uint32_t kPatchOffsets[] = {2, 8, 14};

// Gives each test a device and a library of its own. The usual order is Open, RegisterSome, one of
// the uploads, then the getters and emitters; a stream has to be executed on the simulated
// processor before its effects can be read from memory or registers.
class ShaderLibraryTest : public testing::OpDeviceTest {
protected:
    // May be called repeatedly in one test, as the loops over chip families do, because it closes
    // the previous device first.
    void Open(uint32_t options = 0, uint32_t family = 130) {
        Close();
        InternalOpCreateInfo info = host_.Info(family, 25);
        info.optionFlags |= options;
        // The device needs the lock callbacks to keep this option, so they are supplied together
        // with it. They capture nothing and reach the test's state through statics.
        if (options & option_flag::kLockedPlacement) {
            InternalOpCallbacks& c = info.callbacks;
            // Any non-null address serves as the handle here, since the other callbacks ignore it.
            c.createLock = [](ClientHandle) -> LockHandle { return &OpHost::current->stream; };
            c.destroyLock = [](ClientHandle, LockHandle) {};
            // Entering and leaving both count, so one locked section adds 2.
            c.enterLock = [](ClientHandle, LockHandle) { ++lockCalls; };
            c.leaveLock = [](ClientHandle, LockHandle) { ++lockCalls; };
        }
        // A fatal assertion only leaves the function it stands in. This wrapper also ends Open
        // when OpenDevice failed, before the library is built on a missing device.
        ASSERT_NO_FATAL_FAILURE(OpenDevice(info));
        // This library holds only what the test registers. The built-in programs are in the
        // device's own state, which RegistrationFillsEveryProgramsMetadata reads instead.
        library_ = std::make_unique<InternalShaderLibrary>(*device_);
    }
    ~ShaderLibraryTest() override { Close(); }
    // Frees the library, the state and the device, so that the next Open starts afresh.
    void Close() {
        // The library goes first: it was built on the device and gives its blocks back while being
        // destroyed.
        library_.reset();
        CloseDevice();
    }

    // Registers one program per list, with codes of the given sizes.
    void RegisterSome(uint32_t vertexBytes, uint32_t pixelBytes, PixelProgramId pixelProgram, uint32_t targets,
                      uint32_t prebuilt, uint32_t computeBytes,
                      ComputeProgramId computeProgram = ComputeProgramId::Fill) {
        // The records keep plain pointers into these codes. When codes_ grows, the inner vectors
        // are moved and keep their buffers, so pointers taken earlier stay valid.
        codes_.push_back(Code(1, vertexBytes));
        InternalShaderRecord vertex{.code = codes_.back().data(), .codeSize = vertexBytes, .list = ShaderList::Vertex};
        vertex.listA = kVertexRegsA;
        vertex.countA = 2;
        vertex.listB = kVertexRegsB;
        vertex.countB = 2;
        vertex.listC = kVertexUserData;
        vertex.countC = 4;
        vertex.listD = kTwoOutputs;
        vertex.countD = 2;
        // Entry 0 of the vertex list is the one the tests fetch as VertexProgramId::Rects.
        library_->Register(0, vertex);

        codes_.push_back(Code(2, pixelBytes));
        // There is one table for the whole fixture, and this replaces the rows an earlier pixel
        // record points to, so call RegisterSome once per library. At least ten rows are built
        // even for a program without targets.
        table_ = PatchTable(std::max(targets, 1u), kLength);
        InternalShaderRecord pixel{.code = codes_.back().data(), .codeSize = pixelBytes, .list = ShaderList::Pixel};
        pixel.listA = kPixelRegsA;
        pixel.countA = 2;
        pixel.listB = kPixelRegsB;
        pixel.countB = 7;
        pixel.listD = kTwoInputs;
        pixel.countD = 2;
        pixel.patchOffsets = kPatchOffsets;
        pixel.patchLength = kLength;
        pixel.patchTable = table_.data();
        pixel.targetCount = targets;
        pixel.prebuilt = prebuilt;
        library_->Register(ToUnderlying(pixelProgram), pixel);

        codes_.push_back(Code(3, computeBytes));
        InternalShaderRecord compute{
            .code = codes_.back().data(), .codeSize = computeBytes, .list = ShaderList::Compute};
        compute.listA = kComputeRegsA;
        compute.countA = 5;
        library_->Register(ToUnderlying(computeProgram), compute);
    }

    // Compares memory with what Code would produce, leaving out the dwords from skipFrom to
    // skipFrom + skip - 1, where a patched row is expected. The default start lies beyond any
    // index, so nothing is skipped.
    bool HoldsCode(uint64_t address, uint32_t program, uint32_t bytes, uint32_t skipFrom = ~0u, uint32_t skip = 0) {
        const auto code = Code(program, bytes);
        for (uint32_t i = 0; i < code.size(); ++i) {
            if (i >= skipFrom && i < skipFrom + skip) {
                continue;
            }
            if (host_.gpu.Read<uint32_t>(address + i * 4) != code[i]) {
                return false;
            }
        }
        return true;
    }
    // Whether the L dwords at `address` are row r of the patch table.
    bool HoldsRow(uint64_t address, uint32_t r) {
        for (uint32_t i = 0; i < kLength; ++i) {
            if (host_.gpu.Read<uint32_t>(address + i * 4) != table_[r * kLength + i]) {
                return false;
            }
        }
        return true;
    }

    // Executes everything written since the last stream reset. The processor and its registers end
    // with the call, so tests that look at registers create a processor themselves.
    bool RunStream() {
        sim::CommandProcessor processor(host_.gpu);
        const bool ok = processor.Execute(host_.Written());
        EXPECT_TRUE(ok) << processor.Fault().value_or("");
        return ok;
    }

    // Must match the spacing of kPatchOffsets.
    static constexpr uint32_t kLength = 6;
    // Shared by the whole class and not cleared by Open; a test sets it to 0 before counting.
    inline static int lockCalls = 0;
    std::unique_ptr<InternalShaderLibrary> library_;
    // Never cleared between Opens, so codes_[1] remains the first pixel program registered in the
    // test.
    std::vector<std::vector<uint32_t>> codes_;
    std::vector<uint32_t> table_;
};

TEST_F(ShaderLibraryTest, PixelProgramSizesFollowTheirVariants) {
    Open();
    struct Case {
        uint32_t codeBytes, targets, prebuilt, codeSize, allocSize, formatSlot;
    };
    // L = 6: one target's table is 240 bytes.
    const Case cases[] = {
        {256, 1, 1, 5120, 5120, 0},     // ten copies at a stride of 512
        {780, 1, 0, 1032, 1280, 1024},  // 780 + 240 = 1020 ends 4 short of a block: X skips to 1024
        {776, 1, 0, 1024, 1024, 1016},  // 776 + 240 = 1016
        {104, 0, 0, 104, 256, 104},     // no targets: X and Y in the rounding
        {252, 0, 0, 264, 512, 256},     // no targets and no room in the rounding
        {200, 3, 0, 200 + 720 + 8, 1024, 920},
    };
    // The sizes cover the code, ten rows per target and two trailing words, X and Y, which must
    // share one 256-byte block. In the last row 200 + 720 = 920 is where X goes, 928 is the size,
    // and the allocation rounds to 1024. With 252 bytes and no targets only 4 bytes are left in
    // the block, so X moves to 256 and the size becomes 264.
    for (const Case& c : cases) {
        InternalShaderRecord record{.code = nullptr, .codeSize = c.codeBytes, .list = ShaderList::Pixel};
        record.patchLength = kLength;
        record.targetCount = c.targets;
        record.prebuilt = c.prebuilt;
        InternalPixelShader shader;
        shader.SetBlob(record);
        shader.patchLength = kLength;
        shader.targetCount = c.targets;
        shader.prebuilt = c.prebuilt;
        EXPECT_EQ(shader.GetCodeSize(), c.codeSize) << c.codeBytes;
        EXPECT_EQ(shader.GetAllocSize(), c.allocSize) << c.codeBytes;
        // Prebuilt copies are selected by address instead of being patched, so the first row's
        // slot value is only a filler.
        if (!c.prebuilt) {
            EXPECT_EQ(shader.FormatSlotOffset(), c.formatSlot) << c.codeBytes;
        }
    }
}

TEST_F(ShaderLibraryTest, MappedUploadLaysTheListsOutInOrder) {
    Open();
    RegisterSome(328, 256, PixelProgramId::ExportZero, 1, 1, 36);
    // 328 bytes round up to 512, the ten prebuilt copies take 10 * 512 = 5120, and 36 bytes round
    // up to 256.
    EXPECT_EQ(library_->TotalSize(), 512u + 5120 + 256);
    ASSERT_EQ(library_->UploadAll(), OpStatus::Done);
    // The upload has to undo its mapping before it returns.
    EXPECT_EQ(host_.mapped, 0);
    const uint64_t base = library_->SharedBlock().address;
    // Program registers take the address shifted right by 8, so a block that is not aligned to 256
    // could not be expressed.
    EXPECT_EQ(base % 256, 0u);
    InternalShader* vertex = library_->GetVertexShader(VertexProgramId::Rects);
    InternalPixelShader* pixel = library_->GetPixelShader(PixelProgramId::ExportZero);
    InternalShader* compute = library_->GetComputeShader(ComputeProgramId::Fill);
    EXPECT_EQ(vertex->address, base);
    EXPECT_EQ(pixel->address, base + 512);
    EXPECT_EQ(compute->address, base + 512 + 5120);
    EXPECT_TRUE(HoldsCode(vertex->address, 1, 328));
    EXPECT_TRUE(HoldsCode(compute->address, 3, 36));
    // Copy k is the code with row k at target 0's patch offset.
    for (uint32_t k = 0; k < 10; ++k) {
        // The patched row replaces dwords 2 to 7 of the copy, so these are skipped here and
        // compared with the table below. Copy 3 starts at byte 1536 and its row at 1544.
        EXPECT_TRUE(HoldsCode(pixel->address + k * 512, 2, 256, kPatchOffsets[0], kLength)) << k;
        EXPECT_TRUE(HoldsRow(pixel->address + k * 512 + kPatchOffsets[0] * 4, k)) << k;
    }
    // The None id gives a null pointer, unlike a program that merely has no code or no place yet.
    EXPECT_EQ(library_->GetVertexShader(VertexProgramId::None), nullptr);
}

TEST_F(ShaderLibraryTest, UploadFailuresAreReported) {
    Open();
    RegisterSome(64, 64, PixelProgramId::ExportInput, 1, 0, 64);
    // Setting the index to the current call count makes the next map call fail, and only that one.
    host_.failMapAt = host_.mapCalls;
    EXPECT_NE(library_->UploadAll(), OpStatus::Done);
    // The getter places the entry in a block of its own, which the library frees with itself.
    host_.failMapAt = host_.mapCalls;
    // A failed placement still returns the entry, so callers must look at placed and not just at
    // the pointer. The second request tries again and succeeds.
    EXPECT_FALSE(library_->GetComputeShader(ComputeProgramId::Fill)->placed);
    EXPECT_TRUE(library_->GetComputeShader(ComputeProgramId::Fill)->placed);
    EXPECT_TRUE(HoldsCode(library_->GetComputeShader(ComputeProgramId::Fill)->address, 3, 64));

    library_ = std::make_unique<InternalShaderLibrary>(*device_);
    RegisterSome(64, 64, PixelProgramId::ExportInput, 1, 0, 64);
    host_.failGpuAllocAt = host_.gpuAllocCalls;
    EXPECT_NE(library_->UploadAllViaCommands(*state_), OpStatus::Done);
    // Handle 0 stands for no shared block.
    EXPECT_EQ(library_->SharedBlock().handle, 0u);

    // A block that comes back misaligned is given back at once, and only then: neither upload keeps it, the next
    // upload through the stream asks for a block of its own, and the library frees only the block it kept.
    for (const bool throughStream : {false, true}) {
        library_ = std::make_unique<InternalShaderLibrary>(*device_);
        RegisterSome(64, 64, PixelProgramId::ExportInput, 1, 0, 64);
        // Cleared after the old library has been replaced, because its destruction frees blocks
        // too and would be counted here.
        host_.freedGpu.clear();
        host_.misalignGpu = true;
        const int misaligned = host_.gpuAllocCalls;
        EXPECT_EQ(throughStream ? library_->UploadAllViaCommands(*state_) : library_->UploadAll(),
                  OpStatus::Incomplete);
        host_.misalignGpu = false;
        EXPECT_EQ(library_->SharedBlock().handle, 0u) << throughStream;
        EXPECT_EQ(host_.freedGpu.size(), 1u) << throughStream;
        uint32_t kept = 0;
        if (throughStream) {
            ASSERT_EQ(library_->UploadAllViaCommands(*state_), OpStatus::Done);
            // One request came back misaligned and one was made by the second upload.
            EXPECT_EQ(host_.gpuAllocCalls, misaligned + 2);
            kept = library_->SharedBlock().handle;
            EXPECT_NE(kept, host_.freedGpu[0]);
        }
        host_.freedGpu.clear();
        library_.reset();
        // Without a kept block the library still frees handle 0 once, so the list is {0} for the
        // mapped upload and {kept} for the other.
        EXPECT_EQ(host_.freedGpu, std::vector<uint32_t>{kept}) << throughStream;
    }
}

// A block of code asks for the code kind, and for the several-instances kind bit with more than one GPU; a mapped
// block and one written through the stream differ in the rest of the kind.
TEST_F(ShaderLibraryTest, CodeBlocksAskForTheirKindPerInstanceCount) {
    struct Case {
        uint32_t instances;
        bool throughStream;
        uint32_t kind;
    };
    // Several instances set bit 0, turning 14 into 15 and 12 into 13. The mapped and the streamed
    // block differ in bit 1.
    for (const Case& c : {Case{1, false, 14}, Case{2, false, 15}, Case{1, true, 12}, Case{2, true, 13}}) {
        Open();
        // Set after Open, which creates a new device, and before the upload, which reads it for
        // the request.
        device_->instanceCount = c.instances;
        RegisterSome(64, 64, PixelProgramId::ExportInput, 1, 0, 64);
        // Drops whatever was requested while the device was opened, so that exactly the upload's
        // request remains.
        host_.gpuRequests.clear();
        ASSERT_EQ(c.throughStream ? library_->UploadAllViaCommands(*state_) : library_->UploadAll(), OpStatus::Done);
        ASSERT_EQ(host_.gpuRequests.size(), 1u);
        EXPECT_EQ(host_.gpuRequests[0].kindFlags, c.kind) << c.instances << c.throughStream;
        EXPECT_EQ(host_.gpuRequests[0].alignment, 256u);
        Close();
    }
}

TEST_F(ShaderLibraryTest, DestroyingFreesTheSharedBlockOnceEvenUnallocated) {
    Open();
    RegisterSome(64, 64, PixelProgramId::ExportInput, 1, 0, 64);
    host_.freedGpu.clear();
    library_.reset();
    // The shared block is freed without asking whether it was ever allocated, so the host must
    // accept handle 0.
    EXPECT_EQ(host_.freedGpu, std::vector<uint32_t>{0});

    library_ = std::make_unique<InternalShaderLibrary>(*device_);
    RegisterSome(64, 64, PixelProgramId::ExportInput, 1, 0, 64);
    ASSERT_EQ(library_->UploadAll(), OpStatus::Done);
    const uint32_t block = library_->SharedBlock().handle;
    host_.freedGpu.clear();
    library_.reset();
    EXPECT_EQ(host_.freedGpu, std::vector<uint32_t>{block});
}

// An entry handed out before the upload gets a block of its own; the upload through the stream repoints it to the
// shared block, and the library still returns that block with itself rather than leaving it to the host.
TEST_F(ShaderLibraryTest, DestroyingFreesEveryEntrysOwnBlock) {
    Open();
    RegisterSome(64, 64, PixelProgramId::ExportInput, 1, 0, 64);
    InternalShader* compute = library_->GetComputeShader(ComputeProgramId::Fill);
    ASSERT_TRUE(compute->placed);
    // Remembered now because the upload below overwrites the entry's allocation with the shared
    // block's handle.
    const uint32_t own = compute->allocation;
    ASSERT_NE(own, 0u);
    ASSERT_EQ(library_->UploadAllViaCommands(*state_), OpStatus::Done);
    const uint32_t block = library_->SharedBlock().handle;
    EXPECT_EQ(compute->allocation, block);
    host_.freedGpu.clear();
    library_.reset();
    // Order matters in this comparison: the entry's own block comes first, the shared one last,
    // and each appears once.
    EXPECT_EQ(host_.freedGpu, (std::vector<uint32_t>{own, block}));
}

TEST_F(ShaderLibraryTest, LockedPlacementPlacesOwnEntriesOnceOnDemand) {
    Open(option_flag::kLockedPlacement);
    if (!device_->HasOption(option_flag::kLockedPlacement)) {
        GTEST_SKIP() << "the device drops locked placement without its callbacks";
    }
    // CopyFirstSample and ExpandTwoFragments have allocations of their own.
    RegisterSome(128, 100, PixelProgramId::CopyFirstSample, 1, 0, 48, ComputeProgramId::ExpandTwoFragments);
    // Only the vertex program is in the shared category, its 128 bytes rounded up to 256.
    EXPECT_EQ(library_->CategorySize(InternalShaderEntry::kSharedBlock), 256u);
    host_.gpuRequests.clear();
    ASSERT_EQ(library_->UploadAll(), OpStatus::Done);
    // The shared block holds the shared entries alone.
    ASSERT_EQ(host_.gpuRequests.size(), 1u);
    EXPECT_EQ(host_.gpuRequests[0].size, 256u);

    const int allocs = host_.gpuAllocCalls;
    lockCalls = 0;
    // The first request allocates, maps and fills the entry's own block inside one locked section,
    // hence one more allocation and two lock calls.
    InternalPixelShader* pixel = library_->GetPixelShader(PixelProgramId::CopyFirstSample);
    EXPECT_TRUE(pixel->placed);
    EXPECT_EQ(host_.gpuAllocCalls, allocs + 1);
    EXPECT_EQ(lockCalls, 2);
    EXPECT_TRUE(HoldsCode(pixel->address, 2, 100));
    // A placed entry is returned as it is: the counters below show that neither the lock nor the
    // allocator is used again.
    EXPECT_EQ(library_->GetPixelShader(PixelProgramId::CopyFirstSample), pixel);
    EXPECT_EQ(host_.gpuAllocCalls, allocs + 1);
    EXPECT_EQ(lockCalls, 2);

    // A block that cannot be mapped goes back, and the entry stays unplaced until a later request succeeds.
    host_.failMapAt = host_.mapCalls;
    EXPECT_FALSE(library_->GetComputeShader(ComputeProgramId::ExpandTwoFragments)->placed);
    InternalShader* compute = library_->GetComputeShader(ComputeProgramId::ExpandTwoFragments);
    EXPECT_TRUE(compute->placed);
    EXPECT_TRUE(HoldsCode(compute->address, 3, 48));
}

TEST_F(ShaderLibraryTest, CommandStreamUploadWritesTheSameLayout) {
    for (const uint32_t family : {130u, 110u}) {
        Open(0, family);
        RegisterSome(328, 256, PixelProgramId::ExportZero, 1, 1, 36);
        // Takes the first 200 bytes of the same code. It is patched at run time instead of
        // prebuilt, so its upload also has to write the patch table and the two trailing words.
        InternalShaderRecord patched{.code = codes_[1].data(), .codeSize = 200, .list = ShaderList::Pixel};
        patched.listB = kPixelRegsB;
        patched.countB = 7;
        patched.patchOffsets = kPatchOffsets;
        patched.patchLength = kLength;
        patched.patchTable = table_.data();
        patched.targetCount = 1;
        library_->Register(ToUnderlying(PixelProgramId::CopyTexelsToSrgb), patched);
        ASSERT_EQ(library_->UploadAllViaCommands(*state_), OpStatus::Done);
        const GpuMemRecord block = library_->SharedBlock();
        EXPECT_TRUE(ReservationsHoldWholePackets(host_));
        // The upload has only written packets so far; memory holds the programs once the stream
        // has run.
        ASSERT_TRUE(RunStream());
        InternalPixelShader* prebuilt = library_->GetPixelShader(PixelProgramId::ExportZero);
        InternalPixelShader* pixel = library_->GetPixelShader(PixelProgramId::CopyTexelsToSrgb);
        EXPECT_TRUE(HoldsCode(library_->GetVertexShader(VertexProgramId::Rects)->address, 1, 328));
        for (uint32_t k = 0; k < 10; ++k) {
            EXPECT_TRUE(HoldsRow(prebuilt->address + k * 512 + kPatchOffsets[0] * 4, k)) << k;
        }
        // The second pixel program follows directly after the ten copies, 10 * 512 bytes further
        // on.
        EXPECT_EQ(pixel->address, prebuilt->address + 5120);
        EXPECT_TRUE(HoldsCode(pixel->address, 2, 200));
        // The table starts right after the 200 bytes of code. Row 9 is at 200 + 9 * 24 = 416 and
        // ends at 440, where the format slot follows.
        EXPECT_TRUE(HoldsRow(pixel->address + 200 + 9 * kLength * 4, 9));
        EXPECT_EQ(host_.gpu.Read<uint32_t>(pixel->address + pixel->FormatSlotOffset()), 4u);
        // A cleared flag means that no output patch is outstanding.
        EXPECT_EQ(host_.gpu.Read<uint32_t>(pixel->address + pixel->ChangeFlagOffset()), 0u);
        EXPECT_TRUE(HoldsCode(library_->GetComputeShader(ComputeProgramId::Fill)->address, 3, 36));

        // A second upload reuses the block.
        host_.ResetStream();
        ASSERT_EQ(library_->UploadAllViaCommands(*state_), OpStatus::Done);
        EXPECT_EQ(library_->SharedBlock().handle, block.handle);
        Close();
    }
}

// Three targets with codes (4, 9, 0): the GPU copies rows 4, 19 and 20 over the output sequences, once.
// The opcodes of the type-3 packets of a stream, in order.
std::vector<packets::Opcode> OpcodesOf(std::span<const uint32_t> words) {
    std::vector<packets::Opcode> opcodes;
    for (size_t at = 0; at < words.size();) {
        const uint32_t header = words[at];
        // These fillers are a single dword without a length to follow, so the walk steps over them
        // by one and does not list them.
        if (header == packets::kType2Filler || header == packets::kShortNop) {
            ++at;
            continue;
        }
        opcodes.push_back(packets::kOpcode.Get(header));
        // The length includes the header, so this lands on the next header. A wrong length in one
        // packet would make the walk read payload as headers.
        at += packets::PacketDwords(header);
    }
    return opcodes;
}

TEST_F(ShaderLibraryTest, PixelOutputsArePatchedOnTheGpuWhenTheFormatsChange) {
    // The first two runs patch on the GPU, on two chip families. The third sets option bit 18,
    // with which the rows are written from the CPU side.
    for (const auto& [options, family] : {std::pair{0u, 130u}, std::pair{0u, 110u}, std::pair{1u << 18, 130u}}) {
        Open(options, family);
        RegisterSome(64, 200, PixelProgramId::CopyTexelsToSrgb, 3, 0, 36);
        ASSERT_EQ(library_->UploadAll(), OpStatus::Done);
        InternalShader* vertex = library_->GetVertexShader(VertexProgramId::Rects);
        InternalPixelShader* pixel = library_->GetPixelShader(PixelProgramId::CopyTexelsToSrgb);
        ShaderEmitInputs inputs;
        // Four bits per target, lowest first: 4, 9 and 0. The row is target * 10 + code, which
        // gives 4, 10 + 9 = 19 and 20 + 0 = 20.
        inputs.colourFormatWord = 0x094;
        ASSERT_EQ(pixel->EmitPixelShader(*state_, inputs, *vertex), OpStatus::Done);
        EXPECT_TRUE(ReservationsHoldWholePackets(host_));
        // The option's path does not test a flag on the GPU, so it has no such packet sequence to
        // check.
        if (options == 0) {
            // The flag is set and the format word written; the fetcher waits for both before it tests the flag.
            using enum packets::Opcode;
            const std::vector<packets::Opcode> opcodes = OpcodesOf(host_.Written());
            const auto condExec = std::ranges::find(opcodes, CondExec);
            // Guards the iterator arithmetic below, which steps back three packets.
            ASSERT_GE(condExec - opcodes.begin(), 3);
            EXPECT_EQ(std::vector(condExec - 3, condExec + 1),
                      (std::vector<packets::Opcode>{CondWrite, WriteData, PfpSyncMe, CondExec}))
                << family;
        }
        ASSERT_TRUE(RunStream());
        EXPECT_TRUE(HoldsRow(pixel->address + kPatchOffsets[0] * 4, 4));
        EXPECT_TRUE(HoldsRow(pixel->address + kPatchOffsets[1] * 4, 19));
        EXPECT_TRUE(HoldsRow(pixel->address + kPatchOffsets[2] * 4, 20));
        // The slot remembers the formats last patched in, which is what the next emission is
        // compared with; the flag is back at 0 once the copies are done.
        EXPECT_EQ(host_.gpu.Read<uint32_t>(pixel->address + pixel->FormatSlotOffset()), 0x094u);
        EXPECT_EQ(host_.gpu.Read<uint32_t>(pixel->address + pixel->ChangeFlagOffset()), 0u);

        // The same formats again: the copies are skipped, so a row overwritten meanwhile stays.
        host_.gpu.Write<uint32_t>(pixel->address + kPatchOffsets[0] * 4, 0xDEAD);
        host_.ResetStream();
        ASSERT_EQ(pixel->EmitPixelShader(*state_, inputs, *vertex), OpStatus::Done);
        // A fresh processor has no registers from the first stream, so the values below must come
        // from the second one.
        sim::CommandProcessor processor(host_.gpu);
        ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");
        // The skipped packets end exactly where the patch sequence does.
        EXPECT_EQ(processor.Register(packets::kPixelProgramVariantAddress), static_cast<uint32_t>(pixel->address >> 8))
            << family;
        EXPECT_EQ(processor.Register(packets::kPixelColourExportFormat), 0x094u) << family;
        const bool cpuSide = options != 0;
        // On the GPU path unchanged formats skip the copy and the spoiled dword survives. On the
        // CPU side the row is written again, so it is gone.
        EXPECT_EQ(host_.gpu.Read<uint32_t>(pixel->address + kPatchOffsets[0] * 4) == 0xDEAD, !cpuSide);
        Close();
    }
}

TEST_F(ShaderLibraryTest, EmittersWriteTheProgramsRegisters) {
    Open(option_flag::kPairedFixups, 130);
    RegisterSome(128, 256, PixelProgramId::ExportZero, 1, 1, 36);
    ASSERT_EQ(library_->UploadAll(), OpStatus::Done);
    InternalShader* vertex = library_->GetVertexShader(VertexProgramId::Rects);
    InternalPixelShader* pixel = library_->GetPixelShader(PixelProgramId::ExportZero);
    InternalShader* compute = library_->GetComputeShader(ComputeProgramId::Fill);
    // Twelve different values, so a constant in the wrong register shows which one it is.
    const std::array<uint32_t, 4> rows[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    ShaderEmitInputs inputs;
    inputs.vsConstants = {rows, 3};
    // Code 3 for the only target selects prebuilt copy 3, at byte offset 3 * 512 = 1536.
    inputs.colourFormatWord = 3;
    ASSERT_EQ(vertex->EmitVertexShader(*state_, inputs), OpStatus::Done);
    ASSERT_EQ(pixel->EmitPixelShader(*state_, inputs, *vertex), OpStatus::Done);
    ASSERT_EQ(compute->EmitComputeShader(*state_, inputs), OpStatus::Done);
    EXPECT_TRUE(ReservationsHoldWholePackets(host_));
    sim::CommandProcessor processor(host_.gpu);
    ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");

    const uint64_t vsProgram = vertex->address >> 8;
    EXPECT_EQ(processor.Register(packets::kVertexStage.programAddress), static_cast<uint32_t>(vsProgram));
    EXPECT_EQ(processor.Register(packets::kVertexStage.programWords), 0x22u);
    EXPECT_EQ(processor.Register(packets::kVertexOutputConfig), 2u);
    EXPECT_EQ(processor.Register(packets::kVertexPositionFormat), 4u);
    EXPECT_EQ(processor.Register(packets::kVertexStage.userData), 0u);
    // Row 0 starts at slot 4 with 1. Row 1 starts at slot 8, so its fourth value, 8, is at slot
    // 11; row 2 starts at slot 12, and its second value, 10, is at slot 13.
    EXPECT_EQ(processor.Register(0x2C4C + 4), 1u);
    EXPECT_EQ(processor.Register(0x2C4C + 8 + 3), 8u);
    EXPECT_EQ(processor.Register(0x2C4C + 12 + 1), 10u);
    // The prebuilt copy of code 3, its output format, and the input mapping.
    EXPECT_EQ(processor.Register(packets::kPixelStage.programAddress),
              static_cast<uint32_t>((pixel->address + 3 * 512) >> 8));
    EXPECT_EQ(processor.Register(packets::kPixelColourExportFormat), 3u);
    EXPECT_EQ(processor.Register(packets::kPixelInputAddress), 0x302u);
    EXPECT_EQ(processor.Register(packets::kPixelInputEnable), 0x302u);
    // Input 0 reads parameter slot 0 and input 1 slot 1, as kTwoOutputs assigns them to the same
    // semantic and index.
    EXPECT_EQ(processor.Register(packets::kPixelInputControl), 0u);
    EXPECT_EQ(processor.Register(packets::kPixelInputControl + 1), 1u);
    EXPECT_EQ(processor.Register(packets::kComputeProgramAddress), static_cast<uint32_t>(compute->address >> 8));
    EXPECT_EQ(processor.Register(packets::kComputeProgramWords), 0x33u);
    // Code references, one per program, with the host's patch codes.
    ASSERT_EQ(host_.fixupPairs.size(), 3u) << host_.fixups.size();
    // The pairs arrive in the order of emission: vertex, pixel, compute.
    EXPECT_EQ(host_.fixupPairs[0].lowType, 0x23u);
    EXPECT_EQ(host_.fixupPairs[1].highType, 0xA3u);
    EXPECT_EQ(host_.fixupPairs[2].lowType, 0x7Eu);

    uint32_t x = 9, y = 9, z = 9;
    // With one null pointer the call leaves x alone too, although x itself is valid.
    compute->GetThreadGroupSize(&x, &y, nullptr);
    EXPECT_EQ(x, 9u);
    compute->GetThreadGroupSize(&x, &y, &z);
    EXPECT_EQ(x, 8u);
    EXPECT_EQ(y, 8u);
    EXPECT_EQ(z, 1u);
}

// Each pixel input reads the first vertex output of its semantic and index; one without such an output, or whose
// output is in no parameter slot, leaves its control register unwritten.
TEST_F(ShaderLibraryTest, PixelInputsReadTheFirstMatchingVertexOutput) {
    // Input (6, 0) first matches the output at 0x20, which is no parameter slot, and the search
    // does not go on to the later match at slot 4. Input (6, 1) takes slot 3 from the first entry
    // and not 5 from the last.
    constexpr VsOutputDesc kFirstInNoSlot[] = {{6, 1, 3, 0}, {6, 0, 0x20, 0}, {6, 0, 4, 0}, {6, 1, 5, 0}};
    // The second input is flat, which adds bit 10 to its control word: slot 1 becomes 1 | 1 << 10
    // = 0x401.
    constexpr PsInputDesc kSecondFlat[] = {{6, 0, 0, 0, 0}, {6, 1, 1, 1, 0}};
    struct Case {
        const VsOutputDesc* outputs;
        uint32_t count;
        // An empty value means that the stream never wrote the register, which differs from
        // writing 0.
        std::optional<uint32_t> first;
        std::optional<uint32_t> second;
    };
    const Case cases[] = {
        {kTwoOutputs, 2, 0u, 1u | 1u << 10},
        {kFirstInNoSlot, 4, std::nullopt, 3u | 1u << 10},
        {nullptr, 0, std::nullopt, std::nullopt},
    };
    Open();
    RegisterSome(128, 256, PixelProgramId::ExportZero, 1, 1, 36);
    ASSERT_EQ(library_->UploadAll(), OpStatus::Done);
    InternalPixelShader* pixel = library_->GetPixelShader(PixelProgramId::ExportZero);
    // Only the input list is exchanged; the count stays 2 from the registration, so the new list
    // must have two entries as well.
    pixel->inputs = kSecondFlat;
    for (const Case& c : cases) {
        host_.ResetStream();
        // A bare entry is enough, because what varies here is just the output list the pixel
        // program is matched against.
        InternalShader vertex;
        vertex.outputs = c.outputs;
        vertex.outputCount = c.count;
        ASSERT_EQ(pixel->EmitPixelShader(*state_, ShaderEmitInputs{}, vertex), OpStatus::Done);
        sim::CommandProcessor processor(host_.gpu);
        ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");
        EXPECT_EQ(processor.Register(packets::kPixelInputControl), c.first) << c.count;
        EXPECT_EQ(processor.Register(packets::kPixelInputControl + 1), c.second) << c.count;
    }
}

// Chips with the wide micro-tile field also write the limit words of the vertex and pixel stages; the others skip a
// compute program's wave-limit pair.
TEST_F(ShaderLibraryTest, EmittersFollowTheChipsLimitWords) {
    // The second pair is the wave limit that narrower chips leave out; the first is written on
    // both kinds, as the last check shows.
    constexpr ShaderRegPair kComputeLimits[] = {{0x2E12, 0x33}, {0x2E0B, 0x11}};
    for (const uint32_t family : {130u, 120u, 110u}) {
        Open(0, family);
        RegisterSome(128, 200, PixelProgramId::CopyTexelsToSrgb, 1, 0, 36);
        ASSERT_EQ(library_->UploadAll(), OpStatus::Done);
        InternalShader* vertex = library_->GetVertexShader(VertexProgramId::Rects);
        InternalPixelShader* pixel = library_->GetPixelShader(PixelProgramId::CopyTexelsToSrgb);
        InternalShader* compute = library_->GetComputeShader(ComputeProgramId::Fill);
        // Exchanged after the upload: the register lists are read when the program is emitted, not
        // when its code is copied.
        compute->listA = kComputeLimits;
        compute->countA = 2;
        const ShaderEmitInputs inputs;
        ASSERT_EQ(vertex->EmitVertexShader(*state_, inputs), OpStatus::Done);
        ASSERT_EQ(pixel->EmitPixelShader(*state_, inputs, *vertex), OpStatus::Done);
        ASSERT_EQ(compute->EmitComputeShader(*state_, inputs), OpStatus::Done);
        sim::CommandProcessor processor(host_.gpu);
        ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");
        const bool wide = device_->HasChipFlag(chip_flag::kWideMicroField);
        // On chips without the wide field the register must stay unwritten, not merely hold 0.
        const std::optional<uint32_t> limit = wide ? std::optional(packets::kStageLimitWordValue) : std::nullopt;
        EXPECT_EQ(processor.Register(packets::kVertexStage.limitWord), limit) << family;
        EXPECT_EQ(processor.Register(packets::kPixelStage.limitWord), limit) << family;
        // This program is patched and not prebuilt, so its own start address is used, without an
        // offset chosen by the format.
        EXPECT_EQ(processor.Register(packets::kPixelStage.programAddress), static_cast<uint32_t>(pixel->address >> 8));
        EXPECT_EQ(processor.Register(packets::kComputeWaveLimit).has_value(), wide) << family;
        EXPECT_EQ(processor.Register(packets::kComputeProgramWords), 0x33u) << family;
        Close();
    }
}

// An entry without machine code writes nothing and says the operation is not supported.
TEST_F(ShaderLibraryTest, EmittersOfProgramsWithoutCodeWriteNothing) {
    // Nothing is registered, yet the getters still return entries that can be asked to emit.
    Open();
    InternalShader* vertex = library_->GetVertexShader(VertexProgramId::Rects);
    InternalPixelShader* pixel = library_->GetPixelShader(PixelProgramId::ExportZero);
    InternalShader* compute = library_->GetComputeShader(ComputeProgramId::Fill);
    const ShaderEmitInputs inputs;
    EXPECT_EQ(vertex->EmitVertexShader(*state_, inputs), OpStatus::NotSupported);
    EXPECT_EQ(pixel->EmitPixelShader(*state_, inputs, *vertex), OpStatus::NotSupported);
    EXPECT_EQ(compute->EmitComputeShader(*state_, inputs), OpStatus::NotSupported);
    // The refusal has to come before anything is reserved or referenced, otherwise half a program
    // would be left in the stream.
    EXPECT_TRUE(host_.Written().empty());
    EXPECT_TRUE(host_.fixupPairs.empty());
}

// Each chip variant registers the metadata of all 86 programs; the output-patch rows are longer on the widest chips.
TEST_F(ShaderLibraryTest, RegistrationFillsEveryProgramsMetadata) {
    for (const auto& [family, length] : {std::pair{130u, 6u}, std::pair{120u, 4u}, std::pair{110u, 4u}}) {
        Open(0, family);
        // The device's state is itself a library, filled with the built-in programs when the
        // device was opened.
        InternalShaderLibrary& library = *device_->opState;
        InternalShader* vertex = library.GetVertexShader(VertexProgramId::ConstantRect);
        ASSERT_EQ(vertex->countC, 4u) << family;
        EXPECT_EQ(vertex->listC[0].kind, 17u);
        EXPECT_EQ(vertex->listC[2].a, 1u);
        EXPECT_EQ(vertex->listC[3].slot, 12u);
        EXPECT_EQ(vertex->outputCount, 1u);
        EXPECT_EQ(library.GetVertexShader(VertexProgramId::Rects)->RectDataDesc()->slot, 4u);
        EXPECT_EQ(vertex->RectDataDesc(), nullptr);
        for (ComputeProgramId i : {ComputeProgramId::ExpandTwoFragments, ComputeProgramId::ExpandFourFragments,
                                   ComputeProgramId::ExpandEightFragments}) {
            ASSERT_EQ(library.GetComputeShader(i)->countC, 1u);
            EXPECT_EQ(library.GetComputeShader(i)->listC[0].kind, 16u);
        }
        uint32_t x, y, z;
        library.GetComputeShader(ComputeProgramId::CopyImageToPacked)->GetThreadGroupSize(&x, &y, &z);
        // Packs the three sizes into one number: 8 * 100 + 8 * 10 + 1 = 881.
        EXPECT_EQ(x * 100 + y * 10 + z, 881u);
        InternalPixelShader* pixel = library.GetPixelShader(PixelProgramId::MultiPassResolveSecondFourSamples);
        EXPECT_EQ(pixel->targetCount, 3u);
        EXPECT_EQ(pixel->patchLength, length);
        EXPECT_EQ(pixel->listB[2].reg, 0xA08Fu);
        // Four set bits for each of the three targets; the one-target list at the top of the file
        // has 0xF in the same register.
        EXPECT_EQ(pixel->listB[2].value, 0xFFFu);
        EXPECT_EQ(library.GetPixelShader(PixelProgramId::ResolveToDepthStencil)->listC[2].c, 1u);
        EXPECT_EQ(library.GetPixelShader(PixelProgramId::CopyTexels)->prebuilt, 1u);
        EXPECT_EQ(library.GetPixelShader(PixelProgramId::CopyTexelsToSrgb)->prebuilt, 0u);
        EXPECT_EQ(library.GetPixelShader(PixelProgramId::SmallParameterBlockFirstSwitch)->inputCount, 2u);
        EXPECT_TRUE(pixel->HasCode());
        EXPECT_TRUE(library.GetPixelShader(PixelProgramId::SmallParameterBlockFirstSwitch)->HasCode());
        // Every one of the 86 entries is counted once, at its own allocation size.
        uint32_t total = 0;
        // The ids of each list run from 0 without gaps, 5 + 69 + 12 = 86. These bounds are written
        // out, so adding a program means changing them here.
        for (uint32_t i = 0; i < 5; ++i) {
            total += library.GetVertexShader(static_cast<VertexProgramId>(i))->GetAllocSize();
        }
        for (uint32_t i = 0; i < 69; ++i) {
            total += library.GetPixelShader(static_cast<PixelProgramId>(i))->GetAllocSize();
        }
        for (uint32_t i = 0; i < 12; ++i) {
            total += library.GetComputeShader(static_cast<ComputeProgramId>(i))->GetAllocSize();
        }
        EXPECT_EQ(library.TotalSize(), total) << family;
        // The two categories split the total between them, so an entry counted in both or in
        // neither would break the sum.
        EXPECT_EQ(library.CategorySize(InternalShaderEntry::kSharedBlock) +
                      library.CategorySize(InternalShaderEntry::kOwnAllocation),
                  total)
            << family;
        Close();
    }
}

}  // namespace
}  // namespace yub::iop
