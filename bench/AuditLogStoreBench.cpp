// Audit log store against the plain sqlite3 C API: 10,000 runs of 10 steps appended one
// transaction per run, then read back whole. Databases live in fresh temporary folders.
//
// AppendVersusBareInsert interleaves, run by run, AuditLogStore::append with a bare insert of the
// same rows on one open connection with the store's durability (write-ahead log, the same
// synchronous setting, one immediate transaction per run), and prints the median time of each
// and their ratio. Goal: a ratio of at most 1.5.
#include "core/audit/AuditLogStore.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// AppendVersusBareInsert indexes the first 300 of these runs, so the count must stay at 300 or
// more. The other four benchmarks multiply by it to report their item counts.
constexpr int kRuns = 10'000;
// Each run becomes 1 run row, 10 timing rows and 10 record rows, so a full data set of 10,000 runs
// is 210,000 rows.
constexpr int kSteps = 10;

using bench::ScratchFolder;

// Runs differ only in their random id and in status. The fixed texts keep the row size nearly
// constant, so per-run times can be compared with each other.
AuditRun makeRun(int index) {
    AuditRun run(UUID::random());
    run.flowID = "receipts-to-folder-v1";
    run.flowName = "Receipts to folder";
    run.timestamp = "2026-03-01 09:30";
    run.trigger = "Manual";
    // Zero is the failing case: indexes 0, 7, 14 and so on give "Failed", the rest "Success".
    run.status = index % 7 ? "Success" : "Failed";
    run.outputSummary = "Filed 12 receipts into 2026-02";
    run.minutesSaved = 15;
    run.llmCostUSD = 0.0123;
    run.durationSeconds = 42.5;
    run.outputFolder = "/home/user/Receipts/2026-02";
    // A timing and a record with the same index share one step id. Durations run from 0.0 for step
    // 0 to 2.25 for step 9, and the empty last field of each record takes the NULL path when it is
    // bound.
    for (int step = 0; step < kSteps; ++step) {
        std::string id = "step-" + std::to_string(step);
        run.stepTimings.push_back({id, "Step " + std::to_string(step), 0.25 * step});
        run.stepRecords.push_back({id, "Step " + std::to_string(step),
                                   R"({"query":"has:attachment after:2026/02/01","limit":50})",
                                   R"({"messages":[{"id":"18c1f2","subject":"Invoice 2026-02"}]})", std::nullopt});
    }
    return run;
}

std::vector<AuditRun> makeRuns() {
    std::vector<AuditRun> runs;
    runs.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) runs.push_back(makeRun(i));
    return runs;
}

const std::vector<AuditRun>& sampleRuns() {
    // Built on the first call and then shared, so every benchmark in the process writes the same
    // ids and texts. Callers fetch the reference before their timing loop, which keeps the cost of
    // generating the runs out of the results.
    static const std::vector<AuditRun> runs = makeRuns();
    return runs;
}

// ---- Plain C API: one connection, the same statements, no error handling beyond checks.

