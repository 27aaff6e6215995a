#include "tests/support/pipeline_store/folder_store.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <span>
#include <vector>

#include "support/export.h"

namespace yub::test {
namespace {

// The folder, made when the first image is kept, holds one file an image: a tag, the key's words and the image, each
// after its count. A file is written under a name of its own and then renamed, so a reader finds a whole file or none.
// The folder is the builder's to empty whenever the code that made the images changes.
constexpr const char* kStoreFolderVariable = "YUB_BUILTIN_PIPELINE_CACHE";
constexpr std::array<char, 8> kFileTag = {'Y', 'U', 'B', 'P', 'I', 'P', 'E', '1'};

class FolderStore : public BuiltinPipelineStore {
public:
    explicit FolderStore(std::string folder) : folder_(std::move(folder)) {}

    bool Load(const BuiltinPipelineKey& key, std::vector<std::byte>& image) override try {
        image.clear();
        std::FILE* file = std::fopen(PathOf(key).c_str(), "rb");
        if (!file) {
            return false;
        }
        const bool read = Read(file, key, image);
        std::fclose(file);
        if (!read) {
            image.clear();
        }
        return read;
    } catch (const std::bad_alloc&) {
        image.clear();
        return false;
    }

    void Save(const BuiltinPipelineKey& key, std::span<const std::byte> image) override try {
        const std::string path = PathOf(key);
        // A name that no other thread or process writes at the same time.
        static std::atomic<uint32_t> writes{0};
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string partial = path + "." + std::to_string(now) + "." + std::to_string(std::random_device{}()) +
                                    "." + std::to_string(writes.fetch_add(1)) + ".part";
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
        std::FILE* file = std::fopen(partial.c_str(), "wb");
        if (!file) {
            return;
        }
        const auto words = static_cast<uint32_t>(key.words.size());
        const auto bytes = static_cast<uint32_t>(image.size());
        const bool written = std::fwrite(kFileTag.data(), 1, kFileTag.size(), file) == kFileTag.size() &&
                             std::fwrite(&words, sizeof words, 1, file) == 1 &&
                             std::fwrite(key.words.data(), sizeof(uint32_t), words, file) == words &&
                             std::fwrite(&bytes, sizeof bytes, 1, file) == 1 &&
                             std::fwrite(image.data(), 1, bytes, file) == bytes;
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
            std::remove(partial.c_str());
        }
    } catch (const std::bad_alloc&) {
    }

private:
    std::string PathOf(const BuiltinPipelineKey& key) const {
        char name[32];
        std::snprintf(name, sizeof name, "/%016llx.bin", static_cast<unsigned long long>(key.Digest()));
        return folder_ + name;
    }

    // Every count is checked against the key and the file's length before anything is taken.
    static bool Read(std::FILE* file, const BuiltinPipelineKey& key, std::vector<std::byte>& image) {
        constexpr uint32_t kLargestImage = 1u << 24;
        std::array<char, kFileTag.size()> tag{};
        uint32_t words = 0;
        if (std::fread(tag.data(), 1, tag.size(), file) != tag.size() || tag != kFileTag ||
            std::fread(&words, sizeof words, 1, file) != 1 || words != key.words.size()) {
            return false;
        }
        std::vector<uint32_t> stored(words);
        uint32_t bytes = 0;
        if (std::fread(stored.data(), sizeof(uint32_t), words, file) != words || stored != key.words ||
            std::fread(&bytes, sizeof bytes, 1, file) != 1 || bytes == 0 || bytes > kLargestImage) {
            return false;
        }
        image.resize(bytes);
        return std::fread(image.data(), 1, bytes, file) == bytes && std::fgetc(file) == EOF;
    }

    std::string folder_;
};

}  // namespace

std::unique_ptr<BuiltinPipelineStore> MakeFolderStore(std::string folder) {
    return std::make_unique<FolderStore>(std::move(folder));
}

BuiltinPipelineStore* ProcessPipelineStore() {
    static const std::unique_ptr<BuiltinPipelineStore> store = [] {
        const char* folder = std::getenv(kStoreFolderVariable);
        return folder && *folder ? MakeFolderStore(folder) : nullptr;
    }();
    return store.get();
}

}  // namespace yub::test

// For a driver library that the program loads, which asks the program for its store.
YUB_EXPORT yub::BuiltinPipelineStore* YubBuiltinPipelineStore() {
    return yub::test::ProcessPipelineStore();
}

namespace {

// For the driver linked into the program: its cache keeps the images in the process's store from the start.
[[maybe_unused]] const bool kStoreGiven = [] {
    yub::BuiltinPipelineCache::SetStore(yub::test::ProcessPipelineStore());
    return true;
}();

}  // namespace
