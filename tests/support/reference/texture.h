#pragma once

#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "tests/support/reference/resources.h"

namespace yub::test::reference {

using Offsets = std::array<int32_t, 3>;

// The coordinates of an integer address, the array slice included.
unsigned AddressComponents(dxbc::ResourceDimension dimension);
bool IsArrayDimension(dxbc::ResourceDimension dimension);

// The index of an element's first word in a typed buffer or texture; nothing if the address lies outside.
std::optional<size_t> ElementIndex(const Resource& resource, const Vec4& address, const Offsets& offsets = {},
                                   uint32_t mip = 0, uint32_t sample = 0);

// What a read gives for a channel that the format lacks.
Value MissingChannel(const Resource& resource, unsigned channel);

// Of a read at a place that the run does not know (computed from `place`), of a view that nothing writes: any of its
// elements (of any mip, slice or sample), or the zeros that a read past its end gives, each channel between their
// values.
Vec4 AnyElement(const Resource& resource, const Value& place);

// Of each component, the least value that holds it in every one of `each`; what the run cannot hold of it, where no
// kind does (computed from `from`).
Vec4 HullOfEach(std::span<const Vec4> each, const Value& from);

Vec4 ResourceInfo(const Resource& texture, const Value& mip, dxbc::ResInfoReturnType returnType);

// Replaces a direction by the coordinates on the face that it points at, from 0 to 1, and returns the face; nothing
// where the direction's components may leave the face in doubt or are not finite floats.
std::optional<int64_t> ProjectOntoCube(Vec4& coordinates);

// `level` is undefined where it would come from derivatives, which only matters if there are several mips. Where the
// sample could read several texels, each channel lies between their values, and `candidates` receives them.
// `unions` keeps, of each texture, sampler and mip, what a sample that may read any of its texels gives (nothing where
// one of them cannot be read), for the reads of a run, in which a texture does not change.
using EveryTexelUnions = std::map<std::tuple<const Resource*, const Sampler*, uint32_t>, std::optional<Vec4>>;
Vec4 SampleNearest(const Resource& texture, const Sampler& sampler, const Vec4& coordinates, const Offsets& offsets,
                   const Value& level, std::vector<Vec4>* candidates = nullptr, EveryTexelUnions* unions = nullptr);
// The level after a clamp on the least level of detail. Where the level is undefined, the clamp still decides it when
// it reaches the last mip.
Value ClampedLevel(const Value& level, const Value& clamp, uint32_t mips);
// Where the footprint could lie at several places, `candidates` receives the four texels' values at each.
Vec4 Gather(const Resource& texture, const Sampler& sampler, const Vec4& coordinates, const Offsets& offsets,
            unsigned channel, std::vector<Vec4>* candidates = nullptr);
// Names the sample in `choices` in each channel of `sampled` in which its candidates differ, so that a comparison can
// ask for the channels of one of them. Leaves it unnamed where there are too many.
void TieToCandidates(Vec4& sampled, std::vector<Vec4> candidates, std::vector<TexelChoice>& choices);

// Checks, word by word, what ties words together: that the words holding the channels of one sample all came from
// one of its candidates, that the two words of a double NaN, its low word compared just before its high one,
// leave its mantissa other than zero (an infinity is no NaN), that those of a saturated double make no double
// above 1 or below -0, and that those of the double of a float that Direct3D leaves undefined make a float's double
// or a NaN.
class TexelChoiceCheck {
public:
    // Whether `actual`, where `expected` is written, leaves some candidate that every word of `expected`'s sample
    // compared so far came from, and, as the high word of a double NaN, a NaN. `choices` are those of the bindings
    // that the run left.
    bool Admits(const std::vector<TexelChoice>& choices, const Value& expected, uint32_t actual);
    // How a mismatch that Admits found goes on after the word's value.
    static const char* WhyNotAdmitted(const Value& expected);

private:
    std::map<uint32_t, uint32_t> left_;  // By sample, the candidates that may still be the one.
    // The word compared last, where it was the low word of a double NaN, or of a saturated double.
    std::optional<uint32_t> nanLow_;
    std::optional<uint32_t> saturatedLow_;
    std::optional<uint32_t> doubleOfAnyFloatLow_;
    static constexpr uint32_t kOneHigh = 0x3FF00000;
    static constexpr uint32_t kNegativeZeroHigh = 0x80000000;
};
Value CompareTexel(const Sampler& sampler, const Value& reference, const Value& texel);

}  // namespace yub::test::reference
