// SPDX-License-Identifier: ISC
#pragma once

#include "ingest/log_run.h"
#include "model/model.h"
#include "present/headless_window.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::cli {

// The command line, taken apart.
struct CliOptions {
    std::string command;
    std::vector<std::string> logs;
    std::optional<std::string> beaconFile;
    std::optional<std::string> outDir;
    std::optional<std::string> position; // the POSITION of "show"
    std::vector<std::string> ssdvFiles; // the packet files of "images", in the given order
    // The history: --history PATH, --no-history, and the choice of "history".
    std::optional<std::string> historyPath;
    bool noHistory = false;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::vector<int> channels;
    // --station: with history the station to filter on; with import and follow the station
    // that received what is read, for sources that name none.
    std::optional<std::string> station;
    std::string format = "csv";
    // history-admin --add-station NAME: the stations to make roles for.
    std::vector<std::string> addStations;
    std::optional<std::string> limitsFile; // the limits of "check"
    std::vector<std::string> listen; // the [ADDRESS:]PORT of "follow --listen", in order
    // --max-line BYTES: lines longer than this are skipped past their end.
    std::uint64_t maxLine = ingest::kDefaultMaxLine;
};

// A fresh model and its headless window, as every subcommand starts with.
struct CliSession {
    model::Model model;
    present::SilentWindow window {model};
};

// Parses argv; on a usage error returns nullopt and sets `error`.
std::optional<CliOptions> ParseCliArguments(
    const std::vector<std::string>& args, std::string& error);

// What the history's import needs of the ingestion: the run's hooks, a word before the beacon
// file is decoded, and logs whose line ends a scan settles while they are parsed, so that
// their records can be handed on long before the end of a large log and none is ever taken
// back (a stream, which cannot be scanned ahead, keeps its records until its end).
struct IngestHooks {
    ingest::LogRunHooks run;
    std::function<void(const std::string& beaconFile)> beforeBeacon;
    bool settleLineEndsByScan = false;
};

// The path a LOG is read by: standard input ("-") that is a regular file (redirected from
// one) is read as that file, "/dev/stdin", from its start; anything else as named.
std::string InputPath(const std::string& path);

// Runs the logs (sorted, line ends normalised in memory) and then the beacon file through the
// session. Returns false after printing "quillmoor-cli: cannot read PATH: REASON" to `err`
// when a file could not be read; what was ingested before it stays. What the reader of a file
// of frames says goes to `err`; a file of frames from which nothing could be read also gives
// false, once every file has been read.
bool Ingest(const CliOptions& options, CliSession& session, std::ostream& err,
    const IngestHooks& hooks = {});

// Decodes a beacon archive's report as a beacon line; the record keeps the report's receive
// time and stations.
void AddBeaconRow(frames::BeaconRow&& row, CliSession& session);

// The record position of "show": a whole decimal number, with an optional leading "+" and
// blanks around it, or nothing.
std::optional<std::int64_t> ParseRecordPosition(std::string_view text);

// The subcommands; each returns its exit status.
int RunDump(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunShow(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunExport(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunCsv(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunImages(const CliOptions& options, std::ostream& out, std::ostream& err);
// Follows one log (or "-", standard input) and a beacon file as they grow, printing every
// record a read changed and every completed frame, until standard input ends or SIGINT or
// SIGTERM arrives. `inputDescriptor` is what "-" reads.
int RunFollow(
    const CliOptions& options, std::ostream& out, std::ostream& err, int inputDescriptor = 0);
// Reads the logs (and the beacon file) into the history without printing records; prints
// what was added.
int RunImport(const CliOptions& options, std::ostream& out, std::ostream& err);
// Prints the history's records as CSV, JSON lines or InfluxDB line protocol.
int RunHistory(const CliOptions& options, std::ostream& out, std::ostream& err);
// history-admin: makes a shared history's schema and roles, and says what it holds.
int RunHistoryAdmin(const CliOptions& options, std::ostream& out, std::ostream& err);
// The name a log's records are kept under in the history: its absolute path, so that the
// window and the tool name the same log alike; "-" is "standard input".
std::string HistorySourceName(const std::string& path);
// A time of --from or --to, in milliseconds since 1970 (UTC): a date ("2018-10-10", the day's
// start, or with `endOfDay` its last millisecond), or an RFC 3339 time ("2018-10-10T12:00:37Z",
// "2018-10-10T20:00:37.25+08:00"; a space for the T, minutes without seconds and a time
// without an offset, taken as UTC, are read too). Nothing, with the reason in `why`, for a
// text that is none, an impossible date or time among them (2018-02-30, 24:00).
std::optional<std::int64_t> ParseTimeOption(
    std::string_view text, bool endOfDay, std::string* why = nullptr);
// The history file of --history, else the one conf.ini names (the conf.ini the window reads),
// else the usual place.
std::string HistoryPathOf(const CliOptions& options);
// Prints every stored value outside its channel's limits as a JSON line; 0 when all are within
// their ranges, 3 when some are not, 1 when a file could not be read.
int RunCheck(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace quillmoor::cli
