#include <cstring>
#include <random>
#include <vector>

#include "driver/device/base/cmd_buf_slot.h"
#include "driver/hwl/cmdbuf/pooled_cmd_chunk.h"
#include "driver/memory/forwarding_object.h"
#include "tests/driver/hwl/cmd_buf_fixture.h"
#include "tests/support/allocation_failures.h"

namespace yub::test {
namespace {

using packets::Opcode;

constexpr uint32_t kFlushForTest = 8;

// Writes `value` to a dword of `target` and lists the allocation, as the callers of WriteData do.
void WriteDword(HwlCmdBuf& buffer, GpuMemoryObject& target, uint64_t offset, uint32_t value) {
    uint32_t* data = buffer.WriteData(1, &target, offset, packets::DataDestination::Memory, true, false);
    ASSERT_NE(data, nullptr);
    *data = value;
    buffer.AddAllocationRef(data - 4, &target, 0, target.GetGpuAddress() + offset,
                            ToUnderlying(ddi::PatchKind::CopyDataLow), 2, ToUnderlying(ddi::PatchKind::CopyDataHigh), 3,
                            0);
}

// How the adapter gives addresses: its mode of submission, and whether allocations have GPU virtual addresses.
struct AddressMode {
    const char* name;
    bool vaMode;
    bool virtualAddresses;
    // The streams lie in buffers of the buffer's own: in a virtual-address context with va mode, else listed by
    // their records in the lent space.
    bool gpuVaSubmission = false;
};

constexpr AddressMode kAddressModes[] = {
    {"VirtualAddressesAndMonitoredFences", true, true},
    {"PatchedAddressesAndFenceMemory", false, false},
    {"PatchedAddressesAndMonitoredFences", true, false},
    {"StreamsOfTheirOwnInAVirtualContext", true, true, true},
    {"StreamsOfTheirOwnListedInTheLentSpace", false, true, true},
};

class SubmissionTest : public CmdBufFixture, public testing::WithParamInterface<AddressMode> {
protected:
    SubmissionTest() {
        UseVaMode(GetParam().vaMode);
        UseVirtualAddresses(GetParam().virtualAddresses);
        UseGpuVaSubmission(GetParam().gpuVaSubmission);
    }
};

TEST_P(SubmissionTest, TinyChunksSubmitAndFencesRiseAcrossTheWrapOfTheIds) {
    UseChunkSizes(64, 32);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->SubmissionId(), 2u) << "the fence takes the first id";
    EXPECT_EQ(buffer->FenceValue(), 2u);
    const GpuMemoryPtr target = Allocate(4096);
    ASSERT_TRUE(target);

    std::vector<uint32_t> expected(64, 0);
    std::vector<uint32_t> ids;
    uint64_t lastCompleted = 0;
    for (uint32_t i = 0; ids.size() < 600; ++i) {
        const uint32_t before = buffer->SubmissionId();
        WriteDword(*buffer, *target, 4 * (i % 64), i);
        expected[i % 64] = i;
        if (buffer->SubmissionId() != before) {
            ids.push_back(before);
            EXPECT_TRUE(buffer->IsSubmissionDone(before));
            EXPECT_GT(buffer->CompletedFence(), lastCompleted);
            lastCompleted = buffer->CompletedFence();
        }
    }
    const uint32_t last = buffer->SubmissionId();
    EXPECT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(last);
    EXPECT_EQ(buffer->CompletedFence(), buffer->FenceValue() - 1);
    EXPECT_EQ(kernel.Submissions(), ids.size() + 1);
    EXPECT_EQ(Succeeded(buffer->Error()), true);

    // Ids count up to 511 in an epoch, and the next epoch starts at index 0.
    const auto wrap = std::ranges::find(ids, 511u);
    ASSERT_NE(wrap, ids.end());
    EXPECT_EQ(*(wrap + 1), 512u);
    for (uint32_t id : ids) {
        EXPECT_TRUE(buffer->IsSubmissionDone(id)) << id;
    }
    std::vector<uint32_t> written(64);
    std::memcpy(written.data(), Bytes(*target).data(), 256);
    EXPECT_EQ(written, expected);
    ExpectNoFault();
}

// A context destroyed and made again, of the form the buffer was made with, takes the work recorded after it.
TEST_P(SubmissionTest, AContextMadeAgainTakesTheWorkThatFollows) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    const GpuMemoryPtr target = Allocate(4096);
    ASSERT_TRUE(target);
    WriteDword(*buffer, *target, 0, 11);
    uint32_t id = buffer->SubmissionId();
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(id);
    const size_t contexts = kernel.LiveContexts();

    buffer->DestroyContext();
    EXPECT_EQ(kernel.LiveContexts(), contexts - 1);
    ASSERT_TRUE(buffer->RecreateContext());
    EXPECT_EQ(kernel.LiveContexts(), contexts);
    WriteDword(*buffer, *target, 4, 22);
    id = buffer->SubmissionId();
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(id);
    EXPECT_TRUE(buffer->IsSubmissionDone(id));
    uint32_t written[2] = {};
    std::memcpy(written, Bytes(*target).data(), sizeof written);
    EXPECT_EQ(written[0], 11u);
    EXPECT_EQ(written[1], 22u);
    EXPECT_EQ(Succeeded(buffer->Error()), true);
    ExpectNoFault();
}

