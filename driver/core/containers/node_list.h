#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "driver/core/heap.h"

namespace yub {

// A doubly linked list of non-zero pointers or integers. It owns its nodes and not what they point to, and takes no
// lock. A node stays valid until it is removed, so an item may keep its own for removal in constant time. One removed
// node is kept for reuse: a queue that is filled and drained item by item stays off the heap.
template <typename Value>
class NodeList {
    static_assert(std::is_scalar_v<Value> && sizeof(Value) <= sizeof(void*));

public:
    struct Node {
        Node* next = nullptr;
        Node* prev = nullptr;
        Value value{};
    };

    // Walks from the head to the tail.
    class Iterator {
    public:
        using value_type = Value;
        using difference_type = ptrdiff_t;

        explicit Iterator(const Node* node = nullptr) : node_(node) {}
        const Value& operator*() const { return node_->value; }
        Iterator& operator++() { return *this = Iterator(node_->next); }
        Iterator operator++(int) { return std::exchange(*this, Iterator(node_->next)); }
        bool operator==(const Iterator&) const = default;

    private:
        const Node* node_;
    };

    NodeList() = default;
    NodeList(NodeList&& other) noexcept
        : count_(std::exchange(other.count_, 0)),
          head_(std::exchange(other.head_, nullptr)),
          tail_(std::exchange(other.tail_, nullptr)),
          spare_(std::move(other.spare_)) {}
    ~NodeList() { Clear(); }

    uint32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    Node* Head() const { return head_; }
    Node* Tail() const { return tail_; }
    Iterator begin() const { return Iterator(head_); }
    Iterator end() const { return Iterator(); }

    // A node that is in no list yet, for those who must know that Link will succeed. Null when there is no memory.
    [[nodiscard]] UniquePtr<Node> AllocNode(Value value) {
        UniquePtr<Node> node = spare_ ? std::move(spare_) : New<Node>();
        if (node) {
            node->value = value;
        }
        return node;
    }

    // Here and below, a null `after` stands for the front.
    Node* Link(UniquePtr<Node> unlinked, Node* after) {
        Node* node = unlinked.release();
        node->prev = after;
        node->next = std::exchange(after ? after->next : head_, node);
        (node->next ? node->next->prev : tail_) = node;
        ++count_;
        return node;
    }

    // Null, with the list unchanged, for a zero value and when there is no memory.
    [[nodiscard]] Node* Insert(Value value, Node* after) {
        UniquePtr<Node> node = value != Value{} ? AllocNode(value) : nullptr;
        return node ? Link(std::move(node), after) : nullptr;
    }
    [[nodiscard]] Node* PushFront(Value value) { return Insert(value, nullptr); }
    [[nodiscard]] Node* PushBack(Value value) { return Insert(value, tail_); }

    void MoveAfter(Node* node, Node* after) {
        if (node != after) {
            Link(Unlink(node), after);
        }
    }

    // The node's value; zero for a null node.
    Value Remove(Node* node) {
        if (!node) {
            return Value{};
        }
        UniquePtr<Node> unlinked = Unlink(node);
        const Value value = std::exchange(*unlinked, {}).value;
        if (!spare_) {
            spare_ = std::move(unlinked);
        }
        return value;
    }
    Value PopFront() { return Remove(head_); }
    Value PopBack() { return Remove(tail_); }

    // The first node that holds the value, or null.
    Node* Find(Value value) const {
        Node* node = head_;
        while (node && node->value != value) {
            node = node->next;
        }
        return node;
    }

    // Gives the node kept for reuse back to the heap.
    bool HasSpare() const { return spare_ != nullptr; }
    void ReleaseSpare() { spare_.reset(); }

    // Afterwards the list holds no memory.
    void Clear() {
        while (head_) {
            Unlink(head_);
        }
        spare_.reset();
    }

private:
    UniquePtr<Node> Unlink(Node* node) {
        (node->prev ? node->prev->next : head_) = node->next;
        (node->next ? node->next->prev : tail_) = node->prev;
        --count_;
        return UniquePtr<Node>(node);
    }

    uint32_t count_ = 0;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    UniquePtr<Node> spare_;
};

}  // namespace yub
