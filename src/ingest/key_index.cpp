// SPDX-License-Identifier: ISC
#include "ingest/key_index.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace quillmoor {
namespace {

constexpr std::string_view kKeyEnd = " =";

struct KeyIndex {
    std::unordered_map<std::string_view, std::vector<int>> channelsByName;
    std::vector<std::size_t> nameLengths; // distinct, ascending

    KeyIndex()
    {
        for (const Channel& channel : Catalogue().first<kKeyedChannelCount>()) {
            std::string_view name = channel.key;
            name.remove_suffix(kKeyEnd.size());
            channelsByName[name].push_back(channel.number);
            nameLengths.push_back(name.size());
        }
        std::sort(nameLengths.begin(), nameLengths.end());
        nameLengths.erase(std::unique(nameLengths.begin(), nameLengths.end()), nameLengths.end());
    }
};

const KeyIndex& Index()
{
    static const KeyIndex index;
    return index;
}

} // namespace

KeyMatches MatchKeys(std::string_view line)
{
    KeyMatches matches;
    std::size_t at = line.find(kKeyEnd);
    if (at == std::string_view::npos)
        return matches;
    const KeyIndex& index = Index();
    for (; at != std::string_view::npos; at = line.find(kKeyEnd, at + 1)) {
        for (const std::size_t length : index.nameLengths) {
            if (length > at)
                break;
            const auto found = index.channelsByName.find(line.substr(at - length, length));
            if (found == index.channelsByName.end())
                continue;
            for (const int channel : found->second)
                matches.channels[static_cast<std::size_t>(channel)] = true;
            matches.any = true;
        }
    }
    return matches;
}

} // namespace quillmoor
