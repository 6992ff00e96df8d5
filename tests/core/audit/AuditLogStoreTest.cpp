/*
 * Runs AuditLogStore against real SQLite files: recording, replacing, loading, paging and slicing
 * runs, importing an older JSON log, and coping with locks, removed files and bad input. Runs
 * built in memory go in through the store and come back through load or a listing, while a raw
 * connection beside it inspects the tables or holds a write lock. Fixture tests share one
 * temporary data root, and many open a second store on the same paths to show that the result is
 * on disk. Expected listings are mostly derived from a full load, so those checks rest on load
 * keeping recording order.
 */
#include "core/audit/AuditLogStore.h"

#include "core/base/AppSupportPaths.h"

#include "support/PeakMemory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

using namespace vantrel;
using vantrel::testing::ScopedDataRoot;
using vantrel::testing::TempDir;
using vantrel::testing::readFile;
using vantrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Gives the run a fresh random id, so two calls with the same flowID make two separate runs; a
// test that wants to record the same run again has to reuse or copy the object. Step i lasts 0.5 *
// i seconds and has an output for even i alone: with three steps the outputs are "{}", absent,
// "{}", which sends both the present and the absent case through the store.
AuditRun makeRun(const std::string& flowID, int steps = 2) {
    AuditRun run(UUID::random());
    run.flowID = flowID;
    run.flowName = "Flow " + flowID;
    run.timestamp = "2026-03-01 09:30";
    run.trigger = "Manual";
    run.status = "Success";
    run.outputSummary = "Done";
    run.minutesSaved = 7;
    run.llmCostUSD = 0.125;
    run.durationSeconds = 3.5;
    for (int i = 0; i < steps; ++i) {
        std::string id = "step-" + std::to_string(i);
        run.stepTimings.push_back({id, "Step " + std::to_string(i), 0.5 * i});
        run.stepRecords.push_back({id, "Step " + std::to_string(i), "{\"in\":" + std::to_string(i) + "}",
                                   i % 2 ? std::optional<std::string>() : std::optional<std::string>("{}"),
                                   std::nullopt});
    }
    return run;
}

// A raw connection for looking into (or holding locks on) the database beside the store.
class RawDatabase {
public:
    // sqlite3_open creates a missing file, which lets a test build an old database by hand before
    // a store sees it. The check is EXPECT because a fatal gtest assertion returns from its
    // function and cannot be used in a constructor.
    explicit RawDatabase(const fs::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    ~RawDatabase() { sqlite3_close(db_); }
    // Takes several statements in one string. The error text is allocated by SQLite, so it goes
    // back through sqlite3_free, which accepts null when there was no error.
    void exec(const std::string& sql) {
        char* error = nullptr;
        int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(result, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    // Reads the first column of the result as text, whatever its stored type, so an integer
    // position 0 comes back as "0". SQLite's text pointer lasts only until the next step, hence
    // the copy into a string, and a NULL becomes "<null>" to keep it apart from empty text.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            out.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        sqlite3_finalize(statement);
        return out;
    }
    // An empty result gives "" instead of calling front() on an empty vector, so a missing row
    // shows up as a failed comparison.
    std::string scalar(const std::string& sql) {
        auto values = column(sql);
        return values.empty() ? "" : values.front();
    }

private:
    sqlite3* db_ = nullptr;
};

// The two runs differ in what they leave out: the first has an id and a step timing, the second
// has neither, and both lack stepRecords. An importer that insisted on these fields would refuse
// the log.
const char* kLegacyTwoRuns = R"({"runs": [
  {"id": "11111111-2222-4333-8444-555555555555", "flowID": "a", "flowName": "A", "timestamp": "2025-01-01 10:00",
   "trigger": "Manual", "status": "Success", "outputSummary": "x", "minutesSaved": 1, "llmCostUSD": 0,
   "durationSeconds": 1, "stepTimings": [{"stepID": "s", "title": "S", "durationSeconds": 0.5}]},
  {"flowID": "b", "flowName": "B", "timestamp": "2025-01-02 10:00", "trigger": "Schedule", "status": "Failed",
   "outputSummary": "y", "minutesSaved": 0, "llmCostUSD": 0.5, "durationSeconds": 2}
]})";

// Keeps the document's order, so one comparison checks both which runs are present and how they
// are ordered.
std::vector<std::string> flowIDs(const AuditLogDocument& document) {
    std::vector<std::string> out;
    for (const AuditRun& run : document.runs) out.push_back(run.flowID);
    return out;
}

class AuditLogStoreTest : public ::testing::Test {
protected:
    // Has to stay the first member: members are initialised in declaration order, and both paths
    // below are built from root.path(). It is also what makes a default-constructed store resolve
    // to these same paths.
    ScopedDataRoot root;
    fs::path database = root.path() / "vantrel.sqlite";
    fs::path legacy = root.path() / "audit-log.json";
};

}  // namespace

TEST_F(AuditLogStoreTest, FreshDataRootGetsTheSchemaAndAnEmptyLog) {
    AuditLogStore store;
    EXPECT_EQ(store.databaseURL(), database);
    EXPECT_EQ(store.legacyAuditLogURL(), legacy);
    EXPECT_TRUE(store.load().runs.empty());

    RawDatabase raw(database);
    // The name filter drops SQLite's own entries, such as the automatic index behind a TEXT
    // primary key, leaving the tables and indexes that the store creates.
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE 'sqlite%' "
                         "ORDER BY name"),
              (std::vector<std::string>{"audit_runs", "audit_step_records", "audit_step_timings",
                                        "idx_audit_runs_timestamp", "idx_audit_step_records_run_id",
                                        "idx_audit_step_timings_run_id"}));
}

