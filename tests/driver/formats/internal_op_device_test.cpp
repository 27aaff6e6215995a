/*
 * Drives device creation, decoding, stream space, address fixups and teardown against OpHost, a
 * fake client that counts what it hands out. Most tests fill a create record with host.Info(),
 * change a field or two, create a device and compare its fields or the host's logs. Others set up
 * a bare InternalOpDevice by hand to reach one method without creation. States are destroyed
 * before the device that made them, and NothingHeld() at the end shows that system blocks, GPU
 * blocks and mappings all went back to the host.
 */
#include <gtest/gtest.h>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_state.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

using testing::OpHost;

// Gives only the device pointer, which the tests expect to be null after a refused creation. A
// caller that needs the reason passes a status, which is written on success and failure alike.
InternalOpDevice* Create(const InternalOpCreateInfo& info, OpStatus* status = nullptr) {
    InternalOpDeviceInfo out;
    const OpStatus result = CreateInternalOpDevice(&info, &out);
    if (status) {
        *status = result;
    }
    return out.device;
}

TEST(InternalOpDevice, CreatesWithItsDefaults) {
    OpHost host;
    InternalOpCreateInfo info = host.Info(130, 25);
    info.optionFlags |= option_flag::kLockedPlacement;
    info.chipInfo[chip_word::kMemoryConfig] = 1 << 4;
    InternalOpDeviceInfo out;
    ASSERT_EQ(CreateInternalOpDevice(&info, &out), OpStatus::Done);
    InternalOpDevice& device = *out.device;
    EXPECT_EQ(out.words, (std::array<uint32_t, 6>{0, 0, 0, 5, 0, 0}));
    EXPECT_EQ(device.instanceCount, 1u);
    EXPECT_EQ(device.spaceSize, 0x40000u);
    EXPECT_TRUE(device.gpuMemEnabled);
    // No lock callbacks: the locked placement is not kept.
    EXPECT_FALSE(device.HasOption(option_flag::kLockedPlacement));
    // The same word that the decoding table below expects for family 130 at revision 39, reached
    // here through a whole creation with revision 25.
    EXPECT_EQ(device.chipFlags, 0x1420u);
    EXPECT_EQ(device.familyDwordCount, 4u);
    EXPECT_EQ(device.interleaveBytes, 512u);
    EXPECT_NE(device.scratch.handle, 0u);
    EXPECT_EQ(device.tileModeCount, 3);
    // The count matches the host's table but the address must not: the device reads the modes from
    // storage other than the client's array.
    EXPECT_NE(device.tileModes, OpHost::kTileModes.data());
    // Comparing bit patterns makes the check exact, so a coefficient that is off by one rounding
    // step fails.
    EXPECT_EQ(std::bit_cast<uint32_t>(device.colorMatrix.rows[0][0]), 0x3F950A85u);
    EXPECT_EQ(std::bit_cast<uint32_t>(device.colorMatrix.offset[1]), 0xBF008080u);
    EXPECT_EQ(device.Destroy(), OpStatus::Done);
    EXPECT_TRUE(host.NothingHeld());
}

// The library allocates through the callbacks of the last device created while a device made with them lives;
// once the last of them is destroyed it has none, so nothing allocates through a host that may be gone.
TEST(InternalOpDevice, TheLastDeviceDestroyedTakesTheLibraryCallbacksWithIt) {
    // Probes whether the library has an allocator at the moment. The block is freed at once so
    // that the probe itself never shows up in NothingHeld(); without an allocator the null result
    // goes through InternalOpFree as well.
    const auto allocated = [] {
        void* block = InternalOpAlloc(16);
        InternalOpFree(block);
        return block != nullptr;
    };
    OpHost host;
    InternalOpDevice* first = Create(host.Info());
    InternalOpDevice* second = Create(host.Info());
    ASSERT_TRUE(first && second);
    // Both devices were made with the same callback functions, so the second one still keeps them
    // installed after the first is gone.
    first->Destroy();
    EXPECT_TRUE(allocated());
    second->Destroy();
    EXPECT_FALSE(allocated());

    // A device created with other callbacks takes them over, and so does one created with the host's again; the
    // devices created before it hold nothing.
    first = Create(host.Info());
    InternalOpCreateInfo info = host.Info();
    // These lambdas do what the host's own do, but they are different functions, so the library
    // sees another set of callbacks. They get no client handle and therefore reach the host
    // through OpHost::current.
    info.callbacks.allocate = [](const SystemAllocRequest* request) {
        return OpHost::current->Allocate(request->size);
    };
    info.callbacks.free = [](void* block) { OpHost::current->Free(block); };
    second = Create(info);
    InternalOpDevice* third = Create(host.Info());
    ASSERT_TRUE(first && second && third);
    // The third device took the callbacks over last, so destroying the first and then the second
    // changes nothing; only the end of the third leaves the library without an allocator.
    first->Destroy();
    EXPECT_TRUE(allocated());
    second->Destroy();
    EXPECT_TRUE(allocated());
    third->Destroy();
    EXPECT_FALSE(allocated());
    EXPECT_TRUE(host.NothingHeld());
}