// The packets that a random mix of writers recorded come out of the command processor in order, whatever chunk each
// landed in.
TEST_P(SubmissionTest, ACommandBufferOfManyChunksDecodesToTheRecordedSequence) {
    UseChunkSizes(128, 32);
    kernel.KeepTrace(true);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);

    std::mt19937 random(7);
    std::vector<sim::DecodedPacket> expected;
    std::map<uint32_t, uint32_t> registers;
    for (int i = 0; i < 400; ++i) {
        const uint32_t value = random();
        const uint32_t reg = random() % 64;
        switch (random() % 6) {
        case 0:
            buffer->WriteContextReg(packets::kContextRegBase + reg, value);
            expected.push_back({Opcode::SetContextReg, {reg, value}});
            registers[packets::kContextRegBase + reg] = value;
            break;
        case 1:
            buffer->WriteConfigReg(packets::kUConfigRegBase + reg, value);
            expected.push_back({Opcode::SetUConfigReg, {reg, value}});
            registers[packets::kUConfigRegBase + reg] = value;
            break;
        case 2:
            buffer->WriteEventWrite(packets::EventType::CacheFlush);
            expected.push_back({Opcode::EventWrite, {0x407}, false});
            break;
        case 3:
            buffer->WriteDrawIndexOffset(reg, value, reg + 10);
            expected.push_back({Opcode::DrawIndexOffset, {10, reg, value, 0}});
            break;
        case 4:
            buffer->WriteNumInstances(value);
            expected.push_back({Opcode::NumInstances, {value}});
            break;
        default:
            // No program is set, so the dispatch may start no group.
            buffer->WriteDispatch(0, reg, value);
            expected.push_back({Opcode::Dispatch, {0, reg, value, 1}, true});
            break;
        }
    }
    buffer->Flush(kFlushForTest);
    EXPECT_GT(kernel.Submissions(), 20u);
    std::vector<sim::DecodedPacket> trace = kernel.TakeTrace();
    if (GetParam().gpuVaSubmission) {
        // The ring calls streams of their own, and a virtual-address context's fence ends each of them.
        const size_t calls =
            std::erase_if(trace, [](const auto& packet) { return packet.opcode == Opcode::IndirectBuffer; });
        const size_t fences =
            std::erase_if(trace, [](const auto& packet) { return packet.opcode == Opcode::EventWriteEop; });
        EXPECT_EQ(calls, GetParam().vaMode ? 0 : kernel.Submissions());
        EXPECT_EQ(fences, GetParam().vaMode ? kernel.Submissions() : 0);
    }
    EXPECT_EQ(trace, expected);
    for (const auto& [reg, value] : registers) {
        EXPECT_EQ(kernel.Register(0, reg), value) << std::hex << reg;
    }
    ExpectNoFault();
}

// Whatever the runtime refuses, the work is either done or the buffer says that it was not, and nothing that could
// be given back is kept.
TEST_P(SubmissionTest, FailingEachCallbackInTurnGivesAnErrorOrTheWholeResult) {
    for (uint64_t nth = 0;; ++nth) {
        SCOPED_TRACE(testing::Message() << "with call " << nth << " refused");
        const GpuMemoryPtr target = Allocate(4096);
        ASSERT_TRUE(target);
        std::ranges::fill(Bytes(*target), std::byte{0});
        const size_t allocationsBefore = kernel.LiveAllocations();
        const size_t contextsBefore = kernel.LiveContexts();
        faults.FailNth(nth);
        HwlCmdBuf* buffer = MakeBuffer();
        bool failed = buffer == nullptr;
        if (buffer) {
            for (uint32_t i = 0; i < 4; ++i) {
                WriteDword(*buffer, *target, 4 * i, i + 1);
            }
            const uint32_t id = buffer->SubmissionId();
            buffer->Flush(kFlushForTest);
            buffer->WaitIdle(id);
            failed = Failed(buffer->Error());
        }
        if (!failed) {
            std::vector<uint32_t> words(4);
            std::memcpy(words.data(), Bytes(*target).data(), 16);
            EXPECT_EQ(words, (std::vector<uint32_t>{1, 2, 3, 4}));
        }
        DestroyBuffers();
        const std::optional<sim::Callback> refused = faults.Refused();
        faults.Clear();
        if (refused != sim::Callback::DestroyContext) {
            EXPECT_EQ(kernel.LiveContexts(), contextsBefore);
        }
        if (refused != sim::Callback::Deallocate) {
            EXPECT_EQ(kernel.LiveAllocations(), allocationsBefore);
        }
        if (!refused) {
            EXPECT_FALSE(failed);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, SubmissionTest, testing::ValuesIn(kAddressModes),
                         [](const auto& info) { return info.param.name; });

// Buffers that record into memory of their own pick the chunk by the adapter's mode; their constant engine's
// streams reach the GPU with the main one, the preamble first.
// `upload` writes a dword that `main` then copies: flushing `main` flushes the upload first, and the copy finds the
// dword.
void ExpectCopyWaitsForUpload(CmdBufFixture& fixture, HwlCmdBuf& main, HwlCmdBuf& upload) {
    const GpuMemoryPtr staging = fixture.Allocate(4096);
    const GpuMemoryPtr target = fixture.Allocate(4096);
    ASSERT_TRUE(staging && target);
    WriteDword(upload, *staging, 0, 0x1234);
    main.WriteDma(packets::DmaSpace::Memory, {target.get(), 0}, packets::DmaSpace::Memory, {staging.get(), 0}, 4,
                  false);
    const uint32_t id = main.SubmissionId();
    EXPECT_TRUE(main.Flush(kFlushForTest));
    main.WaitIdle(id);
    EXPECT_EQ(fixture.kernel.Submissions(), 2u) << "the upload was flushed for the wait";
    uint32_t copied = 0;
    std::memcpy(&copied, fixture.Bytes(*target).data(), 4);
    EXPECT_EQ(copied, 0x1234u);
    fixture.ExpectNoFault();
}

class OwnStreamsTest : public CmdBufFixture, public testing::WithParamInterface<bool> {
protected:
    OwnStreamsTest() {
        UseVaMode(GetParam());
        UseVirtualAddresses(true);
        UseGpuVaSubmission(true);
        queues.fillsConstantStreams = true;
        chip.constantStream = chip.constantPreambleStream = true;
    }
};

TEST_P(OwnStreamsTest, ThePreambleAndTheConstantStreamRunBeforeTheMainOneInEveryChunk) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    CmdChunk& chunk = buffer->Chunk();
    EXPECT_EQ(dynamic_cast<ListedCmdChunk*>(&chunk) != nullptr, GetParam());
    EXPECT_NE(dynamic_cast<PooledCmdChunk*>(&chunk), nullptr);
    ASSERT_NE(chunk.StreamAllocation(2), nullptr);
    EXPECT_EQ(chunk.ExtraAllocation() != nullptr, !GetParam()) << "frees go with the submissions of the lent space";

    const GpuMemoryPtr source = Allocate(4096);
    const GpuMemoryPtr target = Allocate(4096);
    ASSERT_TRUE(source && target);
    for (uint32_t round = 0; round < 3; ++round) {
        const std::vector<uint32_t> loaded = {round, round + 1, round + 2, round + 3};
        std::memcpy(Bytes(*source).data(), loaded.data(), 16);
        std::ranges::fill(Bytes(*target), std::byte{0});
        buffer->WriteLoadConstRam(2, source.get(), 4);
        const std::vector<uint32_t> written = {50 + round, 60, 70, 80};
        buffer->WriteConstRam(16, written);
        buffer->WriteDumpConstRam(target.get(), 0, 0, 8);
        buffer->WriteNumInstances(round + 1);
        const uint32_t id = buffer->SubmissionId();
        ASSERT_TRUE(buffer->Flush(kFlushForTest));
        buffer->WaitIdle(id);
        std::vector<uint32_t> dumped(8);
        std::memcpy(dumped.data(), Bytes(*target).data(), 32);
        std::vector<uint32_t> expected = loaded;
        expected.insert(expected.end(), written.begin(), written.end());
        EXPECT_EQ(dumped, expected) << round;
    }
    EXPECT_TRUE(Succeeded(buffer->Error()));
    ExpectNoFault();
}

// Allocations that a virtual-address context keeps resident are still tracked by submission, so a buffer waits for
// the engine that wrote what it reads.
TEST_P(OwnStreamsTest, ABufferWaitsForTheEngineThatWroteWhatItReads) {
    queues.firstQueueCapability = true;
    HwlCmdBuf* main = MakeBuffer(0);
    HwlCmdBuf* upload = MakeBuffer(1);
    ASSERT_TRUE(main && upload);
    ExpectCopyWaitsForUpload(*this, *main, *upload);
}

INSTANTIATE_TEST_SUITE_P(, OwnStreamsTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "VirtualContext" : "LentSpace"; });