TEST_F(AuditLogStoreTest, AppendedRunsLoadBackWholeInOrderWithNumberedSteps) {
    AuditLogStore store;
    AuditRun first = makeRun("first", 3);
    first.outputFolder = "";  // an empty folder text stays present
    AuditRun second = makeRun("second", 0);
    // The explicit length 3 keeps the zero byte inside the input text. Code that bound or read the
    // column as a C string would bring back "a" and fail the comparison with `second` below.
    second.stepRecords.push_back({"nul", std::string("a\0b", 3), std::nullopt, std::nullopt, "{\"error\":\"x\"}"});
    store.append(first);
    store.append(second);

    AuditLogDocument loaded = store.load();
    ASSERT_EQ(loaded.runs.size(), 2u);
    EXPECT_EQ(loaded.runs[0], first);
    EXPECT_EQ(loaded.runs[1], second);
    // A second store has nothing cached from the appends, so this answer comes from the file: the
    // folder that was absent stays absent, while the empty one in the first run stayed present.
    EXPECT_FALSE(AuditLogStore(database, legacy).load().runs[1].outputFolder);

    RawDatabase raw(database);
    EXPECT_EQ(raw.column("SELECT position FROM audit_step_timings WHERE run_id = '" + first.id.text() +
                         "' ORDER BY id"),
              (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(raw.scalar("SELECT output_folder IS NULL FROM audit_runs WHERE flow_id = 'second'"), "1");
}

TEST_F(AuditLogStoreTest, AppendingAnExistingIdReplacesTheRunAndMovesItLast) {
    AuditLogStore store;
    AuditRun run = makeRun("again", 3);
    store.append(run);
    store.append(makeRun("other"));
    // The same id now carries a new status and one step instead of three, so a replacement must
    // drop rows as well as rewrite them.
    run.status = "Failed";
    run.stepTimings.resize(1);
    run.stepRecords.resize(1);
    store.append(run);

    AuditLogDocument loaded = store.load();
    EXPECT_EQ(flowIDs(loaded), (std::vector<std::string>{"other", "again"}));
    EXPECT_EQ(loaded.runs[1], run);
    RawDatabase raw(database);
    // Counts the table directly: if the three old timings had been left beside the new one, the
    // result would be 4.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM audit_step_timings WHERE run_id = '" + run.id.text() + "'"), "1");
}

TEST_F(AuditLogStoreTest, StoreThatOutlivesItsDatabaseFilesRecordsIntoTheNewOnes) {
    AuditLogStore store;
    store.append(makeRun("before"));
    EXPECT_TRUE(fs::exists(root.path() / "vantrel.sqlite-wal")) << "the store keeps its connection between runs";

    // A reset of the local data removes the files under the open connection; another store may
    // make the database again before this one writes.
    for (const char* name : {"vantrel.sqlite", "vantrel.sqlite-wal", "vantrel.sqlite-shm"}) fs::remove(root.path() / name);
    AuditRun after = makeRun("after", 3);
    store.append(after);
    // Read through a new store, which opens the files by path. On POSIX systems an open connection
    // can go on using removed files, so asking the old store would not prove that the run reached
    // the new database.
    EXPECT_EQ(flowIDs(AuditLogStore(database, legacy).load()), (std::vector<std::string>{"after"}));

    // This time the folder goes too. The other store makes it again and records first, so the
    // long-lived store has to find that database and add to it, not start one of its own.
    fs::remove_all(root.path());
    AuditLogStore(database, legacy).append(makeRun("other"));
    store.append(makeRun("last"));
    EXPECT_EQ(flowIDs(store.load()), (std::vector<std::string>{"other", "last"}));
}

// The hand-made database has no error_json column and no audit_step_timings table. Opening it must
// add the one and create the other without losing the stored run or its step record.
TEST_F(AuditLogStoreTest, OldDatabaseGainsTheErrorColumnAndKeepsItsRows) {
    {
        // The inner scope closes this connection before the store opens the file.
        RawDatabase raw(database);
        raw.exec("CREATE TABLE audit_runs (id TEXT PRIMARY KEY NOT NULL, flow_id TEXT NOT NULL, flow_name TEXT NOT "
                 "NULL, timestamp TEXT NOT NULL, trigger TEXT NOT NULL, status TEXT NOT NULL, output_summary TEXT NOT "
                 "NULL, minutes_saved INTEGER NOT NULL, llm_cost_usd REAL NOT NULL, duration_seconds REAL NOT NULL, "
                 "output_folder TEXT);"
                 "CREATE TABLE audit_step_records (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id TEXT NOT NULL, "
                 "position INTEGER NOT NULL, step_id TEXT NOT NULL, title TEXT NOT NULL, input_json TEXT, "
                 "output_json TEXT);"
                 "INSERT INTO audit_runs VALUES ('aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 'old', 'Old', "
                 "'2024-01-01 00:00', 'Manual', 'Success', 'ok', 1, 0.0, 1.0, NULL);"
                 "INSERT INTO audit_step_records (run_id, position, step_id, title, input_json, output_json) "
                 "VALUES ('aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 0, 's', 'S', '{}', NULL);");
    }
    AuditLogDocument loaded = AuditLogStore(database, legacy).load();
    ASSERT_EQ(loaded.runs.size(), 1u);
    // The row holds the id in lower case, while UUID text is upper case. A lookup that compared
    // the two as plain text would miss the row, which is why the run is also fetched by id below.
    EXPECT_EQ(loaded.runs[0].id.text(), "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    ASSERT_EQ(loaded.runs[0].stepRecords.size(), 1u);
    EXPECT_EQ(loaded.runs[0].stepRecords[0].inputJSON, "{}");
    EXPECT_FALSE(loaded.runs[0].stepRecords[0].errorJSON);
    EXPECT_TRUE(loaded.runs[0].stepTimings.empty());
    RawDatabase raw(database);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM pragma_table_info('audit_step_records') WHERE name = 'error_json'"), "1");

    // Its lower-case id is found with its steps.
    const auto one = AuditLogStore(database, legacy).run(loaded.runs[0].id);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, loaded.runs[0]);
}

TEST_F(AuditLogStoreTest, LegacyLogIsImportedOnceOnFirstLoadAndNeverComesBack) {
    writeFile(legacy, kLegacyTwoRuns);
    AuditLogStore store;
    AuditLogDocument loaded = store.load();
    EXPECT_EQ(flowIDs(loaded), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loaded.runs[0].id.text(), "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(loaded.runs[0].stepTimings.size(), 1u);
    // A successful import leaves the old file where it was, so its absence cannot be what stops a
    // second import.
    EXPECT_TRUE(fs::exists(legacy));

    store.append(makeRun("new"));
    EXPECT_EQ(flowIDs(store.load()), (std::vector<std::string>{"a", "b", "new"}));

    // Emptying the log does not bring the old runs back.
    store.save(AuditLogDocument{});
    // The tables are empty again and the test has not removed the old file. A store that decided
    // on emptiness alone would import "a" and "b" a second time here.
    EXPECT_TRUE(store.load().runs.empty());
    store.append(makeRun("after"));
    EXPECT_EQ(flowIDs(store.load()), (std::vector<std::string>{"after"}));
    EXPECT_FALSE(store.takeLegacyImportProblem());
}

// Nothing has called load on this store, so append itself has to run the import, and before its
// own insert: the other way round, the new run would come ahead of the older ones in recording
// order.
TEST_F(AuditLogStoreTest, FirstAppendImportsTheLegacyRunsBeforeTheNewOne) {
    writeFile(legacy, kLegacyTwoRuns);
    AuditLogStore writer;
    writer.append(makeRun("new"));
    EXPECT_EQ(flowIDs(AuditLogStore().load()), (std::vector<std::string>{"a", "b", "new"}));
}

// An empty list must not count as a finished import. The same store object meets the file again
// once it has runs in it, so the decision cannot be remembered from the first load either.
TEST_F(AuditLogStoreTest, EmptyLegacyLogImportsNothingAndIsReadAgainLater) {
    writeFile(legacy, R"({"runs": []})");
    AuditLogStore store;
    EXPECT_TRUE(store.load().runs.empty());
    writeFile(legacy, kLegacyTwoRuns);
    EXPECT_EQ(store.load().runs.size(), 2u);
}

TEST_F(AuditLogStoreTest, UndecodableLegacyLogIsSetAsideReportedOnceAndRecordingGoesOn) {
    // The run lacks flowName, and the reported problem has to mention that key.
    const std::string broken = R"({"runs": [{"flowID": "a"}]})";
    writeFile(legacy, broken);
    // With the first set-aside name taken, the broken log must go to the next one,
    // audit-log.json.2.invalid, and the earlier file must keep its content.
    writeFile(root.path() / "audit-log.json.invalid", "an earlier one");
    AuditLogStore store;
    AuditRun run = makeRun("kept");
    store.append(run);

    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(readFile(root.path() / "audit-log.json.invalid"), "an earlier one");
    EXPECT_EQ(readFile(root.path() / "audit-log.json.2.invalid"), broken);
    std::optional<std::string> problem = store.takeLegacyImportProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("audit-log.json.2.invalid"), std::string::npos);
    EXPECT_NE(problem->find("flowName"), std::string::npos);
    // Taking the problem also clears it, so a caller shows it once.
    EXPECT_FALSE(store.takeLegacyImportProblem());

    AuditLogDocument loaded = store.load();
    ASSERT_EQ(loaded.runs.size(), 1u);
    EXPECT_EQ(loaded.runs[0], run);
}

TEST_F(AuditLogStoreTest, LegacyLogThatCannotBeMovedAsideIsReportedOnce) {
    writeFile(legacy, R"({"runs": [{"flowID": "a"}]})");
    // Every name the store would move the file to is taken already.
    writeFile(root.path() / "audit-log.json.invalid", "taken");
    // Together with the plain .invalid name above, attempts 2 to 100 occupy 100 names.
    for (int attempt = 2; attempt <= 100; ++attempt) {
        writeFile(root.path() / ("audit-log.json." + std::to_string(attempt) + ".invalid"), "taken");
    }
    AuditLogStore store;
    ::testing::internal::CaptureStderr();
    // The log stays empty, so every operation meets the file again.
    EXPECT_TRUE(store.load().runs.empty());
    EXPECT_TRUE(store.load().runs.empty());
    store.append(makeRun("kept"));
    EXPECT_EQ(store.load().runs.size(), 1u);
    std::string logged = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(fs::exists(legacy));
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
    EXPECT_EQ(logged.rfind("[quarix] The legacy audit log could not be imported", 0), 0u) << logged;
    // Four operations ran while stderr was captured, three loads and one append, yet there is a
    // single line: the message must not be repeated each time the store meets the same file.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    ASSERT_TRUE(store.takeLegacyImportProblem());
    EXPECT_FALSE(store.takeLegacyImportProblem());
}

namespace {

// One run of a legacy log, with a step timing and record, as the old application wrote it.
std::string legacyRun(const std::string& flowID, const std::string& minutesSaved = "12") {
    // minutesSaved is spliced in as raw JSON, not as a quoted text, so passing "1.5" yields a
    // number that is valid JSON but no whole number of minutes. No id is written, which leaves the
    // importer to supply one.
    return R"({"flowID": ")" + flowID + R"(", "flowName": "Receipts", "timestamp": "2025-03-01 09:30",)"
           R"( "trigger": "Manual", "status": "Success", "outputSummary": "Filed 3 receipts", "minutesSaved": )" +
           minutesSaved +
           R"(, "llmCostUSD": 0.0123, "durationSeconds": 4.5,)"
           R"( "stepTimings": [{"stepID": "search", "title": "Search", "durationSeconds": 1.25}],)"
           R"( "stepRecords": [{"stepID": "search", "title": "Search", "inputJSON": "{\"q\":1}", "outputJSON": "{}"}]})";
}

}  // namespace

