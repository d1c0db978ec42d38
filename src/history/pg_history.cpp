// SPDX-License-Identifier: ISC
#include "history/pg_history.h"

#include "history/byte_fields.h"
#include "history/history_place.h"
#include "history/recorder.h"
#include "history/series_cache.h"
#include "history/sqlite_statement.h"
#include "model/catalogue.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace quillmoor::history {

// The schema of version 1, as share/postgresql-history.sql holds it, and the step to version 2
// (share/postgresql-history-2.sql); pg_schema.cpp.in.
extern const char* const kPgSchemaSql;
extern const char* const kPgSchemaStep2Sql;

namespace {

// The steps from one schema version to the next after the first; step i makes version i + 2.
const char* const kPgMigrations[] = {kPgSchemaStep2Sql};
constexpr int kPgMigrationCount = 1;

// The advisory lock that keeps two programs from making the schema at once ("QMHS").
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(1364019283)";

// Microseconds from 1970 to 2000, PostgreSQL's epoch of its binary times.
constexpr std::int64_t kPgEpochUs = 946684800000000;
// How long a history that could not be reached is left alone before it is tried again.
constexpr auto kRetryPause = std::chrono::seconds(5);
// Records sent in one pipeline before their answers are read.
constexpr std::size_t kPipelineChunk = 256;
// Records sent from the outbox in one transaction.
constexpr int kOutboxChunk = 1000;

// The statement that adds or merges one record.
constexpr const char* kAddRecord
    = "SELECT quillmoor.add_record($1::bigint, $2::text,"
      " timestamptz 'epoch' + $3::bigint * interval '1 millisecond', $4::boolean,"
      " $5::boolean, $6::text, $7::text[], $8::text, $9::double precision[])";

// A result that clears itself.
class Result {
public:
    explicit Result(PGresult* result)
        : result_(result)
    {
    }
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return result_; }
    ExecStatusType status() const { return result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR; }
    bool ok() const { return status() == PGRES_COMMAND_OK || status() == PGRES_TUPLES_OK; }
    std::string state() const
    {
        const char* code = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
        return code ? code : "";
    }
    std::string_view Bytes(int row, int column) const
    {
        return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
    }
    bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column); }
    int rows() const { return PQntuples(result_); }

private:
    PGresult* result_;
};

std::string Trimmed(const char* text)
{
    std::string trimmed = text ? text : "";
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
        trimmed.pop_back();
    return trimmed;
}

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

// Big-endian numbers, as PostgreSQL's binary formats hold them.
void PutU64(std::string& out, std::uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}
bool GetU64(std::string_view& in, std::uint64_t& value)
{
    if (in.size() < 8)
        return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    in.remove_prefix(8);
    return true;
}