struct DmaCase {
    const char* name;
    ChipGeneration generation;
    bool virtualAddresses;
};

class DmaTest : public CmdBufFixture, public testing::WithParamInterface<DmaCase> {
protected:
    DmaTest() {
        chip.generation = GetParam().generation;
        UseVirtualAddresses(GetParam().virtualAddresses);
    }
};

TEST_P(DmaTest, CopiesAndFillsEqualMemcpyAndMemset) {
    constexpr uint64_t kBytes = 4 << 20;
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    const GpuMemoryPtr source = Allocate(kBytes);
    const GpuMemoryPtr destination = Allocate(kBytes);
    ASSERT_TRUE(source && destination);
    std::mt19937 random(3);
    std::ranges::generate(Bytes(*source), [&] { return static_cast<std::byte>(random()); });
    std::ranges::fill(Bytes(*destination), std::byte{0x5A});
    std::vector<std::byte> expected(Bytes(*destination).begin(), Bytes(*destination).end());

    struct Copy {
        uint64_t from, to, bytes;
    };
    for (const Copy& copy : {Copy{0, 0, 4}, Copy{1, 3, 1001}, Copy{4095, 2, 5000}, Copy{8, 64, (3 << 20) + 12}}) {
        std::memcpy(expected.data() + copy.to, Bytes(*source).data() + copy.from, copy.bytes);
        buffer->WriteDma(packets::DmaSpace::Memory, {destination.get(), copy.to}, packets::DmaSpace::Memory,
                         {source.get(), copy.from}, copy.bytes, false);
    }
    struct Fill {
        uint64_t to, bytes;
        uint8_t value;
    };
    for (const Fill& fill : {Fill{3, 1, 0xAB}, Fill{100, 777, 0x11}, Fill{1 << 20, (2 << 20) + 3, 0xC3}}) {
        std::memset(expected.data() + fill.to, fill.value, fill.bytes);
        buffer->WriteDma(packets::DmaSpace::Memory, {destination.get(), fill.to}, packets::DmaSpace::Data,
                         {nullptr, fill.value * 0x01010101u}, fill.bytes, false);
    }
    const uint32_t id = buffer->SubmissionId();
    buffer->Flush(kFlushForTest);
    buffer->WaitIdle(id);
    ExpectNoFault();
    EXPECT_TRUE(std::ranges::equal(Bytes(*destination), expected));
}

// An end-of-shader write reaches its memory whether the kernel-mode driver patches the address or the GPU takes it
// as written: the address is patched where it stands in the packet, not over the packet's header.
TEST_P(DmaTest, EndOfShaderWritesReachTheirMemory) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    const GpuMemoryPtr target = Allocate(4096);
    ASSERT_TRUE(target);
    std::ranges::fill(Bytes(*target), std::byte{0});
    buffer->WriteEndOfShader(packets::EventType::PixelEndOfShader, ToUnderlying(packets::EosCommand::WriteData), 0,
                             0x12345678, target.get(), 64, 0);
    buffer->WriteEndOfShader(packets::EventType::ComputeEndOfShader, ToUnderlying(packets::EosCommand::WriteData), 0,
                             0x9ABCDEF0, target.get(), 132, 0);
    const uint32_t id = buffer->SubmissionId();
    buffer->Flush(kFlushForTest);
    buffer->WaitIdle(id);
    ExpectNoFault();
    uint32_t words[2] = {};
    std::memcpy(&words[0], Bytes(*target).data() + 64, 4);
    std::memcpy(&words[1], Bytes(*target).data() + 132, 4);
    EXPECT_EQ(words[0], 0x12345678u);
    EXPECT_EQ(words[1], 0x9ABCDEF0u);
}