TEST_F(AuditLogStoreTest, LegacyLogThatTurnsOutBadPartWayImportsNothingOfIt) {
    // Enough good runs ahead of the fault that many have been written by the time it is found.
    std::string goodRuns;
    // The good runs take indexes 0 to 99, so a bad run placed after them is reported as runs[100].
    // Each ends in a comma, so the text that follows must begin with another run.
    for (int i = 0; i < 100; ++i) goodRuns += legacyRun("good-" + std::to_string(i)) + ",\n";
    struct Case {
        const char* name;
        std::string rest;
        const char* reason;
    };
    // The third case holds two faults, and the syntax error is the one reported although the bad
    // value comes earlier in the text. In the last, a second "runs" key replaces a list that was
    // sound, so the whole log fails for the value 7.
    const std::vector<Case> cases = {
        {"cut short", legacyRun("last"), "Malformed JSON"},
        {"a bad run", legacyRun("bad", "1.5") + "]}", "runs[100].minutesSaved"},
        {"a bad run, then cut short", legacyRun("bad", "1.5") + ",", "Malformed JSON"},
        {"text after the document", legacyRun("last") + "]} x", "Malformed JSON"},
        {"the list replaced by a bad value", legacyRun("last") + R"(], "runs": 7})", "Expected an array"},
    };
    for (const Case& c : cases) {
        // A folder for each case keeps the database and the set-aside file of one case out of the
        // next.
        TempDir dir;
        writeFile(dir / "audit-log.json", "{\"runs\": [\n" + goodRuns + c.rest);
        AuditLogStore store(dir / "vantrel.sqlite", dir / "audit-log.json");
        EXPECT_TRUE(store.load().runs.empty()) << c.name;
        const std::optional<std::string> problem = store.takeLegacyImportProblem();
        ASSERT_TRUE(problem) << c.name;
        EXPECT_NE(problem->find(c.reason), std::string::npos) << c.name << ": " << *problem;
        EXPECT_TRUE(fs::exists(dir / "audit-log.json.invalid")) << c.name;
        {
            RawDatabase raw(dir / "vantrel.sqlite");
            // A new SQLite database has user_version 0, so the failed import must leave that value
            // as it was. The step tables are counted as well, because steps left without their run
            // would not show in an empty load.
            EXPECT_EQ(raw.scalar("PRAGMA user_version;"), "0") << c.name;
            EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM audit_step_timings"), "0") << c.name;
            EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM audit_step_records"), "0") << c.name;
        }
        store.append(makeRun("after"));
        EXPECT_EQ(flowIDs(store.load()), (std::vector<std::string>{"after"})) << c.name;
    }

    // A list named again replaces the first, though the first was being written already.
    writeFile(legacy, "{\"runs\": [\n" + goodRuns + legacyRun("first") + R"(], "runs": [)" + legacyRun("second") + "]}");
    AuditLogStore store;
    EXPECT_EQ(flowIDs(store.load()), (std::vector<std::string>{"second"}));
    // The first list held 101 runs with a step record each. A count of 1 shows that their step
    // rows went away with them and the record of "second" alone remains.
    EXPECT_EQ(RawDatabase(database).scalar("SELECT COUNT(*) FROM audit_step_records"), "1");
    EXPECT_FALSE(store.takeLegacyImportProblem());
}

