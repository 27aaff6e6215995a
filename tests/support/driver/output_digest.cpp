/*
 * Hashes driver output into running 64-bit values and keeps the results as lines of text for a
 * later run to compare with. Each Add continues from the value that the last one left, so the
 * order of calls matters. A table is stored as a name, a space and the digests, and DigestChanges
 * compares two such tables in both directions.
 */
#include "tests/support/driver/output_digest.h"

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace yub::test {

void Digest::Add(const void* data, size_t bytes) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    for (size_t i = 0; i < bytes; ++i) {
        value_ = (value_ ^ static_cast<const uint8_t*>(data)[i]) * kPrime;
    }
}

void Digest::Add(std::span<const sim::DecodedPacket> packets) {
    for (const sim::DecodedPacket& packet : packets) {
        // The body's length is hashed ahead of its words, so that where one packet ends and the
        // next begins counts too.
        const uint32_t head[] = {static_cast<uint32_t>(packet.opcode), uint32_t{packet.compute},
                                 uint32_t{packet.predicate}, static_cast<uint32_t>(packet.body.size())};
        Add(head, sizeof(head));
        Add(packet.body.data(), packet.body.size() * sizeof(uint32_t));
    }
}

std::string Digest::ToString() const {
    std::ostringstream text;
    // Padded to sixteen digits: 0x1F gives 000000000000001f.
    text << std::hex << std::setw(16) << std::setfill('0') << value_;
    return text.str();
}

std::string DriverOutputs::ToString() const {
    return "packets " + packets.ToString() + " descriptors " + descriptors.ToString() + " blob " + blob.ToString() +
           " words " + words.ToString() + " " + outcome;
}

DigestTable ReadDigestTable(const std::string& path) {
    DigestTable table;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        // Only the first space splits, as the digests hold spaces of their own; a name must hold
        // none. A file that does not open gives an empty table.
        if (const size_t space = line.find(' '); space != std::string::npos) {
            table[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return table;
}

void WriteDigestTable(const std::string& path, const DigestTable& table) {
    std::ofstream file(path);
    for (const auto& [name, digests] : table) {
        file << name << ' ' << digests << '\n';
    }
}

bool RecordingDigests() {
    return std::getenv("YUB_RECORD_DIGESTS") != nullptr;
}

std::vector<std::string> DigestChanges(const DigestTable& recorded, const DigestTable& found) {
    std::vector<std::string> changes;
    for (const auto& [name, digests] : found) {
        const auto it = recorded.find(name);
        if (it == recorded.end() || it->second != digests) {
            changes.push_back(name + ": " + digests + ", recorded " + (it == recorded.end() ? "nothing" : it->second));
        }
    }
    // The loop above goes through the found names, so names that are only recorded need this
    // second pass.
    for (const auto& [name, digests] : recorded) {
        if (!found.contains(name)) {
            changes.push_back(name + ": recorded " + digests + ", not found");
        }
    }
    return changes;
}

}  // namespace yub::test
