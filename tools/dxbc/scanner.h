#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace yub::dxbc {

// Walks assembly text. Words compare without regard to case; blanks and comments before an item are skipped.
class Scanner {
public:
    using Words = std::initializer_list<std::string_view>;

    explicit Scanner(std::string_view text) : text_(text) {}

    [[noreturn]] void Fail(const std::string& problem) const;

    // Moves to the start of the next statement; false at the end of the text.
    bool NextStatement();
    bool AtStatementEnd();
    void SkipLineBreaks();

    bool AtDigit();
    bool LooksAt(std::string_view item);
    bool Accept(std::string_view item);
    void Expect(std::string_view item);
    // A suffix of a mnemonic: follows without a blank, and is not just the start of a longer one.
    bool AcceptSuffix(std::string_view suffix);

    // The position in `words` of the longest one that stands next. Empty words only hold a position.
    std::optional<uint32_t> AcceptOneOf(Words words) { return AcceptOneOf(std::span(words)); }
    std::optional<uint32_t> AcceptOneOf(std::span<const std::string_view> words);
    uint32_t OneOf(Words words) { return OneOf(std::span(words)); }
    uint32_t OneOf(std::span<const std::string_view> words);

    std::string_view Letters();
    uint32_t Unsigned();
    int32_t Signed();
    // The bits of an integer or of a float.
    uint32_t Literal();
    double Real();

private:
    std::string_view Rest() const { return text_.substr(position_); }
    void SkipBlanks();
    bool StartsWith(std::string_view item) const;

    std::string_view text_;
    size_t position_ = 0;
};

}  // namespace yub::dxbc