void check(int result, int expected, sqlite3* db) {
    // The expected code is a parameter because opening, preparing and exec succeed with SQLITE_OK,
    // while a stepped insert finishes with SQLITE_DONE. The message belongs to the connection's
    // latest call, so check has to run directly after the call it tests.
    if (result != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

void plainCreateSchema(sqlite3* db) {
    // One exec call runs all five statements in order. The two indexes on (run_id, position) let
    // plainReadAll find the steps of one run already in order, and keeping them up to date is part
    // of the measured insert cost.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS audit_runs (id TEXT PRIMARY KEY NOT NULL, flow_id TEXT NOT NULL, flow_name TEXT "
        "NOT NULL, timestamp TEXT NOT NULL, trigger TEXT NOT NULL, status TEXT NOT NULL, output_summary TEXT NOT NULL, "
        "minutes_saved INTEGER NOT NULL, llm_cost_usd REAL NOT NULL, duration_seconds REAL NOT NULL, output_folder "
        "TEXT);"
        "CREATE TABLE IF NOT EXISTS audit_step_timings (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id TEXT NOT NULL, "
        "position INTEGER NOT NULL, step_id TEXT NOT NULL, title TEXT NOT NULL, duration_seconds REAL NOT NULL, "
        "FOREIGN KEY (run_id) REFERENCES audit_runs(id) ON DELETE CASCADE);"
        "CREATE TABLE IF NOT EXISTS audit_step_records (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id TEXT NOT NULL, "
        "position INTEGER NOT NULL, step_id TEXT NOT NULL, title TEXT NOT NULL, input_json TEXT, output_json TEXT, "
        "error_json TEXT, FOREIGN KEY (run_id) REFERENCES audit_runs(id) ON DELETE CASCADE);"
        "CREATE INDEX IF NOT EXISTS idx_audit_step_timings_run_id ON audit_step_timings(run_id, position);"
        "CREATE INDEX IF NOT EXISTS idx_audit_step_records_run_id ON audit_step_records(run_id, position);";
    check(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK, db);
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the string may be
    // changed or destroyed before the statement is stepped. The length is passed explicitly, so a
    // zero byte inside the text does not cut it short. Parameter indexes start at 1.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindOptional(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
    // The NULL must be bound explicitly: sqlite3_reset keeps old bindings, so skipping the call
    // would store the previous row's value again. An empty but present string is stored as empty
    // text, not as NULL.
    if (text) bindText(statement, index, *text);
    else sqlite3_bind_null(statement, index);
}

// Same rule for SharedText, so the insert code can call bindOptional alike for either kind of
// field.
void bindOptional(sqlite3_stmt* statement, int index, const SharedText& text) {
    if (text) bindText(statement, index, *text);
    else sqlite3_bind_null(statement, index);
}

// Statements are prepared once, then reset and bound again for each row, so SQL parsing is paid
// three times in total rather than once per row. The run row goes in before its steps, which refer
// to it through run_id.
void plainInsertAll(sqlite3* db, const std::vector<AuditRun>& runs) {
    sqlite3_stmt* run = nullptr;
    sqlite3_stmt* timing = nullptr;
    sqlite3_stmt* record = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT OR REPLACE INTO audit_runs (id, flow_id, flow_name, timestamp, trigger, status, "
                             "output_summary, minutes_saved, llm_cost_usd, duration_seconds, output_folder) VALUES "
                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                             -1, &run, nullptr),
          SQLITE_OK, db);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO audit_step_timings (run_id, position, step_id, title, duration_seconds) "
                             "VALUES (?, ?, ?, ?, ?);",
                             -1, &timing, nullptr),
          SQLITE_OK, db);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO audit_step_records (run_id, position, step_id, title, input_json, "
                             "output_json, error_json) VALUES (?, ?, ?, ?, ?, ?, ?);",
                             -1, &record, nullptr),
          SQLITE_OK, db);
    for (const AuditRun& r : runs) {
        // IMMEDIATE takes the write lock here instead of at the first insert. The transaction
        // spans the run and its 20 step rows, so 21 rows share one commit and the whole data set
        // needs 10,000 commits.
        check(sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION;", nullptr, nullptr, nullptr), SQLITE_OK, db);
        std::string id = r.id.text();
        // A statement that has been stepped must be reset before it accepts new bindings. On the
        // first pass the reset does nothing.
        sqlite3_reset(run);
        bindText(run, 1, id);
        bindText(run, 2, r.flowID);
        bindText(run, 3, r.flowName);
        bindText(run, 4, r.timestamp);
        bindText(run, 5, r.trigger);
        bindText(run, 6, r.status);
        bindText(run, 7, r.outputSummary);
        sqlite3_bind_int64(run, 8, r.minutesSaved);
        sqlite3_bind_double(run, 9, r.llmCostUSD);
        sqlite3_bind_double(run, 10, r.durationSeconds);
        bindOptional(run, 11, r.outputFolder);
        check(sqlite3_step(run), SQLITE_DONE, db);
        for (std::size_t i = 0; i < r.stepTimings.size(); ++i) {
            sqlite3_reset(timing);
            bindText(timing, 1, id);
            // The vector index is stored as position, which is what lets a reader restore the
            // order of the steps.
            sqlite3_bind_int64(timing, 2, static_cast<sqlite3_int64>(i));
            bindText(timing, 3, r.stepTimings[i].stepID);
            bindText(timing, 4, r.stepTimings[i].title);
            sqlite3_bind_double(timing, 5, r.stepTimings[i].durationSeconds);
            check(sqlite3_step(timing), SQLITE_DONE, db);
        }
        for (std::size_t i = 0; i < r.stepRecords.size(); ++i) {
            sqlite3_reset(record);
            bindText(record, 1, id);
            sqlite3_bind_int64(record, 2, static_cast<sqlite3_int64>(i));
            bindText(record, 3, r.stepRecords[i].stepID);
            bindText(record, 4, r.stepRecords[i].title);
            bindOptional(record, 5, r.stepRecords[i].inputJSON);
            bindOptional(record, 6, r.stepRecords[i].outputJSON);
            bindOptional(record, 7, r.stepRecords[i].errorJSON);
            check(sqlite3_step(record), SQLITE_DONE, db);
        }
        check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK, db);
    }
    // All three must be finalized before the caller closes the connection, because sqlite3_close
    // refuses to close while statements remain.
    sqlite3_finalize(run);
    sqlite3_finalize(timing);
    sqlite3_finalize(record);
}

