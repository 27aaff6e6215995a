#pragma once

#include <optional>

#include "tests/support/reference/resources.h"

namespace yub::test::reference {

using Offsets = std::array<int32_t, 3>;

// The coordinates of an integer address, the array slice included.
unsigned AddressComponents(dxbc::ResourceDimension dimension);

// The index of an element's first word in a typed buffer or texture; nothing if the address lies outside.
std::optional<size_t> ElementIndex(const Resource& resource, const Vec4& address, const Offsets& offsets = {},
                                   uint32_t mip = 0, uint32_t sample = 0);

// What a read gives for a channel that the format lacks.
Value MissingChannel(const Resource& resource, unsigned channel);

Vec4 ResourceInfo(const Resource& texture, const Value& mip, dxbc::ResInfoReturnType returnType);

// `level` is undefined where it would come from derivatives, which only matters if there are several mips.
Vec4 SampleNearest(const Resource& texture, const Sampler& sampler, const Vec4& coordinates, const Offsets& offsets,
                   const Value& level);
// The level after a clamp on the least level of detail. Where the level is undefined, the clamp still decides it when
// it reaches the last mip.
Value ClampedLevel(const Value& level, const Value& clamp, uint32_t mips);
Vec4 Gather(const Resource& texture, const Sampler& sampler, const Vec4& coordinates, const Offsets& offsets,
            unsigned channel);
Value CompareTexel(const Sampler& sampler, const Value& reference, const Value& texel);

}  // namespace yub::test::reference
