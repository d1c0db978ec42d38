// SPDX-License-Identifier: ISC
#include "ingest/key_index.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The field names by their whole text, each with the keys a line holds when that name stands
// alone before its " =": the name's own key and those of the names it ends with. Most lines of
// a block are such lines, and one hashed lookup replaces the walk through the trie.
class NameTable {
public:
    // A name's first and last eight bytes (fewer, zero-padded, when it is shorter): with its
    // length they are the whole name up to 16 bytes.
    struct Ends {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        bool operator==(const Ends&) const = default;
    };
    struct Entry {
        std::string_view name;
        Ends ends;
        std::array<std::uint64_t, 3> bits {};
    };

    NameTable()
    {
        slots_.fill(kEmpty);
        for (const model::Channel& channel :
            model::Catalogue().first<model::kKeyedChannelCount>()) {
            const std::string_view name = channel.key.substr(0, channel.key.size() - 2);
            if (Find(name))
                continue; // a name of both blocks
            Entry entry {name, EndsOf(name), {}};
            KeyMatches matches;
            Trie().MatchBefore(name, name.size(), matches);
            entry.bits = matches.bits;
            std::size_t at = Slot(entry.ends, name.size());
            while (slots_[at] != kEmpty)
                at = (at + 1) % kSlots;
            slots_[at] = static_cast<std::uint8_t>(entries_.size());
            entries_.push_back(entry);
        }
    }

    const Entry* Find(std::string_view name) const
    {
        const Ends ends = EndsOf(name);
        for (std::size_t at = Slot(ends, name.size()); slots_[at] != kEmpty;
             at = (at + 1) % kSlots) {
            const Entry& entry = entries_[slots_[at]];
            if (entry.name.size() == name.size() && entry.ends == ends
                && (name.size() <= 16
                    || std::memcmp(entry.name.data() + 8, name.data() + 8, name.size() - 16) == 0))
                return &entry;
        }
        return nullptr;
    }

private:
    static constexpr std::size_t kSlots = 512; // over three times the names, for short probes
    static constexpr std::uint8_t kEmpty = 0xFF;

    static Ends EndsOf(std::string_view name)
    {
        Ends ends;
        if (name.size() >= 8) {
            std::memcpy(&ends.head, name.data(), 8);
            std::memcpy(&ends.tail, name.data() + name.size() - 8, 8);
        } else {
            for (std::size_t i = 0; i < name.size(); ++i)
                ends.head |= std::uint64_t {static_cast<unsigned char>(name[i])} << (8 * i);
        }
        return ends;
    }

    static std::size_t Slot(const Ends& ends, std::size_t size)
    {
        const std::uint64_t mixed = (ends.head * 0x9E3779B97F4A7C15ULL) ^ std::rotl(ends.tail, 23)
            ^ (static_cast<std::uint64_t>(size) << 40);
        return static_cast<std::size_t>((mixed * 0xD6E8FEB86659FD93ULL) >> 55);
    }

    std::array<std::uint8_t, kSlots> slots_ {};
    std::vector<Entry> entries_;
};

const NameTable& Names()
{
    static const NameTable names;
    return names;
}

} // namespace

bool MatchPlainKeyLine(std::string_view line, KeyMatches& matches)
{
    // The name runs from the first byte that is no blank to the next blank, which must begin
    // the line's only " =". A byte loop: the names are short, and most lines are such lines.
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* name = begin;
    while (name < end && *name == ' ')
        ++name;
    const char* blank = name;
#if defined(__SSE2__)
    // Sixteen bytes at once where the line holds them, which covers most names.
    if (end - name >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')))));
        blank = name + (stops ? std::countr_zero(stops) : 16);
    }
#endif
    while (blank < end && *blank != ' ' && *blank != '=')
        ++blank;
    if (blank == name || end - blank < 2 || blank[0] != ' ' || blank[1] != '=')
        return false;
    for (const char* at = blank + 2; at < end; ++at) {
        if (*at == '=')
            return false;
    }
    // Left of the name stands a blank or nothing, where the trie's walk would stop too.
    const NameTable::Entry* entry
        = Names().Find(std::string_view(name, static_cast<std::size_t>(blank - name)));
    if (!entry)
        return false;
    matches.any = true;
    matches.bits = entry->bits;
    matches.leadingKeyAt = static_cast<std::size_t>(name - begin);
    matches.valueAt = static_cast<std::size_t>(blank + 2 - begin);
    return true;
}

KeyMatches MatchKeys(std::string_view line)
{
    KeyMatches matches;
    if (MatchPlainKeyLine(line, matches))
        return matches;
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
    if (MatchPlainKeyLine(line, matches))
        return matches;
    const ReversedNameTrie& trie = Trie();
    for (std::uint64_t equals = marks.equals; equals; equals &= equals - 1) {
        const std::size_t at = static_cast<std::size_t>(std::countr_zero(equals));
        if (at > 0 && line[at - 1] == ' ' && trie.MatchBefore(line, at - 1, matches))
            matches.any = true;
    }
    return matches;
}

} // namespace quillmoor::ingest
