// SPDX-License-Identifier: ISC
// The hexdump and binary exports over any hexdump text, written into a scratch folder
// (in memory where /dev/shm exists).
#include "export/frame_export.h"
#include "fuzz/fuzz_check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace quillmoor;
namespace fs = std::filesystem;

namespace {

// One folder per run of the target, removed at exit.
const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        const fs::path base
            = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "quillmoor-export-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
        static const std::string removed = pattern;
        std::atexit([] { fs::remove_all(removed); });
        return pattern;
    }();
    return folder;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte a pair spells, worked out afresh: blanks, tabs and line feeds are skipped, then
// hexadecimal digits count up to the first other character; no digit gives 0.
unsigned char PairByte(std::string_view line, std::size_t offset)
{
    const std::string_view pair = offset < line.size() ? line.substr(offset, 2) : "";
    unsigned value = 0;
    for (const char c : pair) {
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        const int digit = HexDigit(c);
        if (digit < 0)
            break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<unsigned char>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string& folder = ScratchFolder();

    std::string error;
    FUZZ_CHECK(exports::SaveHexdump(text, folder, &error), error);
    FUZZ_CHECK(ReadFile(exports::ExportFilePath(folder, exports::kHexdumpFileName))
            == std::string(text) + "\r\n",
        "the hexdump file is not the text and one CR LF");

    const std::optional<std::int64_t> label = exports::SaveFrameBinary(text, folder, &error);
    FUZZ_CHECK(label.has_value(), error);
    const std::string records = ReadFile(exports::ExportFilePath(folder, exports::kBinaryFileName));

    // One 218-byte record per line that ends with CR LF, each byte the pair at 3 k.
    std::size_t lines = 0;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string_view::npos;
         start = end + 2, ++lines) {
        const std::string_view line = text.substr(start, end - start);
        FUZZ_CHECK(
            records.size() >= (lines + 1) * exports::kFrameRecordSize, "a record is missing");
        for (std::size_t k = 0; k < exports::kFrameRecordSize; ++k)
            FUZZ_CHECK(static_cast<unsigned char>(records[lines * exports::kFrameRecordSize + k])
                    == PairByte(line, 3 * k),
                "byte " + std::to_string(k) + " of record " + std::to_string(lines + 1));
    }
    FUZZ_CHECK(records.size() == lines * exports::kFrameRecordSize,
        std::to_string(records.size()) + " bytes for " + std::to_string(lines) + " lines");
    FUZZ_CHECK(*label == (text.empty() ? -2 : static_cast<std::int64_t>(lines) - 1),
        "label " + std::to_string(*label));

    // Nothing but the two files is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    FUZZ_CHECK(files == 2, std::to_string(files) + " files in the export folder");
    return 0;
}
