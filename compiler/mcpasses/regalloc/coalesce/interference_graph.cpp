/*
 * Records which value units may not share a register, and merges the two sides of copies into
 * single nodes so that both get the same one. Each edge is kept as a bit for quick tests and in
 * neighbour lists for walks, while merged nodes form a union-find forest whose roots carry the
 * colour. AddEdge takes nodes as given, so edges belong before the first merge; Precolour then
 * loads an assignment, copies are tried one by one, and WriteBackColours returns the result. For a
 * copy, both sides become lists with one node per register and -1 for an empty place, which are
 * completed to whole groups, lined up and checked. The visited_ marks are scratch shared by these
 * steps, and CheckTupleLayout wipes them.
 */
#include "compiler/mcpasses/regalloc/coalesce/interference_graph.h"

#include <algorithm>
#include <array>

namespace yub::sc {
namespace {

// Room for a list with the members that whole groups add on both sides.
constexpr uint32_t kListRoom = 4 * RaInterferenceGraph::kMaxList;

using List = std::array<int32_t, kListRoom>;

// Makes room at the front: {5, 6} moved by 2 becomes {-1, -1, 5, 6}. The copy runs backwards
// because the ranges may overlap, and the list must have room for length + by entries.
void ShiftUp(int32_t* list, uint32_t length, uint32_t by) {
    std::copy_backward(list, list + length, list + length + by);
    std::fill(list, list + by, -1);
}

}  // namespace

RaInterferenceGraph::RaInterferenceGraph(Arena& arena, uint32_t n)
    : arena_(&arena),
      n_(n),
      matrix_(arena),
      rows_(arena),
      nodes_(arena),
      parent_(arena),
      fixed_(arena),
      visited_(arena),
      groups_(arena) {
    if (n == 0) {
        return;
    }
    parent_.resize(n);
    fixed_.assign(n, false);
    visited_.assign(n, false);
    // Reserved in full because partners are held as pointers to nodes, which growth would break.
    nodes_.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        nodes_.emplace_back(arena);
        nodes_[i].index = i;
        nodes_[i].neighbours.reserve(8);
        parent_[i] = i;
    }
    // One bit per unordered pair, so 4 nodes need 6 bits. Above the limit each node gets a sparse
    // row instead, and a non-empty rows_ is what tells TestPair and SetPair which form is in use.
    const uint64_t bits = uint64_t{n} * (n - 1) / 2;
    if (bits <= kMaxMatrixBits) {
        matrix_.assign((bits + 63) / 64, 0);
    } else {
        rows_.assign(n, nullptr);
    }
}

// Row hi starts after the rows below it and holds one bit for each lower node: the pair (3, 1)
// gives 3 + 1 = 4. The nodes must differ, since (a, a) would land on the bit of (a + 1, 0).
uint64_t RaInterferenceGraph::PairBit(uint32_t a, uint32_t b) const {
    const uint64_t hi = std::max(a, b);
    const uint64_t lo = std::min(a, b);
    return (hi - 1) * hi / 2 + lo;
}

bool RaInterferenceGraph::TestPair(uint32_t a, uint32_t b) const {
    if (rows_.empty()) {
        const uint64_t bit = PairBit(a, b);
        return matrix_[bit / 64] >> (bit % 64) & 1;
    }
    const SparseBitSet* row = rows_[std::max(a, b)];
    return row && row->Contains(std::min(a, b));
}

void RaInterferenceGraph::SetPair(uint32_t a, uint32_t b) {
    if (rows_.empty()) {
        const uint64_t bit = PairBit(a, b);
        matrix_[bit / 64] |= uint64_t{1} << (bit % 64);
        return;
    }
    const uint32_t hi = std::max(a, b);
    if (!rows_[hi]) {
        // Rows are made on first use. A row holds only partners below hi, so hi is all the room it
        // needs.
        rows_[hi] = SparseBitSet::Create(*arena_, hi);
    }
    rows_[hi]->Insert(std::min(a, b));
}