// A legacy log is imported run by run, in memory that does not grow with the file: SQLite's page
// cache (2,000 KiB unless configured otherwise) and one run. Read whole, this log of small runs
// (1.7 MB) needed about eight times its size.
TEST_F(AuditLogStoreTest, LegacyLogIsImportedInMemoryThatDoesNotGrowWithTheFile) {
    constexpr std::size_t kRuns = 4000;
    {
        std::ofstream out(legacy, std::ios::binary);
        out << "{\"runs\": [\n";
        // The flow ids repeat after 97 runs, so most runs share theirs with others. The row count
        // checked below shows that the import does not merge them.
        for (std::size_t i = 0; i < kRuns; ++i) out << (i ? ",\n" : "") << legacyRun("flow-" + std::to_string(i % 97));
        out << "\n]}\n";
    }

    // Asking for a page of one run sets off the import while returning next to nothing. A full
    // load would hold all 4000 runs in memory and hide what the import itself needs.
    const std::optional<std::size_t> growth =
        vantrel::testing::peakAllocationGrowth([&] { AuditLogStore(database, legacy).runPage(std::nullopt, 1); });
    ASSERT_TRUE(growth);
    EXPECT_EQ(RawDatabase(database).scalar("SELECT COUNT(*) FROM audit_runs"), std::to_string(kRuns));
    // 6 MiB leaves room for the page cache of about 2 MB, yet lies well under the 13 MB or so that
    // eight times the file size would come to.
    EXPECT_LT(*growth, std::size_t{6} << 20)
        << "peak " << *growth / 1024 << " KiB for a " << fs::file_size(legacy) / 1024 << " KiB log";
}