// A one-dimensional array in PostgreSQL's binary format: elements of type `oid`, each given
// as its bytes.
constexpr std::uint32_t kTextOid = 25;
constexpr std::uint32_t kFloat8Oid = 701;
void PutArrayHead(std::string& out, std::uint32_t oid, std::size_t count)
{
    PutU32(out, count ? 1 : 0);
    PutU32(out, 0); // no NULL
    PutU32(out, oid);
    if (count) {
        PutU32(out, static_cast<std::uint32_t>(count));
        PutU32(out, 1);
    }
}
std::string TextArray(const std::vector<std::string_view>& texts)
{
    std::string out;
    PutArrayHead(out, kTextOid, texts.size());
    for (const std::string_view text : texts)
        PutSized(out, text);
    return out;
}
std::string Float8Array(const std::vector<double>& values)
{
    std::string out;
    PutArrayHead(out, kFloat8Oid, values.size());
    for (const double value : values) {
        PutU32(out, 8);
        PutU64(out, std::bit_cast<std::uint64_t>(value));
    }
    return out;
}
// The elements of a one-dimensional binary array (a NULL one as empty).
bool ReadArray(std::string_view in, std::vector<std::string_view>& elements)
{
    elements.clear();
    std::uint32_t dims = 0, hasNull = 0, oid = 0;
    if (!GetU32(in, dims) || !GetU32(in, hasNull) || !GetU32(in, oid) || dims > 1)
        return false;
    if (dims == 0)
        return true;
    std::uint32_t count = 0, lower = 0;
    if (!GetU32(in, count) || !GetU32(in, lower))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        if (!GetU32(in, length))
            return false;
        if (length == 0xFFFFFFFF) {
            elements.emplace_back();
            continue;
        }
        if (in.size() < length)
            return false;
        elements.push_back(in.substr(0, length));
        in.remove_prefix(length);
    }
    return true;
}
std::int64_t Int64Of(std::string_view bytes)
{
    std::uint64_t value = 0;
    GetU64(bytes, value);
    return static_cast<std::int64_t>(value);
}
double DoubleOf(std::string_view bytes)
{
    std::uint64_t value = 0;
    GetU64(bytes, value);
    return std::bit_cast<double>(value);
}
// Milliseconds since 1970 of a binary timestamptz.
std::int64_t MsOfTime(std::string_view bytes)
{
    const std::int64_t us = Int64Of(bytes) + kPgEpochUs;
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

model::Store StoreOf(std::string_view name)
{
    for (const model::Store store : {model::Store::kWod, model::Store::kTransceiver,
             model::Store::kEbN0, model::Store::kBeacon}) {
        if (StoreName(store) == name)
            return store;
    }
    return model::Store::kWod;
}

// Parameters of one statement, kept alive while it runs.
class Parameters {
public:
    void Text(std::string text) { Add(std::move(text), 0); }
    void Binary(std::string bytes) { Add(std::move(bytes), 1); }
    void Null()
    {
        values_.emplace_back();
        nulls_.push_back(true);
        formats_.push_back(0);
    }
    int count() const { return static_cast<int>(values_.size()); }
    // Pointers into the values, once they are all given.
    void Finish()
    {
        pointers_.clear();
        lengths_.clear();
        for (std::size_t i = 0; i < values_.size(); ++i) {
            pointers_.push_back(nulls_[i] ? nullptr : values_[i].data());
            lengths_.push_back(static_cast<int>(values_[i].size()));
        }
    }
    const char* const* values() const { return pointers_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    void Add(std::string value, int format)
    {
        values_.push_back(std::move(value));
        nulls_.push_back(false);
        formats_.push_back(format);
    }
    std::vector<std::string> values_;
    std::vector<bool> nulls_;
    std::vector<int> formats_;
    std::vector<const char*> pointers_;
    std::vector<int> lengths_;
};

Result Exec(PGconn* conn, const char* sql, Parameters& parameters, int resultFormat = 1)
{
    parameters.Finish();
    return Result(PQexecParams(conn, sql, parameters.count(), nullptr, parameters.values(),
        parameters.lengths(), parameters.formats(), resultFormat));
}
// A statement without parameters (or several of them, as the schema is).
Result Exec(PGconn* conn, const char* sql)
{
    return Result(PQexec(conn, sql));
}

void AddRecordParameters(Parameters& parameters, const HistoryRecord& record)
{
    parameters.Text(std::to_string(static_cast<std::int64_t>(record.key)));
    parameters.Text(std::string(StoreName(record.store)));
    parameters.Text(std::to_string(record.utcMs));
    parameters.Text(record.readTime ? "t" : "f");
    parameters.Text(record.dateInferred ? "t" : "f");
    parameters.Text(record.timestamp);
    std::vector<std::string_view> stations;
    if (!record.station.empty())
        stations.push_back(record.station);
    for (const std::string& more : record.moreStations)
        stations.push_back(more);
    parameters.Binary(TextArray(stations));
    parameters.Text(record.source);
    parameters.Binary(Float8Array(record.values));
}

bool GetText(std::string_view& in, std::string& text)
{
    std::string_view bytes;
    if (!GetSized(in, bytes))
        return false;
    text.assign(bytes);
    return true;
}

// A SQLite step that failed, as a sentence.
std::string SqliteFailure(const std::string& path, sqlite3* db)
{
    return path + ": " + sqlite3_errmsg(db);
}

} // namespace

std::string EncodeOutboxRecord(const HistoryRecord& record)
{
    std::string out = "\x01"; // the encoding's version
    out += static_cast<char>(record.store);
    out += static_cast<char>(
        (record.readTime ? 1 : 0) | (record.dateInferred ? 2 : 0) | (record.fromFrame ? 4 : 0));
    PutU64(out, static_cast<std::uint64_t>(record.utcMs));
    PutU64(out, record.key);
    PutSized(out, record.timestamp);
    PutSized(out, record.source);
    PutSized(out, record.station);
    PutU32(out, static_cast<std::uint32_t>(record.moreStations.size()));
    for (const std::string& station : record.moreStations)
        PutSized(out, station);
    PutU32(out, static_cast<std::uint32_t>(record.values.size()));
    for (const double value : record.values)
        PutU64(out, std::bit_cast<std::uint64_t>(value));
    return out;
}

bool DecodeOutboxRecord(std::string_view in, HistoryRecord& record)
{
    if (in.size() < 3 || in[0] != '\x01' || static_cast<unsigned char>(in[1]) > 3)
        return false;
    record = HistoryRecord {};
    record.store = static_cast<model::Store>(in[1]);
    const auto flags = static_cast<unsigned char>(in[2]);
    record.readTime = flags & 1;
    record.dateInferred = flags & 2;
    record.fromFrame = flags & 4;
    in.remove_prefix(3);
    std::uint64_t utc = 0;
    std::uint32_t count = 0;
    if (!GetU64(in, utc) || !GetU64(in, record.key) || !GetText(in, record.timestamp)
        || !GetText(in, record.source) || !GetText(in, record.station) || !GetU32(in, count)
        || count > in.size())
        return false;
    record.utcMs = static_cast<std::int64_t>(utc);
    record.moreStations.resize(count);
    for (std::string& station : record.moreStations) {
        if (!GetText(in, station))
            return false;
    }
    if (!GetU32(in, count) || in.size() != std::size_t {count} * 8)
        return false;
    record.values.resize(count);
    for (double& value : record.values) {
        std::uint64_t bits = 0;
        GetU64(in, bits);
        value = std::bit_cast<double>(bits);
    }
    return true;
}

std::string PgHistory::DefaultOutboxPath()
{
    return DefaultHistoryPath();
}

std::size_t PgHistory::WaitingFor(const std::string& uri, const std::string& outboxPath)
{
    PgHistory history(uri, outboxPath, /*cachePath=*/"", /*write=*/false);
    return history.waiting();
}

PgHistory::PgHistory(std::string uri, std::string outboxPath, std::string cachePath, bool write)
    : uri_(std::move(uri))
    , shown_(ShownLocation(uri_))
    , outboxPath_(std::move(outboxPath))
    , write_(write)
    , cachePath_(std::move(cachePath))
{
}

PgHistory::~PgHistory()
{
    Drop();
}

void PgHistory::Drop()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    prepared_ = false;
}

bool PgHistory::connected() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