INSTANTIATE_TEST_SUITE_P(, DmaTest,
                         testing::Values(DmaCase{"OlderPacket", ChipGeneration::Gen110, true},
                                         DmaCase{"LaterPacket", ChipGeneration::Gen130, true},
                                         DmaCase{"OlderPacketPatched", ChipGeneration::Gen110, false},
                                         DmaCase{"LaterPacketPatched", ChipGeneration::Gen130, false}),
                         [](const auto& info) { return info.param.name; });

using CmdBufTest = CmdBufFixture;

TEST_F(CmdBufTest, AReservationShortOfEverythingFlushesOnceAndSaysSo) {
    UseChunkSizes(256, 16);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    buffer->WriteNumInstances(1);
    const uint32_t id = buffer->SubmissionId();
    EXPECT_EQ(buffer->Reserve(1000, 1000), 7u);
    EXPECT_EQ(kernel.Submissions(), 1u);
    EXPECT_EQ(buffer->SubmissionId(), id + 1);
}

TEST_F(CmdBufTest, AFlushOfAnEmptyChunkSubmitsNothing) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    const uint32_t id = buffer->SubmissionId();
    EXPECT_FALSE(buffer->Flush(kFlushForTest));
    EXPECT_EQ(buffer->SubmissionId(), id);
    EXPECT_EQ(kernel.Submissions(), 0u);
}

// A device that shares another's context makes its first buffer on the configuration of that device's first buffer,
// records into a chunk of its own and submits it; without that buffer, or for another engine, no buffer is made.
TEST_F(CmdBufTest, ADeviceThatSharesItsContextBuildsOnItsPrimarysBuffer) {
    ASSERT_NE(MakeBuffer(), nullptr);
    const UniquePtr<HwlCmdBuf> primary = std::move(slots[0]);
    queues.sharesContext = true;
    EXPECT_EQ(MakeBuffer(0), nullptr);
    shared = primary.get();
    EXPECT_EQ(MakeBuffer(1), nullptr);
    HwlCmdBuf* buffer = MakeBuffer(0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(&buffer->Config(), &primary->Config());
    EXPECT_TRUE(buffer->TreatsAllPending());

    const GpuMemoryPtr target = Allocate(4096);
    WriteDword(*buffer, *target, 0, 77);
    EXPECT_TRUE(buffer->Flush(kFlushForTest));
    EXPECT_EQ(kernel.Submissions(), 1u);
    // Each submission lists the memory that it uses.
    const uint32_t listed = buffer->Chunk().AllocationsUsed();
    WriteDword(*buffer, *target, 4, 78);
    EXPECT_EQ(buffer->Chunk().AllocationsUsed(), listed + 1);
    EXPECT_TRUE(buffer->Flush(kFlushForTest));
    EXPECT_EQ(kernel.Submissions(), 2u);
    // The configuration stays with the primary's buffer.
    slots[0].reset();
    EXPECT_EQ(primary->Config().engineKind, 0u);
}

// A buffer that shares its context queues a request that it can hand over and flushes at once: the work recorded
// before it is submitted, and the request is issued and forgotten. One that the runtime has no callback for, or with
// more objects than a request holds, answers E_FAIL and submits nothing; one that the runtime refuses when it is
// issued becomes the buffer's error.
TEST_F(CmdBufTest, ASharingBuffersRequestsFailAsTheRuntimeAnswers) {
    ASSERT_NE(MakeBuffer(), nullptr);
    const UniquePtr<HwlCmdBuf> primary = std::move(slots[0]);
    queues.sharesContext = true;
    shared = primary.get();
    HwlCmdBuf* buffer = MakeBuffer(0);
    ASSERT_NE(buffer, nullptr);
    const ddi::SyncObjectHandle object = CreateSyncObject(1);
    ASSERT_NE(object, 0u);
    const std::array<ddi::SyncObjectHandle, 33> tooMany{};
    const GpuMemoryPtr target = Allocate(4096);

    struct Case {
        const char* name;
        bool signal;
        bool hasCallback;
        size_t count;
        bool refused;
        HResult answer;
        bool submits;
    };
    for (const Case& c :
         {Case{"signal", true, true, 1, false, kOk, true}, Case{"wait", false, true, 1, false, kOk, true},
          Case{"signal without a callback", true, false, 1, false, kFail, false},
          Case{"wait without a callback", false, false, 1, false, kFail, false},
          Case{"too many objects", true, true, tooMany.size(), false, kFail, false},
          Case{"signal refused", true, true, 1, true, kOk, true},
          Case{"wait refused", false, true, 1, true, kOk, true}}) {
        SCOPED_TRACE(c.name);
        const ddi::DeviceCallbacks saved = callbacks;
        if (!c.hasCallback) {
            callbacks.signalSemaphores = callbacks.waitForSemaphores = nullptr;
        }
        if (c.refused) {
            faults.FailEvery(c.signal ? sim::Callback::SignalSemaphores : sim::Callback::WaitForSemaphores);
        }
        WriteDword(*buffer, *target, 0, 5);
        const uint64_t before = kernel.Submissions();
        const std::span objects = c.count == 1 ? std::span<const ddi::SyncObjectHandle>(&object, 1) : tooMany;
        EXPECT_EQ(c.signal ? buffer->RuntimeSignal(objects) : buffer->RuntimeWait(objects), c.answer);
        EXPECT_EQ(kernel.Submissions(), before + (c.submits ? 1 : 0));
        EXPECT_EQ(buffer->Chunk().DeferredCallbackCount(), 0u);
        EXPECT_EQ(buffer->Error(), c.refused ? sim::CallbackFaults::kRefused : kOk);
        faults.Clear();
        callbacks = saved;
        buffer->Flush(kFlushForTest);
        ASSERT_EQ(buffer->Reset(), kOk);
    }
    ReleaseSyncObject(object);
    ExpectNoFault();
}

TEST_F(CmdBufTest, ABufferOfTheNonSubmittingKindNeverSubmits) {
    HwlCmdBuf* buffer = MakeBuffer(0, 0, kNonSubmittingContextKind);
    ASSERT_NE(buffer, nullptr);
    buffer->WriteNumInstances(1);
    EXPECT_FALSE(buffer->Flush(kFlushForTest));
    EXPECT_EQ(kernel.Submissions(), 0u);
}

// The flagged context kinds make their contexts with the context flag and tell the kernel-mode driver their distance
// from the first flagged kind in two bits of the private data; the normal and non-submitting kinds carry neither.
TEST_F(CmdBufTest, AContextTellsItsKindThroughItsFlagAndPrivateData) {
    struct Made {
        uint32_t flags = 0;
        bool firstBit = false;
        bool secondBit = false;
    };
    static Made made;
    callbacks.createContext = [](ddi::RuntimeDeviceHandle device, ddi::CreateContextArgs* args) {
        using Flag = ddi::ContextPrivateData::Flag;
        const auto& data = *static_cast<const ddi::ContextPrivateData*>(args->common.privateData);
        made = {args->common.flags, data.flags.Has(Flag::FirstKindBit), data.flags.Has(Flag::SecondKindBit)};
        return static_cast<CmdBufFixture*>(device.pointer)->kernel.CreateContext(*args);
    };
    struct Case {
        uint32_t kind;
        Made expected;
    };
    const Case cases[] = {{kNormalContextKind, {0, false, false}},
                          {kFirstFlaggedContextKind, {1, false, false}},
                          {2, {1, true, false}},
                          {3, {1, false, true}},
                          {kLastFlaggedContextKind, {1, true, true}},
                          {kNonSubmittingContextKind, {0, false, false}}};
    for (const Case& c : cases) {
        made = {0xFF, true, true};
        ASSERT_NE(MakeBuffer(0, 0, c.kind), nullptr) << c.kind;
        EXPECT_EQ(made.flags, c.expected.flags) << c.kind;
        EXPECT_EQ(made.firstBit, c.expected.firstBit) << c.kind;
        EXPECT_EQ(made.secondBit, c.expected.secondBit) << c.kind;
    }
}

TEST_F(CmdBufTest, APacketLargerThanAFreshChunkIsRefusedAndNothingElseIsLost) {
    UseChunkSizes(64, 16);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->WriteData(100, nullptr, 0, packets::DataDestination::Memory, true, false), nullptr);
    EXPECT_EQ(buffer->Error(), kInvalidArg);
    const GpuMemoryPtr target = Allocate(4096);
    WriteDword(*buffer, *target, 0, 77);
    const uint32_t id = buffer->SubmissionId();
    EXPECT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(id);
    EXPECT_EQ(std::memcmp(Bytes(*target).data(), &"\x4D\0\0\0", 4), 0);
}