void RaInterferenceGraph::AddEdge(uint32_t a, uint32_t b) {
    // The bit test keeps the neighbour lists free of duplicates when a pair is reported many
    // times.
    if (a == b || TestPair(a, b)) {
        return;
    }
    SetPair(a, b);
    nodes_[a].neighbours.push_back(b);
    nodes_[b].neighbours.push_back(a);
}

bool RaInterferenceGraph::Adjacent(uint32_t a, uint32_t b) const {
    return a != b && TestPair(a, b);
}

void RaInterferenceGraph::SetNode(uint32_t i, int32_t cls, int32_t colour) {
    nodes_[i].cls = cls;
    nodes_[i].size = 1;
    nodes_[i].colour = colour;
}

// Ties consecutive nodes into a tuple that must occupy consecutive registers. A node that already
// had a group now points to the new one, while the old group's member list stays as it was.
void RaInterferenceGraph::MakeGroup(uint32_t first, uint32_t count, int32_t alignment) {
    if (count <= 1) {
        return;
    }
    // Nodes keep the address of this element, so groups_ must not move its elements as it grows.
    RaRegGroup& group = groups_.emplace_back(*arena_);
    group.alignment = alignment;
    group.members.resize(count);
    for (uint32_t j = 0; j < count; ++j) {
        nodes_[first + j].group = &group;
        nodes_[first + j].position = static_cast<int32_t>(j);
        group.members[j] = first + j;
    }
}

void RaInterferenceGraph::Precolour(std::span<const int32_t> assignment, uint32_t k) {
    int32_t highest = -1;
    for (uint32_t i = 0; i < n_ && i < assignment.size(); ++i) {
        const int32_t word = assignment[i];
        // Only the low 16 bits are the colour, read as signed: 0x10003 gives 3 and 0xffff gives
        // -1. Negative words are kept as they are.
        nodes_[i].colour = word >= 0 ? static_cast<int16_t>(word & 0xffff) : word;
        highest = std::max(highest, nodes_[i].colour);
    }
    // The first k nodes are pinned, so merging may not change their colours.
    for (uint32_t i = 0; i < k && i < n_; ++i) {
        fixed_[i] = true;
    }
    ClearVisited();
    colourCount_ = highest + 1;
}

// Without compress this is a single step, which reaches the root only if the path is already
// short. With it, each node on the way is pointed at the root: for 5 -> 3 -> 1, node 5 then points
// straight to 1.
uint32_t RaInterferenceGraph::Find(uint32_t x, bool compress) {
    if (!compress) {
        return parent_[x];
    }
    uint32_t root = parent_[x];
    while (parent_[root] != root) {
        root = parent_[root];
    }
    for (uint32_t at = x; parent_[at] != root;) {
        at = std::exchange(parent_[at], root);
    }
    return root;
}

// Gives the neighbours of x to the root `into`, skipping those it already has. It runs before x
// gets its new parent. The neighbours' own lists are not changed: they still name x, and Find
// leads from there to the new root.
void RaInterferenceGraph::AbsorbEdges(RaGraphNode& into, uint32_t x) {
    for (const uint32_t y : nodes_[x].neighbours) {
        const uint32_t r = Find(y, true);
        const uint32_t self = parent_[into.index];
        if (r != self && !TestPair(self, r)) {
            into.neighbours.push_back(r);
            SetPair(self, r);
        }
    }
    nodes_[x].neighbours.clear();
}

// Merges two roots, with a negative number standing for no node. The lower index always becomes
// the root, so a parent is never above its child; the final pass of Colour relies on that.
int32_t RaInterferenceGraph::Union(int32_t a, int32_t b) {
    if (a < 0 || b < 0) {
        return a < 0 ? b : a;
    }
    const auto lo = static_cast<uint32_t>(std::min(a, b));
    const auto hi = static_cast<uint32_t>(std::max(a, b));
    if (lo == hi) {
        return static_cast<int32_t>(lo);
    }
    AbsorbEdges(nodes_[lo], hi);
    nodes_[lo].group = nullptr;
    // Goes back to 0 together with the group, because ExtendToWholeGroups follows the group
    // pointer of a node whose position is above 0.
    nodes_[lo].position = 0;
    parent_[hi] = lo;
    return static_cast<int32_t>(lo);
}

