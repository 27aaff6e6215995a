#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The least PNG encoder: 8-bit RGBA, no filtering and stored (uncompressed) deflate blocks.
namespace yub::example {

// Each pixel is a word whose bytes, lowest first, are red, green, blue and alpha.
std::vector<uint8_t> EncodePng(std::span<const uint32_t> pixels, uint32_t width, uint32_t height);

// False when the file could not be written.
bool WritePng(const std::string& path, std::span<const uint32_t> pixels, uint32_t width, uint32_t height);

}  // namespace yub::example
