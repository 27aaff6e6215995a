#pragma once

#include <cstddef>
#include <memory>

namespace yub::test {

// Storage that the runtime allocates for an object of the driver's; state objects take more than most.
struct Storage {
    template <typename Handle>
    Handle As() const {
        return Handle{bytes.get()};
    }
    std::unique_ptr<std::byte[]> bytes = std::make_unique<std::byte[]>(1024);
};

}  // namespace yub::test