TEST(InternalOpDevice, RefusesRecordsAndChipsItCannotServe) {
    OpHost host;
    EXPECT_EQ(CreateInternalOpDevice(nullptr, nullptr), OpStatus::Incomplete);

    InternalOpCreateInfo info = host.Info();
    info.familyCode = 9;
    OpStatus status;
    EXPECT_EQ(Create(info, &status), nullptr);
    EXPECT_EQ(status, OpStatus::Incomplete);
    // The family code is checked before the first allocation, so a refusal here has nothing to
    // undo.
    EXPECT_EQ(host.allocCalls, 0);

    info = host.Info();
    info.callbacks.dwordsAvailable = nullptr;
    EXPECT_EQ(Create(info, &status), nullptr);
    EXPECT_EQ(status, OpStatus::Incomplete);

    // The first entry spells out the pair type and the braced ones after it take theirs from it.
    // 125/0 and 130/45 also stand in the decoding table below as Incomplete.
    for (auto [family, revision] : {std::pair{125u, 0u}, {130u, 45u}, {135u, 97u}, {140u, 1u}}) {
        EXPECT_EQ(Create(host.Info(family, revision)), nullptr) << family << " " << revision;
    }
    info = host.Info();
    // Two contexts are refused without kSeveralInstances; the test further down creates the same
    // count with that option set.
    info.contextCount = 2;
    EXPECT_EQ(Create(info), nullptr);
    EXPECT_TRUE(host.NothingHeld());
}

TEST(InternalOpDevice, DecodesChipFamiliesAndRevisions) {
    struct Case {
        uint32_t family, revision;
        OpStatus status;
        uint32_t flags, extra, dwords;
    };
    // A family sets its common flags first and the revision adds to them. For family 130 the
    // common part is 0x420: revision 1 adds 0x800, 39 adds 0x1000 and 60 adds 0x2000. Revision 45
    // adds nothing and is Incomplete, yet the common flags stay set. The unknown family 100 leaves
    // every word at zero.
    const Case cases[] = {
        {110, 10, OpStatus::Done, 0x1, 0, 6},         {110, 65, OpStatus::Done, 0x8, 0, 6},
        {120, 30, OpStatus::Done, 0xA0, 0, 4},        {125, 0, OpStatus::Incomplete, 0x4020, 0, 4},
        {125, 1, OpStatus::Done, 0x84020, 0, 4},      {125, 200, OpStatus::Done, 0x204020, 0, 4},
        {130, 1, OpStatus::Done, 0xC20, 3, 4},        {130, 39, OpStatus::Done, 0x1420, 2, 4},
        {130, 45, OpStatus::Incomplete, 0x420, 2, 4}, {130, 60, OpStatus::Done, 0x2420, 2, 4},
        {135, 40, OpStatus::Done, 0x44428, 0, 0},     {135, 0, OpStatus::Incomplete, 0x4420, 0, 0},
        {100, 1, OpStatus::Incomplete, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh device for each case, so that flags of an earlier chip cannot leak into the next
        // comparison.
        InternalOpDevice device;
        device.chipInfo[0] = c.family;
        device.chipInfo[1] = c.revision;
        EXPECT_EQ(device.DecodeChip(), c.status) << c.family << " " << c.revision;
        EXPECT_EQ(device.chipFlags, c.flags) << c.family << " " << c.revision;
        EXPECT_EQ(device.chipExtraFlags, c.extra) << c.family << " " << c.revision;
        EXPECT_EQ(device.familyDwordCount, c.dwords) << c.family << " " << c.revision;
    }
}

// A creation that fails at any allocation gives an error and holds nothing; one that survives a failed
// allocation (a sample table) works and is torn down whole.
TEST(InternalOpDevice, FailingEachCallbackInTurnLeaksNothing) {
    int allocations = 0;
    int gpuAllocations = 0;
    {
        // A run without failures counts the callbacks' calls. The counts are read before Destroy,
        // so they cover creation alone and bound the loops below.
        OpHost host;
        InternalOpDevice* device = Create(host.Info());
        ASSERT_NE(device, nullptr);
        allocations = host.allocCalls;
        gpuAllocations = host.gpuAllocCalls;
        device->Destroy();
    }
    // The first two allocations are the ones a creation must not survive, so there have to be more
    // for the loop to reach the tolerated failures too.
    ASSERT_GT(allocations, 3);
    for (int failing = 0; failing < allocations; ++failing) {
        OpHost host;
        host.failAllocAt = failing;
        InternalOpDevice* device = Create(host.Info());
        if (failing <= 1) {
            EXPECT_EQ(device, nullptr) << "allocation " << failing;
        }
        // Past the second allocation either outcome is accepted, but a device that does come back
        // must still go through making and destroying a state.
        if (device) {
            InternalOpState* state = device->CreateState(&host, &host);
            DestroyState(state);
            device->Destroy();
        }
        EXPECT_TRUE(host.NothingHeld()) << "allocation " << failing;
    }
    // Unlike system memory, no GPU allocation may fail: each one refused must refuse the whole
    // creation.
    for (int failing = 0; failing < gpuAllocations; ++failing) {
        OpHost host;
        host.failGpuAllocAt = failing;
        EXPECT_EQ(Create(host.Info()), nullptr);
        EXPECT_TRUE(host.NothingHeld());
    }
    OpHost host;
    // The host adds 4 to an address it has aligned to 256 bytes or more, so 0x1000 would come back
    // as 0x1004. Creation must notice and give the block back.
    host.misalignGpu = true;
    OpStatus status;
    EXPECT_EQ(Create(host.Info(), &status), nullptr);
    EXPECT_EQ(status, OpStatus::Incomplete);
    EXPECT_TRUE(host.NothingHeld());
}

TEST(InternalOpDevice, ReleasesItsScratchEvenWhenGpuMemoryIsGated) {
    OpHost host;
    InternalOpCreateInfo info = host.Info();
    // Clears kGpuMemory, which host.Info() sets, and with it gpuMemEnabled. Creation still takes
    // GPU blocks, so teardown must not depend on that switch.
    info.optionFlags = 0;
    InternalOpDevice* device = Create(info);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->gpuMemEnabled);
    // The built-in programs' block and the scratch.
    EXPECT_EQ(host.gpuBlocks.size(), 2u);
    EXPECT_EQ(device->Destroy(), OpStatus::Done);
    EXPECT_TRUE(host.NothingHeld());
}