std::unique_ptr<PgHistory> PgHistory::Open(const std::string& uri, HistoryDb::Access access,
    std::string* error, const std::string& outboxPath, const std::string& cachePath)
{
    const bool write = access == HistoryDb::Access::kReadWrite;
    std::unique_ptr<PgHistory> history(new PgHistory(uri, outboxPath, cachePath, write));
    std::string why;
    const Link link = history->Connect(&why);
    if (link == Link::kRefused || (link == Link::kUnreachable && (!write || outboxPath.empty()))) {
        SetError(error, why);
        return nullptr;
    }
    if (link == Link::kUp && write)
        history->SendWaiting(nullptr);
    // The batches that follow at once wait rather than try again.
    if (link != Link::kUp)
        history->lastTry_ = std::chrono::steady_clock::now();
    return history;
}

PgHistory::Link PgHistory::Connect(std::string* error)
{
    if (connected() && prepared_)
        return Link::kUp;
    Drop();
    // A server that does not answer is given up after ten seconds, unless the URI says
    // otherwise (its own connect_timeout comes later and wins).
    const char* keywords[] = {"connect_timeout", "dbname", "application_name", nullptr};
    const char* values[] = {"10", uri_.c_str(), "quillmoor", nullptr};
    conn_ = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = Trimmed(PQerrorMessage(conn_));
        Drop();
        // Whether the server answers at all tells an unreachable one from a refusal; a
        // connection that timed out needs no second long wait to be told so.
        const char* pingKeywords[] = {"dbname", "connect_timeout", nullptr};
        const char* pingValues[] = {uri_.c_str(), "3", nullptr};
        const PGPing ping = PQpingParams(pingKeywords, pingValues, 1);
        if (ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT) {
            SetError(error, "cannot reach the history at " + shown_ + ": " + why);
            return Link::kUnreachable;
        }
        SetError(error, "the history at " + shown_ + " refused the connection: " + why);
        return Link::kRefused;
    }
    // The program's texts are Latin-1; the server converts them to the database's encoding.
    PQsetClientEncoding(conn_, "LATIN1");
    bool refused = true;
    if (!PrepareSchema(error, &refused)) {
        const bool lost = PQstatus(conn_) != CONNECTION_OK;
        Drop();
        return lost && !refused ? Link::kUnreachable : Link::kRefused;
    }
    if (write_) {
        Result prepared(PQprepare(conn_, "add_record", kAddRecord, 9, nullptr));
        if (!prepared.ok()) {
            SetError(error,
                "the history at " + shown_ + ": " + Trimmed(PQresultErrorMessage(prepared.get())));
            Drop();
            return Link::kRefused;
        }
    }
    prepared_ = true;
    return Link::kUp;
}

bool PgHistory::PrepareSchema(std::string* error, bool* refused)
{
    const auto fail = [&](const std::string& text, bool isRefusal) {
        SetError(error, text);
        *refused = isRefusal;
        Exec(conn_, "ROLLBACK");
        return false;
    };
    const auto serverSays
        = [&](const Result& result) { return Trimmed(PQresultErrorMessage(result.get())); };
    if (!Exec(conn_, "BEGIN").ok() || !Exec(conn_, kSchemaLock).ok())
        return fail("the history at " + shown_ + ": " + Trimmed(PQerrorMessage(conn_)), false);
    const Result found(Exec(conn_, "SELECT to_regclass('quillmoor.schema_version') IS NOT NULL"));
    if (!found.ok())
        return fail("the history at " + shown_ + ": " + serverSays(found), true);
    int version = 0;
    if (PQgetvalue(found.get(), 0, 0)[0] == 't') {
        const Result held(Exec(conn_, "SELECT max(version) FROM quillmoor.schema_version"));
        if (!held.ok())
            return fail("the history at " + shown_ + " cannot be read: " + serverSays(held), true);
        version = std::atoi(PQgetvalue(held.get(), 0, 0));
        if (version > kPgSchemaVersion)
            return fail("the history at " + shown_ + " has schema version "
                    + std::to_string(version) + ", newer than this program's ("
                    + std::to_string(kPgSchemaVersion) + "): update Quillmoor to use it",
                true);
    } else {
        if (!write_)
            return fail("the database at " + shown_ + " holds no Quillmoor history", true);
        const Result made(Exec(conn_, kPgSchemaSql));
        if (!made.ok())
            return fail("the database at " + shown_
                    + " holds no Quillmoor history, and it cannot be made there ("
                    + serverSays(made)
                    + "): have its administrator run 'quillmoor-cli history-admin'",
                true);
        for (const model::Channel& channel : model::Catalogue()) {
            Parameters parameters;
            parameters.Text(std::to_string(channel.number));
            parameters.Text(std::string(StoreName(channel.store)));
            parameters.Text(std::to_string(channel.number - FirstChannel(channel.store) + 1));
            parameters.Text(std::string(channel.caption));
            parameters.Text(std::string(channel.unit));
            const Result added(Exec(conn_,
                "INSERT INTO quillmoor.channels VALUES($1::integer, $2, $3::integer, $4, $5)",
                parameters, 0));
            if (!added.ok())
                return fail("the history at " + shown_ + ": " + serverSays(added), true);
        }
        version = 1;
    }
    // An older schema is brought up to date by a role that may change it (its owner, or
    // history-admin); anyone else reads and writes it as it is, since every later version only
    // adds to it (a plot then fetches every value each time, as the cache needs version 2).
    for (; write_ && version < kPgSchemaVersion; ++version) {
        const int step = version - 1;
        if (step >= kPgMigrationCount || !kPgMigrations[step])
            break;
        if (!Exec(conn_, "SAVEPOINT step").ok())
            return fail("the history at " + shown_ + ": " + Trimmed(PQerrorMessage(conn_)), false);
        const Result migrated(Exec(conn_, kPgMigrations[step]));
        if (!migrated.ok()) {
            if (migrated.state() == "42501" && Exec(conn_, "ROLLBACK TO SAVEPOINT step").ok())
                break;
            return fail("the history at " + shown_
                    + " cannot be brought up to date: " + serverSays(migrated),
                true);
        }
    }
    const Result committed(Exec(conn_, "COMMIT"));
    if (!committed.ok())
        return fail("the history at " + shown_ + ": " + serverSays(committed), false);
    schemaVersion_ = version;
    return true;
}

