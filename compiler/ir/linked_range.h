#pragma once

#include <cstddef>
#include <iterator>

namespace yub::sc {

// A range over an intrusive list. `Walk` says how to go on from a node and when to stop:
//     static Node* Next(Node*);    // null at the end
// The step is taken after the loop body, so the walk sees what the body inserted ahead of it.
template <typename Node, typename Walk>
class LinkedRange {
public:
    class Iterator {
    public:
        using value_type = Node*;
        using difference_type = std::ptrdiff_t;

        explicit Iterator(Node* node = nullptr) : node_(node) {}
        Node* operator*() const { return node_; }
        Iterator& operator++() {
            node_ = Walk::Next(node_);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        Node* node_;
    };

    explicit LinkedRange(Node* first) : first_(first) {}
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(); }

private:
    Node* first_;
};

}  // namespace yub::sc