void RaInterferenceGraph::WriteBackColours(std::span<int32_t> assignment, RaRegisterSet& used) {
    for (uint32_t i = 0; i < n_ && i < assignment.size(); ++i) {
        // Only words from 0 to 0xffff are replaced; negative ones and those with upper bits set,
        // such as 0x10003, stay untouched.
        if (assignment[i] < 0 || (static_cast<uint32_t>(assignment[i]) >> 16) != 0) {
            continue;
        }
        assignment[i] = nodes_[Find(i, true)].colour;
        if (assignment[i] >= 0 && static_cast<uint32_t>(assignment[i]) < used.size()) {
            used[assignment[i]] = true;
        }
    }
}

// The first member serves as the identity of a group; a node without a group stands for itself.
uint32_t RaInterferenceGraph::FirstMember(uint32_t node) const {
    const RaRegGroup* group = nodes_[node].group;
    return group && !group->members.empty() ? group->members[0] : node;
}

uint32_t RaInterferenceGraph::GroupCount(uint32_t node) const {
    const RaRegGroup* group = nodes_[node].group;
    return group ? static_cast<uint32_t>(group->members.size()) : 1;
}

// 0 means no demand on alignment, and is also the answer for an empty place, so callers may pass a
// list entry unchecked.
int32_t RaInterferenceGraph::AlignmentOf(int32_t node) const {
    return node >= 0 && nodes_[node].group ? static_cast<int16_t>(nodes_[node].group->alignment) : 0;
}

// Lists the whole tuple around x, with x at `position`, and tells whether a member is pinned. One
// pinned member holds the entire tuple in place.
bool RaInterferenceGraph::GroupOf(uint32_t x, int32_t* list, uint32_t& count, int32_t& position, bool compress) {
    const uint32_t r = Find(x, compress);
    const RaRegGroup* group = nodes_[r].group;
    if (!group || group->members.size() == 1) {
        list[0] = static_cast<int32_t>(Find(r, compress));
        count = 1;
    } else {
        count = static_cast<uint32_t>(group->members.size());
        for (uint32_t j = 0; j < count; ++j) {
            list[j] = static_cast<int32_t>(group->members[j]);
        }
    }
    position = static_cast<int16_t>(nodes_[r].position);
    for (uint32_t j = 0; j < count; ++j) {
        if (list[j] >= 0 && fixed_[list[j]]) {
            return true;
        }
    }
    return false;
}

// Lays the values out one entry per dword. A missing value still takes its places, so later ones
// keep their offsets: values {7, -1} with sizes {2, 1} give {7, 8, -1} while nothing is merged.
bool RaInterferenceGraph::ExpandSources(std::span<const int32_t> values, std::span<const uint32_t> sizes, int32_t* list,
                                        uint32_t& length, bool compress) {
    bool anyFixed = false;
    length = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        for (uint32_t j = 0; j < sizes[i]; ++j) {
            const int32_t entry = values[i] < 0 ? -1 : static_cast<int32_t>(Find(values[i] + j, compress));
            list[length++] = entry;
            anyFixed = anyFixed || (entry >= 0 && fixed_[entry]);
        }
    }
    return anyFixed;
}

// Adds the group members that lie before the first entry and after the last. With group {4, 5, 6,
// 7} the list {5, 6} becomes all four and prefix is 1. `prefix` is written only when something is
// added in front, so the caller must set it to 0.
void RaInterferenceGraph::ExtendToWholeGroups(int32_t* list, uint32_t length, uint32_t& prefix, uint32_t& newLength) {
    if (list[0] >= 0 && nodes_[list[0]].position > 0) {
        const RaGraphNode& first = nodes_[list[0]];
        const auto p = static_cast<uint32_t>(first.position);
        ShiftUp(list, length, p);
        for (uint32_t j = 0; j < p; ++j) {
            list[j] = static_cast<int32_t>(first.group->members[j]);
        }
        length += p;
        prefix = p;
    }
    if (const int32_t last = list[length - 1]; last >= 0 && nodes_[last].group) {
        const RaRegGroup& group = *nodes_[last].group;
        for (auto j = static_cast<uint32_t>(nodes_[last].position) + 1; j < group.members.size(); ++j) {
            list[length++] = static_cast<int32_t>(group.members[j]);
        }
    }
    newLength = length;
}

