#pragma once

#include <cstddef>

#include "support/assert.h"

namespace yub::sc {

template <typename T>
class IntrusiveList;

// The base of whatever can be in an IntrusiveList<T>. A copy is in no list.
template <typename T>
class IntrusiveNode {
public:
    IntrusiveNode() = default;
    IntrusiveNode(const IntrusiveNode&) {}
    IntrusiveNode& operator=(const IntrusiveNode&) = delete;

    // Null at the ends of the list.
    T* Prev() const { return prev_; }
    T* Next() const { return next_; }

private:
    friend class IntrusiveList<T>;

    T* prev_ = nullptr;
    T* next_ = nullptr;
};

// Walks from a node to the end of its list, or to its start. The following node is fetched before a node is
// visited: the visit may remove the node, and what it inserts next to the node is not visited.
template <typename T, bool kForward>
class NodeRange {
public:
    class Iterator {
    public:
        using value_type = T*;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(T* node)
            : node_(node),
              following_(!node      ? nullptr
                         : kForward ? node->Next()
                                    : node->Prev()) {}

        T* operator*() const { return node_; }
        Iterator& operator++() { return *this = Iterator(following_); }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }

    private:
        T* node_ = nullptr;
        T* following_ = nullptr;
    };

    explicit NodeRange(T* first) : first_(first) {}

    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return {}; }

private:
    T* first_;
};

// A doubly linked list of nodes that hold their own links.
template <typename T>
class IntrusiveList {
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    bool Empty() const { return !first_; }
    T* First() const { return first_; }
    T* Last() const { return last_; }
    NodeRange<T, true> Forward() const { return NodeRange<T, true>(first_); }
    NodeRange<T, false> Backward() const { return NodeRange<T, false>(last_); }

    void PushBack(T* node) { Link(last_, node, nullptr); }
    void PushFront(T* node) { Link(nullptr, node, first_); }
    // Before null is at the end, and after null at the start.
    void InsertBefore(T* position, T* node) { Link(position ? position->prev_ : last_, node, position); }
    void InsertAfter(T* position, T* node) { Link(position, node, position ? position->next_ : first_); }

    // The node keeps its links, so that a walk that stands on it can go on.
    void Remove(T* node) {
        YUB_ASSERT(NextLink(node->prev_) == node && PrevLink(node->next_) == node);
        NextLink(node->prev_) = node->next_;
        PrevLink(node->next_) = node->prev_;
    }

private:
    T*& NextLink(T* node) { return node ? node->next_ : first_; }
    T*& PrevLink(T* node) { return node ? node->prev_ : last_; }

    void Link(T* prev, T* node, T* next) {
        node->prev_ = prev;
        node->next_ = next;
        NextLink(prev) = node;
        PrevLink(next) = node;
    }

    T* first_ = nullptr;
    T* last_ = nullptr;
};

}  // namespace yub::sc
