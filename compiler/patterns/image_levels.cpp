/*
 * Checks the shape of an image load's address and carries the load's attributes over to its
 * replacement. The checks read the address merge from source node 0 and, where the dimension
 * matters, the load from source node 1; the copy functions then write to the node that the pattern
 * builds as the new load.
 */
#include "compiler/patterns/image_levels.h"

#include <initializer_list>

#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

constexpr uint32_t Dwords(uint32_t bytes) {
    return (bytes + 3) / 4;
}

// The address merge (source node 0) is `words` dwords and each of the listed sources reads one dword.
bool AddressIs(PatternMatch& match, uint32_t words, std::initializer_list<uint32_t> oneWordSrcs) {
    const McInst& merge = *match.SrcInst(0);
    if (Dwords(merge.GetDst(0)->size) != words) {
        return false;
    }
    for (const uint32_t i : oneWordSrcs) {
        if (Dwords(merge.GetSrcAccessSize(i)) != 1) {
            return false;
        }
    }
    return true;
}

IlDimension LoadDimension(PatternMatch& match) {
    return match.SrcInst(1)->As<McImageInst>()->dim;
}

}  // namespace

// The merge is one dword larger than the name says, here 4 dwords, with sources 0 to 2 taking one
// each.
bool AddressHasThreeWords(PatternMatch& match) {
    return AddressIs(match, 4, {0, 1, 2});
}

bool AddressHasTwoWords(PatternMatch& match) {
    return AddressIs(match, 3, {0, 1});
}

bool AddressHasOneWord(PatternMatch& match) {
    return AddressIs(match, 2, {1});
}

// Source 2 takes one of the 3 dwords, which leaves two for the coordinates of these dimensions.
bool PlaneLoadHasTwoWords(PatternMatch& match) {
    const IlDimension dim = LoadDimension(match);
    if (dim != IlDimension::Texture2D && dim != IlDimension::Texture1DArray) {
        return false;
    }
    return AddressIs(match, 3, {2});
}

bool VolumeLoadHasThreeWords(PatternMatch& match) {
    const IlDimension dim = LoadDimension(match);
    if (dim != IlDimension::Texture3D && dim != IlDimension::Texture2DArray && dim != IlDimension::Cube &&
        dim != IlDimension::CubeArray) {
        return false;
    }
    return AddressIs(match, 4, {3});
}

void CopyLevelImageAttributes(PatternMatch& match) {
    CopyImageAttributes(*match.SrcInst(1), *match.DstInst(1));
}

// For a pattern whose first result node is the image instruction.
void CopyOnlyLevelImageAttributes(PatternMatch& match) {
    CopyImageAttributes(*match.SrcInst(1), *match.DstInst(0));
}

}  // namespace yub::sc
