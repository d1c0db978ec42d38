// SPDX-License-Identifier: ISC
#include "export/frame_export.h"
#include "support/fault_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing_support::Names;
using testing_support::ReadText;
using testing_support::ScratchMount;
using testing_support::UnprivilegedScope;

// A hexdump of `frames` full frame lines, as the parser appends them.
std::string Hexdump(int frames)
{
    std::string text;
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < 218; ++k)
            text += "A5 ";
        text += "\r\n";
    }
    return text;
}

// Exports into a folder that cannot take them: each says why, and the earlier exports in it
// stay byte for byte as they were, with no temporary file beside them.
class ExportFaultTest : public testing_support::TempFolderTest {
protected:
    void TearDown() override
    {
        mount.Unmount();
        TempFolderTest::TearDown();
    }

    // Saves a first pair of exports into `folder`, to be kept through the failures.
    void SaveEarlierExports(const fs::path& folder)
    {
        std::string error;
        ASSERT_TRUE(exports::SaveHexdump("01 02 \r\n", folder.string(), &error)) << error;
        ASSERT_TRUE(exports::SaveFrameBinary("01 02 \r\n", folder.string(), &error)) << error;
        earlierHex = ReadText(folder / exports::kHexdumpFileName);
        earlierBin = ReadText(folder / exports::kBinaryFileName);
        ASSERT_EQ(earlierBin.size(), exports::kFrameRecordSize);
    }

    void ExpectRefused(const fs::path& folder, const std::string& text, const std::string& why)
    {
        std::string error;
        EXPECT_FALSE(exports::SaveHexdump(text, folder.string(), &error));
        EXPECT_EQ(error, why);
        error.clear();
        EXPECT_FALSE(exports::SaveFrameBinary(text, folder.string(), &error));
        EXPECT_EQ(error, why);
        EXPECT_EQ(ReadText(folder / exports::kHexdumpFileName), earlierHex);
        EXPECT_EQ(ReadText(folder / exports::kBinaryFileName), earlierBin);
        EXPECT_EQ(Names(folder),
            (std::vector<std::string> {
                std::string(exports::kBinaryFileName), std::string(exports::kHexdumpFileName)}));
    }

    ScratchMount mount;
    std::string earlierHex, earlierBin;
};

TEST_F(ExportFaultTest, ReadOnlyFileSystemKeepsTheEarlierExports)
{
    const fs::path out = dir / "out";
    std::string reason;
    if (!mount.Mount(out, 256 * 1024, reason))
        GTEST_SKIP() << reason;
    SaveEarlierExports(out);
    ASSERT_TRUE(mount.MakeReadOnly(reason)) << reason;
    ExpectRefused(out, Hexdump(3), "Read-only file system");
}

TEST_F(ExportFaultTest, FullDiskKeepsTheEarlierExports)
{
    const fs::path out = dir / "out";
    std::string reason;
    if (!mount.Mount(out, 64 * 1024, reason))
        GTEST_SKIP() << reason;
    SaveEarlierExports(out);
    // 300 frames: 197 kB of hexdump text, 65 kB of records; neither fits.
    ExpectRefused(out, Hexdump(300), "No space left on device");
    // No file was left open for writing, or the file system could not turn read-only.
    EXPECT_TRUE(mount.MakeReadOnly(reason)) << reason;
}

TEST_F(ExportFaultTest, FolderWithoutWritePermissionKeepsTheEarlierExports)
{
    const fs::path out = dir / "out";
    fs::create_directories(out);
    SaveEarlierExports(out);
    fs::permissions(out, fs::perms(0555));
    {
        UnprivilegedScope unprivileged;
        if (!unprivileged.ok())
            GTEST_SKIP() << "cannot give up root's rights, which ignore permission bits";
        ExpectRefused(out, Hexdump(1), "Permission denied");
    }
    fs::permissions(out, fs::perms(0755));
}

} // namespace
} // namespace quillmoor
