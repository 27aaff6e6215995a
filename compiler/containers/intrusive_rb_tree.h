#pragma once

// An ordered set whose links live in its elements: an element is allocated once, in an arena, and linked into a set
// without a node of its own. The links of one set are a base class tagged by `Tag`, so an element type that derives
// from two of them can sit in two sets at once. Positions are links; the header is the end position.

#include <cstdint>
#include <iterator>
#include <utility>

namespace yub::sc {

template <typename Tag>
struct RbLink {
    static constexpr uint32_t kRed = 0;
    static constexpr uint32_t kBlack = 1;

    RbLink* parent = nullptr;
    RbLink* left = nullptr;
    RbLink* right = nullptr;
    uint32_t colour = kRed;
};

// `KeyOf` reads the key of an element; keys compare with <.
template <typename T, typename Tag, auto KeyOf>
class IntrusiveRbTree {
public:
    using Link = RbLink<Tag>;

    // Where an element goes: either the element with an equal key (`found`), or the parent to link it to and the
    // side.
    struct InsertPos {
        Link* position;
        bool insertLeft;
        bool found;
    };

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(Link* link) : link_(link) {}
        T* operator*() const { return Element(link_); }
        Iterator& operator++() {
            link_ = Next(link_);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator&) const = default;
        Link* Position() const { return link_; }

    private:
        Link* link_ = nullptr;
    };

    IntrusiveRbTree() { header_.left = header_.right = &header_; }
    IntrusiveRbTree(const IntrusiveRbTree&) = delete;
    IntrusiveRbTree& operator=(const IntrusiveRbTree&) = delete;

    uint32_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    Link* Root() const { return header_.parent; }
    Link* Leftmost() const { return header_.left; }
    Link* Rightmost() const { return header_.right; }
    Iterator begin() const { return Iterator(header_.left); }
    Iterator end() const { return Iterator(const_cast<Link*>(&header_)); }

    static T* Element(Link* link) { return static_cast<T*>(link); }

    InsertPos FindInsertPos(const T& element) {
        const auto key = KeyOf(element);
        Link* parent = &header_;
        bool insertLeft = true;
        Link* candidate = nullptr;
        for (Link* x = header_.parent; x;) {
            parent = x;
            insertLeft = key < KeyOf(*Element(x));
            if (!insertLeft) {
                candidate = x;
            }
            x = insertLeft ? x->left : x->right;
        }
        if (candidate && !(KeyOf(*Element(candidate)) < key)) {
            return {candidate, false, true};
        }
        return {parent, insertLeft, false};
    }

    // The element with an equal key and false when there is one; else the element, linked, and true.
    std::pair<T*, bool> InsertUnique(T& element) {
        const InsertPos pos = FindInsertPos(element);
        if (pos.found) {
            return {Element(pos.position), false};
        }
        return {Element(LinkAt(pos.position, pos.insertLeft, element)), true};
    }

    Link* LinkAt(Link* parent, bool insertLeft, T& element) {
        Link* e = LinkNode(parent, insertLeft, element);
        InsertFixup(header_.parent, e);
        ++count_;
        return e;
    }

    // Links the element after every element that does not order after it, by `less`, without rebalancing and
    // without counting it; the caller then calls `InsertFixup` and `AddCounted`.
    template <typename Less>
    Link* LinkAtEqualPos(T& element, Less less) {
        Link* parent = &header_;
        bool insertLeft = true;
        for (Link* x = header_.parent; x;) {
            parent = x;
            insertLeft = less(element, *Element(x));
            x = insertLeft ? x->left : x->right;
        }
        return LinkNode(parent, insertLeft, element);
    }

    // Links the element after the elements that compare equal to it and keeps the set balanced.
    template <typename Less>
    void InsertEqual(T& element, Less less) {
        InsertFixup(RootWord(), LinkAtEqualPos(element, less));
        AddCounted();
    }

    Link*& RootWord() { return header_.parent; }
    void AddCounted() { ++count_; }

    Iterator Find(const decltype(KeyOf(std::declval<const T&>()))& key) const {
        const Link* header = &header_;
        Link* result = const_cast<Link*>(header);
        for (Link* x = header_.parent; x;) {
            if (KeyOf(*Element(x)) < key) {
                x = x->right;
            } else {
                result = x;
                x = x->left;
            }
        }
        if (result != header && !(key < KeyOf(*Element(result)))) {
            return Iterator(result);
        }
        return end();
    }