TEST(InternalOpDevice, KeepsClientSampleTablesAndCopiesBuiltInOnes) {
    OpHost host;
    InternalOpCreateInfo info = host.Info();
    const std::array<int32_t, 8> client = {1, 2, 3, 4, 5, 6, 7, 8};
    // The mask has a bit per sample count while the tables are indexed by count minus one: bit 4
    // goes with sampleTables[3], whose eight values are four pairs.
    info.sampleTableMask = 1 << 4;
    info.sampleTables[3] = client.data();
    InternalOpDevice* device = Create(info);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->sampleTableMask, 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16);
    EXPECT_TRUE(std::equal(client.begin(), client.end(), device->sampleTables[3]));
    const std::array<int32_t, 4> twoSamples = {-4, 4, 4, -4};
    EXPECT_TRUE(std::equal(twoSamples.begin(), twoSamples.end(), device->sampleTables[1]));
    // Three samples have no mask bit, and their slot stays null.
    EXPECT_EQ(device->sampleTables[2], nullptr);
    device->Destroy();

    // Wide entries hold each built-in pair in their first two words.
    info = host.Info();
    info.optionFlags |= option_flag::kWideSampleTables;
    device = Create(info);
    ASSERT_NE(device, nullptr);
    // In the packed two-sample table above, word 2 starts the second pair. In a wide table it is
    // zero, and words 8 and 9 hold the pair of a later entry.
    const int32_t* eight = device->sampleTables[7];
    EXPECT_EQ(eight[0], -8);
    EXPECT_EQ(eight[1], -7);
    EXPECT_EQ(eight[2], 0);
    EXPECT_EQ(eight[8], 6);
    EXPECT_EQ(eight[9], 7);
    device->Destroy();
    EXPECT_TRUE(host.NothingHeld());
}

TEST(InternalOpDevice, DirectSpaceAnswersRoomAndReservations) {
    InternalOpDevice device;
    std::array<uint32_t, 8> space{};
    // With direct space set, room and reservations are answered from this array, so the stream may
    // be null and no callbacks are needed.
    device.directSpace = space.data();
    device.directSpaceLeft = 8;
    EXPECT_EQ(device.CheckRoom(nullptr, 8, 0), OpStatus::Done);
    EXPECT_EQ(device.CheckRoom(nullptr, 9, 0), OpStatus::NoRoom);
    // One dword would fit, but a nonzero third argument is turned down in direct space.
    EXPECT_EQ(device.CheckRoom(nullptr, 1, 1), OpStatus::NoRoom);
    // A reservation that does not fit takes nothing: all 8 dwords are still there, and the next
    // two, 3 and 5, follow each other and use them up exactly.
    EXPECT_EQ(device.Reserve(nullptr, 9), nullptr);
    EXPECT_EQ(device.directSpaceLeft, 8u);
    EXPECT_EQ(device.Reserve(nullptr, 3), space.data());
    EXPECT_EQ(device.Reserve(nullptr, 5), space.data() + 3);
    EXPECT_EQ(device.directSpaceLeft, 0u);
    device.directSpace = nullptr;
    // No direct space and no callbacks gives Incomplete, which is distinct from the NoRoom of a
    // space that is merely full.
    EXPECT_EQ(device.CheckRoom(nullptr, 1, 0), OpStatus::Incomplete);
    EXPECT_EQ(device.Reserve(nullptr, 1), nullptr);
}

