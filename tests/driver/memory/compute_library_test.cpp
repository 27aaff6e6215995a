#include "sim/compute/compute_library.h"
#include "driver/memory/compute_library_binding.h"
#include "tests/driver/memory/kernel_fixture.h"

namespace yub::test {
namespace {

constexpr GpuCreateDesc kBuffer{
    .size = 4096, .options = MemoryOption::CpuAccess, .segments = {Segment::SystemUncached}};

// The binding over the simulated compute library, which tells what it was given.
class ComputeLibraryTest : public KernelMemoryFixture, ComputeLibraryHost {
protected:
    ComputeLibraryTest() { EXPECT_TRUE(library_.Load(ComputeLibraryBinding::kLibraryName)); }

    const sim::ComputeLibraryState* State() const {
        const auto state = library_.Find<sim::ComputeLibraryStateEntry>("FerroxStandInState");
        return state ? state() : nullptr;
    }
    UniquePtr<ComputeLibraryBinding> Bind() { return ComputeLibraryBinding::Create(*this); }

    uint32_t engineMask = 0x8;
    std::vector<uint32_t> flushes;

private:
    GpuMemoryManager& MemoryManager() override { return Manager(); }
    uint32_t ChipWord() const override { return 0x1234; }
    uint32_t AdapterWord() const override { return 7; }
    uint32_t EngineMask() const override { return engineMask; }
    void FlushMainCmdBuf(uint32_t reason) override { flushes.push_back(reason); }

    platform::DynamicLibrary library_;
};

TEST_F(ComputeLibraryTest, TheLibraryIsToldItsEngineAndGetsAMappedPage) {
    struct Case {
        uint32_t mask;
        uint32_t engine;
    } cases[] = {{0x8, 3}, {0x24, ddi::ComputeEngineInfo::kSeveralEngines}, {0, 0}};
    for (const Case& c : cases) {
        engineMask = c.mask;
        UniquePtr<ComputeLibraryBinding> binding = Bind();
        ASSERT_TRUE(binding);
        const sim::ComputeLibraryState* state = State();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->engine.engine, c.engine);
        EXPECT_EQ(state->engine.blockBytes, 64u);
        EXPECT_EQ(state->chipWord, 0x1234u);
        EXPECT_EQ(state->block.adapterWord, 7u);
        EXPECT_EQ(state->block.block->bytes, 4096u);
        EXPECT_EQ(kernel.LiveAllocations(), 1u);
    }
    EXPECT_EQ(kernel.LiveAllocations(), 0u) << "the library's page outlived it";
}

TEST_F(ComputeLibraryTest, SubmissionsNameTheirAllocationsAndARefusedOneIsForgotten) {
    UniquePtr<ComputeLibraryBinding> binding = Bind();
    ASSERT_TRUE(binding);
    ASSERT_EQ(binding->Bind(), kOk) << "binding again";
    EXPECT_EQ(kernel.LiveAllocations(), 1u) << "the interface that binding again replaced was not destroyed";
    std::vector<GpuMemoryPtr> buffers;
    RingQueue<GpuMemoryObject*> queue;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(CreateObjectByType(Manager(), kBuffer));
        ASSERT_TRUE(queue.Append(buffers.back().get()));
    }
    ASSERT_EQ(binding->Submit(2, queue), kOk);
    EXPECT_EQ(queue.Count(), 1u);
    EXPECT_EQ(flushes, std::vector<uint32_t>{ComputeLibraryBinding::kFlushReason});
    const sim::ComputeLibraryState* state = State();
    ASSERT_EQ(state->handleCount, 2u);
    EXPECT_EQ(state->handles[0], buffers[0]->GetAllocationHandle());
    EXPECT_EQ(state->handles[1], buffers[1]->GetAllocationHandle());

    EXPECT_EQ(binding->Submit(0, queue), kFail);
    EXPECT_EQ(binding->PendingSubmissions(), 1u);
    EXPECT_EQ(binding->Finish(), kOk);
    EXPECT_EQ(binding->PendingSubmissions(), 0u);
    EXPECT_EQ(state->finishes, 1u);
}

}  // namespace
}  // namespace yub::test
