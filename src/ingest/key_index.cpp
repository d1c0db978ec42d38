// SPDX-License-Identifier: ISC
#include "ingest/key_index.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillmoor::ingest {
namespace {

constexpr std::string_view kKeyEnd = " =";

// The field names, stored backwards in a trie: walking left from a " =" mark, every node
// reached that ends a name is a key the line contains. Field names use few distinct
// characters, so the trie is one flat table of nodes by symbol.
class ReversedNameTrie {
public:
    ReversedNameTrie()
    {
        symbol_.fill(kNoSymbol);
        for (const model::Channel& channel :
            model::Catalogue().first<model::kKeyedChannelCount>()) {
            for (const char c : Name(channel)) {
                auto& symbol = symbol_[static_cast<unsigned char>(c)];
                if (symbol == kNoSymbol)
                    symbol = static_cast<std::uint8_t>(symbolCount_++);
            }
        }
        AddNode();
        for (const model::Channel& channel :
            model::Catalogue().first<model::kKeyedChannelCount>()) {
            const std::string_view name = Name(channel);
            std::size_t node = 0;
            for (auto c = name.rbegin(); c != name.rend(); ++c) {
                const std::size_t slot
                    = node * symbolCount_ + symbol_[static_cast<unsigned char>(*c)];
                if (!children_[slot]) {
                    const std::uint16_t child = AddNode();
                    children_[slot] = child;
                }
                node = children_[slot];
            }
            // A name ends at most twice: "seconds_since_epoch" is a key of both blocks.
            std::array<std::int16_t, 2>& ends = channels_[node];
            ends[ends[0] < 0 ? 0 : 1] = static_cast<std::int16_t>(channel.number);
        }
    }

    // Marks every name that ends right before `end` in `line`.
    bool MatchBefore(std::string_view line, std::size_t end, KeyMatches& matches) const
    {
        bool any = false;
        std::size_t node = 0;
        for (std::size_t at = end; at-- > 0;) {
            const std::uint8_t symbol = symbol_[static_cast<unsigned char>(line[at])];
            if (symbol == kNoSymbol)
                break;
            node = children_[node * symbolCount_ + symbol];
            if (!node)
                break;
            for (const std::int16_t channel : channels_[node]) {
                if (channel >= 0) {
                    matches.Set(channel);
                    any = true;
                }
            }
        }
        return any;
    }

private:
    static constexpr std::uint8_t kNoSymbol = 0xFF;

    static std::string_view Name(const model::Channel& channel)
    {
        return channel.key.substr(0, channel.key.size() - kKeyEnd.size());
    }

    std::uint16_t AddNode()
    {
        children_.resize(children_.size() + symbolCount_, 0);
        channels_.push_back({-1, -1});
        return static_cast<std::uint16_t>(channels_.size() - 1);
    }

    std::array<std::uint8_t, 256> symbol_ {};
    std::size_t symbolCount_ = 0;
    std::vector<std::uint16_t> children_; // node * symbolCount_ + symbol; 0: no child
    std::vector<std::array<std::int16_t, 2>> channels_; // the keys ending at each node
};

const ReversedNameTrie& Trie()
{
    static const ReversedNameTrie trie;
    return trie;
}

} // namespace

KeyMatches MatchKeys(std::string_view line)
{
    KeyMatches matches;
    MatchKeysBetween(line, 0, line.size(), matches);
    return matches;
}

void MatchKeysBetween(std::string_view line, std::size_t from, std::size_t to, KeyMatches& matches)
{
    to = std::min(to, line.size());
    from = std::max<std::size_t>(from, 1); // a key's "=" has its blank before it
    if (from >= to)
        return;
    const ReversedNameTrie& trie = Trie();
    const char* const begin = line.data();
    const char* const end = begin + to;
    // Every key ends in " =": look at each "=" with a blank before it.
    for (const char* at = begin + from; at < end;) {
        const void* equals = std::memchr(at, '=', static_cast<std::size_t>(end - at));
        if (!equals)
            break;
        const char* mark = static_cast<const char*>(equals);
        if (mark[-1] == ' '
            && trie.MatchBefore(line, static_cast<std::size_t>(mark - 1 - begin), matches))
            matches.any = true;
        at = mark + 1;
    }
}

KeyMatches MatchKeys(std::string_view line, const LineMarks& marks)
{
    if (!marks.complete)
        return MatchKeys(line);
    KeyMatches matches;
    const ReversedNameTrie& trie = Trie();
    for (std::uint64_t equals = marks.equals; equals; equals &= equals - 1) {
        const std::size_t at = static_cast<std::size_t>(std::countr_zero(equals));
        if (at > 0 && line[at - 1] == ' ' && trie.MatchBefore(line, at - 1, matches))
            matches.any = true;
    }
    return matches;
}

} // namespace quillmoor::ingest
