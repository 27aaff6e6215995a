#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/chip_base.h"
#include "driver/device/base/bytecode_hash.h"
#include "driver/device/base/element_layout.h"
#include "driver/memory/stage_object_cache.h"
#include "tests/driver/hwl/linear_device_fixture.h"
#include "tools/dxbc/assembler.h"

// The stage object cache shares one geometry stage between creations of the same program.
namespace yub {
namespace {

constexpr uint32_t kGeometry = 2;
constexpr uint32_t kCacheGeometry = 1u << 2;

class StageCacheTest : public test::LinearDeviceTest {
protected:
    StageCacheTest()
        : program_(dxbc::Assemble("gs_5_0; dcl_maxout 4")),
          other_(dxbc::Assemble("gs_5_0; dcl_maxout 3")),
          cache_(StageObjectCache::Create(Hardware(), kCacheGeometry)) {
        // Each creation then builds its object, which the counts show.
        Hardware().GetAdapter().Chip().Settings().translateShadersAtCreation = true;
    }

    DeviceChild* Acquire(const std::vector<uint32_t>& program, uint32_t flag = 0, uint32_t kind = kGeometry) {
        ShaderCreateDesc desc = {.program = program.data()};
        return cache_->Acquire(desc, 0, kind, flag);
    }

    std::vector<uint32_t> program_;
    std::vector<uint32_t> other_;
    UniquePtr<StageObjectCache> cache_;
};

TEST_F(StageCacheTest, EqualProgramsShareOneStageUntilTheLastRelease) {
    ASSERT_TRUE(cache_);
    DeviceChild* first = Acquire(program_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Acquire(program_), first);
    EXPECT_EQ(first->CacheRefs().load(), 2u);
    EXPECT_EQ(Counts().shaderBuilds.load(), 1u);
    EXPECT_EQ(first->CacheKey(),
              DeviceBytecodeHash({reinterpret_cast<const std::byte*>(program_.data()), program_[1] * 4u}));

    DeviceChild* different = Acquire(other_);
    ASSERT_NE(different, nullptr);
    EXPECT_NE(different, first);
    cache_->Release(*different);

    // After the last release the program is made anew.
    cache_->Release(*first);
    EXPECT_EQ(first->CacheRefs().load(), 1u);
    cache_->Release(*first);
    DeviceChild* again = Acquire(program_);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Counts().shaderBuilds.load(), 3u);
    cache_->Release(*again);
}

TEST_F(StageCacheTest, RequestsThatCannotShareGetObjectsOfTheirOwn) {
    ASSERT_TRUE(cache_);
    DeviceChild* shared = Acquire(program_);
    ASSERT_NE(shared, nullptr);
    ShaderCreateDesc kept = {.program = program_.data(), .keptC = 1};
    DeviceChild* uncacheable = cache_->Acquire(kept, 0, kGeometry, 0);
    DeviceChild* own = Acquire(program_, 1);
    const UniquePtr<StageObjectCache> noTables = StageObjectCache::Create(Hardware(), 0);
    ASSERT_TRUE(noTables);
    ShaderCreateDesc plain = {.program = program_.data()};
    DeviceChild* untabled = noTables->Acquire(plain, 0, kGeometry, 0);
    // The key covers the program alone, so a stage that writes streams, whose layout is its own, is never shared.
    const StreamOutputDesc::Entry entry = {.slot = 0, .registerWord = 0, .mask = 0xF};
    const StreamOutputDesc streams = {.entryCount = 1, .strides = {16}, .strideCount = 1, .entries = &entry};
    ShaderCreateDesc streaming = {.program = program_.data()};
    DeviceChild* streamer = cache_->Acquire(streaming, 0, kGeometry, 0, &streams);
    for (DeviceChild* object : {uncacheable, own, untabled, streamer}) {
        ASSERT_NE(object, nullptr);
        EXPECT_NE(object, shared);
        EXPECT_EQ(object->CacheRefs().load(), 0u);
    }
    EXPECT_EQ(shared->CacheRefs().load(), 1u);
    cache_->Release(*uncacheable);
    cache_->Release(*own);
    noTables->Release(*untabled);
    cache_->Release(*streamer);
    // The shared one is still listed.
    EXPECT_EQ(Acquire(program_), shared);
    cache_->Release(*shared);
    cache_->Release(*shared);
}

TEST_F(StageCacheTest, AFailedCreationIsNotWaitedFor) {
    // The device makes no pixel stages: the first creation fails and leaves its entry empty for the later ones.
    constexpr uint32_t kPixel = 3;
    const UniquePtr<StageObjectCache> pixels = StageObjectCache::Create(Hardware(), 1u << 0);
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(pixels->Caches(kPixel));
    EXPECT_FALSE(pixels->Caches(kGeometry));
    for (int i = 0; i < 3; ++i) {
        ShaderCreateDesc desc = {.program = program_.data()};
        EXPECT_EQ(pixels->Acquire(desc, 0, kPixel, 0), nullptr);
        EXPECT_NE(desc.key, 0u);
    }
}

TEST_F(StageCacheTest, ThreadsAcquiringOneProgramGetOneObject) {
    ASSERT_TRUE(cache_);
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kRounds = 200;
    std::vector<std::thread> threads;
    // One byte a thread: the bits of a vector<bool> share words.
    std::vector<uint8_t> agreed(kThreads, 1);
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t round = 0; round < kRounds; ++round) {
                DeviceChild* a = Acquire(round % 2 ? program_ : other_);
                DeviceChild* b = Acquire(round % 2 ? program_ : other_);
                if (!a || a != b) {
                    agreed[t] = 0;
                }
                if (a) {
                    cache_->Release(*a);
                }
                if (b) {
                    cache_->Release(*b);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (uint32_t t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(agreed[t]) << "thread " << t;
    }
    // Every object went with its last release; what is left in the table would be handed out here.
    DeviceChild* fresh = Acquire(program_);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->CacheRefs().load(), 1u);
    cache_->Release(*fresh);
}

TEST(StageTableTest, KeysOfOneBucketChainAndSurviveRemovals) {
    StageTable table;
    ASSERT_TRUE(table.Init());
    // Keys that differ only in bits 0-5 of the low word, and more than a bucket holds.
    std::vector<uint64_t> keys;
    for (uint64_t low = 1; low <= 40; ++low) {
        keys.push_back(0x1234'0000'0000'0000ull | (5ull << 6) | (low & 63) | (low << 40));
    }
    for (uint64_t key : keys) {
        EXPECT_EQ(StageTable::BucketIndex(key), 5u);
        bool inserted = false;
        StageTable::Entry* entry = table.FindOrInsert(key, inserted);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(inserted);
        entry->value = static_cast<uintptr_t>(key ^ 0xFF);
    }
    for (size_t i = 0; i < keys.size(); i += 3) {
        EXPECT_TRUE(table.Remove(keys[i]));
        EXPECT_FALSE(table.Remove(keys[i]));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        StageTable::Entry* entry = table.Find(keys[i]);
        if (i % 3 == 0) {
            EXPECT_EQ(entry, nullptr);
        } else {
            ASSERT_NE(entry, nullptr) << i;
            EXPECT_EQ(entry->value, static_cast<uintptr_t>(keys[i] ^ 0xFF));
            bool inserted = true;
            EXPECT_EQ(table.FindOrInsert(keys[i], inserted), entry);
            EXPECT_FALSE(inserted);
        }
    }
}

}  // namespace
}  // namespace yub
