// SPDX-License-Identifier: ISC
#include "base/numbers.h"
#include "export/frame_export.h"
#include "export/frame_images.h"
#include "present/hexdump_text.h"
#include "support/temp_folder.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Each test works in the temporary folder that TempFolderTest provides. The helpers read exported
// files back byte for byte and list the folder, so a stray temporary file beside an export would
// show up.
class FrameExportTest : public testing_support::TempFolderTest {
protected:
    // The base SetUp runs before dir is read, so folder_ takes whatever value that SetUp leaves in
    // it.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        folder_ = dir;
    }

    std::string Read(std::string_view name) const
    {
        // Binary mode keeps CR LF pairs and NUL bytes as they are. A file that cannot be opened
        // yields no characters, so Read gives an empty string for a missing export.
        std::ifstream file(fs::path(folder_) / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // Names in the folder, to see that no temporary file is left behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted before being compared with an
        // expected list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A string copy of dir, passed as the export folder to every save call.
    std::string folder_;
};

// One 218-byte record beginning with `bytes`, zero-filled.
std::string Record(std::initializer_list<unsigned char> bytes)
{
    // The given bytes come first, and the resize pads with NUL up to kFrameRecordSize. For
    // example, Record({0x8A}) is 0x8A followed by 217 zero bytes.
    std::string record(bytes.begin(), bytes.end());
    record.resize(exports::kFrameRecordSize, '\0');
    return record;
}

// A line of `count` pairs "00 01 02 ... " counting up modulo 256, with CR LF.
std::string CountingLine(int count)
{
    // For example, CountingLine(3) is "00 01 02 \r\n". The cast to uint8_t wraps, so the 257th
    // pair reads "00" again.
    std::string line;
    for (int i = 0; i < count; ++i)
        line += base::HexByte(static_cast<std::uint8_t>(i)) + ' ';
    return line + "\r\n";
}

// The record of a counting line: bytes 0..217.
std::string CountingRecord()
{
    // Casting k to char gives bytes 0 through 217. These match the first kFrameRecordSize pairs of
    // any CountingLine, which is why both the 230-pair and the 10000-pair cases expect this
    // record.
    std::string record;
    for (std::size_t k = 0; k < exports::kFrameRecordSize; ++k)
        record.push_back(static_cast<char>(k));
    return record;
}

// By these cases, the returned label is the index of the last record written: three lines give 2
// and one line gives 0. Text without any CR LF gives -1 and an empty file, and empty text gives
// -2.
TEST_F(FrameExportTest, WritesOneRecordPerCompleteLine)
{
    struct Case {
        const char* name;
        std::string hexdump;
        std::int64_t label;
        std::string bin;
    };
    // The expected records fix the parse. Each CR LF-ended line yields one record of at most
    // kFrameRecordSize bytes, zero-filled when short. A lone LF does not end a line, and text
    // after the last CR LF is not exported.
    const Case cases[] = {
        {"three frame lines", "8A \r\n01 \r\nFF \r\n", 2,
            Record({0x8A}) + Record({0x01}) + Record({0xFF})},
        {"three pairs", "8A 01 FF \r\n", 0, Record({0x8A, 0x01, 0xFF})},
        {"empty line", "\r\n", 0, Record({})},
        {"230 pairs are cut to 218", CountingLine(230), 0, CountingRecord()},
        {"10000 pairs", CountingLine(10000), 0, CountingRecord()},
        {"lower case", "8a 0b ff \r\n", 0, Record({0x8A, 0x0B, 0xFF})},
        {"G1, 1G and a lone digit at the end", "G1 1G 1\r\n", 0, Record({0, 1, 1})},
        {"blanks and tabs inside pairs, no digits", "zz  1 2- \t3\r\n", 0, Record({0, 1, 2, 3})},
        {"any character between the pairs",
            "12x34\xFF"
            "56\r\n",
            0, Record({0x12, 0x34, 0x56})},
        {"last line without CR LF", "01 \r\n02 ", 0, Record({0x01})},
        {"no CR LF at all", "01 02 03", -1, ""},
        {"LF alone ends no line", "01 \n02 \n", -1, ""},
        {"empty box", "", -2, ""},
    };
    // Every case writes the same file in the same folder, so each read shows the file replaced
    // rather than appended to.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string error;
        // The optional is engaged on success. On failure, error receives the reason.
        const std::optional<std::int64_t> label
            = exports::SaveFrameBinary(test.hexdump, folder_, &error);
        ASSERT_TRUE(label) << error;
        EXPECT_EQ(*label, test.label);
        EXPECT_EQ(Read(exports::kBinaryFileName), test.bin);
    }
    // After thirteen saves only the binary file is left, so no temporary file outlives a save.
    EXPECT_EQ(Names(), (std::vector<std::string> {std::string(exports::kBinaryFileName)}));
}

TEST_F(FrameExportTest, HexdumpFileIsTheTextAndOneCrLf)
{
    // Single-byte text goes out as it is, a byte outside ASCII and a NUL included.
    static constexpr char kOddBytes[] = "no line end, \xE4 and \0 kept";
    // Building the view with sizeof minus one keeps the embedded NUL, where a view built from the
    // bare pointer would stop at it.
    for (const std::string_view text : {std::string_view("8A 01 \r\n\r\n"), std::string_view(""),
             std::string_view(kOddBytes, sizeof kOddBytes - 1)}) {
        std::string error;
        ASSERT_TRUE(exports::SaveHexdump(text, folder_, &error)) << error;
        // Even empty text produces a file, holding just CR LF.
        EXPECT_EQ(Read(exports::kHexdumpFileName), std::string(text) + "\r\n");
    }
}

