// SPDX-License-Identifier: ISC
// The history's commands: import fills it from logs, history prints it.
#include "history/history.h"

#include "base/civil_time.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "export/places.h"
#include "history/history_db.h"
#include "history/history_place.h"
#include "history/history_query.h"
#include "history/history_writer.h"
#include "history/pg_history.h"
#include "history/recorder.h"
#include "ingest/log_file.h"
#include "ingest/log_follow.h"
#include "model/catalogue.h"
#include "settings/configuration.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor::cli {
namespace {

using history::History;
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

// Reads exactly `count` digits at `at`, moving past them.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int& value)
{
    if (!base::ReadFixedDigits(text, at, count, value))
        return false;
    at += count;
    return true;
}

bool Expect(std::string_view text, std::size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

int DaysIn(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

std::optional<std::int64_t> ParseTimeOption(std::string_view text, bool endOfDay, std::string* why)
{
    const auto refuse = [why](std::string reason) -> std::optional<std::int64_t> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    std::size_t at = 0;
    int year = 0, month = 0, day = 0;
    if (!Digits(text, at, 4, year) || !Expect(text, at, '-') || !Digits(text, at, 2, month)
        || !Expect(text, at, '-') || !Digits(text, at, 2, day))
        return refuse("it does not begin with a date YYYY-MM-DD");
    if (month < 1 || month > 12)
        return refuse("there is no month " + std::to_string(month));
    if (day < 1 || day > DaysIn(year, month))
        return refuse(std::string(text.substr(0, 7)) + " has no day " + std::to_string(day));
    const std::int64_t midnight
        = std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(year),
                                    std::chrono::month(static_cast<unsigned>(month)),
                                    std::chrono::day(static_cast<unsigned>(day))))
              .time_since_epoch()
              .count()
        * kDayMs;
    if (at == text.size())
        return endOfDay ? midnight + kDayMs - 1 : midnight;
    // "T" (or "t", or a space as RFC 3339 allows) and the time of day: hours and minutes,
    // seconds with any fraction, then "Z" or an offset from UTC; without one the time is UTC.
    if (text[at] != 'T' && text[at] != 't' && text[at] != ' ')
        return refuse("a date is followed by T and a time of day");
    ++at;
    int hours = 0, minutes = 0, seconds = 0;
    if (!Digits(text, at, 2, hours) || !Expect(text, at, ':') || !Digits(text, at, 2, minutes))
        return refuse("the time of day is not HH:MM:SS");
    // A fraction is kept to the millisecond the history holds: --from rounds up and --to
    // down, so that neither takes in a reading outside the range given.
    std::int64_t fractionMs = 0;
    bool finer = false;
    if (at < text.size() && text[at] == ':') {
        ++at;
        if (!Digits(text, at, 2, seconds))
            return refuse("the time of day is not HH:MM:SS");
        if (at < text.size() && text[at] == '.') {
            ++at;
            const std::size_t first = at;
            for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
                const std::size_t place = at - first;
                if (place < 3)
                    fractionMs = fractionMs * 10 + (text[at] - '0');
                else if (text[at] != '0')
                    finer = true;
            }
            if (at == first)
                return refuse("a decimal point is followed by no digit");
            for (std::size_t place = at - first; place < 3; ++place)
                fractionMs *= 10;
        }
    }
    if (hours > 23)
        return refuse("there is no hour " + std::to_string(hours));
    if (minutes > 59)
        return refuse("there is no minute " + std::to_string(minutes));
    if (seconds > 60)
        return refuse("there is no second " + std::to_string(seconds));
    std::int64_t offsetMs = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int offsetHours = 0, offsetMinutes = 0;
        if (!Digits(text, at, 2, offsetHours) || !Expect(text, at, ':')
            || !Digits(text, at, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return refuse("an offset from UTC is +HH:MM or -HH:MM");
        offsetMs = sign * (offsetHours * 60 + offsetMinutes) * std::int64_t {60000};
    }
    if (at != text.size())
        return refuse("'" + std::string(text.substr(at)) + "' follows the time");
    std::int64_t time
        = midnight + ((hours * 60 + minutes) * 60 + seconds) * std::int64_t {1000} + fractionMs;
    if (finer && !endOfDay)
        ++time;
    return time - offsetMs;
}

namespace {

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

// Escapes a measurement, tag key, tag value or field key of the line protocol as its grammar
// asks: commas and spaces get a backslash, equals signs too (but not in a measurement), and a
// backslash is doubled so that it never escapes what follows it. The protocol has no way to
// hold a line break there: one is written as an escaped space and counted in `lineBreaks`.
void AppendEscaped(
    std::string& line, std::string_view text, bool measurement, std::size_t& lineBreaks)
{
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            ++lineBreaks;
            line += "\\ ";
            continue;
        }
        if (c == ',' || c == ' ' || c == '\\' || (!measurement && c == '='))
            line += '\\';
        line += c;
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

// When a regular file (standard input redirected from one, for "-") was last written, for
// the dates of a log that gives times of day only; nothing for a stream.
std::optional<std::int64_t> LastWritten(const std::string& path)
{
    struct stat file { };
    if ((path == "-" ? ::fstat(STDIN_FILENO, &file) : ::stat(path.c_str(), &file)) != 0
        || !S_ISREG(file.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(file.st_mtim.tv_sec) * 1000 + file.st_mtim.tv_nsec / 1000000;
}

// "source" for a time a source gave with its date, "inferred" for a time of day whose date
// was inferred, "read" for the time the record was read.
const char* TimeSourceName(bool readTime, bool dateInferred)
{
    return readTime ? "read" : dateInferred ? "inferred" : "source";
}

// Every source's name, in the order the history met them.
std::vector<std::string> SourceNames(const StoredRecord& record)
{
    std::vector<std::string> names;
    for (const history::SourceReceipt& source : record.sources)
        names.push_back(source.name);
    if (names.empty() && !record.source.empty())
        names.push_back(record.source);
    return names;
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
    std::string text = "utc,time_source,store,timestamp,source,stations,sources";
    for (const int c : columns) {
        text += ',';
        AppendCsvField(text, CsvColumnTitle(model::Catalogue()[static_cast<std::size_t>(c)]));
    }
    text += "\r\n";
    out << text;
    for (const StoredRecord& record : records) {
        text = IsoTime(record.utcMs);
        text += ',';
        text += TimeSourceName(record.readTime, record.dateInferred);
        text += ',';
        text += history::StoreName(record.store);
        text += ',';
        AppendCsvField(text, Latin1ToUtf8(record.timestamp));
        text += ',';
        AppendCsvField(text, Latin1ToUtf8(record.source));
        text += ',';
        AppendCsvField(text, Latin1ToUtf8(Joined(record.stations)));
        text += ',';
        // Sources are paths, which may hold blanks: one per line of the field.
        std::string sources;
        for (const std::string& name : SourceNames(record)) {
            if (!sources.empty())
                sources += '\n';
            sources += name;
        }
        AppendCsvField(text, Latin1ToUtf8(sources));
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
        line += TimeSourceName(record.readTime, record.dateInferred);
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
        // Every source that brought the record, with the receive time it gave.
        line += "],\"sources\":[";
        for (std::size_t i = 0; i < record.sources.size(); ++i) {
            const history::SourceReceipt& source = record.sources[i];
            line += i ? ",{\"name\":" : "{\"name\":";
            AppendJsonString(line, source.name);
            line += ",\"utc\":\"";
            line += IsoTime(source.utcMs);
            line += "\",\"timeSource\":\"";
            line += TimeSourceName(source.readTime, source.dateInferred);
            line += "\"}";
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

// The span of the line protocol's times: nanoseconds since 1970 in a signed 64-bit number,
// from 1677-09-21 to 2262-04-11, in whole milliseconds.
constexpr std::int64_t kLineProtocolMs = std::numeric_limits<std::int64_t>::max() / 1000000;

// InfluxDB line protocol: measurement = store, tags source and station (a tag without a value
// is left out, as the protocol asks), one float field per channel, the time in nanoseconds.
// Every field is a float, so a channel's type never changes from one point to the next. A
// record whose time the protocol cannot hold is left out, and said so on `err`.
void WriteInflux(std::ostream& out, std::ostream& err, const std::vector<StoredRecord>& records,
    const std::vector<int>& chosen)
{
    std::string line;
    std::size_t lineBreaks = 0;
    std::size_t outOfRange = 0;
    for (const StoredRecord& record : records) {
        if (record.utcMs < -kLineProtocolMs || record.utcMs > kLineProtocolMs) {
            ++outOfRange;
            continue;
        }
        line.clear();
        AppendEscaped(line, history::StoreName(record.store), true, lineBreaks);
        if (!record.source.empty()) {
            line += ",source=";
            AppendEscaped(line, Latin1ToUtf8(record.source), false, lineBreaks);
        }
        if (!record.stations.empty()) {
            line += ",station=";
            AppendEscaped(line, Latin1ToUtf8(record.stations.front()), false, lineBreaks);
            // Every station that received it, in one tag (the first one's above, for queries
            // that group by it).
            std::string all;
            for (const std::string& station : record.stations) {
                if (!all.empty())
                    all += ',';
                all += station;
            }
            line += ",stations=";
            AppendEscaped(line, Latin1ToUtf8(all), false, lineBreaks);
        }
        const std::vector<int> channels = ChannelsOf(record.store, chosen);
        const int first = history::FirstChannel(record.store);
        char separator = ' ';
        for (const int c : channels) {
            line += separator;
            separator = ',';
            AppendEscaped(
                line, FieldKey(model::Catalogue()[static_cast<std::size_t>(c)]), false, lineBreaks);
            line += '=';
            AppendJsonNumber(line, record.values[static_cast<std::size_t>(c - first)]);
        }
        line += ' ';
        if (record.utcMs != 0)
            line += std::to_string(record.utcMs) + "000000\n";
        else
            line += "0\n";
        out << line;
    }
    if (lineBreaks > 0)
        err << "quillmoor-cli: " << lineBreaks << (lineBreaks == 1 ? " line break" : " line breaks")
            << " in a source or station name written as a space: the line protocol has none\n";
    if (outOfRange > 0)
        err << "quillmoor-cli: " << outOfRange << (outOfRange == 1 ? " record" : " records")
            << " left out: the line protocol holds times from 1677-09-21 to 2262-04-11 only\n";
}

} // namespace

namespace {

// A stderr line of the records that wait on this machine for a shared history.
void TellWaiting(std::ostream& err, History& kept, std::size_t waiting)
{
    if (waiting == 0)
        return;
    err << "quillmoor-cli: " << waiting << (waiting == 1 ? " record waits" : " records wait")
        << " on this machine for " << kept.where() << ", to be sent once it can be reached\n";
}

// The same for a shared history that could not be opened.
void TellWaitingFor(std::ostream& err, const std::string& location)
{
    const std::size_t waiting = history::PgHistory::WaitingFor(location);
    if (waiting > 0)
        err << "quillmoor-cli: " << waiting << (waiting == 1 ? " record waits" : " records wait")
            << " on this machine for " << history::ShownLocation(location)
            << ", to be sent once it can be reached\n";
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
    std::unique_ptr<History> db = history::OpenHistory(path, HistoryDb::Access::kReadWrite, &error);
    if (!db) {
        err << "quillmoor-cli: cannot use the history: " << error << '\n';
        return 1;
    }
    History* const opened = db.get();
    // Each file is named by what the history knows of it, before the writer takes the file:
    // the same file under another name (a link, standard input) keeps its first name.
    std::map<std::string, std::string> sourceNames;
    for (const std::string& log : options.logs)
        sourceNames.emplace(InputPath(log), db->SourceName(log));
    if (options.beaconFile)
        sourceNames.emplace(*options.beaconFile, db->SourceName(*options.beaconFile));
    const auto sourceOf = [&sourceNames](const std::string& path) {
        const auto named = sourceNames.find(path);
        return named != sourceNames.end() ? named->second : HistorySourceName(path);
    };
    const std::string station = options.station.value_or("");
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
        const std::optional<std::int64_t> written = LastWritten(log);
        recorder.SetLogSource(sourceOf(log), station, written);
        recorder.SetBeaconSource(sourceOf(log), station, written);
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
        recorder.SetBeaconSource(sourceOf(file), station, LastWritten(file));
    };
    const bool read = Ingest(options, session, err, hooks);
    commit();
    writer.Flush();
    tellFailures();
    std::size_t waiting = 0;
    writer.Call([&](History& kept) {
        kept.SendWaiting(nullptr);
        waiting = kept.waiting();
    });
    TellWaiting(err, *opened, waiting);
    std::string line = "{\"history\":";
    AppendJsonString(line, history::ShownLocation(path));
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
        std::string why;
        *slot = ParseTimeOption(**text, endOfDay, &why);
        if (!*slot) {
            err << "quillmoor-cli: " << (endOfDay ? "--to" : "--from") << " '" << **text
                << "' is no time (" << why
                << "): give a date such as 2018-10-10 (UTC) or an RFC 3339 time such as "
                   "2018-10-10T12:00:37.5+08:00 (try 'quillmoor-cli --help')\n";
            return 2;
        }
    }
    filter.station = options.station;
    const std::string path = HistoryPathOf(options);
    std::string error;
    std::unique_ptr<History> db
        = path.empty() ? nullptr : history::OpenHistory(path, HistoryDb::Access::kReadOnly, &error);
    if (!db) {
        err << "quillmoor-cli: cannot read the history: "
            << (path.empty() ? "no place for it: set HOME or XDG_DATA_HOME, or give --history PATH"
                             : error)
            << '\n';
        if (history::IsServerLocation(path))
            TellWaitingFor(err, path);
        return 1;
    }
    std::vector<StoredRecord> records;
    TellWaiting(err, *db, db->waiting());
    if (!db->ReadRecords(filter, records, &error)) {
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
        WriteInflux(out, err, records, options.channels);
    else
        WriteCsv(out, records, options.channels);
    out.flush();
    return 0;
}

int RunHistoryAdmin(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    const std::string& location = *options.historyPath;
    if (!history::IsServerLocation(location)) {
        err << "quillmoor-cli: history-admin needs a PostgreSQL history, --history "
               "postgresql://..., not '"
            << location << "'\n";
        return 2;
    }
    std::string error;
    std::unique_ptr<history::PgHistory> db
        = history::PgHistory::Open(location, HistoryDb::Access::kReadWrite, &error, "");
    if (!db) {
        err << "quillmoor-cli: " << error << '\n';
        TellWaitingFor(err, location);
        return 1;
    }
    if (!db->AddReaderRole(&error)) {
        err << "quillmoor-cli: " << error << '\n';
        return 1;
    }
    for (const std::string& station : options.addStations) {
        if (!db->AddStationRole(station, &error)) {
            err << "quillmoor-cli: " << error << '\n';
            return 1;
        }
    }
    // What the history is now: its schema, its station roles, what waits here for it.
    const auto roles = db->StationRoles(&error);
    std::string line = "{\"history\":";
    AppendJsonString(line, db->where());
    line += ",\"schema\":" + std::to_string(db->schemaVersion()) + ",\"stations\":[";
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (i)
            line += ',';
        line += "{\"station\":";
        AppendJsonString(line, Latin1ToUtf8(roles[i].second));
        line += ",\"role\":";
        AppendJsonString(line, Latin1ToUtf8(roles[i].first));
        line += '}';
    }
    line += "],\"waiting\":" + std::to_string(history::PgHistory::WaitingFor(location)) + "}\n";
    out << line;
    out.flush();
    return 0;
}

} // namespace quillmoor::cli
