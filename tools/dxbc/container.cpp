/*
 * Writes and reads the chunked container around a shader's tokens and signatures. Writing builds
 * the signature and program chunks first, then the table of their offsets, and fills in the header
 * and checksum last. Reading follows the offset table and sorts chunks by tag into the Container.
 * Structs are copied to and from the bytes as they lie in memory, so their member order and sizes
 * are the file format.
 */
#include "tools/dxbc/container.h"

#include <algorithm>
#include <utility>

#include "driver/core/numeric/md5.h"
#include "support/align.h"
#include "support/byte_reader.h"

namespace yub::dxbc {
namespace {

using Bytes = std::vector<std::byte>;

// The first character takes the lowest byte, so on a little-endian machine the stored bytes spell
// the text: DXBC becomes 0x43425844. The array bound of five admits only four characters and their
// terminator.
constexpr uint32_t Tag(const char (&text)[5]) {
    return text[0] | text[1] << 8 | text[2] << 16 | text[3] << 24;
}

// These 32 bytes open the container, and one 32-bit offset per chunk follows them. The checksum
// covers what comes after it, from version to the end.
struct Header {
    uint32_t tag = Tag("DXBC");
    Md5Digest checksum{};
    uint32_t version = 1;
    uint32_t size = 0;
    uint32_t chunkCount = 0;
};

// 24 bytes as stored. The explicit padding member keeps the last two bytes defined as zero when an
// element is written.
struct StoredElement {
    uint32_t semanticOffset;
    uint32_t semanticIndex;
    uint32_t systemValue;
    ComponentType componentType;
    uint32_t reg;
    uint8_t mask;
    uint8_t usageMask;  // Components read of an input, components never written of an output.
    uint16_t padding;
};

// Later forms of the signature chunks put a stream before each element and a minimum precision after it.
struct SignatureForm {
    uint32_t tag;
    // Names the Container member that the chunk fills, so one reader and one writer serve all
    // three signatures.
    Signature Container::*signature;
    bool hasStream = false;
    bool hasPrecision = false;
};
constexpr SignatureForm kInputs{Tag("ISGN"), &Container::inputs};
constexpr SignatureForm kOutputs{Tag("OSGN"), &Container::outputs};
constexpr SignatureForm kStreamOutputs{Tag("OSG5"), &Container::outputs, true};
constexpr SignatureForm kPatchConstants{Tag("PCSG"), &Container::patchConstants};
// ReadContainer looks tags up here. The last three forms are read but never written.
constexpr SignatureForm kForms[] = {kInputs,
                                    kOutputs,
                                    kStreamOutputs,
                                    kPatchConstants,
                                    {Tag("ISG1"), &Container::inputs, true, true},
                                    {Tag("OSG1"), &Container::outputs, true, true},
                                    {Tag("PSG1"), &Container::patchConstants, true, true}};

void Append(Bytes& bytes, std::span<const std::byte> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

template <typename T>
void Put(Bytes& bytes, const T& value) {
    Append(bytes, std::as_bytes(std::span(&value, 1)));
}

// Turns a read that came back empty into an Error, so callers can go on as if the bytes were
// there.
template <typename T>
T Required(const std::optional<T>& value) {
    if (!value) {
        throw Error("the container is cut short");
    }
    return *value;
}

// An offset past the end gives an empty reader, whose next required read throws; subspan itself
// must not be given such an offset.
ByteReader ReaderAt(std::span<const std::byte> bytes, size_t offset) {
    return ByteReader(bytes.subspan(std::min(offset, bytes.size())));
}

Bytes Chunk(uint32_t tag, std::span<const std::byte> contents) {
    Bytes chunk;
    Put(chunk, tag);
    // The type is spelt out because size() would otherwise put eight bytes. The size leaves out
    // the tag and itself.
    Put<uint32_t>(chunk, contents.size());
    Append(chunk, contents);
    return chunk;
}

// Elements come first and their names after them, with name offsets counted from the start of the
// contents. Two elements without streams put the first name at 8 + 2 * 24 = 56; if it is POSITION,
// nine bytes with its terminator, the second starts at 65. The form must not have a precision, for
// which no room is made.
Bytes SignatureChunk(const Container& container, const SignatureForm& form, bool isInput) {
    constexpr uint32_t kFirstElement = 8;
    const Signature& signature = container.*form.signature;
    uint32_t firstName = kFirstElement + signature.size() * (sizeof(StoredElement) + (form.hasStream ? 4 : 0));
    Bytes contents, names;
    Put<uint32_t>(contents, signature.size());
    Put(contents, kFirstElement);
    for (const SignatureElement& element : signature) {
        if (form.hasStream) {
            Put(contents, element.stream);
        }
        // An output's usage mask holds the components never written, so a mask of 0b0011 is stored
        // with 0b1100.
        Put(contents, StoredElement{static_cast<uint32_t>(firstName + names.size()), element.semanticIndex,
                                    element.systemValue, element.componentType, element.reg, element.mask,
                                    static_cast<uint8_t>(isInput ? element.mask : element.mask ^ 0xF)});
        Append(names, std::as_bytes(std::span(element.semantic.c_str(), element.semantic.size() + 1)));
    }
    names.resize(AlignUp(names.size(), 4));
    Append(contents, names);
    return Chunk(form.tag, contents);
}

Signature ReadSignature(std::span<const std::byte> contents, const SignatureForm& form) {
    auto [count, firstElement] = Required(ByteReader(contents).Read<std::array<uint32_t, 2>>());
    ByteReader reader = ReaderAt(contents, firstElement);
    Signature signature;
    while (signature.size() < count) {
        uint32_t stream = form.hasStream ? Required(reader.Read<uint32_t>()) : 0;
        auto stored = Required(reader.Read<StoredElement>());
        // The precision is read past and dropped. Without one this asks for zero bytes.
        Required(reader.ReadBytes(form.hasPrecision ? 4 : 0));
        std::string semantic;
        // The terminating zero ends the loop, and a name that runs to the end of the contents
        // without one throws.
        for (ByteReader name = ReaderAt(contents, stored.semanticOffset); char c = Required(name.Read<char>());) {
            semantic += c;
        }
        signature.push_back({semantic, stored.semanticIndex, stored.systemValue, stored.componentType, stored.reg,
                             stored.mask, stream});
    }
    return signature;
}

// MD5 with the length at the start of the last block and a word made from it at the end.
Md5Digest Checksum(std::span<const std::byte> message) {
    constexpr size_t kBlock = 64;
    uint32_t bits = message.size() * 8;
    size_t whole = AlignDown(message.size(), kBlock);
    Bytes tail(message.begin() + whole, message.end());
    tail.push_back(std::byte{0x80});

    Bytes padded(message.begin(), message.begin() + whole);
    // The last block has room for 56 bytes between its two words. With 55 bytes left over, the
    // 0x80 still fits; with 56 the tail fills a block of its own, and exchange empties it so that
    // the last block holds only zeros between the words.
    if (tail.size() > kBlock - 8) {
        tail.resize(kBlock);
        Append(padded, std::exchange(tail, {}));
    }
    tail.resize(kBlock - 8);
    Put(padded, bits);
    Append(padded, tail);
    // For a message of 100 bytes the first word of the last block is 800 and this one 200 | 1 =
    // 201.
    Put(padded, bits >> 2 | 1);

    Md5 md5;
    md5.Update(padded);
    // The padding is already in place and the length a multiple of 64, so the digest is taken
    // without MD5's own padding.
    return md5.Unpadded();
}

}  // namespace

std::vector<std::byte> WriteContainer(const Container& container) {
    uint32_t version = container.tokens.at(0);
    ProgramType type = version_token::kProgramType.Get(version);
    bool isModel5 = version_token::kMajor.Get(version) >= 5;
    std::vector<Bytes> chunks{
        SignatureChunk(container, kInputs, true),
        SignatureChunk(container, isModel5 && type == ProgramType::Geometry ? kStreamOutputs : kOutputs, false)};
    if (type == ProgramType::Hull || type == ProgramType::Domain) {
        // Patch constants leave a hull shader and enter a domain shader, which decides the meaning
        // of their usage mask.
        chunks.push_back(SignatureChunk(container, kPatchConstants, type == ProgramType::Domain));
    }
    chunks.push_back(Chunk(isModel5 ? Tag("SHEX") : Tag("SHDR"), std::as_bytes(std::span(container.tokens))));

    // The size starts as the offset of the first chunk and grows through the loop below until it
    // is the size of the whole container. Three chunks start at 32 + 12 = 44, and if the first
    // takes 100 bytes the second starts at 144.
    Header header{.size = static_cast<uint32_t>(sizeof header + 4 * chunks.size()),
                  .chunkCount = static_cast<uint32_t>(chunks.size())};
    Bytes bytes(sizeof header);
    for (const Bytes& chunk : chunks) {
        Put(bytes, std::exchange(header.size, header.size + chunk.size()));
    }
    for (const Bytes& chunk : chunks) {
        Append(bytes, chunk);
    }
    std::memcpy(bytes.data(), &header, sizeof header);
    // Comes after the header is copied in, since the sum covers its size and chunk count and the
    // copy would overwrite the checksum with zeros.
    std::ranges::copy(
        std::bit_cast<std::array<std::byte, 16>>(Checksum(std::span(bytes).subspan(offsetof(Header, version)))),
        &bytes[offsetof(Header, checksum)]);
    return bytes;
}

bool IsContainer(std::span<const std::byte> bytes) {
    // Fewer than four bytes give an empty optional, which equals no tag, so short input is simply
    // not a container.
    return ByteReader(bytes).Read<uint32_t>() == Header().tag;
}

Container ReadContainer(std::span<const std::byte> bytes) {
    Container container;
    ByteReader index(bytes);
    for (uint32_t left = Required(index.Read<Header>()).chunkCount; left > 0; --left) {
        ByteReader chunk = ReaderAt(bytes, Required(index.Read<uint32_t>()));
        auto [tag, size] = Required(chunk.Read<std::array<uint32_t, 2>>());
        std::span<const std::byte> contents = Required(chunk.ReadBytes(size));
        if (tag == Tag("SHDR") || tag == Tag("SHEX")) {
            // Stops at the first incomplete token, so one to three bytes left at the end are
            // ignored.
            for (ByteReader reader(contents); auto token = reader.Read<uint32_t>();) {
                container.tokens.push_back(*token);
            }
        } else if (auto form = std::ranges::find(kForms, tag, &SignatureForm::tag); form != std::end(kForms)) {
            container.*form->signature = ReadSignature(contents, *form);
        }
    }
    if (!IsContainer(bytes) || container.tokens.empty()) {
        throw Error("not a container of shader bytecode");
    }
    return container;
}

}  // namespace yub::dxbc