std::string columnText(sqlite3_stmt* statement, int column) {
    // The text is requested before the byte count, since the count then refers to the UTF-8 form
    // just produced. The pointer lasts only until the statement moves on, so the bytes are copied
    // into a string. SQL NULL yields a null pointer and becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

std::optional<std::string> columnOptional(sqlite3_stmt* statement, int column) {
    // The type is tested first because columnText turns NULL into an empty string, which would
    // lose the difference between absent and empty. SQLite also leaves the type undefined once a
    // value has been converted.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    return columnText(statement, column);
}

// Reads with one outer query over the runs and two indexed lookups for each of them: 10,000 runs
// cost 1 + 2 * 10,000 = 20,001 query executions on three prepared statements. Ordering by rowid
// returns the runs in the order they were inserted.
AuditLogDocument plainReadAll(sqlite3* db) {
    sqlite3_stmt* runs = nullptr;
    sqlite3_stmt* timings = nullptr;
    sqlite3_stmt* records = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary, minutes_saved, "
                       "llm_cost_usd, duration_seconds, output_folder FROM audit_runs ORDER BY rowid ASC;",
                       -1, &runs, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT step_id, title, duration_seconds FROM audit_step_timings WHERE run_id = ? ORDER BY "
                       "position ASC;",
                       -1, &timings, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT step_id, title, input_json, output_json, error_json FROM audit_step_records WHERE "
                       "run_id = ? ORDER BY position ASC;",
                       -1, &records, nullptr);
    AuditLogDocument document;
    while (sqlite3_step(runs) == SQLITE_ROW) {
        // Column indexes start at 0, unlike bind indexes. The text form is kept because it is also
        // the key bound into both step queries.
        std::string idText = columnText(runs, 0);
        AuditRun run(*UUID::parse(idText));
        run.flowID = columnText(runs, 1);
        run.flowName = columnText(runs, 2);
        run.timestamp = columnText(runs, 3);
        run.trigger = columnText(runs, 4);
        run.status = columnText(runs, 5);
        run.outputSummary = columnText(runs, 6);
        run.minutesSaved = sqlite3_column_int64(runs, 7);
        run.llmCostUSD = sqlite3_column_double(runs, 8);
        run.durationSeconds = sqlite3_column_double(runs, 9);
        run.outputFolder = columnOptional(runs, 10);
        // The previous run left this statement stepped to its end, so it is reset before the next
        // id is bound. A run without timings just leaves the vector empty.
        sqlite3_reset(timings);
        bindText(timings, 1, idText);
        while (sqlite3_step(timings) == SQLITE_ROW) {
            run.stepTimings.push_back({columnText(timings, 0), columnText(timings, 1), sqlite3_column_double(timings, 2)});
        }
        sqlite3_reset(records);
        bindText(records, 1, idText);
        while (sqlite3_step(records) == SQLITE_ROW) {
            run.stepRecords.push_back({columnText(records, 0), columnText(records, 1), columnOptional(records, 2),
                                       columnOptional(records, 3), columnOptional(records, 4)});
        }
        // Moving hands over the strings and step vectors without copying them. The run is
        // constructed anew on each pass, so the emptied object is not used again.
        document.runs.push_back(std::move(run));
    }
    sqlite3_finalize(runs);
    sqlite3_finalize(timings);
    sqlite3_finalize(records);
    return document;
}