PgHistory::Link PgHistory::Send(
    std::span<const HistoryRecord> records, BatchResult* result, std::string* error)
{
    // A deadlock between two writers merging the same records in another order ends one of
    // them; that one tries again.
    for (int attempt = 0;; ++attempt) {
        BatchResult counted;
        std::string why;
        std::string state;
        bool ok = Exec(conn_, "BEGIN").ok();
        // The records go out in a pipeline, a chunk at a time, so that a batch does not wait
        // for one round trip per record; a chunk's answers are read before the next is sent,
        // so neither side's buffers fill while the other waits.
        if (ok && PQenterPipelineMode(conn_) != 1)
            ok = false;
        for (std::size_t start = 0; ok && start < records.size(); start += kPipelineChunk) {
            const std::size_t end = std::min(records.size(), start + kPipelineChunk);
            for (std::size_t i = start; i < end; ++i) {
                Parameters parameters;
                AddRecordParameters(parameters, records[i]);
                parameters.Finish();
                if (PQsendQueryPrepared(conn_, "add_record", parameters.count(),
                        parameters.values(), parameters.lengths(), parameters.formats(), 0)
                    != 1) {
                    why = Trimmed(PQerrorMessage(conn_));
                    ok = false;
                    break;
                }
            }
            if (PQpipelineSync(conn_) != 1) {
                why = Trimmed(PQerrorMessage(conn_));
                ok = false;
                break;
            }
            for (bool synced = false; !synced;) {
                PGresult* next = PQgetResult(conn_);
                if (!next) {
                    if (PQstatus(conn_) != CONNECTION_OK) {
                        ok = false;
                        break;
                    }
                    continue;
                }
                const Result answer(next);
                switch (answer.status()) {
                case PGRES_PIPELINE_SYNC:
                    synced = true;
                    break;
                case PGRES_TUPLES_OK:
                    if (PQgetvalue(answer.get(), 0, 0)[0] == 't')
                        ++counted.added;
                    else
                        ++counted.known;
                    break;
                case PGRES_PIPELINE_ABORTED:
                    ok = false;
                    break;
                default:
                    if (ok) {
                        why = Trimmed(PQresultErrorMessage(answer.get()));
                        state = answer.state();
                    }
                    ok = false;
                    break;
                }
            }
            if (PQstatus(conn_) != CONNECTION_OK)
                break;
        }
        if (PQstatus(conn_) == CONNECTION_OK && PQpipelineStatus(conn_) != PQ_PIPELINE_OFF
            && PQexitPipelineMode(conn_) != 1)
            ok = false;
        if (ok) {
            const Result committed(Exec(conn_, "COMMIT"));
            if (committed.ok()) {
                if (result) {
                    result->added += counted.added;
                    result->known += counted.known;
                }
                return Link::kUp;
            }
            why = Trimmed(PQresultErrorMessage(committed.get()));
            state = committed.state();
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            SetError(error, "lost the history at " + shown_ + ": " + why);
            Drop();
            return Link::kUnreachable;
        }
        Exec(conn_, "ROLLBACK");
        if ((state == "40P01" || state == "40001") && attempt < 20)
            continue;
        SetError(error, "the history at " + shown_ + " refused a batch of records: " + why);
        return Link::kRefused;
    }
}

bool PgHistory::OpenLocal(std::string* error)
{
    if (local_)
        return true;
    if (outboxPath_.empty()) {
        SetError(error, "no local history keeps what waits for " + shown_);
        return false;
    }
    local_ = HistoryDb::Open(outboxPath_, HistoryDb::Access::kReadWrite, error);
    return local_ != nullptr;
}