// Checks that the sources consist of whole groups in member order. Without `fix` it returns true
// at the first conflict. With `fix` it empties the conflicting places, goes on, and returns true
// if a node was dropped. Both modes may fill empty places with the members that belong there.
bool RaInterferenceGraph::CheckTupleLayout(int32_t* list, uint32_t length, bool startsInside, int32_t dstAlign,
                                           bool fix) {
    if (length == 1 && (list[0] < 0 || GroupCount(list[0]) == 1)) {
        return false;
    }
    ClearVisited();
    bool dropped = false;
    // Takes entries from..to - 1 out; false when the check is to stop at the first conflict.
    auto conflict = [&](uint32_t from, uint32_t to) {
        if (!fix) {
            return false;
        }
        for (uint32_t i = from; i < to; ++i) {
            dropped = dropped || list[i] >= 0;
            list[i] = -1;
        }
        return true;
    };
    int32_t run = -1;  // The first member of the open run's group.
    uint32_t start = 0;
    uint32_t runLength = 0;
    uint32_t gap = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (list[i] < 0) {
            // An empty place inside an unfinished group takes the next member: with group {4, 5,
            // 6}, the list {4, -1, 6} becomes {4, 5, 6}.
            if (run >= 0 && runLength < GroupCount(run)) {
                list[i] = static_cast<int32_t>(nodes_[run].group->members[runLength]);
                ++runLength;
            } else {
                ++gap;
            }
            continue;
        }
        const auto node = static_cast<uint32_t>(list[i]);
        const uint32_t first = FirstMember(node);
        const auto position = static_cast<uint32_t>(nodes_[node].group ? nodes_[node].position : 0);
        if (run >= 0 && first == static_cast<uint32_t>(run) && position == runLength) {
            ++runLength;
            continue;
        }
        if (run >= 0) {
            // The group was broken off by another node, so all its places go. With group {4, 5, 6}
            // the list {4, 5, 9} becomes {-1, -1, 9}, and the two freed places count as gap for
            // the next run.
            if (runLength < GroupCount(run)) {
                if (!conflict(start, i)) {
                    return true;
                }
                gap = i - start;
            } else {
                // A finished group is marked, because its nodes cannot stand at a second place in
                // the tuple.
                visited_[run] = true;
            }
            run = -1;
        }
        if (visited_[first]) {
            if (!conflict(i, i + 1)) {
                return true;
            }
            // A run may open in the middle of its group when the missing members have somewhere to
            // go: up to three in front of the list, which ExtendToWholeGroups adds, or as many as
            // the gap just before. The former is ruled out if the destination itself starts inside
            // its group.
            ++gap;
        } else if (position == 0 || (i == 0 && !startsInside && position < 4) || position <= gap) {
            run = static_cast<int32_t>(first);
            runLength = position + 1;
            start = i >= position ? i - position : 0;
            // Fills the gap with the skipped members: {-1, -1, 6} becomes {4, 5, 6}.
            if (position > 0 && i > 0) {
                for (uint32_t j = 0; j < position; ++j) {
                    list[i - position + j] = static_cast<int32_t>(nodes_[node].group->members[j]);
                }
            }
            gap = 0;
        } else if (!conflict(i, i + 1)) {
            return true;
        }
    }
    // Up to four members may be missing at the end, as ExtendToWholeGroups appends them. In a
    // group of 8, a run of 4 is kept and a run of 3 is a conflict.
    if (run >= 0 && GroupCount(run) - runLength > 4 && !conflict(start, length)) {
        return true;
    }
    auto groupFirst = [&](int32_t entry) { return entry >= 0 ? static_cast<int32_t>(FirstMember(entry)) : -1; };
    const int32_t firstGroup = groupFirst(list[0]);
    const int32_t firstAlign = AlignmentOf(list[0]);
    // The destination's alignment must be a multiple of the first group's: 4 over 2 is accepted, 2
    // over 4 is not.
    const bool firstAcceptable = dstAlign == 0 || firstAlign == 0 || dstAlign % firstAlign == 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (list[i] < 0) {
            continue;
        }
        const bool inFirst = groupFirst(list[i]) == firstGroup;
        // An aligned group is accepted only at the front, and not at all when the destination
        // starts inside its group, since its distance from the tuple's start would have to be
        // considered too.
        const bool bad =
            startsInside ? AlignmentOf(list[i]) != 0 : (inFirst ? !firstAcceptable : AlignmentOf(list[i]) != 0);
        if (bad && !conflict(i, i + 1)) {
            return true;
        }
    }
    return fix && dropped;
}

