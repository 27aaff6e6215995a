/*
 * Acts as the compiler's client, serving its callbacks from the heap or from another client's
 * memory. The callbacks are plain functions that get the TestClient back through the handle, so
 * the object must stay at one address while a compiler uses it. Both kinds of memory draw on one
 * allocation counter, which is what lets a test fail a chosen request. The compiler's own blocks
 * must come back through free, while output blocks are released by the destructor.
 */
#include "tests/support/compiler/test_client.h"

#include <cstdlib>
#include <cstring>

#include "support/assert.h"
#include "support/bits.h"

namespace yub::test {
namespace {

constexpr uint32_t kLastChipId = 14;

// Searches downwards, so a generation with several chips gets the highest id. The search ends at
// 0, which is returned without being compared.
uint32_t ChipIdOf(uint32_t generation) {
    uint32_t chipId = kLastChipId;
    while (chipId > 0 && sc::ScChipGenerationFromChipId(chipId) != generation) {
        --chipId;
    }
    return chipId;
}

TestClient& Self(void* handle) {
    return *static_cast<TestClient*>(handle);
}

}  // namespace

TestClient::TestClient(uint32_t generation) {
    callbacks.chipId = ChipIdOf(generation);
    callbacks.handle = this;
    callbacks.allocate = [](void* handle, size_t size) { return Self(handle).Allocate(size, Self(handle).blocks_); };
    callbacks.free = [](void* handle, void* block) { Self(handle).Free(block); };
    callbacks.query = [](void*, uint32_t, uint32_t) { return 4u; };
    callbacks.openFile = [](void*, const char*, sc::ScFileMode) -> void* { return nullptr; };
    callbacks.closeFile = [](void*, void*) { return true; };
    callbacks.writeFile = [](void*, void*, const void*, uint32_t size) { return size; };
    callbacks.readFile = [](void*, void*, void*, uint32_t) { return 0u; };
    // Output goes into a pool of its own, so LiveBlocks does not count it and Free does not accept
    // it. On failure the descriptor is left as it was.
    callbacks.allocateOutput = [](void* handle, uint32_t size, sc::ScBufferDescriptor* descriptor) {
        void* block = Self(handle).Allocate(size, Self(handle).outputs_);
        if (block && descriptor) {
            *descriptor = {block, size};
        }
        return block;
    };
    callbacks.allocateDebugInfo = callbacks.allocateOutput;
}

TestClient::TestClient(uint32_t generation, const sc::ScClientCallbacks& memory) : TestClient(generation) {
    memory_ = memory;
    callbacks.allocate = [](void* handle, size_t size) {
        TestClient& self = Self(handle);
        // The counter moves on even for the failed request, and only one request fails.
        // FailAfter(2) with 5 allocations made sets failAt_ to 7: requests 5 and 6 succeed, 7
        // fails, 8 succeeds again.
        if (self.allocations_++ == self.failAt_) {
            return static_cast<void*>(nullptr);
        }
        void* block = self.memory_.allocate(self.memory_.handle, size);
        self.lentBlocks_ += block != nullptr;
        return block;
    };
    callbacks.free = [](void* handle, void* block) {
        TestClient& self = Self(handle);
        if (block) {
            --self.lentBlocks_;
            self.memory_.free(self.memory_.handle, block);
        }
    };
}

TestClient::~TestClient() {
    for (void* block : outputs_) {
        std::free(block);
    }
}

sc::ScCompiler* TestClient::CreateCompiler() {
    uint32_t info = 0;
    return sc::ScCompilerCreate(&callbacks, &info, sc::kScInterfaceVersion);
}

void* TestClient::Allocate(size_t size, std::set<void*>& pool) {
    if (allocations_++ == failAt_) {
        return nullptr;
    }
    // Nothing may count on the client's memory being clear.
    void* block = std::memset(std::malloc(size), 0xCD, size);
    pool.insert(block);
    return block;
}

void TestClient::Free(void* block) {
    // A block that was already freed, is null or belongs to the output pool is not in the set, so
    // it is reported here.
    if (blocks_.erase(block) == 0) {
        AssertionFailed("the compiler frees only what it holds", __FILE__, __LINE__);
    }
    std::free(block);
}

sc::ScClientHwInfo DefaultHwInfo(sc::ShaderStage stage) {
    using enum sc::HwStage;
    // Indexed by the value of ShaderStage, so the entries must keep that enum's order. Value 5
    // shares the vertex hardware stage with value 0.
    constexpr sc::HwStage kHwStages[] = {Vertex, Pixel, Geometry, Compute, Hull, Vertex};
    return {
        .waveSize = 64,
        .engineCount = 2,
        .vectorRegisterLimit = 256,
        .scalarRegisterLimit = 102,
        .userDataRegisterCount = 16,
        .resources = {.count = 256},
        .samplers = {.count = 16},
        .constantBuffers = {.count = 15},
        .uavs = {.count = 1024},
        .userDataFlags = sc::UserDataFlag::DescriptorLayout,
        .stage = kHwStages[ToUnderlying(stage)],
    };
}

}  // namespace yub::test