// The bare writer of AppendVersusBareInsert: one connection, statements prepared once, one
// immediate transaction per run, the store's journal mode and synchronous setting.
class BareWriter {
public:
    BareWriter(const fs::path& database, const std::string& synchronous) {
        check(sqlite3_open(database.c_str(), &db_), SQLITE_OK, db_);
        check(sqlite3_exec(db_, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr), SQLITE_OK, db_);
        check(sqlite3_exec(db_, ("PRAGMA synchronous = " + synchronous + ";").c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK, db_);
        plainCreateSchema(db_);
        prepare("INSERT OR REPLACE INTO audit_runs (id, flow_id, flow_name, timestamp, trigger, status, "
                "output_summary, minutes_saved, llm_cost_usd, duration_seconds, output_folder) VALUES "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                run_);
        prepare("INSERT INTO audit_step_timings (run_id, position, step_id, title, duration_seconds) "
                "VALUES (?, ?, ?, ?, ?);",
                timing_);
        prepare("INSERT INTO audit_step_records (run_id, position, step_id, title, input_json, output_json, "
                "error_json) VALUES (?, ?, ?, ?, ?, ?, ?);",
                record_);
    }
    // Statements go first, since sqlite3_close fails with SQLITE_BUSY while one is still open.
    ~BareWriter() {
        sqlite3_finalize(run_);
        sqlite3_finalize(timing_);
        sqlite3_finalize(record_);
        sqlite3_close(db_);
    }

    // Follows the steps of plainInsertAll for a single run but uses the statements prepared in the
    // constructor, so a timed call holds only binding, stepping and the transaction itself.
    void insert(const AuditRun& r) {
        check(sqlite3_exec(db_, "BEGIN IMMEDIATE TRANSACTION;", nullptr, nullptr, nullptr), SQLITE_OK, db_);
        const std::string id = r.id.text();
        sqlite3_reset(run_);
        bindText(run_, 1, id);
        bindText(run_, 2, r.flowID);
        bindText(run_, 3, r.flowName);
        bindText(run_, 4, r.timestamp);
        bindText(run_, 5, r.trigger);
        bindText(run_, 6, r.status);
        bindText(run_, 7, r.outputSummary);
        sqlite3_bind_int64(run_, 8, r.minutesSaved);
        sqlite3_bind_double(run_, 9, r.llmCostUSD);
        sqlite3_bind_double(run_, 10, r.durationSeconds);
        bindOptional(run_, 11, r.outputFolder);
        check(sqlite3_step(run_), SQLITE_DONE, db_);
        for (std::size_t i = 0; i < r.stepTimings.size(); ++i) {
            sqlite3_reset(timing_);
            bindText(timing_, 1, id);
            sqlite3_bind_int64(timing_, 2, static_cast<sqlite3_int64>(i));
            bindText(timing_, 3, r.stepTimings[i].stepID);
            bindText(timing_, 4, r.stepTimings[i].title);
            sqlite3_bind_double(timing_, 5, r.stepTimings[i].durationSeconds);
            check(sqlite3_step(timing_), SQLITE_DONE, db_);
        }
        for (std::size_t i = 0; i < r.stepRecords.size(); ++i) {
            sqlite3_reset(record_);
            bindText(record_, 1, id);
            sqlite3_bind_int64(record_, 2, static_cast<sqlite3_int64>(i));
            bindText(record_, 3, r.stepRecords[i].stepID);
            bindText(record_, 4, r.stepRecords[i].title);
            bindOptional(record_, 5, r.stepRecords[i].inputJSON);
            bindOptional(record_, 6, r.stepRecords[i].outputJSON);
            bindOptional(record_, 7, r.stepRecords[i].errorJSON);
            check(sqlite3_step(record_), SQLITE_DONE, db_);
        }
        // The commit lies inside the call, so the caller's timing includes whatever disk syncing
        // the synchronous setting asks for.
        check(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK, db_);
    }

private:
    // Takes the statement by reference so the handle lands in the member, which the destructor
    // later finalizes. It needs db_ to be open already. The -1 tells SQLite to read the SQL up to
    // its terminating zero.
    void prepare(const char* sql, sqlite3_stmt*& statement) {
        check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), SQLITE_OK, db_);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* run_ = nullptr;
    sqlite3_stmt* timing_ = nullptr;
    sqlite3_stmt* record_ = nullptr;
};

