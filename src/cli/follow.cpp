// SPDX-License-Identifier: ISC
#include "beacon/beacon_decoder.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "frames/frame_listener.h"
#include "history/history.h"
#include "history/recorder.h"
#include "ingest/container_follow.h"
#include "ingest/frame_route.h"
#include "ingest/log_follow.h"
#include "model/catalogue.h"
#include "present/hexdump_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <vector>

namespace quillmoor::cli {
namespace {

// How long the tool sleeps between two looks at the files while nothing arrives.
constexpr int kPollIntervalMs = 100;

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int)
{
    stopSignal = 1;
}

// SIGINT and SIGTERM end the follow at the next look; without SA_RESTART they also cut a
// sleep short.
void CatchStopSignals()
{
    struct sigaction action { };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// Prints the records a read changed. Records only ever change at or after the one a store's
// counter pointed at when last printed (the parser fills the current record line by line,
// and a mirrored beacon store only grows while lines are appended), so only those are
// looked at; a record is printed again when its line differs from the one printed before.
class ChangePrinter {
public:
    explicit ChangePrinter(std::ostream& out)
        : out_(out)
    {
    }

    void Print(const model::Model& model)
    {
        std::string lines;
        Telemetry(lines, wod_, "wod", model.wodStore, 0, model::kFirstTransceiverChannel);
        Telemetry(lines, transceiver_, "transceiver", model.transceiverStore,
            model::kFirstTransceiverChannel, model::kEbN0Channel);
        Changed(
            lines, ebn0_, model.ebn0Store.Stored(), [&](std::string& line, std::uint64_t index) {
                AppendRecordJson(
                    line, index, *model.ebn0Store.Read(static_cast<std::int64_t>(index)));
            });
        Telemetry(lines, beacon_, "beacon", model.beaconStore, model::kFirstBeaconChannel,
            model::kChannelCount);
        Frames(lines, model.captures);
        if (!lines.empty()) {
            out_ << lines;
            out_.flush();
        }
    }

private:
    struct Printed {
        std::uint64_t index = 0; // the last index printed
        std::string line; // and what was printed for it
    };

    template <typename Append>
    static void Changed(std::string& lines, Printed& printed, std::uint64_t stored, Append append)
    {
        if (stored < printed.index)
            printed = {}; // a store emptied (a beacon store mirrored anew)
        std::string line;
        for (std::uint64_t index = std::max<std::uint64_t>(printed.index, 1); index <= stored;
             ++index) {
            line.clear();
            append(line, index);
            if (index == printed.index && line == printed.line)
                continue;
            lines += line;
            printed.index = index;
            printed.line = line;
        }
    }

    static void Telemetry(std::string& lines, Printed& printed, std::string_view name,
        const model::RecordStore<model::TelemetryRecord>& store, int firstChannel, int endChannel)
    {
        Changed(lines, printed, store.Stored(), [&](std::string& line, std::uint64_t index) {
            AppendRecordJson(line, name, index, *store.Read(static_cast<std::int64_t>(index)),
                firstChannel, endChannel);
        });
    }

    // Every frame captured since the last look, as its hexdump line without the line end.
    void Frames(std::string& lines, const model::CaptureList& captures)
    {
        std::string frame;
        for (; framesSeen_ < captures.size(); ++framesSeen_) {
            frame.clear();
            present::AppendHexdumpLine(frame, captures.Bytes(framesSeen_));
            frame.resize(frame.size() - 2);
            lines += "{\"frame\":";
            AppendJsonString(lines, frame);
            lines += "}\n";
        }
    }

    std::ostream& out_;
    Printed wod_, transceiver_, ebn0_, beacon_;
    std::size_t framesSeen_ = 0;
};

// Sleeps until input may have come: standard input readable, a signal, or the interval.
void Wait(int inputDescriptor)
{
    pollfd input {inputDescriptor, POLLIN, 0};
    ::poll(inputDescriptor >= 0 ? &input : nullptr, inputDescriptor >= 0 ? 1 : 0, kPollIntervalMs);
    if (inputDescriptor >= 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)))
        ::poll(nullptr, 0, kPollIntervalMs); // a closed pipe stays "ready": do not spin on it
}

// With --history every record read is kept as well, one batch per read; a history that
// cannot be used is said once, and the follow goes on without it.
class FollowHistory {
public:
    FollowHistory(const CliOptions& options, model::Model& model, std::ostream& err)
        : err_(err)
    {
        if (!options.historyPath || options.noHistory)
            return;
        std::string error;
        db_ = history::OpenHistory(
            *options.historyPath, history::HistoryDb::Access::kReadWrite, &error);
        if (!db_) {
            err_ << "quillmoor-cli: cannot use the history: " << error
                 << "; following without it\n";
            return;
        }
        model.recordTap = &recorder_;
    }

