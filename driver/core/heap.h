#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/heap.h"

// The private heap, from which every driver object comes. Any allocation can fail, and says so with a null result.
// Programs that link parts of the driver without loading it have no private heap and get the process heap.
namespace yub {

// False when there is one already, or none can be made.
bool CreatePrivateHeap();

// Releases every block still outstanding.
void DestroyPrivateHeap();

// A zeroed block, or null. A size of 0 gives null.
void* DrvHeapAlloc(size_t size);

enum class HeapFill : uint32_t { None = 0, Zero = 8 };

void* DrvHeapAllocEx(size_t size, HeapFill fill);

// Ignores null.
void DrvHeapFree(void* block);

// Destroys and frees what New made, also through a base class with a virtual destructor. Ignores null.
template <typename T>
void Delete(T* object) {
    static_assert(sizeof(T) > 0, "the type must be complete");
    if (!object) {
        return;
    }
    const void* block = object;
    if constexpr (std::is_polymorphic_v<T>) {
        static_assert(std::has_virtual_destructor_v<T> || std::is_final_v<T>);
        block = dynamic_cast<const void*>(object);
    }
    std::destroy_at(object);
    DrvHeapFree(const_cast<void*>(block));
}

struct HeapDeleter {
    template <typename T>
    void operator()(T* object) const {
        Delete(object);
    }
};

template <typename T>
using UniquePtr = std::unique_ptr<T, HeapDeleter>;

// Makes an object on the private heap. When there is no memory the result is null and the arguments are untouched.
// Constructors cannot fail: what can belongs in an Init operation.
template <typename T, typename... Args>
[[nodiscard]] UniquePtr<T> New(Args&&... args) {
    static_assert(alignof(T) <= platform::kHeapAlignment);
    void* block = DrvHeapAlloc(sizeof(T));
    return UniquePtr<T>(block ? ::new (block) T(std::forward<Args>(args)...) : nullptr);
}

}  // namespace yub
