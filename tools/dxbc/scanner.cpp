#include "tools/dxbc/scanner.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>

#include "tools/dxbc/program.h"

namespace yub::dxbc {

void Scanner::Fail(const std::string& problem) const {
    auto line = 1 + std::ranges::count(text_.substr(0, position_), '\n');
    throw Error("line " + std::to_string(line) + ": " + problem + " at \"" +
                std::string(Rest().substr(0, Rest().find('\n'))) + '"');
}

void Scanner::SkipBlanks() {
    position_ = std::min(text_.find_first_not_of(" \t\r", position_), text_.size());
    if (Rest().starts_with("//")) {
        position_ = std::min(text_.find('\n', position_), text_.size());
    }
}

bool Scanner::StartsWith(std::string_view item) const {
    auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::ranges::equal(Rest().substr(0, item.size()), item, {}, lower, lower);
}

bool Scanner::NextStatement() {
    while (Accept("\n") || Accept(";")) {
    }
    return !Rest().empty();
}

bool Scanner::AtStatementEnd() {
    return LooksAt("\n") || LooksAt(";") || Rest().empty();
}

void Scanner::SkipLineBreaks() {
    while (Accept("\n")) {
    }
}

bool Scanner::AtDigit() {
    SkipBlanks();
    return !Rest().empty() && std::isdigit(static_cast<unsigned char>(Rest()[0]));
}

bool Scanner::LooksAt(std::string_view item) {
    SkipBlanks();
    return StartsWith(item);
}

bool Scanner::Accept(std::string_view item) {
    bool found = LooksAt(item);
    position_ += found ? item.size() : 0;
    return found;
}

void Scanner::Expect(std::string_view item) {
    if (!Accept(item)) {
        Fail("expected \"" + std::string(item) + '"');
    }
}

bool Scanner::AcceptSuffix(std::string_view suffix) {
    bool found = StartsWith(suffix) &&
                 (Rest().size() == suffix.size() || !std::isalnum(static_cast<unsigned char>(Rest()[suffix.size()])));
    position_ += found ? suffix.size() : 0;
    return found;
}

std::optional<uint32_t> Scanner::AcceptOneOf(std::span<const std::string_view> words) {
    std::optional<uint32_t> best;
    size_t length = 0;
    for (const std::string_view& word : words) {
        if (word.size() > length && LooksAt(word)) {
            best = &word - words.data();
            length = word.size();
        }
    }
    position_ += length;
    return best;
}

uint32_t Scanner::OneOf(std::span<const std::string_view> words) {
    std::optional<uint32_t> found = AcceptOneOf(words);
    if (!found) {
        Fail("unknown word");
    }
    return *found;
}

std::string_view Scanner::Letters() {
    std::string_view rest = Rest();
    size_t length = std::ranges::find_if(rest, [](unsigned char c) { return !std::isalpha(c); }) - rest.begin();
    position_ += length;
    return rest.substr(0, length);
}

uint32_t Scanner::Unsigned() {
    int base = Accept("0x") ? 16 : 10;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(Rest().begin(), Rest().end(), value, base);
    if (error != std::errc()) {
        Fail("expected a 32-bit number");
    }
    position_ = end - text_.begin();
    return value;
}

int32_t Scanner::Signed() {
    return static_cast<int32_t>(Accept("-") ? 0 - Unsigned() : Unsigned());
}

uint32_t Scanner::Literal() {
    SkipBlanks();
    size_t afterDigits = Rest().find_first_not_of("-0123456789");
    bool isReal = afterDigits != std::string_view::npos &&
                  std::string_view(".eEin").find(Rest()[afterDigits]) != std::string_view::npos;
    return isReal ? std::bit_cast<uint32_t>(static_cast<float>(Real())) : static_cast<uint32_t>(Signed());
}

double Scanner::Real() {
    SkipBlanks();
    double value = 0;
    auto [end, error] = std::from_chars(Rest().begin(), Rest().end(), value);
    if (error != std::errc()) {
        Fail("expected a real number");
    }
    position_ = end - text_.begin();
    return value;
}

}  // namespace yub::dxbc