TEST_F(FrameExportTest, ASecondShorterExportReplacesTheFirst)
{
    // A null error pointer is accepted here, where every save succeeds.
    ASSERT_TRUE(exports::SaveFrameBinary("01 \r\n02 \r\n03 \r\n", folder_, nullptr));
    ASSERT_TRUE(exports::SaveHexdump("01 \r\n02 \r\n03 \r\n", folder_, nullptr));
    ASSERT_TRUE(exports::SaveFrameBinary("04 \r\n", folder_, nullptr));
    ASSERT_TRUE(exports::SaveHexdump("04 \r\n", folder_, nullptr));
    const std::string bin = Read(exports::kBinaryFileName);
    // A three-record file followed by a one-record save must leave exactly one record, so the old
    // tail cannot survive the second save.
    ASSERT_EQ(bin.size(), exports::kFrameRecordSize);
    EXPECT_EQ(bin[0], 0x04);
    EXPECT_EQ(Read(exports::kHexdumpFileName), "04 \r\n\r\n");
}

TEST_F(FrameExportTest, UnwritableFolderGivesTheReasonAndKeepsOldFiles)
{
    ASSERT_TRUE(exports::SaveFrameBinary("01 \r\n", folder_, nullptr));
    ASSERT_TRUE(exports::SaveHexdump("01 \r\n", folder_, nullptr));
    // An existing regular file used as the folder path must give "Not a directory".
    const std::string regularFile
        = (fs::path(folder_) / std::string(exports::kHexdumpFileName)).string();
    const std::string readOnly = (fs::path(folder_) / "read-only").string();
    fs::create_directory(readOnly);

    struct Case {
        const char* name;
        std::string folder;
        std::string_view reason;
    };
    const Case cases[] = {
        {"missing folder", folder_ + "/missing", "No such file or directory"},
        {"a file, not a folder", regularFile, "Not a directory"},
        {"read-only folder", readOnly, "Permission denied"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.folder == readOnly) {
            // Root bypasses permission bits, so the read-only case cannot fail for root and is
            // skipped.
            if (::geteuid() == 0) {
                std::cout << "read-only folder not checked: root may write anywhere\n";
                continue;
            }
            // A hexdump is saved before write permission is removed, so it can be checked
            // afterwards as untouched.
            ASSERT_TRUE(exports::SaveHexdump("old \r\n", readOnly, nullptr));
            // With read and execute but no write permission, files in the folder can be read but
            // none can be created or replaced.
            fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        }
        std::string error;
        EXPECT_FALSE(exports::SaveHexdump("02 \r\n", test.folder, &error));
        EXPECT_EQ(error, test.reason);
        error.clear();
        EXPECT_FALSE(exports::SaveFrameBinary("02 \r\n", test.folder, &error));
        EXPECT_EQ(error, test.reason);
    }
    // The failures in other folders must not disturb the exports already in folder_.
    EXPECT_EQ(Read(exports::kBinaryFileName), Record({0x01}));
    EXPECT_EQ(Read(exports::kHexdumpFileName), "01 \r\n\r\n");
    // The read-only folder's old file is only checked when its case actually ran.
    if (::geteuid() != 0) {
        std::ifstream old(fs::path(readOnly) / exports::kHexdumpFileName, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old \r\n\r\n");
    }
}

// A write that fails halfway (here: the file size limit, which binds root as well) must
// leave the earlier file as it was and no temporary file behind.
TEST_F(FrameExportTest, FailedWriteKeepsTheEarlierFile)
{
    // The earlier file holds one record, kFrameRecordSize bytes.
    ASSERT_TRUE(exports::SaveFrameBinary("01 \r\n", folder_, nullptr));

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that exceeding the size limit makes the write fail with an error
    // rather than ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 300 bytes admit one record but not the three that the next save would write, so that write
    // fails partway.
    small.rlim_cur = 300;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const std::optional<std::int64_t> label
        = exports::SaveFrameBinary("01 \r\n02 \r\n03 \r\n", folder_, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are restored before any check runs, so later writes in the test
    // run are not bound by them.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(label);
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(Read(exports::kBinaryFileName), Record({0x01}));
    EXPECT_EQ(Names(), (std::vector<std::string> {std::string(exports::kBinaryFileName)}));
}

TEST(ExportFilePathTest, JoinsFolderAndName)
{
    // A slash is added only when the folder lacks one. An empty folder gives the bare file name.
    EXPECT_EQ(
        exports::ExportFilePath("/data/out", exports::kBinaryFileName), "/data/out/dslwp_ssdv.bin");
    EXPECT_EQ(exports::ExportFilePath("/data/out/", exports::kHexdumpFileName),
        "/data/out/dslwp_ssdv.hex");
    EXPECT_EQ(exports::ExportFilePath("", exports::kHexdumpFileName), "dslwp_ssdv.hex");
}

// A captured frame's record is the one its hexdump line reads back as, whatever its length.
TEST(FrameRecordTest, IsTheRecordOfTheFramesHexdumpLine)
{
    // The lengths straddle the record size of 218 and include an empty frame and a much longer
    // one.
    for (const std::size_t length : {0, 1, 217, 218, 219, 513}) {
        std::vector<std::uint8_t> frame(length);
        for (std::size_t i = 0; i < length; ++i)
            frame[i] = static_cast<std::uint8_t>(i * 37 + 5);
        std::string line;
        present::AppendHexdumpLine(line, frame);
        std::vector<std::string> records;
        // The single hexdump line must read back as exactly one record, equal to FrameRecord of
        // the raw frame, whether the frame is padded or cut.
        exports::ForEachFrameRecord(
            line, [&](std::string_view record) { records.emplace_back(record); });
        ASSERT_EQ(records.size(), 1u) << length;
        EXPECT_EQ(exports::FrameRecord(frame), records.front()) << length;
    }
}

} // namespace
} // namespace quillmoor
