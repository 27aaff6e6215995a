#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

#include "tests/support/reference/value.h"

namespace yub::test::reference {

// A register file, by register number. What was never written is undefined.
//
// Copies share their registers until one of them is written: a run keeps every way that it went, each from the
// same invocations, and a primitive or a domain point reads the registers of its vertices or control points, so
// that most copies are never written at all. Reading never copies; only the writing members below do, where another
// copy still shares the file. A reference or iterator that a writing member gave stays the file's own only until the
// file is next copied.
class Registers {
public:
    using Map = std::map<uint32_t, Vec4>;
    using key_type = Map::key_type;
    using mapped_type = Map::mapped_type;
    using value_type = Map::value_type;
    using size_type = Map::size_type;
    // Iteration only reads: a file is written by register.
    using iterator = Map::const_iterator;
    using const_iterator = Map::const_iterator;

    Registers() = default;
    Registers(std::initializer_list<value_type> registers) {
        if (registers.size() > 0) {
            map_ = std::make_shared<Map>(registers);
        }
    }

    const_iterator begin() const { return Read().begin(); }
    const_iterator end() const { return Read().end(); }
    const_iterator find(uint32_t reg) const { return Read().find(reg); }
    const Vec4& at(uint32_t reg) const { return Read().at(reg); }
    bool contains(uint32_t reg) const { return map_ && map_->contains(reg); }
    size_type count(uint32_t reg) const { return contains(reg) ? 1 : 0; }
    size_type size() const { return map_ ? map_->size() : 0; }
    bool empty() const { return size() == 0; }

    Vec4& operator[](uint32_t reg) { return Write()[reg]; }
    template <typename... Arguments>
    std::pair<iterator, bool> emplace(Arguments&&... arguments) {
        return Write().emplace(std::forward<Arguments>(arguments)...);
    }
    template <typename... Arguments>
    std::pair<iterator, bool> try_emplace(uint32_t reg, Arguments&&... arguments) {
        return Write().try_emplace(reg, std::forward<Arguments>(arguments)...);
    }
    std::pair<iterator, bool> insert_or_assign(uint32_t reg, const Vec4& value) {
        return Write().insert_or_assign(reg, value);
    }
    size_type erase(uint32_t reg) { return contains(reg) ? Write().erase(reg) : 0; }
    void clear() { map_.reset(); }

    bool operator==(const Registers& other) const { return map_ == other.map_ || Read() == other.Read(); }

private:
    static const Map& Empty() {
        static const Map empty;
        return empty;
    }
    const Map& Read() const { return map_ ? *map_ : Empty(); }
    Map& Write() {
        if (!map_) {
            map_ = std::make_shared<Map>();
        } else if (map_.use_count() > 1) {
            map_ = std::make_shared<Map>(*map_);
        }
        return *map_;
    }

    std::shared_ptr<Map> map_;
};

}  // namespace yub::test::reference