TEST(InternalOpDevice, ReportsAddressFixupsInPairsOrHalves) {
    OpHost host;
    InternalOpDevice device;
    device.callbacks = host.Info().callbacks;
    // The first half is value 0x1000 at dword 2, the second is value 0x5 of type 0x6E, and 1 << 11
    // is the flags word that only some of the paths below pass on.
    const AddressFixupPair pair{7, 0x1000, 0x13, 0, 2, 0x5, 0x6E, 3, 1 << 11};

    // Without kPairedFixups only the first half is reported, and its flags are cleared.
    device.AddAddressFixups(&host, pair);
    ASSERT_EQ(host.fixups.size(), 1u);
    EXPECT_EQ(host.fixups[0].value, 0x1000u);
    EXPECT_EQ(host.fixups[0].dwordIndex, 2u);
    EXPECT_EQ(host.fixups[0].flags, 0u);

    host.fixups.clear();
    device.optionFlags = option_flag::kPairedFixups;
    device.AddAddressFixups(&host, pair);
    ASSERT_EQ(host.fixupPairs.size(), 1u);
    EXPECT_EQ(host.fixupPairs[0].flags, 0u);
    EXPECT_TRUE(host.fixups.empty());

    // The option is still set but there is no callback for pairs, so both halves go out as single
    // fixups: the first carries the flags, the second has none.
    device.callbacks.addFixupPair = nullptr;
    device.AddAddressFixups(&host, pair);
    ASSERT_EQ(host.fixups.size(), 2u);
    EXPECT_EQ(host.fixups[0].flags, 1u << 11);
    EXPECT_EQ(host.fixups[1].value, 0x5u);
    EXPECT_EQ(host.fixups[1].type, 0x6Eu);
    EXPECT_EQ(host.fixups[1].flags, 0u);
}

// A device that serves several instances does not place its programs at creation; each instance has them written
// through the commands of one of its states. A single instance placed them already and refuses.
TEST(InternalOpDevice, SeveralInstancesPlaceTheProgramsThroughAState) {
    OpHost host;
    InternalOpCreateInfo info = host.Info();
    info.contextCount = 2;
    info.optionFlags |= option_flag::kSeveralInstances;
    InternalOpDevice* device = Create(info);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->instanceCount, 2u);
    ASSERT_EQ(host.gpuBlocks.size(), 1u) << "the scratch location alone";
    InternalOpState* state = device->CreateState(&host, nullptr);
    ASSERT_NE(state, nullptr);
    // Placing the programs takes the second GPU block and writes commands to the state's stream.
    EXPECT_EQ(device->ForwardToOpState(*state), OpStatus::Done);
    EXPECT_EQ(host.gpuBlocks.size(), 2u);
    EXPECT_FALSE(host.Written().empty());
    DestroyState(state);
    device->Destroy();
    EXPECT_TRUE(host.NothingHeld());

    // Forgets the first device's commands, so that an empty Written() below speaks for the second
    // device alone.
    host.ResetStream();
    device = Create(host.Info());
    ASSERT_NE(device, nullptr);
    // The refused call must leave the number of blocks as creation left it.
    const size_t placed = host.gpuBlocks.size();
    state = device->CreateState(&host, nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(device->ForwardToOpState(*state), OpStatus::Incomplete);
    EXPECT_EQ(host.gpuBlocks.size(), placed);
    EXPECT_TRUE(host.Written().empty());
    DestroyState(state);
    device->Destroy();
    EXPECT_TRUE(host.NothingHeld());
}

TEST(InternalOpDevice, CreatesStatesOnItsStreams) {
    OpHost host;
    InternalOpDevice* device = Create(host.Info());
    ASSERT_NE(device, nullptr);
    // Its address differs from the host's, so a state that mixed up its two streams would be
    // caught.
    int dma = 0;
    InternalOpState* state = device->CreateState(&host, &dma);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->device, device);
    EXPECT_EQ(state->stream, &host);
    EXPECT_EQ(state->dmaStream, &dma);
    EXPECT_EQ(state->substituteModeA, InternalOpState::kNoSubstitute);
    DestroyState(state);
    device->Destroy();
    EXPECT_TRUE(host.NothingHeld());
}

}  // namespace
}  // namespace yub::iop
