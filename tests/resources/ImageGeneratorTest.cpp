/*
 * Runs the image generator through the shell and judges it by its exit status and the files it
 * leaves on disk. The drawn images are checked against the expected sizes, against a second run
 * and against the committed copies, byte for byte. Each successful run must come before any
 * reading, since the tests read back what it wrote.
 */
#include "tests/resources/PngInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using resources::test::ExpectedImage;
using resources::test::kExpectedImages;
using resources::test::readPngInfo;

// A file that cannot be opened comes back as an empty vector, with no error raised.
std::vector<unsigned char> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** Runs the generator into a fresh folder; answers its exit status. */
int generateInto(const fs::path& folder)
{
    // Emptying the folder first keeps an image from an earlier run from standing in for one the
    // generator no longer writes.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The quotes keep a path with spaces together as one argument.
    const std::string command =
        std::string("\"") + QFB_IMAGE_GENERATOR + "\" \"" + folder.string() + "\"";
    return std::system(command.c_str());
}

TEST(ImageGenerator, DrawsEveryImageAtItsLayoutSizeAndTheSameBytesEachRun)
{
    const fs::path first = fs::path(QFB_TEST_OUTPUT_DIR) / "first";
    const fs::path second = fs::path(QFB_TEST_OUTPUT_DIR) / "second";
    ASSERT_EQ(generateInto(first), 0);
    ASSERT_EQ(generateInto(second), 0);
    for (const ExpectedImage& expected : kExpectedImages)
    {
        const std::vector<unsigned char> bytes = readFile(first / expected.name);
        const auto info = readPngInfo(bytes.data(), bytes.size());
        ASSERT_TRUE(info.has_value()) << expected.name;
        EXPECT_EQ(info->width, expected.width) << expected.name;
        EXPECT_EQ(info->height, expected.height) << expected.name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the image bytes.
        EXPECT_TRUE(bytes == readFile(second / expected.name))
            << expected.name << " differs between two runs";
    }
}

TEST(ImageGenerator, TheCommittedImagesAreWhatItDrawsNow)
{
    // An edit of the generator (the about panel's text, say) reaches the plug-in only once the
    // committed images are drawn again.
    const fs::path drawn = fs::path(QFB_TEST_OUTPUT_DIR) / "current";
    ASSERT_EQ(generateInto(drawn), 0);
    for (const ExpectedImage& expected : kExpectedImages)
    {
        EXPECT_TRUE(readFile(drawn / expected.name) ==
                    readFile(fs::path(QFB_COMMITTED_IMAGE_DIR) / expected.name))
            << expected.name << " is not what the generator draws: run its regenerate target";
    }
}

TEST(ImageGenerator, ReportsFailureWhenItCannotWrite)
{
    const fs::path missing = fs::path(QFB_TEST_OUTPUT_DIR) / "no-such-folder" / "below";
    // Removing the parent leaves two folder levels absent, even if an earlier run created them.
    fs::remove_all(missing.parent_path());
    const std::string command =
        std::string("\"") + QFB_IMAGE_GENERATOR + "\" \"" + missing.string() + "\" 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    // Here the folder argument itself is left out.
    const std::string noFolder = std::string("\"") + QFB_IMAGE_GENERATOR + "\" 2>/dev/null";
    EXPECT_NE(std::system(noFolder.c_str()), 0);
}

} // namespace