    bool active() const { return db_ != nullptr; }
    history::Recorder& recorder() { return recorder_; }
    // The name a followed file's records are kept under.
    std::string SourceName(const std::string& path)
    {
        return db_ ? db_->SourceName(path) : HistorySourceName(path);
    }
    // Writes what was finished since the last time.
    void Keep()
    {
        if (!db_ || recorder_.ready() == 0)
            return;
        std::string error;
        if (!db_->WriteBatch(recorder_.Take(), nullptr, &error))
            err_ << "quillmoor-cli: " << error << '\n';
        TellWaiting();
    }
    // At the end: what waits for a shared history is tried once more.
    void Finish()
    {
        if (!db_)
            return;
        db_->SendWaiting(nullptr);
        TellWaiting();
    }

private:
    // Records that wait for a shared history are told when their number changes.
    void TellWaiting()
    {
        const std::size_t waiting = db_->waiting();
        if (waiting != waiting_) {
            if (waiting > 0)
                err_ << "quillmoor-cli: " << waiting
                     << (waiting == 1 ? " record waits" : " records wait")
                     << " on this machine for " << db_->where()
                     << ", to be sent once it can be reached\n";
            else
                err_ << "quillmoor-cli: every record that waited was sent to " << db_->where()
                     << '\n';
            waiting_ = waiting;
        }
    }

    std::ostream& err_;
    std::unique_ptr<history::History> db_;
    history::Recorder recorder_;
    std::size_t waiting_ = 0;
};

} // namespace

namespace {

// follow --listen: the frames demod flowgraphs send to the given ports, decoded as they arrive,
// printed as a followed log's records are.
int RunListen(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    if (!options.logs.empty() || options.beaconFile) {
        err << "quillmoor-cli: 'follow --listen' takes no LOG and no --beacon\n";
        return 2;
    }
    CliSession session;
    FollowHistory kept(options, session.model, err);
    frames::FrameDecoder decoder({.dumpImages = false, .headerBlocks = false});
    ingest::FrameRoute route(session.model, session.window, decoder);
    std::string source = "listen";
    for (const std::string& text : options.listen)
        source += ' ' + text;
    route.SetSourceName(source);
    std::vector<std::unique_ptr<frames::FrameListener>> listeners;
    const auto notice
        = [&err](const std::string& text) { err << "quillmoor-cli: " << text << '\n'; };
    for (const std::string& text : options.listen) {
        frames::ListenAddress address;
        std::string error;
        if (!frames::ParseListenAddress(text, address, &error)) {
            err << "quillmoor-cli: --listen " << text << ": " << error << '\n';
            return 2;
        }
        listeners.push_back(
            std::make_unique<frames::FrameListener>(address, route.Output(), notice));
        if (!listeners.back()->Open(&error)) {
            err << "quillmoor-cli: " << error << '\n';
            return 1;
        }
        err << "quillmoor-cli: listening on " << address.Text() << '\n';
    }
    stopSignal = 0;
    CatchStopSignals();
    ChangePrinter printer(out);
    // Output that can no longer be written ends the run: the caller says why.
    // Each port's records are kept under its own name, as the window keeps them.
    const auto inTurn = [&](const frames::FrameListener& listener) {
        if (kept.active())
            kept.recorder().UseLogSource(
                "listen " + listener.address().Text(), options.station.value_or(""));
    };
    while (!stopSignal && out) {
        for (const auto& listener : listeners) {
            inTurn(*listener);
            listener->Poll();
        }
        printer.Print(session.model);
        kept.Keep();
        std::vector<pollfd> waiting;
        for (const auto& listener : listeners) {
            waiting.push_back({listener->listenDescriptor(), POLLIN, 0});
            if (listener->connected())
                waiting.push_back({listener->connectionDescriptor(), POLLIN, 0});
        }
        ::poll(waiting.data(), waiting.size(), kPollIntervalMs);
    }
    // The record still open is ended as at the end of a stream, and kept.
    route.Finish();
    printer.Print(session.model);
    kept.Keep();
    kept.Finish();
    out.flush();
    return 0;
}

} // namespace

