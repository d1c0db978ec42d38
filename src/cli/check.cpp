// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "export/places.h"
#include "model/catalogue.h"
#include "settings/limits.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

namespace quillmoor::cli {
namespace {

// Only records 1 to 1000 of each store are checked; records after the first thousand are never
// reported.
constexpr std::uint64_t kMaxChecked = 1000;
// Exit status when every log was read but some value lies outside its normal range. It stays apart
// from 1, a read failure, and from 2, which RunCli gives for a bad argument line.
constexpr int kStatusOutOfRange = 3;

// The channels of one store form the half-open range firstChannel to endChannel, and `name` is
// what the JSON "store" field prints.
struct StoreSpan {
    std::string_view name;
    model::Store store;
    int firstChannel;
    int endChannel;
};

// The spans meet end to end, from channel 0 up to model::kChannelCount, so each channel is checked
// against the records of exactly one store.
constexpr StoreSpan kStores[] = {
    {"wod", model::Store::kWod, 0, model::kFirstTransceiverChannel},
    {"transceiver", model::Store::kTransceiver, model::kFirstTransceiverChannel,
        model::kEbN0Channel},
    {"ebn0", model::Store::kEbN0, model::kEbN0Channel, model::kFirstBeaconChannel},
    {"beacon", model::Store::kBeacon, model::kFirstBeaconChannel, model::kChannelCount},
};

// The limits.ini the window reads: in the folder where conf.ini is looked for.
std::string DefaultLimitsPath()
{
    std::error_code error;
    // The program's own path comes from the /proc link; if that cannot be read, the current folder
    // stands in as the folder to search from.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string folder = error ? std::string(".") : program.parent_path().string();
    const exports::Places places
        = exports::ChoosePlaces(exports::GatherPlaceFacts(folder, QUILLMOOR_INSTALL_BINDIR));
    return (std::filesystem::path(places.configFile).parent_path()
        / std::string(settings::kLimitsFileName))
        .string();
}

// A missing bound prints as JSON null, so a range with only a high end prints null in the low
// slot.
void AppendBound(std::string& line, const std::optional<double>& bound)
{
    if (bound)
        AppendJsonNumber(line, *bound);
    else
        line += "null";
}

// One JSON line for a value out of its range.
void AppendOutOfRange(std::string& line, const StoreSpan& span, std::uint64_t index,
    const std::string& timestamp, int channel, double value, settings::Level level,
    const settings::Range& range)
{
    line += "{\"store\":\"";
    line += span.name;
    line += "\",\"index\":";
    line += std::to_string(index);
    line += ",\"timestamp\":";
    AppendJsonString(line, timestamp);
    line += ",\"channel\":";
    line += std::to_string(channel);
    line += ",\"caption\":";
    // The caption is looked up by channel number; channels here come from kStores, so they stay
    // below model::kChannelCount.
    AppendJsonString(line, model::Catalogue()[static_cast<std::size_t>(channel)].caption);
    line += ",\"value\":";
    AppendJsonNumber(line, value);
    line += ",\"level\":\"";
    line += settings::LevelName(level);
    line += "\",\"range\":[";
    AppendBound(line, range.low);
    line += ',';
    AppendBound(line, range.high);
    line += "]}\n";
}

} // namespace

int RunCheck(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    // The limits come first: without them the logs need not be read at all.
    const std::string path = options.limitsFile ? *options.limitsFile : DefaultLimitsPath();
    std::string text, error;
    if (!base::ReadWholeInput(path, text, &error)) {
        // Limits are optional where the window looks for them, but a file named on the command
        // line was meant to be read.
        if (options.limitsFile || std::filesystem::exists(path)) {
            err << "quillmoor-cli: cannot read " << path << ": " << error << '\n';
            return 1;
        }
        err << "quillmoor-cli: no limits file " << path << ": nothing to check\n";
    }
    // Problems in the limits text are reported, but checking goes on with whatever limits were
    // parsed.
    const settings::LimitsReading reading = settings::ParseLimitsText(text, model::kChannelCount);
    for (const settings::LimitsProblem& problem : reading.problems)
        err << "quillmoor-cli: " << settings::ProblemMessage(path, problem) << '\n';

    CliSession session;
    // Whatever Ingest managed to read is still checked; its failure only changes the status at the
    // end.
    const bool ok = Ingest(options, session, err);
    const model::Model& model = session.model;

    bool outOfRange = false;
    std::string line;
    for (const StoreSpan& span : kStores) {
        std::vector<int> limited;
        for (int channel = span.firstChannel; channel < span.endChannel; ++channel) {
            if (!reading.limits.Of(channel).empty())
                limited.push_back(channel);
        }
        // A store with no limited channel is skipped without counting its records.
        if (limited.empty())
            continue;
        // Indexes are 1-based. A store of 2500 records gives last = 1000, and an empty store gives
        // 0, so the loop never runs.
        const std::uint64_t last = std::min(model.Count(span.store), kMaxChecked);
        for (std::uint64_t index = 1; index <= last; ++index) {
            const auto at = static_cast<std::int64_t>(index);
            for (const int channel : limited) {
                const double value = *model.Value(channel, at);
                const settings::ChannelLimits& limits = reading.limits.Of(channel);
                const settings::Level level = limits.LevelOf(value);
                if (level == settings::Level::kNormal)
                    continue;
                // `line` is reused for each finding; it is cleared first so each write to `out`
                // holds exactly one JSON object.
                outOfRange = true;
                line.clear();
                AppendOutOfRange(line, span, index, *model.Timestamp(span.store, at), channel,
                    value, level, *limits.RangeOf(level));
                out << line;
            }
        }
    }
    out.flush();
    // A log that could not be read weighs more than a value out of range: what was checked
    // is not all there is.
    if (!ok)
        return 1;
    // Reached only when everything was read: 3 if any value was out of range, else 0.
    return outOfRange ? kStatusOutOfRange : 0;
}

} // namespace quillmoor::cli