// Fields at their edges: an index range that ends before it starts holds no index, an event type without an index
// field has all ones there, and a cache sync without a surface covers all memory from address 0.
TEST_F(CmdBufTest, PacketFieldsAtTheirEdges) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    DeviceCmdBuf& writer = *buffer;
    const auto body = [&](uint32_t dwords, auto write) {
        const uint32_t* at = writer.SpaceFor(dwords);
        write();
        return std::vector<uint32_t>(at + 1, at + dwords);
    };
    EXPECT_EQ(body(5, [&] { buffer->WriteDrawIndexOffset(10, 5, 3); }), (std::vector<uint32_t>{0, 10, 5, 0}));
    constexpr uint32_t kTypeWithoutIndex = 9;
    EXPECT_EQ(body(2, [&] { buffer->WriteEventWrite(static_cast<packets::EventType>(kTypeWithoutIndex)); }),
              (std::vector<uint32_t>{kTypeWithoutIndex | 15u << 8}));
    const std::vector<uint32_t> sync = body(5, [&] { buffer->WriteSurfaceSync(nullptr, 0x287FC3, false, 0, 0); });
    EXPECT_EQ(sync[0], 0x287FC3u);
    EXPECT_EQ(sync[1], 0xFFFFFFFFu);
    EXPECT_EQ(sync[2], 0u);
}

TEST_F(CmdBufTest, ARefusedSubmissionIsReportedAndCountsAsDone) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    buffer->WriteNumInstances(1);
    const uint32_t id = buffer->SubmissionId();
    faults.FailNth(0, sim::Callback::Render);
    EXPECT_FALSE(buffer->Flush(kFlushForTest));
    EXPECT_EQ(buffer->Error(), sim::CallbackFaults::kRefused);
    EXPECT_TRUE(buffer->IsSubmissionDone(id));
    buffer->WaitIdle(id);
    buffer->WriteNumInstances(2);
    EXPECT_TRUE(buffer->Flush(kFlushForTest));
}

// The long form of a request names monitored fences with a value each: the work recorded after a wait for a value
// runs once another buffer's signal brings the fence to it. Values that do not pair with the fences, or a runtime
// without the callback, fail the request; a submission whose fence signal has no callback is lost, not a crash.
TEST_F(CmdBufTest, ALongRequestWaitsForTheValueOfAMonitoredFence) {
    UseVaMode(true);
    UseVirtualAddresses(true);
    queues.firstQueueCapability = true;
    HwlCmdBuf* waiter = MakeBuffer(0);
    HwlCmdBuf* signaller = MakeBuffer(1);
    ASSERT_TRUE(waiter && signaller);
    ddi::CreateMonitoredFenceArgs args{.initialValue = 0, .gpuMask = 1};
    ASSERT_EQ(callbacks.createMonitoredFence(RuntimeDevice(), &args), kOk);
    const std::array<ddi::SyncObjectHandle, 2> fences = {args.fence, args.fence};
    const uint64_t value = 5;
    const GpuMemoryPtr target = Allocate(4096);
    std::memset(Bytes(*target).data(), 0, 4);
    const auto written = [&] { return std::to_integer<uint32_t>(Bytes(*target)[0]); };

    EXPECT_EQ(waiter->RuntimeWait(std::span(fences).first(1), std::span(&value, 1)), kOk);
    WriteDword(*waiter, *target, 0, 9);
    EXPECT_TRUE(waiter->Flush(kFlushForTest));
    EXPECT_EQ(written(), 0u);
    EXPECT_EQ(signaller->RuntimeSignal(std::span(fences).first(1), std::span(&value, 1)), kOk);
    EXPECT_EQ(written(), 9u);
    EXPECT_EQ(*args.cpuAddress, value);

    EXPECT_EQ(waiter->RuntimeWait(fences, std::span(&value, 1)), kInvalidArg);
    callbacks.waitFromGpu = nullptr;
    callbacks.signalFromGpu = nullptr;
    EXPECT_EQ(waiter->RuntimeWait(std::span(fences).first(1), std::span(&value, 1)), kFail);
    WriteDword(*waiter, *target, 0, 10);
    const uint32_t id = waiter->SubmissionId();
    EXPECT_FALSE(waiter->Flush(kFlushForTest));
    EXPECT_EQ(waiter->Error(), kFail);
    EXPECT_TRUE(waiter->IsSubmissionDone(id));
    const ddi::DestroySyncObjectArgs destroy{args.fence};
    EXPECT_EQ(callbacks.destroySyncObject(RuntimeDevice(), &destroy), kOk);
    ExpectNoFault();
}

