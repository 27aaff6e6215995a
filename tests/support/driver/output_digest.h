#pragma once

// Digests of the bytes that leave the driver: the packets that the command processors ran, the descriptors that it
// wrote, the blob that saving a pipeline gives and the machine words in it. A test keeps them in a file beside it, so
// that a change meant to keep every byte is proved to.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/cp/command_processor.h"

namespace yub::test {

// FNV-1a over 64 bits.
class Digest {
public:
    void Add(const void* data, size_t bytes);
    void AddWord(uint32_t word) { Add(&word, sizeof(word)); }
    // The opcode, the header's flags and the body of each packet.
    void Add(std::span<const sim::DecodedPacket> packets);
    uint64_t Value() const { return value_; }
    std::string ToString() const;

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

struct DriverOutputs {
    Digest packets;
    Digest descriptors;
    Digest blob;
    Digest words;
    // What became of the pipeline and the run: "ran", or why not.
    std::string outcome = "ran";

    std::string ToString() const;
};

// The digests of a test, by the name of what made them; one line each in the file.
using DigestTable = std::map<std::string, std::string>;

DigestTable ReadDigestTable(const std::string& path);
void WriteDigestTable(const std::string& path, const DigestTable& table);
// Whether the test should write what it found in place of comparing: YUB_RECORD_DIGESTS is set (`make
// record-digests` sets it).
bool RecordingDigests();
// A line for each name whose digests differ from those recorded, that nothing recorded, or that is recorded and was
// not found: each a failure of the test, which names what changed.
std::vector<std::string> DigestChanges(const DigestTable& recorded, const DigestTable& found);

}  // namespace yub::test
