/*
 * Combines, compares and reshapes swizzles and write masks. Functions change their own copy and
 * return it, save MergeWriteMask and its caller, which alter the mask passed in. Two tests of a
 * written channel are in play: Written() counts constants too, WriteMaskToChannelFlags only the
 * result, and the choice between them decides how constants fare.
 */
#include "compiler/ir/swizzle.h"

#include <algorithm>
#include <array>

namespace yub::sc {

Swizzle SwizzleCompose(Swizzle first, Swizzle second) {
    // Selects that name no channel stay as they are, since they would index past the four entries
    // of `first`: "yxwz" then "xx_1" gives "yy_1".
    for (int c : SwizzleUsedComponents(second)) {
        second[c] = first[second[c]];
    }
    return second;
}

ChannelFlags SwizzleUsedComponents(Swizzle swizzle) {
    return ChannelFlags::Where([&](int c) { return swizzle.Uses(c); });
}

WriteMask SwizzleReadMask(Swizzle swizzle) {
    return WriteMask(SwizzleChannelsRead(swizzle));
}

bool SwizzleIsReplicate(Swizzle swizzle) {
    return SwizzleChannelsRead(swizzle).Count() <= 1;
}

int SwizzleFirstUsedChannel(Swizzle swizzle) {
    int first = SwizzleUsedComponents(swizzle).First();
    return first < 0 ? -1 : swizzle[first];
}

int SwizzleReplicatedChannel(Swizzle swizzle) {
    return SwizzleIsReplicate(swizzle) ? SwizzleFirstUsedChannel(swizzle) : -1;
}

bool SwizzlesCompatible(Swizzle a, Swizzle b) {
    // Filling the holes of `a` from `b` first keeps them from counting as a mismatch: "x_z_" and
    // "xy__" agree as "xyz_".
    return SwizzleMatches(SwizzleFillUnusedFrom(a, b), b);
}

bool SwizzleMatches(Swizzle swizzle, Swizzle pattern) {
    return SwizzleFillUnusedFrom(pattern, swizzle) == swizzle;
}

bool SwizzleIsXyz(Swizzle swizzle) {
    // The swizzle is passed as the pattern, so its '_' components match anything, but a '0' or '1'
    // fails.
    return SwizzleMatches(kIdentitySwizzle, swizzle);
}

Swizzle SwizzleApplyMask(Swizzle swizzle, ChannelFlags kept) {
    for (int c : ~kept) {
        swizzle[c] = kSelectNone;
    }
    return swizzle;
}

Swizzle SwizzleFillUnused(Swizzle swizzle) {
    int channel = SwizzleFirstUsedChannel(swizzle);
    return channel < 0 ? swizzle : SwizzleFillUnusedFrom(swizzle, Swizzle::Broadcast(channel));
}

Swizzle SwizzleFillUnusedFrom(Swizzle swizzle, Swizzle filler) {
    for (int c : kAllChannels) {
        // Only '_' is replaced; '0' and '1' stay, so SwizzleFillUnused turns "_y0_" into "yy0y".
        if (swizzle[c] == kSelectNone) {
            swizzle[c] = filler[c];
        }
    }
    return swizzle;
}

Swizzle SwizzlePlaceFirstUsed(int place, Swizzle swizzle) {
    constexpr int kChannelOfPlace[] = {kChannelW, kChannelX, kChannelY};
    Swizzle placed = kUnusedSwizzle;
    if (place >= 1 && place <= 3) {
        placed[kChannelOfPlace[place - 1]] = static_cast<uint8_t>(SwizzleFirstUsedChannel(swizzle));
    }
    return placed;
}

Swizzle IdentitySwizzleForMask(WriteMask mask) {
    return SwizzleApplyMask(kIdentitySwizzle, WriteMaskToChannelFlags(mask));
}

Swizzle SelectBytesWhereMaskIsOne(WriteMask mask, Swizzle swizzle) {
    for (int c : mask.Written()) {
        swizzle[c] = kChannelX;
    }
    return swizzle;
}

int WriteMaskSingleChannel(WriteMask mask) {
    int first = WriteMaskFirstChannel(mask);
    // Comparing the whole mask also rejects a constant in any channel, the first written one
    // included.
    return first >= 0 && mask == WriteMask::Only(first) ? first : -1;
}

bool WriteMaskIsSingleChannel(WriteMask mask) {
    return WriteMaskSingleChannel(mask) >= 0;
}

int WriteMaskFirstChannel(WriteMask mask) {
    return mask.Written().First();
}

int WriteMaskLastChannel(WriteMask mask) {
    return mask.Written().Last();
}

int WriteMaskExtent(WriteMask mask) {
    return WriteMaskLastChannel(mask) + 1;
}

int CompareWriteMaskSpans(WriteMask a, WriteMask b) {
    const auto precedes = [](WriteMask first, WriteMask second) {
        // The max lifts an empty mask's -1 to x, so it precedes "yz" but not "x". An empty
        // `second` yields -1, which nothing precedes.
        return std::max(WriteMaskLastChannel(first), kChannelX) < WriteMaskFirstChannel(second);
    };
    return precedes(b, a) - precedes(a, b);
}

bool WriteMaskXyzAllSkippedOrWSkipped(WriteMask mask) {
    return !WriteMaskToChannelFlags(mask).Meets("xyz") || !mask.WritesResult(kChannelW);
}

WriteMask WriteMaskIntersect(WriteMask a, WriteMask b) {
    // A constant in `b` counts as written here, so the result of `a` survives there.
    for (int c : WriteMaskToChannelFlags(a).Without(b.Written())) {
        a.Skip(c);
    }
    return a;
}

WriteMask WriteMaskUnion(WriteMask a, WriteMask b) {
    // Where `a` already writes a constant it keeps it, even if `b` writes the result.
    for (int c : WriteMaskToChannelFlags(b).Without(a.Written())) {
        a.Write(c);
    }
    return a;
}

WriteMask WriteMaskMinus(WriteMask a, WriteMask b) {
    for (int c : WriteMaskToChannelFlags(a) & WriteMaskToChannelFlags(b)) {
        a.Skip(c);
    }
    return a;
}

WriteMask SwizzleSelectByMask(WriteMask mask, ChannelFlags kept) {
    for (int c : ~kept) {
        mask.Skip(c);
    }
    return mask;
}

void MergeWriteMask(WriteMask& into, WriteMask from) {
    for (int c : from.Written()) {
        into[c] = from[c];
    }
}

void ClearMaskBytesOfReadChannels(WriteMask& mask, Swizzle swizzle) {
    // Read channels become Result even where the mask held a constant; the others keep their
    // state.
    MergeWriteMask(mask, SwizzleReadMask(swizzle));
}

WriteMask WriteMaskFromUsedComponents(Swizzle swizzle) {
    return WriteMask(SwizzleUsedComponents(swizzle));
}

}  // namespace yub::sc
