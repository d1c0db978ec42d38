// SPDX-License-Identifier: ISC
// Logs found by testing from outside, each with what `dump` must print for it: the project's
// own copies in tests/cases, and the shared folder beside the project when it is there (new
// cases dropped into it are tested without a change here). Values compare as numbers, so
// "0.0" equals "0".
#include "cli/cli.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// A JSON text as tokens, each number written in one form: strings as they stand, escapes
// included, and every other byte that is no blank as a token of its own.
std::vector<std::string> JsonTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++at;
        } else if (c == '"') {
            std::size_t end = at + 1;
            while (end < text.size() && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            tokens.push_back(text.substr(at, end + 1 - at));
            at = end + 1;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            char* end = nullptr;
            const double value = std::strtod(text.c_str() + at, &end);
            std::ostringstream number;
            number.precision(17);
            number << (value == 0 ? 0.0 : value);
            tokens.push_back(number.str());
            at = static_cast<std::size_t>(end - text.c_str());
        } else {
            tokens.push_back(std::string(1, c));
            ++at;
        }
    }
    return tokens;
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every "case-NN.txt" of a folder that has its "case-NN.expected.jsonl".
std::vector<fs::path> CasesIn(const fs::path& folder)
{
    std::vector<fs::path> cases;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const fs::path path = entry.path();
        const std::string name = path.filename().string();
        if (name.starts_with("case-") && path.extension() == ".txt"
            && fs::exists(fs::path(path).replace_extension(".expected.jsonl")))
            cases.push_back(path);
    }
    std::sort(cases.begin(), cases.end());
    return cases;
}

void ExpectDumpAsGiven(const fs::path& log)
{
    SCOPED_TRACE(log.string());
    std::ostringstream out, err;
    const int status = cli::RunCli({"dump", log.string()}, out, err);
    EXPECT_EQ(status, 0) << err.str();
    const std::string expected = ReadWhole(fs::path(log).replace_extension(".expected.jsonl"));
    EXPECT_EQ(JsonTokens(out.str()), JsonTokens(expected)) << out.str();
}

TEST(OutsideCases, LoneLineFeedsStayInsideTheirLines)
{
    const std::vector<fs::path> own = CasesIn(fs::path(QUILLMOOR_TEST_CASES_DIR) / "lone-lf");
    ASSERT_FALSE(own.empty());
    for (const fs::path& log : own)
        ExpectDumpAsGiven(log);
}

TEST(OutsideCases, SharedFolderCasesGiveTheirOutput)
{
    const fs::path shared = fs::path(QUILLMOOR_REALDATA_DIR).parent_path() / "cases";
    if (!fs::is_directory(shared))
        GTEST_SKIP() << "no shared cases folder at " << shared << " (a clone has none)";
    std::size_t tested = 0;
    for (const fs::directory_entry& folder : fs::directory_iterator(shared)) {
        for (const fs::path& log : CasesIn(folder.path())) {
            ExpectDumpAsGiven(log);
            ++tested;
        }
    }
    if (tested == 0)
        GTEST_SKIP() << "the shared cases folder holds no log with its expected output";
}

} // namespace
} // namespace quillmoor
