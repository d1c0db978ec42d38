// SPDX-License-Identifier: ISC
// The history's commands: import fills it from logs, history prints it.
#include "cli/cli.h"
#include "cli/json.h"
#include "export/places.h"
#include "history/history_db.h"
#include "history/history_place.h"
#include "history/history_query.h"
#include "history/history_writer.h"
#include "history/recorder.h"
#include "ingest/log_file.h"
#include "ingest/log_follow.h"
#include "model/catalogue.h"
#include "settings/configuration.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <set>

namespace quillmoor::cli {
namespace {

using history::HistoryDb;
using history::HistoryRecord;
using history::StoredRecord;

// An import commits a batch once this many records wait, or once a second has passed. Each
// commit rewrites every page of the record keys it touches, and keys are spread over them all,
// so a larger batch writes the keys of a large history fewer times.
constexpr std::size_t kImportBatchRecords = 32768;
constexpr auto kImportBatchTime = std::chrono::seconds(1);
// Near the end of the reading, where nothing is left to write beside, the writer is given what
// waits whenever it is idle, at least this many records: the batch written after the last
// line is then a small one.
constexpr std::size_t kImportTailRecords = 2048;

constexpr std::int64_t kDayMs = 86400000;

} // namespace

std::string HistorySourceName(const std::string& path)
{
    return history::LogSourceName(path);
}

namespace {

// A time of --from or --to: a date ("2018-10-10"), a date with a time of day ("2018-10-10
// 12:00", "2018-10-10T12:00:37Z"), all UTC. A date alone is the day's start, or with
// `endOfDay` its last millisecond.
std::optional<std::int64_t> ParseTimeOption(const std::string& text, bool endOfDay)
{
    if (const std::optional<std::int64_t> time = history::ReceiveTime(text, std::nullopt, 0))
        return time;
    if (text.size() == 10) {
        if (const std::optional<std::int64_t> time
            = history::ReceiveTime(text + " 00:00:00", std::nullopt, 0))
            return endOfDay ? *time + kDayMs - 1 : *time;
    }
    return std::nullopt;
}

// "2018-10-10T12:00:37.000Z".
std::string IsoTime(std::int64_t utcMs)
{
    const std::chrono::sys_time<std::chrono::milliseconds> time {std::chrono::milliseconds(utcMs)};
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date {day};
    const std::chrono::hh_mm_ss clock {time - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
        unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
        int(clock.minutes().count()), int(clock.seconds().count()),
        int(clock.subseconds().count()));
    return text;
}

// An InfluxDB field key of a channel: its log key without " =", else its caption in lower
// case with every other character than a letter or digit as "_".
std::string FieldKey(const model::Channel& channel)
{
    std::string key;
    if (!channel.key.empty()) {
        key.assign(channel.key);
        while (!key.empty() && (key.back() == '=' || key.back() == ' '))
            key.pop_back();
        return key;
    }
    if (channel.number == model::kEbN0Channel)
        return "ebn0";
    for (const char c : channel.caption) {
        const auto u = static_cast<unsigned char>(c);
        key += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_';
    }
    return key;
}

// Escapes a measurement, tag key, tag value or field key of the line protocol: commas,
// spaces and equals signs (the latter not in a measurement) get a backslash.
void AppendEscaped(std::string& line, std::string_view text, bool measurement)
{
    for (const char c : text) {
        if (c == ',' || c == ' ' || (!measurement && c == '='))
            line += '\\';
        // A line break would end the line; the protocol has no escape for it.
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
}

// The channels a record shows: the chosen ones of its store, or all of them.
std::vector<int> ChannelsOf(model::Store store, const std::vector<int>& chosen)
{
    std::vector<int> channels;
    const int first = history::FirstChannel(store);
    for (int c = first; c < first + history::ChannelCount(store); ++c) {
        if (chosen.empty() || std::find(chosen.begin(), chosen.end(), c) != chosen.end())
            channels.push_back(c);
    }
    return channels;
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty())
            joined += ' ';
        joined += text;
    }
    return joined;
}

void WriteCsv(
    std::ostream& out, const std::vector<StoredRecord>& records, const std::vector<int>& chosen)
{
    // One column per channel of every store that appears (or each chosen channel).
    std::vector<int> columns;
    if (chosen.empty()) {
        for (int c = 0; c < model::kChannelCount; ++c)
            columns.push_back(c);
    } else {
        columns = chosen;
    }
    std::string text = "utc,time_source,store,timestamp,source,stations";
    for (const int c : columns) {
        text += ',';
        AppendCsvField(text, CsvColumnTitle(model::Catalogue()[static_cast<std::size_t>(c)]));
    }
    text += "\r\n";
    out << text;
    for (const StoredRecord& record : records) {
        text = IsoTime(record.utcMs);
        text += record.readTime ? ",read," : ",source,";
        text += history::StoreName(record.store);
        text += ',';
        AppendCsvField(text, Latin1ToUtf8(record.timestamp));
        text += ',';
        AppendCsvField(text, Latin1ToUtf8(record.source));
        text += ',';
        AppendCsvField(text, Latin1ToUtf8(Joined(record.stations)));
        const int first = history::FirstChannel(record.store);
        for (const int c : columns) {
            text += ',';
            const int slot = c - first;
            if (slot >= 0 && static_cast<std::size_t>(slot) < record.values.size())
                AppendJsonNumber(text, record.values[static_cast<std::size_t>(slot)]);
        }
        text += "\r\n";
        out << text;
    }
}

void WriteJson(
    std::ostream& out, const std::vector<StoredRecord>& records, const std::vector<int>& chosen)
{
    std::string line;
    for (const StoredRecord& record : records) {
        line = "{\"store\":\"";
        line += history::StoreName(record.store);
        line += "\",\"utc\":\"";
        line += IsoTime(record.utcMs);
        line += "\",\"timeSource\":\"";
        line += record.readTime ? "read" : "source";
        line += "\",\"timestamp\":";
        AppendJsonString(line, record.timestamp);
        line += ",\"source\":";
        AppendJsonString(line, record.source);
        line += ",\"stations\":[";
        for (std::size_t i = 0; i < record.stations.size(); ++i) {
            if (i)
                line += ',';
            AppendJsonString(line, record.stations[i]);
        }
        line += ']';
        const std::vector<int> channels = ChannelsOf(record.store, chosen);
        const int first = history::FirstChannel(record.store);
        if (!chosen.empty()) {
            line += ",\"channels\":[";
            for (std::size_t i = 0; i < channels.size(); ++i) {
                if (i)
                    line += ',';
                line += std::to_string(channels[i]);
            }
            line += ']';
        }
        line += ",\"values\":[";
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (i)
                line += ',';
            AppendJsonNumber(line, record.values[static_cast<std::size_t>(channels[i] - first)]);
        }
        line += "]}\n";
        out << line;
    }
}