// A buffer waits, through a semaphore of the other's pool, for the submission of another engine that last wrote
// what it reads.
TEST_F(CmdBufTest, ABufferWaitsForTheEngineThatWroteWhatItReads) {
    queues.firstQueueCapability = true;
    HwlCmdBuf* main = MakeBuffer(0);
    HwlCmdBuf* upload = MakeBuffer(1);
    ASSERT_TRUE(main && upload);
    ASSERT_TRUE(main->Config().waitsFor[1]);
    ASSERT_EQ(upload->Config().waiters, 1u);
    ExpectCopyWaitsForUpload(*this, *main, *upload);
}

// An allocation that the test places at an address of its choice; above 4 GiB its references also tell that
// address.
class PlacedAllocation final : public ForwardingMemoryObject {
public:
    PlacedAllocation(GpuMemoryObject& target, uint64_t address, uint64_t ownAddress)
        : target_(target), address_(address), ownAddress_(ownAddress) {}
    uint64_t GetGpuAddress() const override { return address_; }
    uint64_t GetAllocationGpuAddress() const override { return ownAddress_; }

private:
    GpuMemoryObject& Target() const override { return target_; }

    GpuMemoryObject& target_;
    uint64_t address_;
    uint64_t ownAddress_;
};

// The patch entries that a buffer's chunk has written since `first`.
std::vector<ddi::PatchLocation> PatchesFrom(HwlCmdBuf& buffer, uint32_t first) {
    const ddi::PatchLocation* list = buffer.Space().patchList;
    return {list + first, list + buffer.Chunk().PatchesUsed()};
}

uint32_t KindOf(const ddi::PatchLocation& patch) {
    return ddi::PatchLocation::kKind.Get(patch.slot);
}

uint32_t SlotIdOf(const ddi::PatchLocation& patch) {
    return ddi::PatchLocation::kSlotId.Get(patch.slot);
}

// A reference lists its allocation once, marks it written by its kind, and patches the dwords it names: the
// second kind's entry, for the address's high dword, loses the flag that announces it.
TEST_F(CmdBufTest, AReferenceListsItsAllocationOnceAndPatchesItsDwords) {
    constexpr uint32_t kNone = ToUnderlying(ddi::PatchKind::None);
    constexpr uint32_t kFlags = 0x5;
    struct Case {
        uint32_t kind;
        uint32_t secondKind;
        bool written;
    };
    const Case cases[] = {
        {4, kNone, false},
        {12, kNone, true},
        {13, kNone, false},
        {189, kNone, false},
        {190, kNone, true},
        {255, kNone, true},
        {1, ToUnderlying(ddi::PatchKind::IndexBaseHigh), true},
    };
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const GpuMemoryPtr backing = Allocate(4096);
        ASSERT_TRUE(backing);
        PlacedAllocation placed(*backing, 0x0010'0000, 0x0010'0000);
        GpuMemoryObject* target = &placed;
        uint32_t* at = buffer->ReserveAndEmit(6);
        ASSERT_NE(at, nullptr);
        const auto* commands = static_cast<const uint32_t*>(buffer->Space().commands);
        const auto distance = static_cast<uint32_t>(at - commands);
        const uint32_t firstPatch = buffer->Chunk().PatchesUsed();
        const uint32_t firstAllocation = buffer->Chunk().AllocationsUsed();
        const uint64_t offset = 0x0000'0007'0000'0123;
        buffer->AddAllocationRef(at, target, 9, offset, c.kind, 2, c.secondKind, 4, kFlags);
        buffer->AddAllocationRef(at, target, 9, offset, c.kind, 2, kNone, 0, kFlags);
        ASSERT_EQ(buffer->Error(), kOk);

        ASSERT_EQ(buffer->Chunk().AllocationsUsed(), firstAllocation + 1) << "listed twice";
        const ddi::AllocationListEntry& entry = buffer->Space().allocationList[firstAllocation];
        EXPECT_EQ(entry.allocation, target->GetAllocationHandle());
        EXPECT_EQ((entry.flags & ddi::AllocationListEntry::kWritten) != 0, c.written);

        const std::vector<ddi::PatchLocation> patches = PatchesFrom(*buffer, firstPatch);
        const bool hasSecond = c.secondKind != kNone;
        ASSERT_EQ(patches.size(), hasSecond ? 3u : 2u);
        const ddi::PatchLocation& main = patches[0];
        EXPECT_EQ(main.allocationIndex, firstAllocation);
        EXPECT_EQ(KindOf(main), c.kind & 255);
        EXPECT_EQ(SlotIdOf(main), 9u);
        EXPECT_EQ(main.driverFlags, hasSecond ? kFlags | ddi::PatchLocation::kHasHighPart : kFlags);
        EXPECT_EQ(main.allocationOffset, 0x123u);
        EXPECT_EQ(main.patchOffset, 4 * (distance + 2));
        EXPECT_EQ(main.splitOffset, 0u);
        if (hasSecond) {
            const ddi::PatchLocation& high = patches[1];
            EXPECT_EQ(KindOf(high), c.secondKind);
            EXPECT_EQ(high.driverFlags, kFlags);
            EXPECT_EQ(high.allocationOffset, 7u);
            EXPECT_EQ(high.patchOffset, 4 * (distance + 4));
        }
    }
}