bool PgHistory::Queue(std::span<const HistoryRecord> records, std::string* error)
{
    if (!OpenLocal(error))
        return false;
    sqlite3* db = local_->handle();
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        SetError(error, SqliteFailure(outboxPath_, db));
        return false;
    }
    Statement insert(db, "INSERT INTO outbox(target, record) VALUES(?, ?)");
    for (const HistoryRecord& record : records) {
        insert.Reset();
        insert.BindText(1, shown_);
        const std::string bytes = EncodeOutboxRecord(record);
        insert.BindBlob(2, bytes);
        if (insert.Step() != SQLITE_DONE) {
            SetError(error, SqliteFailure(outboxPath_, db));
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        SetError(error, SqliteFailure(outboxPath_, db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // The local history keeps them too, as it keeps what this station reads.
    std::string ignored;
    local_->WriteBatch(records, nullptr, &ignored);
    return true;
}

std::size_t PgHistory::waiting()
{
    if (!local_) {
        std::error_code missing;
        if (outboxPath_.empty() || !std::filesystem::exists(outboxPath_, missing))
            return 0;
        std::string ignored;
        if (!OpenLocal(&ignored))
            return 0;
    }
    Statement count(local_->handle(), "SELECT count(*) FROM outbox WHERE target = ?");
    count.BindText(1, shown_);
    return count.Step() == SQLITE_ROW ? static_cast<std::size_t>(count.Int64(0)) : 0;
}

bool PgHistory::SendWaiting(std::string* error)
{
    if (waiting() == 0)
        return true;
    sqlite3* db = local_->handle();
    for (;;) {
        std::vector<HistoryRecord> records;
        std::int64_t last = 0;
        {
            Statement select(db,
                "SELECT id, record FROM outbox WHERE target = ? ORDER BY id LIMIT "
                    + std::to_string(kOutboxChunk));
            select.BindText(1, shown_);
            while (select.Step() == SQLITE_ROW) {
                last = select.Int64(0);
                HistoryRecord record;
                // A blob that holds no record (written by a later program) is left out.
                if (DecodeOutboxRecord(select.Blob(1), record))
                    records.push_back(std::move(record));
            }
        }
        if (last == 0)
            return true;
        if (Connect(error) != Link::kUp)
            return false;
        if (Send(records, nullptr, error) != Link::kUp)
            return false;
        // Only what the server committed leaves the outbox.
        Statement remove(db, "DELETE FROM outbox WHERE target = ? AND id <= ?");
        remove.BindText(1, shown_);
        remove.BindInt64(2, last);
        if (remove.Step() != SQLITE_DONE) {
            SetError(error, SqliteFailure(outboxPath_, db));
            return false;
        }
    }
}

bool PgHistory::WriteBatch(
    std::span<const HistoryRecord> records, BatchResult* result, std::string* error)
{
    if (records.empty())
        return true;
    std::string why;
    Link link = Link::kUnreachable;
    // Records go out in the order they came: none passes those that wait. A server that could
    // not be reached a moment ago is not tried again yet: the batch waits in the outbox.
    if (!connected() && std::chrono::steady_clock::now() - lastTry_ < kRetryPause
        && (waiting() > 0 || !outboxPath_.empty())) {
        link = Link::kUnreachable;
    } else {
        lastTry_ = std::chrono::steady_clock::now();
        link = Connect(&why);
        if (link == Link::kUp && !SendWaiting(&why))
            link = connected() ? Link::kRefused : Link::kUnreachable;
        if (link == Link::kUp)
            link = Send(records, result, &why);
        // The pause runs from the end of a failed try: a server that takes its connect timeout
        // to fail is not waited for again by each batch that follows at once.
        if (link != Link::kUp)
            lastTry_ = std::chrono::steady_clock::now();
    }
    if (link == Link::kUp)
        return true;
    if (link == Link::kRefused) {
        // Nothing is lost: the batch waits as well, and the refusal is said every time.
        std::string queued;
        if (Queue(records, &queued))
            why += "; the records wait in " + outboxPath_;
        SetError(error, why);
        return false;
    }
    return Queue(records, error);
}

std::string PgHistory::SourceName(const std::string& path)
{
    return LogSourceName(path);
}

namespace {

// The names of a binary text[] of stations, ", " between them.
std::string JoinedStations(std::string_view array, std::vector<std::string_view>& names)
{
    std::string joined;
    if (ReadArray(array, names)) {
        for (const std::string_view name : names) {
            if (!joined.empty())
                joined += ", ";
            joined += name;
        }
    }
    return joined;
}

// The store of a channel asked for over a time range, if both are ones to read.
std::optional<model::Store> StoreOfQuery(int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    if (channel < 0 || channel >= model::kChannelCount || fromUtcMs > toUtcMs)
        return std::nullopt;
    return model::Catalogue()[static_cast<std::size_t>(channel)].store;
}

// How many channels' series the cache keeps: about 16 bytes a value, a few megabytes for a
// channel over a million records.
constexpr int kCachedSeries = 32;

} // namespace

std::int32_t PgHistory::StationSetId(const std::string& names)
{
    if (names.empty())
        return 0;
    const auto [at, added]
        = stationIds_.try_emplace(names, static_cast<std::int32_t>(stationNames_.size() + 1));
    if (added)
        stationNames_.push_back(names);
    return at->second;
}

std::vector<SeriesPoint> PgHistory::QueryChannel(
    int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    return Query(channel, fromUtcMs, toUtcMs, /*cached=*/true);
}

std::vector<SeriesPoint> PgHistory::QueryChannelUncached(
    int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    return Query(channel, fromUtcMs, toUtcMs, /*cached=*/false);
}

std::vector<SeriesPoint> PgHistory::Query(
    int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs, bool cached)
{
    std::vector<SeriesPoint> points;
    const std::optional<model::Store> asked = StoreOfQuery(channel, fromUtcMs, toUtcMs);
    if (!asked || Connect(nullptr) != Link::kUp)
        return points;
    const model::Store store = *asked;
    if (cached && schemaVersion_ >= 2 && !cachePath_.empty() && !cacheFailed_) {
        if (!cache_) {
            // A cache that cannot be made is no failure of the history: reads fetch everything.
            cache_ = SeriesCache::Open(cachePath_, nullptr);
            cacheFailed_ = !cache_;
        }
        if (cache_
            && QueryCached(store, channel - FirstChannel(store) + 1, fromUtcMs, toUtcMs, points))
            return points;
        points.clear();
        if (!connected())
            return points;
    }
    return FetchChannel(store, channel, fromUtcMs, toUtcMs);
}

bool PgHistory::QueryCached(model::Store store, int slot, std::int64_t fromUtcMs,
    std::int64_t toUtcMs, std::vector<SeriesPoint>& points)
{
    // The file's transaction is held from the server's snapshot to the blocks' writing, so
    // that another program's refresh of the same series never interleaves with this one.
    if (!cache_->Begin())
        return false;
    bool serverOpen = false;
    const auto fail = [&] {
        if (serverOpen)
            Exec(conn_, "ROLLBACK");
        cache_->Rollback();
        return false;
    };
    // One snapshot of the server for all that is read: its xmin is the oldest transaction
    // still running, so every change it does not show was made by a transaction at or above
    // it, and the next refresh, fetching what changed from there on, finds it. (Compiling the
    // plan of a whole table's read, JIT, costs more than it gains here.)
    if (!Exec(conn_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL jit = off").ok())
        return fail();
    serverOpen = true;
    const Result state(Exec(conn_,
        "SELECT pg_snapshot_xmin(pg_current_snapshot())::text,"
        " (SELECT system_identifier FROM pg_control_system())::text || '/' || id::text,"
        " removals FROM quillmoor.history_identity"));
    if (!state.ok() || state.rows() != 1) {
        // A server that answers but will not tell (a role kept from pg_control_system) is read
        // without the cache from now on.
        cacheFailed_ = connected();
        return fail();
    }
    const std::uint64_t xmin = std::strtoull(PQgetvalue(state.get(), 0, 0), nullptr, 10);
    const std::string history = PQgetvalue(state.get(), 0, 1);
    const std::int64_t removals = std::strtoll(PQgetvalue(state.get(), 0, 2), nullptr, 10);
    const int storeNumber = static_cast<int>(store);
    const std::optional<SeriesCache::Series> held = cache_->Find(history, storeNumber, slot);
    // A series filled before records were removed (or from a server whose transaction numbers
    // went back, a history restored elsewhere) is fetched whole again.
    const bool whole = !held || held->removals != removals || held->xmin > xmin;
    Parameters parameters;
    parameters.Text(std::to_string(slot));
    parameters.Text(std::string(StoreName(store)));
    std::string sql = "SELECT utc, vals[$1::integer], stations, written FROM quillmoor.records"
                      " WHERE store = $2";
    std::vector<std::int64_t> stale;
    if (!whole) {
        Parameters since;
        since.Text(std::string(StoreName(store)));
        since.Text(std::to_string(held->xmin));
        const std::string changedSql = "SELECT DISTINCT written >> "
            + std::to_string(kSeriesBlockShift)
            + " FROM quillmoor.records WHERE store = $1 AND changed >= $2::xid8";
        const Result changed(Exec(conn_, changedSql.c_str(), since, /*resultFormat=*/0));
        if (!changed.ok())
            return fail();
        for (int row = 0; row < changed.rows(); ++row)
            stale.push_back(std::strtoll(PQgetvalue(changed.get(), row, 0), nullptr, 10));
        // Each stale block's rows by the index on their numbers: one range of numbers each,
        // written out, so that the planner sees how few rows they are.
        std::string ranges;
        for (const std::int64_t block : stale) {
            ranges += std::string(ranges.empty() ? "" : " OR ")
                + "(written >= " + std::to_string(block << kSeriesBlockShift) + " AND written < "
                + std::to_string((block + 1) << kSeriesBlockShift) + ")";
        }
        sql += " AND (" + ranges + ")";
    }
    // The rows of the stale blocks, or of every block; nothing to fetch when nothing changed.
    std::vector<SeriesRow> rows;
    std::vector<std::string> stationSets;
    if (whole || !stale.empty()) {
        const Result found(Exec(conn_, sql.c_str(), parameters));
        if (!found.ok())
            return fail();
        rows.reserve(static_cast<std::size_t>(found.rows()));
        // Each distinct array of stations is joined once.
        std::unordered_map<std::string_view, std::uint32_t> setOf;
        std::vector<std::string_view> names;
        for (int row = 0; row < found.rows(); ++row) {
            const std::string_view stations = found.Bytes(row, 2);
            auto set = setOf.find(stations);
            if (set == setOf.end()) {
                set = setOf.emplace(stations, static_cast<std::uint32_t>(stationSets.size())).first;
                stationSets.push_back(JoinedStations(stations, names));
            }
            rows.push_back({MsOfTime(found.Bytes(row, 0)), Int64Of(found.Bytes(row, 3)),
                found.IsNull(row, 1) ? 0.0 : DoubleOf(found.Bytes(row, 1)), set->second});
        }
    }
    if (!Exec(conn_, "COMMIT").ok())
        return fail();
    serverOpen = false;

    if (whole && !cache_->Drop(history, storeNumber, slot))
        return fail();
    std::sort(rows.begin(), rows.end(),
        [](const SeriesRow& a, const SeriesRow& b) { return a.written < b.written; });
    // Every stale block is written again; one that lost its rows (removed records) goes.
    std::vector<std::int64_t> written;
    for (std::size_t at = 0; at < rows.size();) {
        const std::int64_t block = SeriesBlockOf(rows[at].written);
        std::size_t end = at;
        while (end < rows.size() && SeriesBlockOf(rows[end].written) == block)
            ++end;
        if (!cache_->PutBlock(history, storeNumber, slot, block,
                MakeSeriesBlock(std::span(rows).subspan(at, end - at), stationSets)))
            return fail();
        written.push_back(block);
        at = end;
    }
    for (const std::int64_t block : stale) {
        if (!std::binary_search(written.begin(), written.end(), block)
            && !cache_->DropBlock(history, storeNumber, slot, block))
            return fail();
    }
    if (!cache_->Put(history, storeNumber, slot, {xmin, removals})
        || !cache_->KeepRecent(kCachedSeries))
        return fail();
    SeriesJoin join(fromUtcMs, toUtcMs, storeNumber,
        [this](const std::string& names) { return StationSetId(names); });
    if (!cache_->Blocks(history, storeNumber, slot, fromUtcMs, toUtcMs,
            [&join](const SeriesBlock& block) { join.Add(block); })) {
        // A block that cannot be read back: the series is forgotten, to be fetched whole.
        cache_->Drop(history, storeNumber, slot);
        cache_->Commit();
        return false;
    }
    if (!cache_->Commit())
        return false;
    points = join.Finish();
    return true;
}

std::vector<SeriesPoint> PgHistory::FetchChannel(
    model::Store store, int channel, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    std::vector<SeriesPoint> points;
    // The plain way, which the cache must give point for point.
    Parameters parameters;
    parameters.Text(std::to_string(channel - FirstChannel(store) + 1));
    parameters.Text(std::string(StoreName(store)));
    parameters.Text(std::to_string(fromUtcMs));
    parameters.Text(std::to_string(toUtcMs));
    // No order is asked of the server: for a long span it reads the table straight through
    // rather than by the index, and the rows, written mostly in time order, are put in order
    // here. Each record's stations come as their array, joined here once per distinct one.
    const Result found(Exec(conn_,
        "SELECT utc, vals[$1::integer], stations, written FROM quillmoor.records"
        " WHERE store = $2"
        " AND utc >= timestamptz 'epoch' + $3::bigint * interval '1 millisecond'"
        " AND utc <= timestamptz 'epoch' + $4::bigint * interval '1 millisecond'",
        parameters));
    if (!found.ok())
        return points;
    const int rows = found.rows();
    points.reserve(static_cast<std::size_t>(rows));
    std::vector<std::int64_t> written;
    written.reserve(static_cast<std::size_t>(rows));
    std::string lastStations;
    std::int32_t lastStation = 0;
    std::vector<std::string_view> names;
    bool sorted = true;
    for (int row = 0; row < rows; ++row) {
        const std::string_view stations = found.Bytes(row, 2);
        if (row == 0 || stations != lastStations) {
            lastStations.assign(stations);
            lastStation = StationSetId(JoinedStations(stations, names));
        }
        const SeriesPoint point {MsOfTime(found.Bytes(row, 0)),
            found.IsNull(row, 1) ? 0.0 : DoubleOf(found.Bytes(row, 1)),
            static_cast<std::int32_t>(store), lastStation};
        const std::int64_t order = Int64Of(found.Bytes(row, 3));
        if (!points.empty()
            && (point.utcMs < points.back().utcMs
                || (point.utcMs == points.back().utcMs && order < written.back())))
            sorted = false;
        points.push_back(point);
        written.push_back(order);
    }
    if (!sorted) {
        std::vector<std::size_t> place(points.size());
        for (std::size_t i = 0; i < place.size(); ++i)
            place[i] = i;
        std::sort(place.begin(), place.end(), [&](std::size_t a, std::size_t b) {
            return points[a].utcMs != points[b].utcMs ? points[a].utcMs < points[b].utcMs
                                                      : written[a] < written[b];
        });
        std::vector<SeriesPoint> ordered;
        ordered.reserve(points.size());
        for (const std::size_t i : place)
            ordered.push_back(points[i]);
        points = std::move(ordered);
    }
    return points;
}

std::optional<std::size_t> PgHistory::CountAtReadTime(
    model::Store store, std::int64_t fromUtcMs, std::int64_t toUtcMs)
{
    if (Connect(nullptr) != Link::kUp)
        return std::nullopt;
    Parameters parameters;
    parameters.Text(std::string(StoreName(store)));
    parameters.Text(std::to_string(fromUtcMs));
    parameters.Text(std::to_string(toUtcMs));
    const Result counted(Exec(conn_,
        "SELECT count(*) FROM quillmoor.records WHERE store = $1 AND read_time"
        " AND utc >= timestamptz 'epoch' + $2::bigint * interval '1 millisecond'"
        " AND utc <= timestamptz 'epoch' + $3::bigint * interval '1 millisecond'",
        parameters, /*resultFormat=*/0));
    if (!counted.ok() || counted.rows() != 1)
        return std::nullopt;
    return static_cast<std::size_t>(std::strtoull(PQgetvalue(counted.get(), 0, 0), nullptr, 10));
}

std::string PgHistory::StationName(std::int32_t stationId)
{
    if (stationId < 1 || static_cast<std::size_t>(stationId) > stationNames_.size())
        return {};
    return stationNames_[static_cast<std::size_t>(stationId - 1)];
}

std::optional<std::pair<std::int64_t, std::int64_t>> PgHistory::TimeSpan()
{
    if (Connect(nullptr) != Link::kUp)
        return std::nullopt;
    Parameters none;
    const Result span(
        Exec(conn_, "SELECT min(utc), max(utc) FROM quillmoor.records", none, /*binary=*/1));
    if (!span.ok() || span.rows() != 1 || span.IsNull(0, 0))
        return std::nullopt;
    return std::pair {MsOfTime(span.Bytes(0, 0)), MsOfTime(span.Bytes(0, 1))};
}

bool PgHistory::ReadRecords(
    const RecordFilter& filter, std::vector<StoredRecord>& records, std::string* error)
{
    if (Connect(error) != Link::kUp)
        return false;
    Parameters parameters;
    for (const auto& bound : {filter.fromUtcMs, filter.toUtcMs}) {
        if (bound)
            parameters.Text(std::to_string(*bound));
        else
            parameters.Null();
    }
    if (filter.station)
        parameters.Text(*filter.station);
    else
        parameters.Null();
    const Result found(Exec(conn_,
        "SELECT store, utc, read_time, date_inferred, stamp, stations, sources, source_utc,"
        " source_read, vals, source_inferred FROM quillmoor.records"
        " WHERE ($1::bigint IS NULL"
        "  OR utc >= timestamptz 'epoch' + $1::bigint * interval '1 millisecond')"
        " AND ($2::bigint IS NULL"
        "  OR utc <= timestamptz 'epoch' + $2::bigint * interval '1 millisecond')"
        " AND ($3::text IS NULL OR $3::text = ANY (stations)) ORDER BY utc, written",
        parameters));
    if (!found.ok()) {
        SetError(
            error, "the history at " + shown_ + ": " + Trimmed(PQresultErrorMessage(found.get())));
        return false;
    }
    std::vector<std::string_view> stations, sources, times, reads, values, inferred;
    for (int row = 0; row < found.rows(); ++row) {
        if (!ReadArray(found.Bytes(row, 5), stations) || !ReadArray(found.Bytes(row, 6), sources)
            || !ReadArray(found.Bytes(row, 7), times) || !ReadArray(found.Bytes(row, 8), reads)
            || !ReadArray(found.Bytes(row, 9), values)
            || !ReadArray(found.Bytes(row, 10), inferred)) {
            SetError(error, "the history at " + shown_ + " sent a record that cannot be read");
            return false;
        }
        StoredRecord record;
        record.store = StoreOf(found.Bytes(row, 0));
        record.utcMs = MsOfTime(found.Bytes(row, 1));
        record.readTime = found.Bytes(row, 2) == std::string_view("\x01", 1);
        record.dateInferred = found.Bytes(row, 3) == std::string_view("\x01", 1);
        record.timestamp = found.Bytes(row, 4);
        for (const std::string_view station : stations)
            record.stations.emplace_back(station);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            SourceReceipt receipt;
            receipt.name = sources[i];
            receipt.utcMs = i < times.size() && times[i].size() == 8 ? MsOfTime(times[i]) : 0;
            receipt.readTime = i < reads.size() && reads[i] == std::string_view("\x01", 1);
            receipt.dateInferred
                = i < inferred.size() && inferred[i] == std::string_view("\x01", 1);
            record.sources.push_back(std::move(receipt));
        }
        if (!record.sources.empty())
            record.source = record.sources.front().name;
        record.values.assign(static_cast<std::size_t>(ChannelCount(record.store)), 0.0);
        for (std::size_t i = 0; i < values.size() && i < record.values.size(); ++i)
            record.values[i] = values[i].size() == 8 ? DoubleOf(values[i]) : 0.0;
        records.push_back(std::move(record));
    }
    return true;
}

bool PgHistory::AddReaderRole(std::string* error)
{
    if (Connect(error) != Link::kUp)
        return false;
    const Result made(Exec(conn_,
        "DO $$ BEGIN"
        " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'quillmoor_reader') THEN"
        "  CREATE ROLE quillmoor_reader NOLOGIN; END IF;"
        " GRANT USAGE ON SCHEMA quillmoor TO quillmoor_reader;"
        " GRANT SELECT ON ALL TABLES IN SCHEMA quillmoor TO quillmoor_reader;"
        " END $$"));
    if (!made.ok()) {
        SetError(error,
            "the history at " + shown_
                + " cannot make the reader role: " + Trimmed(PQresultErrorMessage(made.get())));
        return false;
    }
    return true;
}

bool PgHistory::AddStationRole(const std::string& station, std::string* error)
{
    if (station.empty() || station.size() > 45) {
        SetError(error, "a station's name for a role is 1 to 45 bytes long");
        return false;
    }
    if (!AddReaderRole(error))
        return false;
    const std::string role = "quillmoor_station_" + station;
    char* quoted = PQescapeIdentifier(conn_, role.data(), role.size());
    if (!quoted) {
        SetError(error, Trimmed(PQerrorMessage(conn_)));
        return false;
    }
    const std::string identifier = quoted;
    PQfreemem(quoted);
    Parameters parameters;
    parameters.Text(role);
    parameters.Text(station);
    const std::string create = "CREATE ROLE " + identifier + " NOLOGIN IN ROLE quillmoor_reader";
    const std::string grant = "GRANT EXECUTE ON FUNCTION quillmoor.add_record(bigint, text,"
                              " timestamptz, boolean, boolean, text, text[], text,"
                              " double precision[]) TO "
        + identifier;
    bool ok = Exec(conn_, "BEGIN").ok();
    std::string why;
    const auto step = [&](Result result) {
        if (ok && !result.ok()) {
            why = Trimmed(PQresultErrorMessage(result.get()));
            ok = false;
        }
    };
    Parameters named;
    named.Text(role);
    const Result exists(
        Exec(conn_, "SELECT 1 FROM pg_roles WHERE rolname = $1", named, /*binary=*/0));
    if (ok && exists.ok() && exists.rows() == 0)
        step(Exec(conn_, create.c_str()));
    if (ok)
        step(Exec(conn_, grant.c_str()));
    if (ok)
        step(Exec(conn_,
            "INSERT INTO quillmoor.station_roles(role, station) VALUES($1, $2)"
            " ON CONFLICT (role) DO UPDATE SET station = excluded.station",
            parameters, 0));
    if (ok)
        step(Exec(conn_, "COMMIT"));
    if (!ok) {
        Exec(conn_, "ROLLBACK");
        SetError(error, "the history at " + shown_ + " cannot make the role " + role + ": " + why);
    }
    return ok;
}

std::vector<std::pair<std::string, std::string>> PgHistory::StationRoles(std::string* error)
{
    std::vector<std::pair<std::string, std::string>> roles;
    if (Connect(error) != Link::kUp)
        return roles;
    const Result found(
        Exec(conn_, "SELECT role, station FROM quillmoor.station_roles ORDER BY station"));
    if (!found.ok()) {
        SetError(error, Trimmed(PQresultErrorMessage(found.get())));
        return roles;
    }
    for (int row = 0; row < found.rows(); ++row)
        roles.emplace_back(found.Bytes(row, 0), found.Bytes(row, 1));
    return roles;
}

} // namespace quillmoor::history