TEST_F(AuditLogStoreTest, FailedWritesLeaveNothingBehind) {
    AuditLogStore store;
    AuditRun original = makeRun("original", 3);
    store.append(original);
    const AuditLogDocument before = store.load();

    // SQLite stores NaN as NULL, so the third timing breaks a NOT NULL constraint after the run
    // row and the first timings have been written inside the transaction.
    AuditRun broken = original;
    broken.status = "Changed";
    broken.stepTimings[2].durationSeconds = NAN;
    // The id is already stored, so this append is a replacement: the failure has to bring back the
    // old row and its steps, not merely drop the new ones.
    EXPECT_THROW(store.append(broken), AuditLogStoreError);
    AuditRun fresh = makeRun("fresh", 3);
    fresh.stepTimings[1].durationSeconds = NAN;
    EXPECT_THROW(store.append(fresh), AuditLogStoreError);
    // Here the faulty run comes second, after a good one. Since save replaces the whole log, both
    // the removal of the old runs and the insert of "x" must be undone.
    EXPECT_THROW(store.save(AuditLogDocument{{makeRun("x"), fresh}}), AuditLogStoreError);

    EXPECT_EQ(store.load(), before);
    RawDatabase raw(database);
    // Three rows are the original run's own steps; rows left by any of the failed writes would
    // raise the count.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM audit_step_timings"), "3");
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM audit_step_records"), "3");
}

TEST_F(AuditLogStoreTest, AppendWaitsForAnotherConnectionsWriteLock) {
    AuditLogStore store;
    // Creates the tables, which the raw INSERT below needs.
    store.load();
    RawDatabase other(database);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would put it off until the first
    // write.
    other.exec("BEGIN IMMEDIATE TRANSACTION;");
    other.exec("INSERT INTO audit_runs VALUES ('AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE', 'held', 'Held', "
               "'2024-01-01 00:00', 'Manual', 'Success', 'ok', 1, 0.0, 1.0, NULL);");

    auto started = std::chrono::steady_clock::now();
    // The append blocks while the lock is held, so it runs on another thread and leaves this one
    // free to commit.
    auto pending = std::async(std::launch::async, [&] { store.append(makeRun("waiting")); });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    other.exec("COMMIT;");
    pending.get();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    // "held" comes first because its transaction committed before the waiting append could write.
    EXPECT_EQ(flowIDs(store.load()), (std::vector<std::string>{"held", "waiting"}));
}

TEST_F(AuditLogStoreTest, AppendGivesUpWithTheBusyErrorOnlyWhenTheLockOutlastsTheWholeBudget) {
    AuditLogStore().load();
    // Pauses are counted, not slept: the store believes it waited the full minute.
    std::chrono::microseconds waited{0};
    // The first value is the whole waiting budget, the second is called with the length of each
    // pause. As this one only adds up, the test ends quickly though a full minute is accounted
    // for.
    AuditLogStore::LockWaiting counted{std::chrono::minutes(1), [&](std::chrono::microseconds pause) { waited += pause; }};
    AuditLogStore store(database, legacy, counted);
    RawDatabase other(database);
    other.exec("BEGIN IMMEDIATE TRANSACTION;");
    try {
        store.append(makeRun("too-late"));
        FAIL() << "expected the append to fail";
    } catch (const AuditLogStoreError& error) {
        EXPECT_NE(error.message().find("locked"), std::string::npos) << error.message();
        EXPECT_TRUE(error.isLockContention());
    }
    // Exact equality means that the pauses add up to the budget with no overshoot, so a final
    // pause longer than what is left has to be cut down to fit.
    EXPECT_EQ(waited, std::chrono::minutes(1));
    other.exec("ROLLBACK;");
    // With the lock gone, the same store works again, and the run it gave up on has left no row.
    EXPECT_TRUE(store.load().runs.empty());
}

