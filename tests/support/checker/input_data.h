#pragma once

#include <random>

#include "tests/support/reference/interpreter.h"

namespace yub::test {

// Makes up what a shader reads. Each word is an integer or a float according to what the shader first does with it,
// and is mostly small, so that loops end and indices stay in range.
class InputData {
public:
    InputData(const dxbc::Program& program, uint32_t seed, bool withEdgeValues);

    // Something for every declared register; a range without an upper bound gets a few. A texture's format has one,
    // two, three or four 32-bit channels by turns over the slots and the seeds.
    reference::Bindings MakeBindings();
    // For an input register, a control point's or a patch constant.
    reference::Vec4 Register(dxbc::OperandType file, uint32_t reg);

    uint32_t Below(uint32_t limit) { return random_() % limit; }

private:
    enum class Use { Unknown, Float, Integer, Double };
    // A register file, a register in it, and a word of that.
    using Place = std::tuple<dxbc::OperandType, uint32_t, uint32_t>;

    void NoteUses(size_t position);
    void NoteOperand(const dxbc::Operand& operand, const std::function<Use(unsigned lane)>& useOf);
    Use UseOfSource(size_t position, size_t operand, unsigned lane, int depth) const;
    Use UseOfResult(size_t position, unsigned component, int depth) const;

    Use UseAt(dxbc::OperandType file, uint32_t reg, uint32_t word) const;
    uint32_t Word(Use use, bool isHighWord = false);
    reference::Resource MakeResource(const dxbc::ResourceDeclaration& declaration);
    uint32_t ChannelsOfSlot(uint32_t reg, bool withThreeChannels) const;

    const dxbc::Program& program_;
    uint32_t seed_;
    std::mt19937 random_;
    bool withEdgeValues_;
    std::map<Place, Use> uses_;
};

// An attribute is the same at the three vertices, so that any barycentrics give it exactly; the rasteriser would not
// give a value that interpolation changes (a NaN, an infinity, a denormal or a negative zero).
reference::Vec4 Interpolable(reference::Vec4 value);

// A distance that the pixel is shaded at is not negative: the rasteriser clips where one is, and culls a primitive
// whose vertices all have one.
reference::Value ShadedDistance(reference::Value value);

}  // namespace yub::test
