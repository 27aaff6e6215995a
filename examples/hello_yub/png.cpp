/*
 * EncodePng builds a whole PNG in memory, and WritePng puts those bytes in a file. The pixels are
 * first unpacked into rows of bytes, then Deflate wraps the rows without making them smaller, and
 * PutChunk frames the header, the wrapped rows and the end mark. Two checksums take part: Adler-32
 * over the unwrapped rows closes the zlib stream, and CRC-32 closes each chunk.
 */
#include "examples/hello_yub/png.h"

#include <array>
#include <fstream>

namespace yub::example {
namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kStoredBlockBytes = 65535;

uint32_t Crc32(std::span<const uint8_t> bytes) {
    // Built on the first call and then kept. Entry n is the result of shifting the byte n out bit
    // by bit, so the loop below can take a whole byte at a time.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) {
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    uint32_t crc = ~0u;
    for (uint8_t byte : bytes) {
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t Adler32(std::span<const uint8_t> bytes) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : bytes) {
        // Reducing at each byte keeps both sums far from overflow. A single zero byte gives a = 1
        // and b = 1, so 0x00010001.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so its range starts here.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, Crc32(std::span(out).subspan(start)));
}

// A zlib stream of stored blocks.
std::vector<uint8_t> Deflate(std::span<const uint8_t> raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t at = 0;
    // Runs once even for empty input, because the stream needs a final block. 70000 bytes give a
    // block of 65535 and a last one of 4465.
    do {
        const size_t length = std::min(kStoredBlockBytes, raw.size() - at);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        // The length again with its bits inverted, low byte first: 4465 is 0x1171 and gives 71 11
        // 8E EE.
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + length);
        at += length;
    } while (at < raw.size());
    PutBigEndian(out, Adler32(raw));
    return out;
}

}  // namespace

std::vector<uint8_t> EncodePng(std::span<const uint32_t> pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    // 8 bits a sample, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});

    // Each row begins with its filter type, 0: none.
    std::vector<uint8_t> raw;
    raw.reserve(size_t{height} * (1 + 4 * size_t{width}));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            // The caller must pass at least width * height pixels, row after row with no gap
            // between rows.
            const uint32_t pixel = pixels[size_t{y} * width + x];
            for (int shift = 0; shift < 32; shift += 8) {
                raw.push_back(static_cast<uint8_t>(pixel >> shift));
            }
        }
    }

    std::vector<uint8_t> png(std::begin(kSignature), std::end(kSignature));
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", Deflate(raw));
    PutChunk(png, "IEND", {});
    return png;
}

bool WritePng(const std::string& path, std::span<const uint32_t> pixels, uint32_t width, uint32_t height) {
    const std::vector<uint8_t> png = EncodePng(pixels, width, height);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file);
}

}  // namespace yub::example