TEST_F(AuditLogStoreTest, ConcurrentAppendersUnderAHeldWriteLockLoseNoRunAndReadersSeeOnlyWholeRuns) {
    constexpr int kAppenders = 4;
    constexpr int kRunsEach = 25;
    constexpr int kSteps = 3;
    AuditLogStore().load();

    // Each appender counts its pauses; once every one of them has waited past what a five-second
    // busy timeout allowed, the held lock is released.
    std::latch waitedLong(kAppenders);
    auto appender = [&](int index) {
        std::chrono::microseconds waited{0};
        bool counted = false;
        // Lets each appender count down once, however many pauses follow the sixth second. The
        // latch starts at the number of appenders, and counting below zero is undefined behaviour.
        auto arrive = [&] {
            if (!std::exchange(counted, true)) waitedLong.count_down();
        };
        // The pause reports its full length to the sum but sleeps just 50 microseconds, so six
        // seconds of waiting, as the store reckons it, pass far sooner by the clock.
        AuditLogStore::LockWaiting policy{std::chrono::minutes(2), [&](std::chrono::microseconds pause) {
                                              waited += pause;
                                              if (waited > std::chrono::seconds(6)) arrive();
                                              std::this_thread::sleep_for(std::chrono::microseconds(50));
                                          }};
        AuditLogStore store(database, legacy, policy);
        try {
            for (int i = 0; i < kRunsEach; ++i) store.append(makeRun("a" + std::to_string(index), kSteps));
        } catch (...) {
            // A failing appender must still arrive, or the main thread would wait on the latch for
            // good and never release the lock. The rethrown exception is kept in the future.
            arrive();
            throw;
        }
        arrive();  // a run that met no lock at all
    };

    RawDatabase holder(database);
    holder.exec("BEGIN IMMEDIATE TRANSACTION;");
    holder.exec("INSERT INTO audit_runs VALUES ('AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE', 'held', 'Held', "
                "'2024-01-01 00:00', 'Manual', 'Success', 'ok', 1, 0.0, 1.0, NULL);");
    std::vector<std::future<void>> appenders;
    for (int i = 0; i < kAppenders; ++i) appenders.push_back(std::async(std::launch::async, appender, i));
    waitedLong.wait();
    holder.exec("COMMIT;");

    // A reader loading while the appenders write sees every run it sees with all its steps.
    std::atomic<bool> done{false};
    auto reader = std::async(std::launch::async, [&] {
        AuditLogStore store(database, legacy);
        // The do-while makes sure of at least one load, even if the appenders have finished before
        // this thread starts.
        do {
            for (const AuditRun& run : store.load().runs) {
                // The held run was inserted by raw SQL without steps, so the step counts do not
                // apply to it.
                if (run.flowID == "held") continue;
                ASSERT_EQ(run.stepTimings.size(), static_cast<std::size_t>(kSteps)) << run.flowID;
                ASSERT_EQ(run.stepRecords.size(), static_cast<std::size_t>(kSteps)) << run.flowID;
            }
        } while (!done);
    });
    // get() waits for the appender and rethrows what it threw. `done` may be set only after this
    // loop, so that the reader keeps loading for as long as runs are being written.
    for (auto& future : appenders) EXPECT_NO_THROW(future.get());
    done = true;
    reader.get();

    AuditLogDocument all = AuditLogStore(database, legacy).load();
    // 4 appenders with 25 runs each, plus the held run, make 101. The timing rows checked at the
    // end come to 4 * 25 * 3 = 300.
    ASSERT_EQ(all.runs.size(), static_cast<std::size_t>(kAppenders * kRunsEach + 1));
    for (int i = 0; i < kAppenders; ++i) {
        std::string flow = "a" + std::to_string(i);
        EXPECT_EQ(std::count_if(all.runs.begin(), all.runs.end(), [&](const AuditRun& run) { return run.flowID == flow; }),
                  kRunsEach)
            << flow;
    }
    RawDatabase raw(database);
    // In write-ahead logging mode, readers can go on reading the last committed state while
    // another connection writes.
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM audit_step_timings"), std::to_string(kAppenders * kRunsEach * kSteps));
}

TEST_F(AuditLogStoreTest, UnreadableStoredRowsFailTheLoadInsteadOfShorteningIt) {
    AuditLogStore store;
    store.append(makeRun("good"));
    {
        RawDatabase raw(database);
        // The bad row stands after a good one, so a load that skipped what it cannot read would
        // return one run and look successful.
        raw.exec("INSERT INTO audit_runs VALUES ('not-a-uuid', 'bad', 'Bad', '2024-01-01 00:00', 'Manual', "
                 "'Success', 'ok', 1, 0.0, 1.0, NULL);");
    }
    try {
        store.load();
        FAIL() << "expected the load to fail";
    } catch (const AuditLogStoreError& error) {
        // message() is the bare reason, while what() puts the general prefix in front of it.
        EXPECT_EQ(error.message(), "Invalid audit run id: not-a-uuid");
        EXPECT_STREQ(error.what(), "Audit SQLite access failed: Invalid audit run id: not-a-uuid");
    }

    // 4096 bytes of "x" do not begin with the SQLite file header, so the file is refused as a
    // database.
    writeFile(root.path() / "corrupt.sqlite", std::string(4096, 'x'));
    EXPECT_THROW(AuditLogStore(root.path() / "corrupt.sqlite", legacy).load(), AuditLogStoreError);
}

TEST(AuditLogStoreFallbackTest, ChosenDataRootThatCannotBeUsedFailsWithoutFallingBack) {
    TempDir dir;
    // A plain file stands where a folder is needed, so "file/root", and later "file/xdg", cannot
    // be created beneath it.
    writeFile(dir / "file", "");
    // Copied into a string straight away, because the pointer from getenv may no longer hold once
    // setenv changes the variable.
    std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("VANTREL_APP_SUPPORT_ROOT", (dir / "file" / "root").c_str(), 1);

    AuditLogStore store;
    // The failure surfaces as the filesystem error itself, not wrapped in AuditLogStoreError. The
    // missing home folder checked below shows that a root chosen by variable is not quietly
    // exchanged for another place.
    EXPECT_THROW(store.load(), fs::filesystem_error);
    EXPECT_THROW(store.append(makeRun("lost?")), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "home"));

    // The standard data root falls back to the home folder's own data folder.
    unsetenv("VANTREL_APP_SUPPORT_ROOT");
    std::string previousXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (dir / "file" / "xdg").c_str(), 1);
    AuditLogStore fallback;
    EXPECT_EQ(fallback.databaseURL(), dir / "home" / ".local" / "share" / "Vantrel" / "vantrel.sqlite");
    fallback.append(makeRun("kept"));
    EXPECT_EQ(fallback.load().runs.size(), 1u);

    setenv("XDG_DATA_HOME", previousXdg.c_str(), 1);
    setenv("HOME", previousHome.c_str(), 1);
}