// Shifts one list so that equal indices mean the same register, then pads both to one length with
// -1. A destination {9} against sources {4, 5, 6} with prefix 1 becomes {-1, 9, -1}. The layout
// check admits no prefix when the destination starts inside its group, so one shift is enough.
uint32_t RaInterferenceGraph::AlignTupleLists(int32_t* dst, int32_t dstPosition, uint32_t dstLength, int32_t* src,
                                              uint32_t srcPrefix, uint32_t srcLength) {
    if (dstPosition <= 0 && srcPrefix > 0) {
        ShiftUp(dst, dstLength, srcPrefix);
        dstLength += srcPrefix;
    } else if (dstPosition > 0) {
        ShiftUp(src, srcLength, static_cast<uint32_t>(dstPosition));
        srcLength += static_cast<uint32_t>(dstPosition);
    }
    const uint32_t m = std::max(dstLength, srcLength);
    std::fill(dst + dstLength, dst + m, -1);
    std::fill(src + srcLength, src + m, -1);
    return m;
}

void RaInterferenceGraph::CollectNeighbourColours(uint32_t x, RaRegisterSet& target, bool compress) {
    for (const uint32_t y : nodes_[x].neighbours) {
        const uint32_t r = compress ? Find(y, true) : y;
        const int32_t colour = nodes_[r].colour;
        // Marked nodes belong to the tuple being placed and move along with it, so their present
        // colours do not stand in the way.
        if (!visited_[r] && colour >= 0 && static_cast<uint32_t>(colour) < target.size()) {
            target[colour] = true;
        }
    }
}

// Merges the lists place by place and leaves the resulting nodes in `dst`, where callers read them
// afterwards. With base -1 the colours stay; otherwise place i gets base + i. The caller must have
// ruled out edges between paired nodes.
void RaInterferenceGraph::MergeTuples(int32_t* dst, const int32_t* src, uint32_t m, int32_t base,
                                      RaCoalesceContext& context) {
    if (m == 1) {
        if (dst[0] >= 0 && src[0] >= 0) {
            context.mergeExclusions(src[0], dst[0]);
        }
        dst[0] = Union(src[0], dst[0]);
    } else {
        // The destination's group is reused if there is one, then the first one found among the
        // sources. Its members can be overwritten because both lists hold copies of them.
        RaRegGroup* group = dst[0] >= 0 ? nodes_[dst[0]].group : nullptr;
        for (uint32_t i = 0; !group && i < m; ++i) {
            group = src[i] >= 0 ? nodes_[src[i]].group : nullptr;
        }
        if (!group) {
            group = &groups_.emplace_back(*arena_);
        }
        const int32_t dstAlign = AlignmentOf(dst[0]);
        // The destination's alignment takes precedence; the first source's is used only if that is
        // 0.
        group->alignment = dstAlign != 0 ? dstAlign : AlignmentOf(src[0]);
        group->members.assign(m, 0);
        for (uint32_t i = 0; i < m; ++i) {
            const int32_t d = dst[i];
            const int32_t s = src[i];
            if (d >= 0 && s >= 0) {
                // Exclusions are combined while s and d are still separate nodes.
                context.mergeExclusions(s, d);
            }
            int32_t result = d;
            if (d != s) {
                if (d < 0 || s < 0) {
                    result = d < 0 ? s : d;
                } else {
                    const auto lo = static_cast<uint32_t>(std::min(d, s));
                    const auto hi = static_cast<uint32_t>(std::max(d, s));
                    AbsorbEdges(nodes_[lo], hi);
                    nodes_[lo].group = nullptr;
                    parent_[hi] = lo;
                    result = static_cast<int32_t>(lo);
                }
            }
            dst[i] = result;
            if (result >= 0) {
                group->members[i] = static_cast<uint32_t>(result);
                nodes_[result].group = group;
                nodes_[result].position = static_cast<int32_t>(i);
            }
        }
    }
    if (base != -1) {
        for (uint32_t i = 0; i < m; ++i) {
            if (dst[i] >= 0) {
                nodes_[dst[i]].colour = base + static_cast<int32_t>(i);
            }
        }
    }
}