    // The first element whose key is not less than `key` and the first whose key is greater; both are the same
    // position when no element has the key.
    std::pair<Iterator, Iterator> EqualRange(const decltype(KeyOf(std::declval<const T&>()))& key) const {
        Link* lower = const_cast<Link*>(&header_);
        Link* upper = lower;
        Link* x = header_.parent;
        while (x) {
            const auto& at = KeyOf(*Element(x));
            if (at < key) {
                x = x->right;
            } else if (key < at) {
                upper = lower = x;
                x = x->left;
            } else {
                for (Link* above = x->right; above;) {
                    if (key < KeyOf(*Element(above))) {
                        upper = above;
                        above = above->left;
                    } else {
                        above = above->right;
                    }
                }
                for (Link* below = x; below;) {
                    if (KeyOf(*Element(below)) < key) {
                        below = below->right;
                    } else {
                        lower = below;
                        below = below->left;
                    }
                }
                break;
            }
        }
        return {Iterator(lower), Iterator(upper)};
    }

    // Unlinks the element and keeps the set balanced; answers the position that followed it. The element's memory
    // stays where it is.
    Link* Erase(Link* z) {
        Link* const next = Next(z);
        Link*& root = header_.parent;
        Link* y = z;
        Link* x = nullptr;
        Link* xParent = nullptr;
        if (!z->left) {
            x = z->right;
        } else if (!z->right) {
            x = z->left;
        } else {
            y = z->right;
            while (y->left) {
                y = y->left;
            }
            x = y->right;
        }
        if (y != z) {
            // Two children: the successor takes the element's place and colour.
            z->left->parent = y;
            y->left = z->left;
            if (y != z->right) {
                xParent = y->parent;
                if (x) {
                    x->parent = xParent;
                }
                xParent->left = x;
                y->right = z->right;
                z->right->parent = y;
            } else {
                xParent = y;
            }
            Replace(root, z, y);
            y->parent = z->parent;
            std::swap(y->colour, z->colour);
        } else {
            xParent = z->parent;
            if (x) {
                x->parent = xParent;
            }
            Replace(root, z, x);
            if (header_.left == z) {
                header_.left = z->right ? Extreme(x, &Link::left) : xParent;
            }
            if (header_.right == z) {
                header_.right = z->left ? Extreme(x, &Link::right) : xParent;
            }
        }
        if (z->colour == Link::kBlack) {
            EraseFixup(root, x, xParent);
        }
        z->parent = z->left = z->right = nullptr;
        --count_;
        return next;
    }

    // Erases [first, last) and adds the number erased to `erased`; answers `last`.
    Iterator EraseRange(Iterator first, Iterator last, uint32_t& erased) {
        for (Link* x = first.Position(); x != last.Position(); ++erased) {
            x = Erase(x);
        }
        return last;
    }

    // Unlinks every element at once.
    void Clear() {
        ReleaseNodes(header_.parent);
        header_.parent = nullptr;
        header_.left = header_.right = &header_;
        header_.colour = Link::kRed;
        count_ = 0;
    }

    // The in-order predecessor; that of the header is the rightmost element.
    Link* Prev(Link* x) const {
        if (x == &header_) {
            return header_.right;
        }
        if (x->left) {
            return Extreme(x->left, &Link::right);
        }
        Link* up = x->parent;
        while (x == up->left) {
            x = up;
            up = up->parent;
        }
        return up;
    }

    // The in-order successor; that of the rightmost element is the header.
    static Link* Next(Link* x) {
        if (x->right) {
            x = x->right;
            while (x->left) {
                x = x->left;
            }
            return x;
        }
        Link* up = x->parent;
        while (x == up->right) {
            x = up;
            up = up->parent;
        }
        // From the rightmost element the climb ends at the header, whose right is the rightmost element itself.
        return x->right != up ? up : x;
    }