namespace {

// The newest-first order the screens list: timestamp text descending, ties in recording order.
std::vector<std::string> newestFirstIDs(const AuditLogDocument& document) {
    std::vector<const AuditRun*> runs;
    for (const AuditRun& run : document.runs) runs.push_back(&run);
    // The sort must be stable: runs of the same minute compare equal, and their recording order
    // has to survive. Comparing the text is enough because year, month, day, hour and minute stand
    // in that order at fixed width.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const AuditRun* lhs, const AuditRun* rhs) { return lhs->timestamp > rhs->timestamp; });
    std::vector<std::string> ids;
    for (const AuditRun* run : runs) ids.push_back(run->id.text());
    return ids;
}

std::vector<std::string> listingIDs(const std::vector<AuditRunListing>& listings) {
    std::vector<std::string> ids;
    for (const AuditRunListing& listing : listings) ids.push_back(listing.run.id.text());
    return ids;
}

// Runs over three minutes, recorded out of order, several in each minute.
void recordMixedMinutes(AuditLogStore& store, int count) {
    const char* minutes[] = {"2026-03-01 09:30", "2026-03-02 08:00", "2026-02-28 23:59"};
    for (int i = 0; i < count; ++i) {
        AuditRun run = makeRun("flow-" + std::to_string(i), i % 3);
        // 7 leaves remainder 1 when divided by 3, so this index equals i % 3: run 0 gets 1 March,
        // run 1 gets 2 March, run 2 gets 28 February, and so on round. The step count follows the
        // same remainder.
        run.timestamp = minutes[(i * 7) % 3];
        store.append(run);
    }
}

}  // namespace

TEST_F(AuditLogStoreTest, PagesFollowTheNewestFirstOrderWithSameMinuteTiesInRecordingOrder) {
    AuditLogStore store;
    recordMixedMinutes(store, 23);
    // Re-recording a run moves it to the end of its minute, as in the loaded log.
    AuditLogDocument before = store.load();
    // This is flow-1, the first of eight runs in the newest minute. Recording it again moves it
    // from place 0 of the listing to place 7, behind flow-22.
    AuditRun again = before.runs[1];
    again.outputSummary = "again";
    store.append(again);
    const AuditLogDocument document = store.load();
    const std::vector<std::string> expected = newestFirstIDs(document);

    for (std::size_t pageSize : {std::size_t{1}, std::size_t{5}, std::size_t{23}, std::size_t{100}}) {
        std::vector<std::string> listed;
        std::optional<AuditRunKey> after;
        int pages = 0;
        for (;;) {
            auto page = store.runPage(after, pageSize);
            ASSERT_LE(page.size(), pageSize);
            if (page.empty()) break;
            ++pages;
            for (const auto& id : listingIDs(page)) listed.push_back(id);
            // The key of the last row is where the next page starts, and that row itself is not
            // repeated. Since the key tells runs of the same minute apart, a page may end in the
            // middle of a minute.
            after = page.back().key;
        }
        EXPECT_EQ(listed, expected) << "page size " << pageSize;
        // Rounds up: 23 runs in pages of 5 give (23 + 4) / 5 = 5 pages. The empty page that ends
        // the loop is not counted.
        EXPECT_EQ(pages, static_cast<int>((expected.size() + pageSize - 1) / pageSize));
    }

    // Listed runs carry every field but their steps.
    const auto first = store.runPage(std::nullopt, 100);
    for (const AuditRunListing& listing : first) {
        const auto stored = std::find_if(document.runs.begin(), document.runs.end(),
                                         [&](const AuditRun& run) { return run.id == listing.run.id; });
        ASSERT_NE(stored, document.runs.end());
        AuditRun withoutSteps = *stored;
        withoutSteps.stepTimings.clear();
        withoutSteps.stepRecords.clear();
        EXPECT_EQ(listing.run, withoutSteps);
        EXPECT_EQ(listing.key.timestamp, stored->timestamp);
    }
}

TEST_F(AuditLogStoreTest, ListingThroughAKeyGivesWhatAListingHoldsPlusRunsRecordedSince) {
    AuditLogStore store;
    EXPECT_TRUE(store.runPage(std::nullopt, 10).empty());
    recordMixedMinutes(store, 9);
    // Of nine runs, three fall in each minute. The four held are those of 2 March and then flow-0,
    // the first of 1 March, so the held range ends inside a minute.
    const auto held = store.runPage(std::nullopt, 4);
    ASSERT_EQ(held.size(), 4u);

    AuditRun newest = makeRun("newest", 0);
    newest.timestamp = "2026-03-03 10:00";
    store.append(newest);
    AuditRun sameMinuteAsLast = makeRun("tie", 0);
    sameMinuteAsLast.timestamp = held.back().key.timestamp;
    store.append(sameMinuteAsLast);  // recorded after the held row of its minute: below it

    // The listing through a key includes the run of that key: the newest run and the four held
    // make five. The tie comes after flow-0 in its minute, which puts it outside.
    std::vector<std::string> expected{newest.id.text()};
    for (const auto& id : listingIDs(held)) expected.push_back(id);
    EXPECT_EQ(listingIDs(store.runsThrough(held.back().key)), expected);
}