// Merges a tuple with its sources only where no register has to change. Otherwise the nodes are
// pinned, and later calls of TryCoalesceCopy have to work around their colours.
void RaInterferenceGraph::CoalesceTuple(uint32_t dst, std::span<const int32_t> values, std::span<const uint32_t> sizes,
                                        RaCoalesceContext& context) {
    List d{};
    List s{};
    uint32_t dLength = 0;
    int32_t dPosition = 0;
    const bool dFixed = GroupOf(dst, d.data(), dLength, dPosition, true);
    const int32_t dstAlign = AlignmentOf(d[0]);
    uint32_t sLength = 0;
    const bool sFixed = ExpandSources(values, sizes, s.data(), sLength, true);
    if (!dFixed && !sFixed && sLength <= kMaxList &&
        !CheckTupleLayout(s.data(), sLength, dPosition > 0, dstAlign, false)) {
        uint32_t prefix = 0;
        ExtendToWholeGroups(s.data(), sLength, prefix, sLength);
        const uint32_t m = AlignTupleLists(d.data(), dPosition, dLength, s.data(), prefix, sLength);
        // Only values in the same registers share a node without being placed anew.
        bool sameColours = true;
        for (uint32_t i = 0; i < m; ++i) {
            sameColours = sameColours && (d[i] < 0 || s[i] < 0 || nodes_[d[i]].colour == nodes_[s[i]].colour);
        }
        if (sameColours) {
            if (m > 1 || d[0] != s[0]) {
                MergeTuples(d.data(), s.data(), m, -1, context);
            }
            return;
        }
    }
    for (uint32_t i = 0; i < dLength; ++i) {
        if (d[i] >= 0) {
            fixed_[d[i]] = true;
        }
    }
    ClearVisited();
    for (uint32_t i = 0; i < sLength; ++i) {
        if (s[i] < 0) {
            continue;
        }
        // A source is pinned with its whole group, once per group, because moving one member would
        // tear the tuple apart.
        const uint32_t first = FirstMember(s[i]);
        if (visited_[first]) {
            continue;
        }
        fixed_[first] = true;
        for (uint32_t j = 1; j < GroupCount(first); ++j) {
            fixed_[nodes_[first].group->members[j]] = true;
        }
        visited_[first] = true;
    }
}