// The synchronous setting a fresh connection of this SQLite build uses, which the store keeps.
std::string defaultSynchronous(const fs::path& database) {
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA synchronous;", -1, &statement, nullptr);
    // SQLite reports the setting as a number, which columnText converts to text. The string is
    // copied out before the statement is finalized, and "2" is used if no row comes back.
    std::string value = sqlite3_step(statement) == SQLITE_ROW ? columnText(statement, 0) : "2";
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Takes a copy, so sorting leaves the caller's order intact. The vector must not be empty. An even
// count gives the upper of the two middle values, not their mean: 300 values yield index 150, five
// yield index 2.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- Benchmarks

void AppendVersusBareInsert(benchmark::State& state) {
    constexpr int kRunsPerRound = 300;
    const auto& runs = sampleRuns();
    // These hold one value per round, while roundStore and roundBare hold one per run and start
    // empty in every round.
    std::vector<double> store, bare, ratios;
    for (auto _ : state) {
        ScratchFolder folder;
        // SQLite creates a missing database file but not a missing directory, so both folders must
        // exist first. Separate folders give each side its own database and log.
        fs::create_directories(folder.path() / "store");
        fs::create_directories(folder.path() / "bare");
        AuditLogStore appender(folder.path() / "store" / "vantrel.sqlite", folder.path() / "store" / "audit-log.json");
        BareWriter writer(folder.path() / "bare" / "vantrel.sqlite", defaultSynchronous(folder.path() / "probe.sqlite"));
        std::vector<double> roundStore, roundBare;
        // Alternating the two writers run by run spreads slow phases of the disk or machine over
        // both sides, instead of charging them to whichever happened to be running.
        for (int i = 0; i < kRunsPerRound; ++i) {
            const AuditRun& run = runs[static_cast<std::size_t>(i)];
            const auto t0 = std::chrono::steady_clock::now();
            appender.append(run);
            // This reading ends the store's span and starts the bare writer's, so nothing but the
            // two calls is timed.
            const auto t1 = std::chrono::steady_clock::now();
            writer.insert(run);
            const auto t2 = std::chrono::steady_clock::now();
            roundStore.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            roundBare.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        // The median keeps a few slow commits, such as those that trigger a log checkpoint, from
        // dominating the round's figure.
        store.push_back(medianOf(roundStore));
        bare.push_back(medianOf(roundBare));
        ratios.push_back(store.back() / bare.back());
    }
    state.counters["store_ms"] = medianOf(store);
    state.counters["bare_ms"] = medianOf(bare);
    // This is the median of the per-round ratios, not store_ms divided by bare_ms. With store
    // medians 2, 3, 9 and bare medians 1, 3, 3 the ratios are 2, 1, 3 and the result is 2, while
    // dividing the overall medians would give 3 / 3 = 1.
    state.counters["ratio"] = medianOf(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

void AuditLogStoreAppend(benchmark::State& state) {
    const auto& runs = sampleRuns();
    for (auto _ : state) {
        // A new folder per iteration means each one starts from an empty database. Setting up the
        // folder and the store happens before the clock starts and is not counted.
        ScratchFolder folder;
        AuditLogStore store(folder.path() / "vantrel.sqlite", folder.path() / "audit-log.json");
        auto start = std::chrono::steady_clock::now();
        for (const AuditRun& run : runs) store.append(run);
        // The span is passed in seconds and covers all 10,000 appends. UseManualTime in the
        // registration makes this value the reported time.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Turns the result into runs per second: one iteration of 2 s over 10,000 runs shows as 5,000
    // items per second.
    state.SetItemsProcessed(state.iterations() * kRuns);
}

void PlainSqliteInsert(benchmark::State& state) {
    const auto& runs = sampleRuns();
    for (auto _ : state) {
        ScratchFolder folder;
        sqlite3* db = nullptr;
        sqlite3_open((folder.path() / "vantrel.sqlite").c_str(), &db);
        plainCreateSchema(db);
        auto start = std::chrono::steady_clock::now();
        // The timed call includes preparing and finalizing the three statements. Opening, creating
        // the schema and closing fall outside it.
        plainInsertAll(db, runs);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}

void AuditLogStoreLoad(benchmark::State& state) {
    const auto& runs = sampleRuns();
    ScratchFolder folder;
    AuditLogStore store(folder.path() / "vantrel.sqlite", folder.path() / "audit-log.json");
    // The database is filled once, before the loop, so the iterations time reading alone and all
    // read the same data.
    store.save(AuditLogDocument{runs});
    for (auto _ : state) {
        AuditLogDocument loaded = store.load();
        // Guards against a short read passing for a fast one.
        if (loaded.runs.size() != runs.size()) state.SkipWithError("wrong run count");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}

void PlainSqliteRead(benchmark::State& state) {
    const auto& runs = sampleRuns();
    ScratchFolder folder;
    // The store writes the data here as well, so plainReadAll depends on the store's table and
    // column names matching its own queries. The temporary store is destroyed at the end of this
    // statement, before any read is timed.
    AuditLogStore(folder.path() / "vantrel.sqlite", folder.path() / "audit-log.json").save(AuditLogDocument{runs});
    for (auto _ : state) {
        // Opening and closing the connection are inside the loop and therefore count towards each
        // read.
        sqlite3* db = nullptr;
        sqlite3_open((folder.path() / "vantrel.sqlite").c_str(), &db);
        AuditLogDocument loaded = plainReadAll(db);
        sqlite3_close(db);
        if (loaded.runs.size() != runs.size()) state.SkipWithError("wrong run count");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}

}  // namespace

// Wall time is reported because commits wait on the disk, which CPU time would not show. Five
// iterations give five ratios for the median, minimum and maximum.
BENCHMARK(AppendVersusBareInsert)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Each repetition calls the function afresh with one full pass over the data, and the library adds
// aggregates such as mean and median over the three.
BENCHMARK(AuditLogStoreAppend)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime();
BENCHMARK(PlainSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime();
// The reads run three iterations against one prepared database and need no manual timing, because
// their setup is done before the loop.
BENCHMARK(AuditLogStoreLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(PlainSqliteRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