    // Restores the red-black properties after `x` was linked as a leaf; `root` is the set's root word.
    static void InsertFixup(Link*& root, Link* x) {
        x->colour = Link::kRed;
        while (x != root && x->parent->colour == Link::kRed) {
            Link* parent = x->parent;
            Link* grand = parent->parent;
            const bool parentIsLeft = parent == grand->left;
            Link* uncle = parentIsLeft ? grand->right : grand->left;
            if (uncle && uncle->colour == Link::kRed) {
                parent->colour = Link::kBlack;
                uncle->colour = Link::kBlack;
                grand->colour = Link::kRed;
                x = grand;
                continue;
            }
            if (x == (parentIsLeft ? parent->right : parent->left)) {
                x = parent;
                parentIsLeft ? RotateLeft(root, x) : RotateRight(root, x);
            }
            x->parent->colour = Link::kBlack;
            grand->colour = Link::kRed;
            parentIsLeft ? RotateRight(root, grand) : RotateLeft(root, grand);
        }
        root->colour = Link::kBlack;
    }

private:
    static Link* Extreme(Link* x, Link* Link::*side) {
        while (x->*side) {
            x = x->*side;
        }
        return x;
    }

    static bool IsBlack(const Link* x) { return !x || x->colour == Link::kBlack; }

    // Restores the red-black properties after a black element was unlinked; `x` (null counts as black) took its
    // place under `parent`.
    static void EraseFixup(Link*& root, Link* x, Link* parent) {
        while (x != root && IsBlack(x)) {
            const bool isLeft = x == parent->left;
            Link* Link::*const near = isLeft ? &Link::left : &Link::right;
            Link* Link::*const far = isLeft ? &Link::right : &Link::left;
            Link* w = parent->*far;
            if (w->colour == Link::kRed) {
                w->colour = Link::kBlack;
                parent->colour = Link::kRed;
                Rotate(root, parent, far, near);
                w = parent->*far;
            }
            if (IsBlack(w->left) && IsBlack(w->right)) {
                w->colour = Link::kRed;
                x = parent;
                parent = x->parent;
                continue;
            }
            if (IsBlack(w->*far)) {
                (w->*near)->colour = Link::kBlack;
                w->colour = Link::kRed;
                Rotate(root, w, near, far);
                w = parent->*far;
            }
            w->colour = parent->colour;
            parent->colour = Link::kBlack;
            if (w->*far) {
                (w->*far)->colour = Link::kBlack;
            }
            Rotate(root, parent, far, near);
            break;
        }
        if (x) {
            x->colour = Link::kBlack;
        }
    }

    // Detaches every element of the subtree without recursion: a left child is turned up until there is none, then
    // the element is cleared and the walk goes on to its right.
    static void ReleaseNodes(Link* x) {
        while (x) {
            if (Link* l = x->left) {
                x->left = l->right;
                l->right = x;
                x = l;
                continue;
            }
            Link* right = x->right;
            x->parent = x->left = x->right = nullptr;
            x = right;
        }
    }

    Link* LinkNode(Link* parent, bool insertLeft, T& element) {
        Link* e = &element;
        if (parent == &header_) {
            header_.parent = header_.left = header_.right = e;
        } else if (insertLeft) {
            parent->left = e;
            if (parent == header_.left) {
                header_.left = e;
            }
        } else {
            parent->right = e;
            if (parent == header_.right) {
                header_.right = e;
            }
        }
        e->parent = parent;
        e->left = e->right = nullptr;
        return e;
    }

    static void Replace(Link*& root, Link* old, Link* replacement) {
        if (old == root) {
            root = replacement;
        } else if (old == old->parent->left) {
            old->parent->left = replacement;
        } else {
            old->parent->right = replacement;
        }
    }

    // Turns at `x`: its child on side `from` takes its place, and `x` becomes that child's child on the other side.
    static void Rotate(Link*& root, Link* x, Link* Link::*from, Link* Link::*to) {
        Link* y = x->*from;
        x->*from = y->*to;
        if (y->*to) {
            (y->*to)->parent = x;
        }
        y->parent = x->parent;
        Replace(root, x, y);
        y->*to = x;
        x->parent = y;
    }
    static void RotateLeft(Link*& root, Link* x) { Rotate(root, x, &Link::right, &Link::left); }
    static void RotateRight(Link*& root, Link* x) { Rotate(root, x, &Link::left, &Link::right); }

    uint32_t count_ = 0;
    Link header_;  // parent: the root; left: the leftmost element; right: the rightmost; colour always red (0).
};

}  // namespace yub::sc