// InfluxDB line protocol: measurement = store, tags source and station (a tag without a value
// is left out, as the protocol asks), one float field per channel, the time in nanoseconds.
// Every field is a float, so a channel's type never changes from one point to the next.
void WriteInflux(
    std::ostream& out, const std::vector<StoredRecord>& records, const std::vector<int>& chosen)
{
    std::string line;
    for (const StoredRecord& record : records) {
        line.clear();
        AppendEscaped(line, history::StoreName(record.store), true);
        if (!record.source.empty()) {
            line += ",source=";
            AppendEscaped(line, Latin1ToUtf8(record.source), false);
        }
        if (!record.stations.empty()) {
            line += ",station=";
            AppendEscaped(line, Latin1ToUtf8(record.stations.front()), false);
        }
        const std::vector<int> channels = ChannelsOf(record.store, chosen);
        const int first = history::FirstChannel(record.store);
        char separator = ' ';
        for (const int c : channels) {
            line += separator;
            separator = ',';
            AppendEscaped(line, FieldKey(model::Catalogue()[static_cast<std::size_t>(c)]), false);
            line += '=';
            AppendJsonNumber(line, record.values[static_cast<std::size_t>(c - first)]);
        }
        line += ' ';
        line += std::to_string(record.utcMs);
        line += "000000\n";
        out << line;
    }
}

} // namespace

std::string HistoryPathOf(const CliOptions& options)
{
    if (options.historyPath)
        return *options.historyPath;
    // The conf.ini the window reads may name the history: the two use one file.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const exports::Places places = exports::ChoosePlaces(
            exports::GatherPlaceFacts(self.parent_path().string(), QUILLMOOR_INSTALL_BINDIR));
        const settings::Configuration config
            = settings::ReadConfigurationFile(places.configFile, {});
        if (!config.historyPath.empty())
            return config.historyPath;
    }
    return history::DefaultHistoryPath();
}