// An allocation above 4 GiB tells its own address first, as two entries of the address-word kind; a few kinds take
// the address of the allocation itself rather than of the object.
TEST_F(CmdBufTest, AnAllocationAbove4GiBTellsItsAddressBeforeItsPatch) {
    constexpr uint64_t kAddress = 0x0000'0012'3456'7000;
    constexpr uint64_t kOwnAddress = 0x0000'0034'0000'1000;
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    const GpuMemoryPtr backing = Allocate(4096);
    for (const auto& [kind, told] : {std::pair{4u, kAddress}, std::pair{20u, kOwnAddress}}) {
        SCOPED_TRACE(kind);
        PlacedAllocation wide(*backing, kAddress, kOwnAddress);
        uint32_t* at = buffer->ReserveAndEmit(4);
        ASSERT_NE(at, nullptr);
        const uint32_t firstPatch = buffer->Chunk().PatchesUsed();
        buffer->AddAllocationRef(at, &wide, 3, 0x40, kind, 1, ToUnderlying(ddi::PatchKind::None), 0, 0);
        const std::vector<ddi::PatchLocation> patches = PatchesFrom(*buffer, firstPatch);
        ASSERT_EQ(patches.size(), 3u);
        for (uint32_t half = 0; half < 2; ++half) {
            EXPECT_EQ(KindOf(patches[half]), ToUnderlying(ddi::PatchKind::GpuAddressWord));
            EXPECT_EQ(SlotIdOf(patches[half]), half);
            EXPECT_EQ(patches[half].allocationOffset, half == 0 ? Low32(told) : High32(told));
            EXPECT_EQ(patches[half].patchOffset, 0u);
        }
        EXPECT_EQ(KindOf(patches[2]), kind);
        EXPECT_EQ(SlotIdOf(patches[2]), 3u);
    }
}

// A buffer that submits by GPU address patches nothing in its commands: an allocation listed already gets no
// further entry, but for the kinds that never name a place in them.
TEST_F(CmdBufTest, SubmittingByAddressPatchesAListedAllocationOnlyForTheKindsThatPatchNothing) {
    UseVaMode(false);
    UseVirtualAddresses(true);
    UseGpuVaSubmission(true);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->Config().flags.Has(CmdBufFlag::GpuVaSubmission));
    const GpuMemoryPtr backing = Allocate(4096);
    ASSERT_TRUE(backing);
    PlacedAllocation placed(*backing, 0x0010'0000, 0x0010'0000);
    GpuMemoryObject* target = &placed;
    constexpr uint32_t kNone = ToUnderlying(ddi::PatchKind::None);
    constexpr uint32_t kFence = ToUnderlying(ddi::PatchKind::FenceValue);
    uint32_t* at = buffer->ReserveAndEmit(4);
    ASSERT_NE(at, nullptr);
    const uint32_t firstPatch = buffer->Chunk().PatchesUsed();
    buffer->AddAllocationRef(at, target, 1, target->GetGpuAddress(), 4, 2, kNone, 0, 0);
    buffer->AddAllocationRef(at, target, 1, target->GetGpuAddress(), 4, 2, kNone, 0, 0);
    buffer->AddAllocationRef(at, target, 2, 6, kFence, 0, kNone, 0, 0);
    const std::vector<ddi::PatchLocation> patches = PatchesFrom(*buffer, firstPatch);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(KindOf(patches[0]), 4u);
    EXPECT_EQ(patches[0].patchOffset, 0u);
    EXPECT_EQ(KindOf(patches[1]), kFence);
    EXPECT_EQ(patches[1].allocationOffset, 6u);
}

TEST_F(CmdBufTest, ThePoolSizeComesFromTheSettingAsAPowerOfTwo) {
    struct Case {
        uint32_t setting, size, mask;
    };
    for (const Case& c : {Case{0, 512, 511}, Case{3, 4, 3}, Case{1, 1, 0}, Case{600, 512, 511}, Case{16, 16, 15}}) {
        chip.syncObjectPoolSize = c.setting;
        CmdBufCreateRequest request;
        InitCmdBufRequest(request, *this, 1, 0, 0);
        const UniquePtr<CmdBufConfig> config = BuildCmdBufConfig(*this, request);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->poolSize, c.size) << c.setting;
        EXPECT_EQ(config->poolIndexMask, c.mask) << c.setting;
    }
}

// A buffer that waits for the main buffer makes the main buffer's pool; when one of its objects cannot be made the
// pool is given up whole, and the next such buffer makes it again.
TEST_F(CmdBufTest, APoolThatCannotBeMadeWholeIsMadeAgainLater) {
    queues.queueWord = true;
    chip.syncObjectPoolSize = 4;
    constexpr uint32_t kExtra = ToUnderlying(CmdBufSlot::Extra);
    HwlCmdBuf* main = MakeBuffer(0);
    ASSERT_NE(main, nullptr);
    faults.FailNth(2, sim::Callback::CreateSemaphore);
    EXPECT_EQ(MakeBuffer(kExtra), nullptr);
    faults.Clear();
    ASSERT_NE(MakeBuffer(kExtra), nullptr);
    for (uint32_t step = 1; step <= 4; ++step) {
        EXPECT_NE(main->PickSyncObject(main->SubmissionId() + step).object, 0u) << step;
    }
}

TEST_F(CmdBufTest, FailingEachAllocationLeavesNothingBehind) {
    const GpuMemoryPtr target = Allocate(4096);
    ExpectCleanAllocationFailures([&] {
        HwlCmdBuf* buffer = MakeBuffer();
        if (!buffer) {
            return false;
        }
        WriteDword(*buffer, *target, 0, 1);
        const bool submitted = buffer->Flush(kFlushForTest);
        DestroyBuffers();
        return submitted;
    });
    EXPECT_EQ(kernel.LiveContexts(), 0u);
}