// Slices of every span between two listed runs (or an open end), from either end, against the
// order of the whole log, same-minute ties across the bounds included.
TEST_F(AuditLogStoreTest, SlicesOfASpanComeFromEitherEndWithTheSpansWholeCount) {
    AuditLogStore store;
    EXPECT_EQ(store.runSlice({}, AuditSpanEnd::oldest, 5).spanCount, 0u);
    recordMixedMinutes(store, 14);
    const std::vector<AuditRunListing> all = store.runPage(std::nullopt, 100);
    ASSERT_EQ(all.size(), 14u);
    const std::vector<std::string> ids = listingIDs(all);

    // Bounds as indexes into the whole order; -1 and 14 stand for the open ends.
    for (int after = -1; after < 14; ++after) {
        // Starting at after + 1 includes the empty span between two neighbours, where the slice
        // must be empty and the count 0.
        for (int before = after + 1; before <= 14; ++before) {
            AuditRunSpan span;
            if (after >= 0) span.after = all[static_cast<std::size_t>(after)].key;
            if (before < 14) span.before = all[static_cast<std::size_t>(before)].key;
            // Both bounds are exclusive. With after = 3 and before = 7 the span holds indexes 4, 5
            // and 6; with -1 and 14 it is the whole log.
            const std::vector<std::string> inSpan(ids.begin() + after + 1, ids.begin() + before);
            for (const std::size_t limit : {std::size_t{1}, std::size_t{3}, std::size_t{20}}) {
                const std::size_t taken = std::min(limit, inSpan.size());
                const AuditRunSlice newest = store.runSlice(span, AuditSpanEnd::newest, limit);
                const AuditRunSlice oldest = store.runSlice(span, AuditSpanEnd::oldest, limit);
                const std::string where = "after " + std::to_string(after) + ", before " + std::to_string(before) +
                                          ", limit " + std::to_string(limit);
                EXPECT_EQ(newest.spanCount, inSpan.size()) << where;
                EXPECT_EQ(oldest.spanCount, inSpan.size()) << where;
                EXPECT_EQ(listingIDs(newest.listings), std::vector<std::string>(inSpan.begin(), inSpan.begin() + taken))
                    << where;
                // A slice from the oldest end still lists newest first: a limit of 3 on five runs
                // gives the last three in their usual order, not reversed. The count above stays
                // that of the whole span, whatever the limit.
                EXPECT_EQ(listingIDs(oldest.listings), std::vector<std::string>(inSpan.end() - taken, inSpan.end()))
                    << where;
            }
        }
    }
    // Listed runs carry their keys, as a page's do.
    const AuditRunSlice last = store.runSlice({}, AuditSpanEnd::oldest, 2);
    EXPECT_EQ(last.listings.back().key, all.back().key);
    // Two runs from the oldest end of 14 are indexes 12 and 13, so the front one is index 12.
    EXPECT_EQ(last.listings.front().run, all[12].run);
}

// A listing's two ends read again: runs recorded since at the top, between the ends and below all
// of them go where the order puts them, and a run recorded again moves with its new place.
TEST_F(AuditLogStoreTest, TheEndsOfAListingAreReadAgainWithTheRunsRecordedSince) {
    AuditLogStore store;
    recordMixedMinutes(store, 12);
    const std::vector<AuditRunListing> all = store.runPage(std::nullopt, 100);
    // Both keys belong to the parts they bound: the head is indexes 0 to 2, the tail 9 to 11, and
    // the 6 runs from 3 to 8 lie between. With one key missing, that end is empty and its runs
    // count as between, giving 9.
    const AuditRunKey headLast = all[2].key;
    const AuditRunKey tailFirst = all[9].key;

    AuditRunEnds ends = store.runEnds(headLast, tailFirst);
    EXPECT_EQ(listingIDs(ends.head), listingIDs({all.begin(), all.begin() + 3}));
    EXPECT_EQ(listingIDs(ends.tail), listingIDs({all.begin() + 9, all.end()}));
    EXPECT_EQ(ends.between, 6u);
    // Either end alone.
    EXPECT_EQ(store.runEnds(headLast, std::nullopt).between, 9u);
    EXPECT_TRUE(store.runEnds(headLast, std::nullopt).tail.empty());
    EXPECT_EQ(store.runEnds(std::nullopt, tailFirst).between, 9u);
    EXPECT_TRUE(store.runEnds(std::nullopt, tailFirst).head.empty());

    AuditRun newest = makeRun("newest", 0);
    newest.timestamp = "2026-03-03 10:00";
    store.append(newest);
    AuditRun oldest = makeRun("oldest", 0);
    oldest.timestamp = "2020-01-01 00:00";
    store.append(oldest);
    AuditRun middle = makeRun("middle", 0);
    // Index 5 lies in the minute of 1 March, so this run goes to the end of that minute, between
    // the two bounds.
    middle.timestamp = all[5].key.timestamp;
    store.append(middle);
    AuditRun again = all[10].run;  // recorded again: last of its minute now, whichever part that is
    again.outputSummary = "again";
    store.append(again);

    const std::vector<std::string> order = newestFirstIDs(store.load());
    // Gives a run's place in the new order, from which the expected parts are cut. Here the head
    // grows to 4 runs with the newest on top, the tail has 4 with the oldest last, and 7 lie
    // between.
    const auto at = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    ends = store.runEnds(headLast, tailFirst);
    const auto headEnd = at(all[2].run.id.text()) + 1;
    const auto tailStart = at(all[9].run.id.text());
    EXPECT_EQ(listingIDs(ends.head), std::vector<std::string>(order.begin(), order.begin() + headEnd));
    EXPECT_EQ(listingIDs(ends.tail), std::vector<std::string>(order.begin() + tailStart, order.end()));
    EXPECT_EQ(ends.between, static_cast<std::size_t>(tailStart - headEnd));
    EXPECT_EQ(ends.head.front().run.id, newest.id);
    EXPECT_EQ(ends.tail.back().run.id, oldest.id);
}

TEST_F(AuditLogStoreTest, OneRunComesWithItsStepsAndAnUnknownIdWithNothing) {
    AuditLogStore store;
    AuditRun run = makeRun("alpha", 3);
    // An empty error text is a value of its own and must not come back as absent; the other two
    // records have none at all.
    run.stepRecords[2].errorJSON = "";
    run.outputFolder = "/x";
    // Another run with a step is stored first, so a lookup that did not restrict the steps to the
    // requested id would return too many.
    store.append(makeRun("beta", 1));
    store.append(run);
    EXPECT_EQ(store.run(run.id), run);
    EXPECT_EQ(store.run(UUID::random()), std::nullopt);
}
