// SPDX-License-Identifier: ISC
// The order of logs over any names: LessFoldingCase and SortLogPaths. The input is cut into
// names at every LF.
#include "base/text.h"
#include "fuzz/fuzz_check.h"
#include "ingest/log_file.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace quillmoor;

namespace {

bool Less(std::string_view a, std::string_view b)
{
    return base::LessFoldingCase(a, b);
}

bool Equivalent(std::string_view a, std::string_view b)
{
    return !Less(a, b) && !Less(b, a);
}

std::string UpperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string Show(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            shown += base::kUpperHexDigits[byte >> 4];
            shown += base::kUpperHexDigits[byte & 15];
        }
    }
    return '"' + shown + '"';
}

// A strict weak ordering: irreflexive, asymmetric, transitive, and with transitive
// equivalence, so std::sort may use it.
void CheckTriple(std::string_view a, std::string_view b, std::string_view c)
{
    const std::string names = Show(a) + ", " + Show(b) + ", " + Show(c);
    FUZZ_CHECK(!Less(a, a), "not irreflexive: " + names);
    FUZZ_CHECK(!(Less(a, b) && Less(b, a)), "not asymmetric: " + names);
    if (Less(a, b) && Less(b, c))
        FUZZ_CHECK(Less(a, c), "not transitive: " + names);
    if (Equivalent(a, b) && Equivalent(b, c))
        FUZZ_CHECK(Equivalent(a, c), "equivalence not transitive: " + names);
    // An equivalent name stands where the other stands.
    if (Equivalent(a, b))
        FUZZ_CHECK(Less(a, c) == Less(b, c) && Less(c, a) == Less(c, b),
            "equivalent names sort apart: " + names);

    // ASCII case never matters: ASCII bytes are never part of a longer UTF-8 sequence.
    FUZZ_CHECK(Equivalent(a, UpperAscii(a)), "upper case differs: " + Show(a));
    FUZZ_CHECK(Less(UpperAscii(a), b) == Less(a, b), "upper case sorts apart: " + names);

    // A name sorts before every longer name it begins, and never after it, where the name
    // ends in a whole character (bytes added to an unfinished UTF-8 sequence may finish it).
    const std::string longer = std::string(a) + std::string(b);
    if (!b.empty() && (a.empty() || static_cast<unsigned char>(a.back()) < 0x80))
        FUZZ_CHECK(Less(a, longer) && !Less(longer, a), "a prefix sorts late: " + names);

    // Byte-identical names are equivalent; among plain ASCII names without letters the order
    // is that of the bytes.
    const auto plain = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char ch) {
            const auto byte = static_cast<unsigned char>(ch);
            return byte < 0x80 && !(ch >= 'A' && ch <= 'Z') && !(ch >= 'a' && ch <= 'z');
        });
    };
    if (plain(a) && plain(b))
        FUZZ_CHECK(Less(a, b) == (a < b), "byte order differs: " + names);
}

void CheckSort(std::vector<std::string> names)
{
    std::vector<std::string> sorted = names;
    ingest::SortLogPaths(sorted);
    for (std::size_t i = 1; i < sorted.size(); ++i)
        FUZZ_CHECK(!Less(sorted[i], sorted[i - 1]),
            "out of order: " + Show(sorted[i - 1]) + " before " + Show(sorted[i]));
    // The same names, and equivalent ones in the order given.
    for (const std::string& name : names) {
        std::vector<std::string> given, kept;
        for (const std::string& other : names) {
            if (Equivalent(name, other))
                given.push_back(other);
        }
        for (const std::string& other : sorted) {
            if (Equivalent(name, other))
                kept.push_back(other);
        }
        FUZZ_CHECK(given == kept, "equivalent names of " + Show(name) + " moved or changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    for (std::size_t start = 0; names.size() < 64;) {
        const std::size_t end = text.find('\n', start);
        names.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    while (names.size() < 3)
        names.emplace_back();
    for (std::size_t i = 0; i + 2 < names.size() && i < 8; ++i) {
        CheckTriple(names[i], names[i + 1], names[i + 2]);
        CheckTriple(names[i + 2], names[i], names[i + 1]);
        CheckTriple(names[i + 1], names[i + 2], names[i]);
    }
    CheckSort(names);
    return 0;
}
