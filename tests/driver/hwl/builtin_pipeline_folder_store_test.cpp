#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "tests/support/pipeline_store/folder_store.h"

namespace yub {
namespace {

// The folder store gives back what it was given, and nothing for a file that holds another key's image or is cut
// short.
TEST(BuiltinPipelineFolderStore, FindsOnlyWholeImagesOfTheirKey) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("builtin-pipelines-" + std::to_string(::getpid()));
    std::unique_ptr<BuiltinPipelineStore> store = test::MakeFolderStore(folder.string());
    const BuiltinPipelineKey first = {.words = {0, 12, 9, 1}};
    const BuiltinPipelineKey second = {.words = {0, 13, 9, 1}};
    const std::vector<std::byte> image = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{0xFF}};
    std::vector<std::byte> found;
    EXPECT_FALSE(store->Load(first, found));
    store->Save(first, image);
    ASSERT_TRUE(store->Load(first, found));
    EXPECT_EQ(found, image);
    EXPECT_FALSE(store->Load(second, found));
    EXPECT_TRUE(found.empty());

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    // Under the other key's name.
    std::filesystem::copy_file(files[0], folder / (files[0].filename().string() + ".copy"));
    store->Save(second, image);
    std::vector<std::filesystem::path> both;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".bin") {
            both.push_back(entry.path());
        }
    }
    ASSERT_EQ(both.size(), 2u);
    const std::filesystem::path secondFile = both[0] == files[0] ? both[1] : both[0];
    // Removed first: the Windows C++ library refuses to copy over a file even when told to.
    std::filesystem::remove(secondFile);
    std::filesystem::copy_file(folder / (files[0].filename().string() + ".copy"), secondFile);
    EXPECT_FALSE(store->Load(second, found));
    // Cut short by a byte.
    std::filesystem::resize_file(files[0], std::filesystem::file_size(files[0]) - 1);
    EXPECT_FALSE(store->Load(first, found));
    std::filesystem::remove_all(folder);
}

// A driver library that the program loads finds the program's store through the export.
TEST(BuiltinPipelineFolderStore, IsExportedByTheProgram) {
    const auto programStore =
        reinterpret_cast<BuiltinPipelineStoreExport>(platform::FindProgramExport(kBuiltinPipelineStoreExport));
    ASSERT_NE(programStore, nullptr);
    EXPECT_EQ(programStore(), test::ProcessPipelineStore());
    EXPECT_EQ(platform::FindProgramExport("YubNoSuchExport"), nullptr);
}

}  // namespace
}  // namespace yub
