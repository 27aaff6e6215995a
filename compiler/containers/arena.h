#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

namespace yub::sc {

class Arena;

// Supplies arenas with chunks. The compiler object does so through its client's callbacks.
class ArenaOwner {
public:
    // Never returns null: when there is no memory it leaves through OutOfMemory.
    virtual void* AllocChunk(size_t size) = 0;
    virtual void FreeChunk(void* chunk) = 0;
    [[noreturn]] virtual void OutOfMemory() = 0;

    // Gives back the chunks of every arena of this owner. An arena that was a local of a pass when the compile
    // jumped out never runs its destructor, so this is the only way its memory returns.
    void ReleaseAllChunks();

protected:
    ~ArenaOwner() = default;

private:
    friend class Arena;

    struct alignas(8) Chunk {
        Chunk* olderInArena;
        Chunk* olderInOwner;
        Chunk* newerInOwner;
        size_t size;
    };

    void Link(Chunk* chunk);
    void Release(Chunk* chunk);
    Chunk* newestChunk_ = nullptr;
    uint32_t epoch_ = 0;  // Counts ReleaseAllChunks, by which surviving arenas know that their chunks are gone.
};

// A bump allocator over zero-filled chunks. Nothing is freed or destroyed singly, and allocation never returns null. A
// chunk is cleared a step at a time as the allocations reach into it, so that an arena that takes little of a chunk
// clears little; memory that its taker writes whole before it reads it (the elements of containers, arrays filled on
// creation) is not cleared at all.
class Arena {
public:
    static constexpr size_t kMinChunkSize = 16340;
    static constexpr size_t kAlignment = 8;

    explicit Arena(ArenaOwner& owner) : owner_(&owner) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { ReleaseAll(); }

    // An arena in memory of the owner's; Destroy gives it back.
    static Arena* Create(ArenaOwner& owner);
    static void Destroy(Arena* arena);

    ArenaOwner& Owner() const { return *owner_; }

    // `size` bytes that read as zero.
    void* Alloc(size_t size) {
        std::byte* block = Take(size);
        if (cursor_ > zeroed_) [[unlikely]] {
            ZeroThrough(cursor_);
        }
#ifdef __SANITIZE_ADDRESS__
        ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
        return block;
    }

    // `size` bytes of no particular value, for a taker that writes every byte before it reads it. Builds with
    // assertions fill them with a pattern, so that a reader that counts on zeros shows.
    void* AllocUnset(size_t size) {
        std::byte* block = Take(size);
        zeroed_ = std::max(zeroed_, cursor_);
#ifdef __SANITIZE_ADDRESS__
        ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
        if constexpr (kFillUnset) {
            FillUnset(block, size);
        }
        return block;
    }

    void* AllocZeroed(size_t count, size_t size) {
        return Alloc(ArraySize(count, size));
    }

    // Room for `count` elements of `size` bytes that the taker constructs before it reads them.
    void* AllocUnsetArray(size_t count, size_t size) {
        return AllocUnset(ArraySize(count, size));
    }

    // The object's destructor will never run.
    template <typename T, typename... Args>
    T* New(Args&&... args) {
        static_assert(alignof(T) <= kAlignment);
        return ::new (Alloc(sizeof(T))) T(std::forward<Args>(args)...);
    }

    // `count` value-initialised elements. Those of a type with a trivial default constructor are zero bytes, which
    // the arena's memory is already, so they are made by clearing the memory once. Value-initialising an aggregate
    // clears the whole object first; other types may leave to the cleared memory what their constructors do not set.
    template <typename T>
    std::span<T> NewArray(size_t count) {
        static_assert(alignof(T) <= kAlignment);
        if constexpr (std::is_trivially_default_constructible_v<T> && !std::is_member_pointer_v<T>) {
            return {static_cast<T*>(AllocZeroed(count, sizeof(T))), count};
        } else {
            T* elements = static_cast<T*>(std::is_aggregate_v<T> ? AllocUnsetArray(count, sizeof(T))
                                                                 : AllocZeroed(count, sizeof(T)));
            std::uninitialized_value_construct_n(elements, count);
            return {elements, count};
        }
    }

    template <typename T>
    std::span<T> NewArray(size_t count, const T& value) {
        static_assert(alignof(T) <= kAlignment);
        T* elements = static_cast<T*>(std::is_trivially_copyable_v<T> ? AllocUnsetArray(count, sizeof(T))
                                                                      : AllocZeroed(count, sizeof(T)));
        std::uninitialized_fill_n(elements, count, value);
        return {elements, count};
    }

    // Until ReleaseAll, new chunks are at least this large.
    void ExpectBulk(size_t chunkSize) {
        chunkSize_ = chunkSize;
    }

    // Returns every chunk to the owner, newest first. The arena can be used again.
    void ReleaseAll();

private:
    static constexpr size_t kZeroStep = 2048;
#if YUB_ASSERTIONS
    static constexpr bool kFillUnset = true;
#else
    static constexpr bool kFillUnset = false;
#endif

    std::byte* Take(size_t size) {
        const size_t rounded = (size + kAlignment - 1) & ~(kAlignment - 1);
        if (size > static_cast<size_t>(end_ - cursor_)) [[unlikely]] {
            Grow(size);
        }
        return std::exchange(cursor_, cursor_ + rounded);
    }
    size_t ArraySize(size_t count, size_t size) {
        size_t total;
        if (__builtin_mul_overflow(count, size, &total)) {
            owner_->OutOfMemory();
        }
        return total;
    }
    static void FillUnset(std::byte* block, size_t size);
    void Grow(size_t size);
    void ZeroThrough(std::byte* needed);

    ArenaOwner* owner_;
    ArenaOwner::Chunk* chunks_ = nullptr;
    std::byte* cursor_ = nullptr;
    std::byte* end_ = nullptr;
    std::byte* zeroed_ = nullptr;  // Up to here the current chunk reads as zero beyond the cursor.
    size_t chunkSize_ = 0;
    uint32_t epoch_ = 0;
};

// Lets the library's containers live in an arena.
template <typename T>
class ArenaAllocator {
public:
    using value_type = T;

    ArenaAllocator(Arena& arena) : arena_(&arena) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena_(&other.GetArena()) {}

    // The containers construct their elements.
    T* allocate(size_t count) { return static_cast<T*>(arena_->AllocUnsetArray(count, sizeof(T))); }
    void deallocate(T*, size_t) {}

    Arena& GetArena() const { return *arena_; }
    template <typename U>
    bool operator==(const ArenaAllocator<U>& other) const {
        return arena_ == &other.GetArena();
    }

private:
    Arena* arena_;
};

}  // namespace yub::sc