int RunFollow(const CliOptions& options, std::ostream& out, std::ostream& err, int inputDescriptor)
{
    if (!options.listen.empty())
        return RunListen(options, out, err);
    if (options.logs.size() != 1) {
        err << "quillmoor-cli: 'follow' needs one LOG, or - for standard input\n";
        return 2;
    }
    const std::string& log = options.logs.front();
    for (const std::string* path : {&log, options.beaconFile ? &*options.beaconFile : nullptr}) {
        std::string error;
        if (path && !ingest::CheckFollowable(*path, &error)) {
            err << "quillmoor-cli: cannot follow " << *path << ": " << error << '\n';
            return 1;
        }
    }
    if (options.beaconFile && *options.beaconFile == ingest::kStandardInputName
        && log == ingest::kStandardInputName) {
        err << "quillmoor-cli: the log and the beacon file cannot both be standard input\n";
        return 2;
    }

    stopSignal = 0;
    CatchStopSignals();
    CliSession session;
    FollowHistory kept(options, session.model, err);
    const std::string logSource = kept.SourceName(log);
    const std::string beaconSource
        = options.beaconFile ? kept.SourceName(*options.beaconFile) : std::string();
    const std::string station = options.station.value_or("");
    kept.recorder().SetLogSource(logSource, station);
    kept.recorder().SetBeaconSource(beaconSource, station);
    // A beacon archive's reports are decoded as beacon lines, each keeping its receive time;
    // their records are the log's, those of the beacon file's lines the beacon file's.
    ingest::ContainerFollower follower(
        session.model, session.window, log, inputDescriptor, [&](frames::BeaconRow&& row) {
            kept.recorder().UseBeaconSource(logSource, station);
            AddBeaconRow(std::move(row), session);
        });
    follower.SetMaxLine(options.maxLine);
    std::optional<ingest::LineFollower> beacons;
    if (options.beaconFile) {
        beacons.emplace(*options.beaconFile, inputDescriptor);
        beacons->SetMaxLine(options.maxLine);
    }
    ChangePrinter printer(out);
    std::string lastError;

    const auto report = [&](const std::string& path, const ingest::TailStep& step) {
        const std::string error = step.error.empty() ? std::string() : path + ": " + step.error;
        if (!error.empty() && error != lastError)
            err << "quillmoor-cli: cannot follow " << error << '\n';
        for (const std::string& notice : step.notices)
            err << "quillmoor-cli: " << notice << '\n';
        if (step.restart == ingest::FollowRestart::kTruncated)
            err << "quillmoor-cli: " << path << " was truncated: read again from its start\n";
        if (step.restart == ingest::FollowRestart::kReplaced)
            err << "quillmoor-cli: " << path << " was replaced: read again from its start\n";
        if (step.restart == ingest::FollowRestart::kOverwritten)
            err << "quillmoor-cli: " << path << " was overwritten: read again from its start\n";
        lastError = error;
    };
    // Only the new lines are decoded; the records of the earlier ones stay.
    const auto addBeaconLines = [&](const std::vector<std::string>& lines) {
        kept.recorder().UseBeaconSource(beaconSource, station);
        beacon::AppendBeaconLines(lines, session.model, session.window);
    };

    bool storeFullSaid = false;
    for (;;) {
        bool more = false;
        const ingest::TailStep step = follower.Read();
        report(log, step);
        for (const std::string& notice : follower.TakeNotices())
            err << "quillmoor-cli: " << notice << '\n';
        more = more || step.more;
        if (beacons) {
            std::vector<std::string> lines;
            const ingest::TailStep beaconStep = beacons->Read(lines);
            report(*options.beaconFile, beaconStep);
            addBeaconLines(lines);
            more = more || beaconStep.more;
        }
        printer.Print(session.model);
        kept.Keep();
        if (!storeFullSaid
            && std::max({session.model.wodCount(), session.model.transceiverCount(),
                   session.model.ebn0Count(), session.model.beaconCount()})
                > model::kStoreCapacity) {
            storeFullSaid = true;
            err << "quillmoor-cli: store full: newer records are counted, not kept\n";
        }
        // Output that can no longer be written ends the run too: the caller says why.
        if (stopSignal || !out || follower.tail().ended() || (beacons && beacons->tail().ended()))
            break;
        if (!more)
            Wait(follower.tail().standardInput() || (beacons && beacons->tail().standardInput())
                    ? inputDescriptor
                    : -1);
    }
    follower.Finish();
    for (const std::string& notice : follower.TakeNotices())
        err << "quillmoor-cli: " << notice << '\n';
    if (beacons) {
        std::string last = beacons->TakePartialLine();
        if (!last.empty())
            addBeaconLines({last});
    }
    printer.Print(session.model);
    kept.Keep();
    kept.Finish();
    out.flush();
    return 0;
}

} // namespace quillmoor::cli
