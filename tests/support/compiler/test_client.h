#pragma once

#include <cstdint>
#include <set>

#include "compiler/include/client.h"
#include "compiler/include/client_hw_info.h"

namespace yub::test {

// A host for compilers that counts their allocations and fails one on request. Output memory lives as long as the
// client.
class TestClient {
public:
    static constexpr uint32_t kNever = UINT32_MAX;

    explicit TestClient(uint32_t generation);
    // The compiler's own blocks come from `memory`'s allocate and go back through its free, as they would from a
    // client such as the driver's, unfilled; they are counted, not kept. Output memory is still the test client's.
    TestClient(uint32_t generation, const sc::ScClientCallbacks& memory);
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient();

    sc::ScCompiler* CreateCompiler();

    // Fails the allocation that comes after `count` more have succeeded; output memory counts too.
    void FailAfter(uint32_t count) { failAt_ = count == kNever ? kNever : allocations_ + count; }
    bool HasFailed() const { return allocations_ > failAt_; }
    uint32_t Allocations() const { return allocations_; }
    // The compiler's own blocks that it has not given back.
    size_t LiveBlocks() const { return blocks_.size() + lentBlocks_; }

    sc::ScClientCallbacks callbacks;

private:
    void* Allocate(size_t size, std::set<void*>& pool);
    void Free(void* block);

    std::set<void*> blocks_;
    std::set<void*> outputs_;
    sc::ScClientCallbacks memory_{};
    size_t lentBlocks_ = 0;
    uint32_t allocations_ = 0;
    uint32_t failAt_ = kNever;
};

// The hardware record that the driver would pass for a shader of the stage, as the last one before the rasteriser where
// there is a choice. It has no user-data entries.
sc::ScClientHwInfo DefaultHwInfo(sc::ShaderStage stage);

}  // namespace yub::test