// Tries to give both sides of a copy the same registers. It first keeps the destination where it
// is and, failing that, looks for a new place for the whole tuple. `scratch` and `blocked` are
// work sets of the caller, and `base` holds the registers that are taken from the outset. Nodes
// are merged only after all checks have passed, though pins and exclusions may be added before a
// refusal.
RaInterferenceGraph::Status RaInterferenceGraph::TryCoalesceCopy(uint32_t dst, std::span<const int32_t> values,
                                                                 std::span<const uint32_t> sizes,
                                                                 RaRegisterSet& scratch, RaRegisterSet& blocked,
                                                                 const RaRegisterSet& base, RaCoalesceContext& context,
                                                                 bool compress) {
    List d{};
    List s{};
    uint32_t dLength = 0;
    int32_t dPosition = 0;
    const bool dFixed = GroupOf(dst, d.data(), dLength, dPosition, compress);
    const int32_t dstColour = nodes_[d[0]].colour;
    const int32_t dstAlign = AlignmentOf(d[0]);
    uint32_t sLength = 0;
    const bool sFixed = ExpandSources(values, sizes, s.data(), sLength, compress);
    if (sLength > kMaxList || dLength > kMaxList) {
        return NothingToMerge;
    }
    // Counted before the layout check drops or adds entries; it is weighed later against what a
    // new placement could win.
    uint32_t alreadySame = 0;
    for (uint32_t i = 0; i < sLength; ++i) {
        const uint32_t at = static_cast<uint32_t>(dPosition) + i;
        if (s[i] >= 0 && at < dLength && d[at] >= 0 && nodes_[d[at]].colour == nodes_[s[i]].colour) {
            ++alreadySame;
        }
    }
    bool layoutFix = false;
    uint32_t prefix = 0;
    if (sLength >= 2 || (s[0] >= 0 && GroupCount(s[0]) >= 2)) {
        layoutFix = CheckTupleLayout(s.data(), sLength, dPosition > 0, dstAlign, true);
        ExtendToWholeGroups(s.data(), sLength, prefix, sLength);
    }
    const int32_t srcAlign = AlignmentOf(s[0]);
    if (std::all_of(s.begin(), s.begin() + sLength, [](int32_t entry) { return entry < 0; })) {
        return NoSource;
    }
    // For source alignment 4 and destination alignment 2, prefix 0 is fine, but prefix 1 gives 5 %
    // 2 = 1 and is refused.
    if (srcAlign != 0 && dstAlign != 0 && (srcAlign + static_cast<int32_t>(prefix)) % dstAlign != 0) {
        return AlignmentMismatch;
    }
    const uint32_t m = AlignTupleLists(d.data(), dPosition, dLength, s.data(), prefix, sLength);
    if (m < 1) {
        return NothingToMerge;
    }
    uint32_t differing = 0;
    bool sameColours = true;
    bool consecutive = true;
    int32_t firstSource = -1;
    for (uint32_t i = 0; i < m; ++i) {
        if (d[i] >= 0 && s[i] >= 0 && d[i] != s[i]) {
            ++differing;
            if (Adjacent(d[i], s[i])) {
                return Interferes;
            }
            sameColours = sameColours && nodes_[d[i]].colour == nodes_[s[i]].colour;
        }
        if (s[i] >= 0) {
            if (firstSource < 0) {
                // Every later source must sit as many registers above the first as it stands
                // places behind it: colours 6, 7, none, 9 are consecutive.
                firstSource = static_cast<int32_t>(i);
            } else if (nodes_[s[i]].colour != nodes_[s[firstSource]].colour + static_cast<int32_t>(i) - firstSource) {
                consecutive = false;
            }
        }
    }
    if (differing == 0) {
        return NothingToMerge;
    }
    // Nothing would move, so the nodes are merged as they are. If one side is pinned, the other is
    // pinned as well in place of a merge.
    if (sameColours) {
        if (!dFixed && !sFixed) {
            MergeTuples(d.data(), s.data(), m, -1, context);
        } else {
            for (uint32_t i = 0; i < m; ++i) {
                for (const int32_t entry : {d[i], s[i]}) {
                    if (entry >= 0) {
                        fixed_[entry] = true;
                    }
                }
            }
        }
        return AlreadySameColours;
    }
    if (sFixed && dFixed) {
        return BothFixed;
    }
    if (sFixed && !consecutive) {
        return NoSource;
    }
    int32_t candidate = dstColour;
    bool feasible = !sFixed;
    if (feasible && (prefix != 0 || (srcAlign > 0 && dstAlign == 0))) {
        // The tuple starts `prefix` registers below the destination: colour 8 with prefix 2 gives
        // 6. That start must exist and suit the source's alignment.
        candidate -= static_cast<int32_t>(prefix);
        if (candidate < 0 || (srcAlign != 0 && candidate % srcAlign != 0)) {
            feasible = false;
            candidate = -1;
        }
    }
    if (feasible && candidate + static_cast<int32_t>(m) > registerLimit) {
        feasible = false;
    }
    if (dFixed && !feasible) {
        return DestinationBlocked;
    }
    if (sFixed) {
        // Pinned sources dictate the start: the first one at place 2 in register 5 puts the tuple
        // at 3.
        const int32_t c = nodes_[s[firstSource]].colour - firstSource;
        if (c < 0 || (dstAlign > 0 && c % dstAlign != 0)) {
            return NoSource;
        }
    }
    // Marks both sides so that CollectNeighbourColours ignores their present colours.
    ClearVisited();
    for (uint32_t i = 0; i < m; ++i) {
        for (const int32_t entry : {d[i], s[i]}) {
            if (entry >= 0) {
                visited_[entry] = true;
            }
        }
    }
    const auto registers = static_cast<uint32_t>(base.size());
    // Bit b of `blocked` tells that member i may not take register b + i, for every member i looked at.
    auto blockShifted = [&](uint32_t i) {
        for (uint32_t b = 0; b < registers; ++b) {
            // If register 4 is taken for member 1, start 3 is blocked. Starts that would push the
            // member past the last register are blocked too.
            if (b + i >= registers || scratch[b + i]) {
                blocked[b] = true;
            }
        }
    };
    blocked = base;
    // Only the sources are examined at first, since the destination would keep its own registers.
    // The walk continues after a clash to complete `blocked` for the search below, except when the
    // destination is pinned and no other start would help.
    if (!sFixed) {
        for (uint32_t i = 0; i < m; ++i) {
            if (s[i] < 0) {
                continue;
            }
            scratch = base;
            CollectNeighbourColours(s[i], scratch, compress);
            context.addExclusions(s[i], scratch);
            if (feasible && candidate + i < registers && scratch[candidate + i]) {
                feasible = false;
                if (dFixed) {
                    break;
                }
            }
            blockShifted(i);
        }
    }
    if (!feasible) {
        // A new placement gives up the equal registers the copy already has, so it must join more
        // pairs than that: 2 differing against 2 equal is no gain, 3 against 1 is.
        if (differing <= alreadySame) {
            return NoGain;
        }
        if (dFixed) {
            return DestinationBlocked;
        }
        // The destination has to move now, so what its members conflict with blocks starts as
        // well.
        for (uint32_t i = 0; i < m; ++i) {
            if (d[i] < 0) {
                continue;
            }
            scratch = base;
            CollectNeighbourColours(d[i], scratch, compress);
            context.addExclusions(d[i], scratch);
            blockShifted(i);
        }
        if (!sFixed) {
            // Starts are tried from the lowest up in steps of the larger alignment: with step 2
            // and starts 0 to 2 blocked, 4 is taken even if 3 is free.
            const int32_t align = std::max({srcAlign, dstAlign, 1});
            candidate = -1;
            for (int32_t b = 0; b < static_cast<int32_t>(registers); b += align) {
                if (!blocked[b]) {
                    candidate = b;
                    break;
                }
            }
            if (candidate < 0) {
                return NoFreeBase;
            }
        } else {
            // Pinned sources leave a single possible start, so it is tested and nothing is
            // searched.
            candidate = nodes_[s[firstSource]].colour - firstSource;
            if (candidate + m > registers || blocked[candidate]) {
                return NoSource;
            }
        }
    }
    // A node that stands at one place as destination and at another as source would need two
    // registers at once.
    for (uint32_t i = 0; i < m; ++i) {
        for (uint32_t j = 0; j < m; ++j) {
            if (i != j && d[i] >= 0 && s[i] >= 0 && d[i] == s[j]) {
                return Interferes;
            }
        }
    }
    MergeTuples(d.data(), s.data(), m, candidate, context);
    // MergeTuples has left the merged nodes in `d`, so the pin of either side passes to the whole
    // tuple.
    if (dFixed || sFixed) {
        for (uint32_t i = 0; i < m; ++i) {
            if (d[i] >= 0) {
                fixed_[d[i]] = true;
            }
        }
    }
    return layoutFix ? MergedAfterDrops : Merged;
}

}  // namespace yub::sc