// What the internal operations use of a buffer through the device base's view of it: room that a flush makes,
// space in the current chunk, and modes on a stack that switch only when they differ.
TEST_F(CmdBufTest, OtherWritersGetRoomSpaceAndModes) {
    UseChunkSizes(256, 16);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    DeviceCmdBuf& writer = *buffer;
    buffer->WriteNumInstances(1);
    const uint32_t left = writer.SpaceLeft();
    EXPECT_EQ(writer.ReserveSpace(8, 1), 0u);
    uint32_t* space = writer.SpaceFor(8);
    ASSERT_NE(space, nullptr);
    writer.CommitSpace(8);
    EXPECT_EQ(writer.SpaceLeft(), left - 8);
    EXPECT_GE(space, writer.SpaceBase());
    std::fill_n(space, 8, packets::kType2Filler);
    const uint32_t id = buffer->SubmissionId();
    writer.ReserveSpace(left, 0);
    EXPECT_EQ(buffer->SubmissionId(), id + 1);
    EXPECT_GE(writer.SpaceLeft(), left) << "a fresh chunk holds it";

    const uint32_t own = buffer->ModeMask();
    writer.EnterMode(12);
    EXPECT_EQ(buffer->ModeMask(), 12u);
    writer.EnterMode(12);
    writer.PopMode();
    EXPECT_EQ(buffer->ModeMask(), 12u);
    writer.PopMode();
    EXPECT_EQ(buffer->ModeMask(), own);
    buffer->WriteNumInstances(1);
    const uint32_t emitted = buffer->EmittedGroups();
    writer.InvalidateState(emitted);
    EXPECT_EQ(buffer->EmittedGroups(), 0u);
}

// A device that tells which state groups each new chunk was asked to carry.
class GroupRecordingTest : public CmdBufFixture {
protected:
    // Writes its state as the device does, through the buffer's own reservations and writers.
    bool ChunkBegin(HwlCmdBuf& buffer, uint32_t groups, const GroupSpace& space) override {
        begun.push_back(groups);
        if (buffer.ReserveAll(space.dwords[0] + 2, space.dwords[1], space.dwords[2], space.allocations) != 0) {
            return false;
        }
        buffer.WriteNumInstances(1);
        return true;
    }
    std::vector<uint32_t> begun;
};

TEST_F(GroupRecordingTest, GroupsLeftPendingByAFlushAreEmittedOnlyWhereAsked) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    constexpr uint32_t kCarried = 0b11010;
    buffer->RequiredGroups() = kCarried;
    buffer->WriteNumInstances(1);
    EXPECT_EQ(begun, (std::vector<uint32_t>{kCarried}));
    EXPECT_EQ(buffer->PendingStreamMask(), 0u);

    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    EXPECT_EQ(buffer->PendingStreamMask(), kCarried) << "a fresh chunk carries nothing yet";
    DeviceCmdBuf& device = *buffer;
    device.EmitPendingStreams(0b01010);
    EXPECT_EQ(begun.back(), 0b01010u);
    EXPECT_EQ(buffer->PendingStreamMask(), 0b10000u);
    device.EmitPendingStreams(0b01010);
    device.EmitPendingStreams(0);
    EXPECT_EQ(begun.size(), 2u) << "nothing pending of the mask, nothing emitted";
    buffer->WriteNumInstances(1);
    EXPECT_EQ(begun.back(), 0b10000u);
    EXPECT_EQ(buffer->PendingStreamMask(), 0u);
}

// State groups whose budget passes what a fresh chunk's lists hold leave no room, rather than wrapping the count of
// what is left round to plenty.
TEST_F(CmdBufTest, ABudgetLargerThanTheListsLeavesNoRoomAndOverrunsNothing) {
    UseChunkSizes(4096, 16);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    buffer->RequiredGroups() = 1;
    buffer->ReserveBudget(StateGroup::GraphicsAllocations, 0, 40, 0);
    std::vector<GpuMemoryPtr> targets;
    for (uint32_t i = 0; i < 40; ++i) {
        targets.push_back(Allocate(4096));
        ASSERT_TRUE(targets.back());
        buffer->Reserve(7, 1);
        WriteDword(*buffer, *targets.back(), 0, i);
    }
    EXPECT_EQ(buffer->Chunk().AllocationRemaining(), 0u);
    EXPECT_EQ(buffer->Error(), kInvalidArg);
    const uint32_t id = buffer->SubmissionId();
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(id);
    ExpectNoFault();
}

// A device whose GPU seems never to finish while `gpuBusy` holds, so that the chunk's pools take fresh buffers.
class BusyGpuTest : public CmdBufFixture {
protected:
    bool IsSubmissionDone(const SubmissionIds& ids) override {
        return !gpuBusy && CmdBufFixture::IsSubmissionDone(ids);
    }
    bool gpuBusy = false;
};

TEST_F(BusyGpuTest, TrimmingKeepsOnlyTheBuffersOfTheCurrentRecording) {
    UseVaMode(false);
    UseVirtualAddresses(true);
    UseGpuVaSubmission(true);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    const GpuMemoryPtr target = Allocate(4096);
    ASSERT_TRUE(target);
    const size_t before = kernel.LiveAllocations();
    gpuBusy = true;
    for (uint32_t i = 0; i < 8; ++i) {
        WriteDword(*buffer, *target, 0, i);
        ASSERT_TRUE(buffer->Flush(kFlushForTest));
    }
    gpuBusy = false;
    ASSERT_GT(kernel.LiveAllocations(), before) << "each submission took fresh buffers";
    buffer->TrimCurrentChunk();
    EXPECT_EQ(kernel.LiveAllocations(), before);

    WriteDword(*buffer, *target, 0, 99);
    const uint32_t id = buffer->SubmissionId();
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(id);
    ExpectNoFault();
    EXPECT_EQ(std::memcmp(Bytes(*target).data(), &"\x63\0\0\0", 4), 0);
}

}  // namespace
}  // namespace yub::test