int RunImport(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    const std::string path = HistoryPathOf(options);
    if (path.empty()) {
        err << "quillmoor-cli: no place for the history: set HOME or XDG_DATA_HOME, or give "
               "--history PATH\n";
        return 1;
    }
    std::string error;
    std::unique_ptr<HistoryDb> db = HistoryDb::Open(path, HistoryDb::Access::kReadWrite, &error);
    if (!db) {
        err << "quillmoor-cli: cannot use the history: " << error << '\n';
        return 1;
    }
    // Each file is named by what the history knows of it, before the writer takes the file:
    // the same file under another name (a link, standard input) keeps its first name.
    std::map<std::string, std::string> sourceNames;
    for (const std::string& log : options.logs)
        sourceNames.emplace(log, db->SourceName(log));
    if (options.beaconFile)
        sourceNames.emplace(*options.beaconFile, db->SourceName(*options.beaconFile));
    const auto sourceOf = [&sourceNames](const std::string& path) {
        const auto named = sourceNames.find(path);
        return named != sourceNames.end() ? named->second : HistorySourceName(path);
    };
    CliSession session;
    history::Recorder recorder;
    session.model.recordTap = &recorder;
    // The batches are written on a thread of their own while the logs are read on: one batch
    // at most waits to be written, so memory stays bounded. What the writer says is kept here
    // and told on this thread, in order.
    std::mutex reported;
    history::BatchResult total;
    std::vector<std::string> failures;
    history::HistoryWriter writer(
        std::move(db),
        [&](const history::BatchResult& result, const std::string& why) {
            const std::lock_guard lock(reported);
            if (why.empty()) {
                total.added += result.added;
                total.known += result.known;
            } else {
                failures.push_back(why);
            }
        },
        /*inBackground=*/false);
    bool written = true;
    const auto tellFailures = [&] {
        const std::lock_guard lock(reported);
        for (const std::string& why : failures)
            err << "quillmoor-cli: " << why << '\n';
        written = written && failures.empty();
        failures.clear();
    };
    auto lastCommit = std::chrono::steady_clock::now();
    const auto commit = [&] {
        std::vector<HistoryRecord> records = recorder.Take();
        lastCommit = std::chrono::steady_clock::now();
        if (records.empty())
            return;
        writer.Flush();
        tellFailures();
        writer.Add(std::move(records));
    };
    IngestHooks hooks;
    hooks.settleLineEndsByScan = true;
    // A log's records are the log's, the beacon reports of a beacon archive among them.
    hooks.run.showPath = [&](const std::string& log) {
        commit();
        recorder.SetLogSource(sourceOf(log));
        recorder.SetBeaconSource(sourceOf(log));
    };
    // The bytes read for the last full batch, to tell when the rest of the reading holds
    // less than another one.
    std::uint64_t batchStart = 0;
    std::uint64_t bytesPerBatch = 0;
    hooks.run.progress = [&](std::uint64_t done, std::uint64_t total) {
        const std::size_t ready = recorder.ready();
        if (ready >= kImportBatchRecords) {
            bytesPerBatch = done - std::min(done, batchStart);
            batchStart = done;
            commit();
        } else if (ready > 0
            && (std::chrono::steady_clock::now() - lastCommit >= kImportBatchTime
                || (ready >= kImportTailRecords && bytesPerBatch > 0
                    && total - std::min(total, done) < bytesPerBatch && writer.Idle()))) {
            commit();
        }
    };
    hooks.beforeBeacon = [&](const std::string& file) {
        commit();
        recorder.SetBeaconSource(sourceOf(file));
    };
    const bool read = Ingest(options, session, err, hooks);
    commit();
    writer.Flush();
    tellFailures();
    std::string line = "{\"history\":";
    AppendJsonString(line, path);
    out << line << ",\"added\":" << total.added << ",\"known\":" << total.known << "}\n";
    out.flush();
    return read && written ? 0 : 1;
}

int RunHistory(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    history::RecordFilter filter;
    for (const auto& [text, slot, endOfDay] : {std::tuple {&options.from, &filter.fromUtcMs, false},
             std::tuple {&options.to, &filter.toUtcMs, true}}) {
        if (!*text)
            continue;
        *slot = ParseTimeOption(**text, endOfDay);
        if (!*slot) {
            err << "quillmoor-cli: '" << **text
                << "' is no time: give a UTC date such as 2018-10-10 or 2018-10-10T12:00:37Z "
                   "(try 'quillmoor-cli --help')\n";
            return 2;
        }
    }
    filter.station = options.station;
    const std::string path = HistoryPathOf(options);
    std::string error;
    std::unique_ptr<HistoryDb> db
        = path.empty() ? nullptr : HistoryDb::Open(path, HistoryDb::Access::kReadOnly, &error);
    if (!db) {
        err << "quillmoor-cli: cannot read the history: "
            << (path.empty() ? "no place for it: set HOME or XDG_DATA_HOME, or give --history PATH"
                             : error)
            << '\n';
        return 1;
    }
    std::vector<StoredRecord> records;
    if (!history::ReadRecords(*db, filter, records, &error)) {
        err << "quillmoor-cli: cannot read the history: " << error << '\n';
        return 1;
    }
    // With --channel only the records of the chosen channels' stores are printed.
    if (!options.channels.empty()) {
        std::set<model::Store> stores;
        for (const int c : options.channels)
            stores.insert(model::Catalogue()[static_cast<std::size_t>(c)].store);
        std::erase_if(
            records, [&](const StoredRecord& record) { return !stores.contains(record.store); });
    }
    if (options.format == "json")
        WriteJson(out, records, options.channels);
    else if (options.format == "influx")
        WriteInflux(out, records, options.channels);
    else
        WriteCsv(out, records, options.channels);
    out.flush();
    return 0;
}

} // namespace quillmoor::cli
