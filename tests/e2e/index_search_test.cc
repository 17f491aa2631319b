// `sdcfilter index` and `search` end to end: a small archive of documents
// with known cells, the questions asked of it, the index kept up to date as
// the archive changes, and the index read by SQLite's own shell and by
// sqlite-utils.
#include "archive_documents.h"
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

namespace sdce2e {
namespace {

using Json = nlohmann::json;

// Runs the command as a program over a small archive of three documents, then compares what the
// index holds with what those documents are known to contain. SetUp lays out the archive but only
// names the index, so a test makes it first, mostly through Index(). Questions then go through
// Hits or HitSet, which run search and turn its JSON into short addresses, while Dump reads the
// whole index through the sqlite3 shell so that two indexes can be compared. The expected hits
// spell out the cells of the three documents, so a change to one of them reaches many tests.
class IndexTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        archive_ = dir_ / "archive";
        std::filesystem::create_directories(archive_ / "a");
        std::filesystem::create_directories(archive_ / "b");
        Write("archive/a/invoices.sdc", sdctest::InvoicesDocument());
        Write("archive/b/notes.sdc", sdctest::NotesDocument());
        std::filesystem::copy_file(SDC_SAMPLE_DOCUMENT, archive_ / "sample.sdc");
        // The index lies beside the archive, not in it, so that walking the archive does not meet
        // the index's own files. Nothing exists at this path until a test makes it.
        index_ = (dir_ / "archive.index").string();
    }

    // Indexes the whole archive, with the extra options placed after the two paths. The result is
    // handed back unchecked because several tests expect a status other than 0, such as 7 for a
    // damaged document or 6 for a refused manifest.
    CommandResult Index(const std::string& index, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"index", "-q", index, archive_.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return RunCommand(arguments);
    }

    // The hits of the query as "file:address", the file below the archive.
    std::vector<std::string> Hits(const std::string& query, std::vector<std::string> extra = {}) {
        // The limit of 1000 comes before the extra arguments, so a test can give its own --limit
        // after it. The paging tests count on the later one winning.
        std::vector<std::string> arguments = {"search", index_, query, "--json", "--limit", "1000"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const CommandResult result = RunCommand(arguments);
        // Status and output must agree: 1 with nothing printed, 0 with hits. A query refused with
        // status 2 prints nothing as well, and fails here instead of passing for a query without
        // hits.
        EXPECT_EQ(result.status, result.out.empty() ? 1 : 0) << query << ": " << result.err;
        std::vector<std::string> hits;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            const Json hit = Json::parse(line);
            const std::string path = hit["path"];
            // The path is cut down to the part below the archive: archive/a/invoices.sdc with the
            // address Invoices!B2 becomes "a/invoices.sdc:Invoices!B2". A hit in a name has an
            // address such as "property:title" or "sheet:Invoices" in the same place.
            hits.push_back(std::filesystem::path(path).lexically_relative(archive_).string() + ":" +
                           hit["address"].get<std::string>());
        }
        return hits;
    }
    // Order and repeats are lost in the set. Tests of ranking, place order or paging compare the
    // vector of Hits instead.
    std::set<std::string> HitSet(const std::string& query) {
        const auto hits = Hits(query);
        return {hits.begin(), hits.end()};
    }

    // Every table of the index as text, without what differs between two
    // indexes of the same documents (when and in which order they were
    // written): documents by path, their sheets and cells by place, and the
    // full-text index's every word at every cell.
    std::string Dump(const std::string& index) {
        // Each listing is ordered by path and place and shows no ids, since ids follow the order
        // of writing. The bare count of words is needed beside the joined list: the join drops a
        // word whose cell has no row, so words left behind by a removed document would show only
        // in the count. The integrity check comes last, and a test relies on the dump ending in
        // its "ok".
        const std::string sql =
            "SELECT path, size, mtime_ns, sha256, status, status_name, message, tool_version, file_type, "
            "properties, versions, sheet_count, cell_count FROM documents ORDER BY path;"
            "SELECT d.path, s.number, s.name, s.rows, s.columns, s.used_range FROM sheets s "
            "JOIN documents d ON d.id = s.document_id ORDER BY d.path, s.number;"
            "SELECT path, sheet, sheet_name, row, column, kind, text, value FROM cell_places "
            "ORDER BY path, sheet, row, column;"
            "CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, cells_fts, instance);"
            "SELECT w.term, p.path, p.sheet, p.row, p.column, w.offset FROM temp.words w "
            "JOIN cell_places p ON p.id = w.doc ORDER BY 1, 2, 3, 4, 5, 6;"
            "SELECT count(*) FROM temp.words;"
            "SELECT d.path, n.sheet, n.field, n.text FROM names n JOIN documents d ON d.id = n.document_id "
            "ORDER BY 1, 2, 3, 4;"
            "CREATE VIRTUAL TABLE temp.name_words USING fts5vocab(main, names_fts, instance);"
            "SELECT w.term, d.path, n.sheet, n.field, w.offset FROM temp.name_words w JOIN names n ON n.id = w.doc "
            "JOIN documents d ON d.id = n.document_id ORDER BY 1, 2, 3, 4, 5;"
            "SELECT type, name, tbl_name FROM sqlite_master WHERE type IN ('index', 'trigger') ORDER BY name;"
            "PRAGMA integrity_check;";
        // The index is opened read-only, yet the script can create its two vocabulary tables
        // because they go into the temp schema, not into the index.
        const CommandResult result = RunProgram({"sqlite3", "-readonly", index, sql});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    // Another program (a client nobody here wrote), its output collected
    // through files in the scratch folder.
    CommandResult RunProgram(const std::vector<std::string>& arguments) {
        // Files take the output instead of pipes, so a program that prints much cannot block on a
        // full pipe while the test waits for it. The same two files serve each call: they are
        // truncated on opening and read back before the call returns.
        const std::string out = (dir_ / "program.out").string(), err = (dir_ / "program.err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A program that reads its standard input gets end of file at once and does not wait on
        // the terminal of the test run.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        // The pointers go into the strings of the arguments parameter, which outlive the call.
        // posix_spawnp wants char* without const, hence the cast, and a null pointer to end the
        // list.
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        CommandResult result;
        pid_t child = -1;
        // The program is looked up in PATH. The status is set only after a normal exit: for a
        // program that could not be started, or that a signal ended, it stays as CommandResult
        // initialises it.
        if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = Slurp(out);
        result.err = Slurp(err);
        return result;
    }

    std::filesystem::path archive_;
    std::string index_;
};

using Addresses = std::set<std::string>;

TEST_F(IndexTest, EveryKindOfQueryFindsExactlyItsCells) {
    ASSERT_EQ(Index(index_).status, 0);
    // An address quotes a sheet name that has a space in it, so "My notes" appears as 'My notes'!
    // while Invoices! stands bare.
    const std::string invoices = "a/invoices.sdc:Invoices!", notes = "b/notes.sdc:'My notes'!",
                      budget = "sample.sdc:Budget!", sampleNotes = "sample.sdc:Notes!";
    // Whole sets are compared, so a surplus hit fails as a missing one does. The first query shows
    // it: "invoice" finds the cells "Invoice" and "invoice 4711 paid", but neither the title
    // "Invoices 2003" nor the sheet Invoices, which hold a different word.
    const struct {
        std::string query;
        Addresses hits;
    } cases[] = {
        {"invoice", {invoices + "A1", notes + "A1"}},
        {"\"invoice 4711\"", {notes + "A1"}},
        {"gross*", {notes + "A3"}},
        {"invoice NOT paid", {invoices + "A1"}},
        {"amount OR milk", {invoices + "B1", budget + "B1", sampleNotes + "A1"}},
        // Diacritics are folded, but a sharp s is its own letter.
        {"resume", {notes + "A2"}},
        {"muller", {invoices + "A3"}},
        {"cafe", {sampleNotes + "A2"}},
        {"Mass", {}},
        {"Ma\xC3\x9F", {invoices + "A4"}},
        // Numbers as numbers: the text 4711 in a note is no value.
        {"value:4711", {invoices + "B2"}},
        {"value:4711.00", {invoices + "B2"}},
        {"value:1000..2000", {invoices + "B3", invoices + "B4", notes + "B1", budget + "B2", budget + "B5"}},
        {"value:>2000", {invoices + "B2", "sample.sdc:Sparse!D7"}},
        {"value:<0", {invoices + "B6", sampleNotes + "C5"}},
        {"value:1e21", {"sample.sdc:Sparse!D7"}},
        // Dates by their day, a date and time by its day too; times are no dates.
        {"date:2009-01", {budget + "C3", budget + "C4"}},
        {"date:2008-12-29..2008-12-31", {budget + "C2", budget + "D2"}},
        {"date:>2008-12-31", {budget + "C3", budget + "C4"}},
        {"kind:time", {budget + "D3"}},
        {"sheet:invoices value:>=0", {invoices + "B2", invoices + "B3", invoices + "B4"}},
        {"kind:text sheet:\"My notes\"", {notes + "A1", notes + "A2", notes + "A3", notes + "C6"}},
        {"path:*/b/*", {notes + "A1", notes + "A2", notes + "A3", notes + "B1", notes + "C6"}},
        {"author:meyer kind:number", {invoices + "B2", invoices + "B3", invoices + "B4", invoices + "B6"}},
        {"title:budget value:1200", {budget + "B2"}},
        {"total AND sheet:Budget", {budget + "A5"}},
    };
    for (const auto& test : cases) EXPECT_EQ(HitSet(test.query), test.hits) << test.query;
}

// Numbers that are no finite numbers keep csv's text; an infinity is a
// value still, a NaN (which SQLite cannot hold) is none. Two columns
// written row by row come back column by column, every cell in its place.
TEST_F(IndexTest, NumbersThatAreNoFiniteNumbersKeepTheirTextAndPlace) {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Odd");
    // Rows and columns count from 0 here and from 1 in the index: number(2, 7) in column 0 is the
    // cell A3, listed below as row 3, column 1. Row 1 of that column stays empty, so that a cell
    // put in the wrong place would show.
    sheet.column(0).number(0, std::numeric_limits<double>::infinity()).number(2, 7);
    sheet.column(1).number(0, std::numeric_limits<double>::quiet_NaN()).number(1, -std::numeric_limits<double>::infinity());
    Write("archive/odd.sdc", std::move(document));
    ASSERT_EQ(Index(index_).status, 0);
    // quote() prints the stored value as SQL, which tells a missing value (NULL) from the text NaN
    // beside it.
    const CommandResult texts = RunProgram(
        {"sqlite3", "-readonly", index_,
         "SELECT row, column, kind, text, quote(value) FROM cell_places WHERE path LIKE '%odd.sdc' "
         "ORDER BY column, row"});
    EXPECT_EQ(texts.out, "1|1|number|Infinity|Inf\n3|1|number|7.0|7.0\n1|2|number|NaN|NULL\n"
                         "2|2|number|-Infinity|-Inf\n") << texts.err;
    // 1e308 lies just below the largest double, about 1.8e308, so of this archive's numbers only
    // the infinities pass it or its negative. The NaN has a NULL value and meets neither range.
    EXPECT_EQ(HitSet("value:>1e308"), (Addresses{"odd.sdc:Odd!A1"}));
    EXPECT_EQ(HitSet("value:<-1e308"), (Addresses{"odd.sdc:Odd!B2"}));
}

// An index of the layout that stored each cell's kind (and kept the texts
// of numbers that are no finite numbers) is searched as it stands, and the
// next run brings it to the layout of a fresh index, trigram index included.
TEST_F(IndexTest, AnIndexThatStoredKindsIsSearchedAsItStandsAndBroughtUpToDate) {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Odd");
    sheet.column(0).number(0, std::numeric_limits<double>::infinity()).text(1, "over");
    sheet.column(1).number(0, std::numeric_limits<double>::quiet_NaN()).number(1, 2.5);
    Write("archive/odd.sdc", std::move(document));
    // The trigram tables are made from the start, because their triggers hang on the cells table
    // that is replaced below and must survive both the old layout and the upgrade.
    ASSERT_EQ(Index(index_, {"--substring"}).status, 0);
    // Taken before the index is rewritten, this dump is the reference for the old layout and for
    // the upgraded index alike.
    const std::string fresh = Dump(index_);
    const std::vector<std::string> queries = {"kind:number", "kind:date",    "kind:time", "kind:datetime",
                                              "kind:text",   "value:>1e308", "invoice",   "date:2009-01"};
    // Gathers the printed output of every query, context included, into one string. Each query is
    // put before its answer, so a mismatch shows which one changed.
    const auto Answers = [&] {
        std::string answers;
        for (const std::string& query : queries) {
            answers += query + "\n" + RunCommand({"search", index_, query, "--context", "1", "--limit", "1000"}).out;
        }
        return answers;
    };
    const std::string answers = Answers();
    // The trigram index's triggers on cells read the same in both layouts;
    // they go with the table and come back on the old one.
    const CommandResult triggers =
        RunProgram({"sqlite3", "-readonly", index_,
                    "SELECT group_concat(sql, ';' || char(10)) || ';' FROM sqlite_master WHERE type = 'trigger' AND "
                    "tbl_name = 'cells'"});
    // Dropping a table drops its triggers, so their SQL is fetched first, joined with semicolons
    // into a script that can be run again. Without them the old layout below would lack what keeps
    // the trigram tables in step, hence the ASSERT.
    ASSERT_NE(triggers.out.find("cells_trigram_delete"), std::string::npos) << triggers.out;
    // Rebuilds cells as a plain table with a stored kind. Dropping the table fires no delete
    // triggers, and the ids are copied, so the full-text entries still point at their cells. An id
    // packs a place: document from bit 44, sheet from bit 32, column from bit 16, row below. B2 on
    // sheet 1 of document 1 is 2^44 + 2^32 + 65536 + 1. The literal 9e999 is too large for a
    // double and reads as infinity.
    const std::string storedKinds = R"(
DROP VIEW cell_places;
CREATE TABLE stored (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, text TEXT, value REAL);
INSERT INTO stored SELECT id, kind, CASE WHEN text IS NOT NULL THEN text WHEN value IS NULL THEN 'NaN'
  WHEN value = 9e999 THEN 'Infinity' WHEN value = -9e999 THEN '-Infinity' END, value FROM cells;
DROP TABLE cells; ALTER TABLE stored RENAME TO cells;
CREATE INDEX cells_texts ON cells (kind) WHERE kind = 5;
CREATE INDEX cells_value ON cells (value) WHERE value IS NOT NULL;
CREATE VIEW cell_places AS
  SELECT c.id AS id, d.path AS path, c.id >> 44 AS document_id, (c.id >> 32) & 4095 AS sheet,
         s.name AS sheet_name, (c.id & 65535) + 1 AS row, ((c.id >> 16) & 65535) + 1 AS column,
         k.name AS kind, coalesce(c.text, c.value) AS text, c.value AS value
  FROM cells c JOIN documents d ON d.id = c.id >> 44
  JOIN sheets s ON s.document_id = d.id AND s.number = (c.id >> 32) & 4095 JOIN kinds k ON k.id = c.kind;
UPDATE index_info SET value = '2' WHERE key = 'schema_version';
)";
    // The index is opened for writing here, unlike in the other queries. The closing SELECT proves
    // that the rewrite took hold: only the two numbers that are not finite now carry a text of
    // their own, and the finite ones still leave it NULL.
    ASSERT_EQ(RunProgram({"sqlite3", index_,
                          storedKinds + triggers.out +
                              "SELECT text FROM cells WHERE kind = 1 AND text IS NOT NULL ORDER BY text;"})
                  .out,
              "Infinity\nNaN\n");
    EXPECT_EQ(Answers(), answers);
    EXPECT_EQ(Dump(index_), fresh) << "the view reads the same";

    // Run without -q, since the test looks for the words about the layout and the summary. The
    // count of 0 read, 4 unchanged (the three usual documents and odd.sdc) shows that the layout
    // is converted from the index itself, without reading a document.
    const CommandResult upgrade = RunCommand({"index", index_, archive_.string()});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_NE(upgrade.err.find("bringing the index to this version's layout"), std::string::npos) << upgrade.err;
    EXPECT_NE(upgrade.err.find("0 read, 4 unchanged"), std::string::npos) << upgrade.err;
    EXPECT_EQ(RunProgram({"sqlite3", "-readonly", index_,
                          "SELECT value FROM index_info WHERE key = 'schema_version';"
                          "SELECT count(*) FROM pragma_table_xinfo('cells') WHERE name = 'kind' AND hidden = 2;"})
                  .out,
              "3\n1\n")
        << "kind is computed, not stored";
    EXPECT_EQ(Dump(index_), fresh);
    EXPECT_EQ(Answers(), answers);

    // Written to in the new layout: the trigram index follows.
    Write("archive/odd.sdc", OneColumn("Odd", {"Bestellnummer"}));
    const CommandResult written = RunCommand({"index", index_, archive_.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.err.find("layout"), std::string::npos) << written.err;
    // odd.sdc has changed since the first dump was taken, so a new index of the present archive
    // has to serve as the reference.
    const std::string again = (dir_ / "again.index").string();
    ASSERT_EQ(Index(again, {"--substring"}).status, 0);
    EXPECT_EQ(Dump(index_), Dump(again));
    EXPECT_EQ(Hits("stellnum", {"--substring"}), std::vector<std::string>{"odd.sdc:Odd!A1"});
    // "over" was the text of A2 in the earlier odd.sdc. That it is no longer found shows that the
    // trigrams of replaced cells are removed, not only new ones added.
    EXPECT_EQ(Hits("over", {"--substring"}), std::vector<std::string>{});
}

// Words are found in sheet names and document properties as in cells; the
// filters that only a cell can meet leave those out.
TEST_F(IndexTest, WordsFindSheetNamesAndPropertiesBesideCells) {
    ASSERT_EQ(Index(index_).status, 0);
    // A sheet: or kind: filter leaves only cells, so "meyer" loses the author property once either
    // is added. A path: filter applies to names too, and all three hits of the last query are
    // names. The name in a sheet: address is not quoted, as "sheet:My notes" shows.
    const struct {
        const char* query;
        Addresses hits;
    } cases[] = {
        {"2003", {"a/invoices.sdc:property:title"}},
        {"invoices", {"a/invoices.sdc:property:title", "a/invoices.sdc:sheet:Invoices"}},
        {"meyer", {"a/invoices.sdc:Invoices!A2", "a/invoices.sdc:property:author"}},
        {"meyer sheet:Invoices", {"a/invoices.sdc:Invoices!A2"}},
        {"meyer kind:text", {"a/invoices.sdc:Invoices!A2"}},
        {"notes", {"b/notes.sdc:sheet:My notes", "sample.sdc:sheet:Notes"}},
        {"household", {"sample.sdc:property:subject"}},
        {"demo", {"sample.sdc:property:Project"}},
        {"budget path:*/sample.sdc",
         {"sample.sdc:property:keywords", "sample.sdc:property:title", "sample.sdc:sheet:Budget"}},
    };
    for (const auto& each : cases) EXPECT_EQ(HitSet(each.query), each.hits) << each.query;
    // Counts take in names as well as cells: the 2 here are the title and the sheet name, with no
    // cell among them. In the listing by document below, the 2 for "meyer" are one cell and the
    // author.
    EXPECT_EQ(RunCommand({"search", index_, "invoices", "--count"}).out, "2\n");
    EXPECT_EQ(RunCommand({"search", index_, "meyer", "--documents"}).out,
              (archive_ / "a/invoices.sdc").string() + "\t2\n");
    // Page by page, the cells and the names ranked together.
    std::vector<std::string> paged;
    // Three separate runs, each giving one hit, must join up to the first three hits of a single
    // run. That holds only if hits of equal rank keep a fixed order between runs.
    for (const char* offset : {"0", "1", "2"}) {
        for (const std::string& hit : Hits("budget", {"--limit", "1", "--offset", offset})) paged.push_back(hit);
    }
    EXPECT_EQ(paged, Hits("budget", {"--limit", "3"}));
    const CommandResult json = RunCommand({"search", index_, "household", "--json"});
    const Json hit = Json::parse(json.out);
    EXPECT_EQ(hit["field"], "property:subject");
    EXPECT_EQ(hit["text"], "Household");
    // A property belongs to the document and not to a sheet, which is told by the sheet number 0.
    // Sheets themselves count from 1.
    EXPECT_EQ(hit["sheetNumber"], 0);
    // Generic tools find them as they find cells.
    const CommandResult tool = RunProgram({"sqlite-utils", "search", index_, "names", "invoices"});
    ASSERT_EQ(tool.status, 0) << tool.err;
    // The tool is given only the table's name and has to find the full-text table that belongs to
    // it. A multiset keeps repeats, so a row returned twice would fail.
    std::multiset<std::string> texts;
    for (const Json& row : Json::parse(tool.out)) texts.insert(row["text"].get<std::string>());
    EXPECT_EQ(texts, (std::multiset<std::string>{"Invoices", "Invoices 2003"}));
}

// Parts of words are found once the index has its trigram tables, which
// are kept in step as documents change.
TEST_F(IndexTest, SubstringQueriesFindPartsOfWordsOnceTheIndexHasThem) {
    ASSERT_EQ(Index(index_).status, 0);
    const CommandResult missing = RunCommand({"search", index_, "voic", "--substring"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("index --substring"), std::string::npos) << missing.err;
    EXPECT_EQ(HitSet("voic"), Addresses{}) << "words are whole words";

    // The archive has not changed since the first run, so this run has to fill the trigram tables
    // for documents that are already indexed.
    ASSERT_EQ(Index(index_, {"--substring"}).status, 0);
    const auto Parts = [&](const std::string& query) {
        const auto hits = Hits(query, {"--substring"});
        return Addresses(hits.begin(), hits.end());
    };
    EXPECT_EQ(Parts("voic"), (Addresses{"a/invoices.sdc:Invoices!A1", "a/invoices.sdc:property:title",
                                        "a/invoices.sdc:sheet:Invoices", "b/notes.sdc:'My notes'!A1"}));
    // The part "eyer" is in A2 and the value 4711 in B2. No single cell meets both, so nothing is
    // found, although each half alone would have a hit.
    EXPECT_EQ(Parts("EYER value:4711"), Addresses{}) << "filters hold as with words";
    // Both parts have to be in the same text: the author property holds "Meyer" too, but is not a
    // hit.
    EXPECT_EQ(Parts("eyer GmbH"), Addresses{"a/invoices.sdc:Invoices!A2"});

    // A changed document and a new one: the same as a fresh index.
    sdctest::Document changed = sdctest::InvoicesDocument();
    // Column 2 and row 0 give the cell C1, which is empty in the document as first indexed. The
    // search for "ulze" at the end looks for it there.
    changed.calc->sheets[0].column(2).text(0, "Schulze AG");
    Write("archive/a/invoices.sdc", changed);
    Write("archive/new.sdc", OneColumn("New", {"Bestellnummer"}));
    // --substring is not given again: an index that has the trigram tables keeps them up to date
    // in ordinary runs.
    ASSERT_EQ(Index(index_).status, 0);
    const std::string fresh = (dir_ / "fresh.index").string();
    ASSERT_EQ(Index(fresh, {"--substring"}).status, 0);
    // Lists every trigram with the path and place it belongs to instead of its id, because ids
    // differ between an index updated in steps and a fresh one.
    const auto Trigrams = [&](const std::string& index) {
        return RunProgram({"sqlite3", "-readonly", index,
                           "CREATE VIRTUAL TABLE temp.parts USING fts5vocab(main, cells_trigram, instance);"
                           "CREATE VIRTUAL TABLE temp.name_parts USING fts5vocab(main, names_trigram, instance);"
                           "SELECT p.term, c.path, c.sheet, c.row, c.column, p.offset FROM temp.parts p "
                           "JOIN cell_places c ON c.id = p.doc ORDER BY 1, 2, 3, 4, 5, 6;"
                           "SELECT p.term, d.path, n.field FROM temp.name_parts p JOIN names n ON n.id = p.doc "
                           "JOIN documents d ON d.id = n.document_id ORDER BY 1, 2, 3;"})
            .out;
    };
    // A failing query would print nothing for both indexes, and the comparison that follows would
    // then pass on two empty strings.
    EXPECT_NE(Trigrams(fresh), "");
    EXPECT_EQ(Trigrams(index_), Trigrams(fresh));
    EXPECT_EQ(Dump(index_), Dump(fresh));
    EXPECT_EQ(Parts("ulze"), Addresses{"a/invoices.sdc:Invoices!C1"});
    EXPECT_EQ(Parts("stellnum"), Addresses{"new.sdc:New!A1"});
}

TEST_F(IndexTest, HitsComeRankedOrInPlaceOrderAndPageByPage) {
    ASSERT_EQ(Index(index_).status, 0);
    EXPECT_EQ(Hits("value:1000..2000"),
              (std::vector<std::string>{"a/invoices.sdc:Invoices!B3", "a/invoices.sdc:Invoices!B4",
                                        "b/notes.sdc:'My notes'!B1", "sample.sdc:Budget!B2", "sample.sdc:Budget!B5"}))
        << "filters alone: by path, sheet, column, row";
    // Out of the five hits above, an offset of 1 skips Invoices!B3 and a limit of 2 ends after the
    // next two.
    EXPECT_EQ(Hits("value:1000..2000", {"--limit", "2", "--offset", "1"}),
              (std::vector<std::string>{"a/invoices.sdc:Invoices!B4", "b/notes.sdc:'My notes'!B1"}));
    // bm25 weighs a match by the length of its text, so the one-word cell "Invoice" comes before
    // "invoice 4711 paid".
    EXPECT_EQ(Hits("invoice").front(), "a/invoices.sdc:Invoices!A1") << "bm25: the word alone ranks first";
    const CommandResult count = RunCommand({"search", index_, "--count", "value:1000..2000"});
    EXPECT_EQ(count.status, 0);
    EXPECT_EQ(count.out, "5\n");
    const CommandResult documents = RunCommand({"search", index_, "--documents", "value:1000..2000"});
    // One line for each document with hits: its path, a tab and its number of hits. The numbers 2,
    // 1 and 2 add up to the 5 that --count gave.
    EXPECT_EQ(documents.out, (archive_ / "a/invoices.sdc").string() + "\t2\n" + (archive_ / "b/notes.sdc").string() +
                                 "\t1\n" + (archive_ / "sample.sdc").string() + "\t2\n");
    // Filters of kind, sheet and path alone are read sheet by sheet: every
    // sheet in its place, a sheet that none matches passed over.
    EXPECT_EQ(Hits("value:<0 kind:number", {"--limit", "100"}),
              (std::vector<std::string>{"a/invoices.sdc:Invoices!B6", "sample.sdc:Notes!C5"}));
    // Two filters of the same name are alternatives, so cells of either sheet are hits, while
    // filters of different names must all hold.
    EXPECT_EQ(Hits("kind:number path:*sample* sheet:Notes sheet:Sparse"),
              (std::vector<std::string>{"sample.sdc:Notes!C5", "sample.sdc:Sparse!B2", "sample.sdc:Sparse!D5",
                                        "sample.sdc:Sparse!D7"}));
    EXPECT_EQ(Hits("sheet:Nowhere"), std::vector<std::string>{});
    // A query may come as several arguments. It has to mean the same as the one string with spaces
    // that HitSet passes.
    EXPECT_EQ(RunCommand({"search", index_, "--count", "kind:number", "sheet:Budget"}).out,
              std::to_string(HitSet("kind:number sheet:Budget").size()) + "\n");
    EXPECT_EQ(RunCommand({"search", index_, "--documents", "kind:text", "path:*/b/*"}).out,
              (archive_ / "b/notes.sdc").string() + "\t4\n");
    // Text cells alone are read through their own index, in the same order.
    EXPECT_EQ(Hits("kind:text path:*/b/*"),
              (std::vector<std::string>{"b/notes.sdc:'My notes'!A1", "b/notes.sdc:'My notes'!A2",
                                        "b/notes.sdc:'My notes'!A3", "b/notes.sdc:'My notes'!C6"}));
    EXPECT_EQ(RunCommand({"search", index_, "--count", "kind:text"}).out,
              std::to_string(HitSet("kind:text").size()) + "\n");
    // A text cell has no value, so these two filters together can match nothing.
    EXPECT_EQ(HitSet("kind:text value:>0"), Addresses{});
}

TEST_F(IndexTest, AHitCarriesItsLabelsAndTheCellsAroundIt) {
    ASSERT_EQ(Index(index_).status, 0);
    const CommandResult line = RunCommand({"search", index_, "value:4711"});
    EXPECT_EQ(line.status, 0) << line.err;
    // The fields are the path, the address, the sheet number, the text, and then the labels of the
    // column and the row. For B2 those labels are the texts of B1, "Amount", and of A2, "Meyer
    // GmbH".
    EXPECT_EQ(line.out, (archive_ / "a/invoices.sdc").string() + "\tInvoices!B2\t1\t4711\tAmount\tMeyer GmbH\n");
    const CommandResult inner = RunCommand({"search", index_, "value:4711", "--json", "--context", "1"});
    const Json hit = Json::parse(inner.out);
    EXPECT_EQ(hit["sheet"], "Invoices");
    EXPECT_EQ(hit["sheetNumber"], 1);
    EXPECT_EQ(hit["cell"], "B2");
    EXPECT_EQ(hit["kind"], "number");
    EXPECT_EQ(hit["value"], 4711);
    // A context of 1 covers the eight cells around B2. Column C is empty beside it and the hit
    // itself is left out, which leaves five, listed row by row.
    std::vector<std::string> around;
    for (const Json& nearby : hit["context"])
        around.push_back(nearby["cell"].get<std::string>() + "=" + nearby["text"].get<std::string>());
    EXPECT_EQ(around,
              (std::vector<std::string>{"A1=Invoice", "B1=Amount", "A2=Meyer GmbH", "A3=M\xC3\xBCller", "B3=1043.5"}));
    // At the sheet's corner: no label, and only the cells right of and below it.
    const CommandResult corner =
        RunCommand({"search", index_, "invoice", "sheet:Invoices", "--json", "--context", "1"});
    const Json first = Json::parse(corner.out);
    EXPECT_EQ(first["cell"], "A1");
    EXPECT_TRUE(first["columnLabel"].is_null());
    EXPECT_TRUE(first["rowLabel"].is_null());
    EXPECT_EQ(first["context"].size(), 3u);
    // A text with a line break and a tab stays one line of fields.
    const CommandResult escaped = RunCommand({"search", index_, "milk"});
    EXPECT_NE(escaped.out.find("\tNotes!A1\t2\tShopping list:\\nbread\\nmilk\t\t\n"), std::string::npos) << escaped.out;
    // A document's control characters never reach the terminal as they are.
    const CommandResult control = RunCommand({"search", index_, "alarm"});
    // The text holds an escape sequence of the kind that sets a terminal's title. It must come out
    // as the visible characters \x1b and \x07, with the word behind it still found.
    EXPECT_NE(control.out.find("\t\\x1b]0;owned\\x07 alarm\t\t\n"), std::string::npos) << control.out;
}

TEST_F(IndexTest, BadQueriesAndNoHitsHaveTheirOwnStatus) {
    ASSERT_EQ(Index(index_).status, 0);
    // Status 2 stands for a query or option that was not understood, status 1 for one that was
    // understood but matched nothing.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"\"unclosed"}, 2, "the full-text search does not understand the words of the query"},
        {{"colour:red"}, 2, "the full-text search does not understand the words of the query"},
        {{"value:abc"}, 2, "value:abc: not a number or range"},
        {{"date:2003-1-5"}, 2, "not a date or range"},
        {{"kind:colour"}, 2, "not a kind"},
        {{""}, 2, "needs a query"},
        {{"AND"}, 2, "does not understand the words"},
        {{"zebra"}, 1, ""},
        {{"value:123456"}, 1, ""},
        {{"--limit", "x", "a"}, 2, "--limit takes a whole number"},
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments = {"search", index_};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const CommandResult result = RunCommand(arguments);
        EXPECT_EQ(result.status, test.status) << test.arguments.front() << ": " << result.err;
        EXPECT_EQ(result.out, "");
        // An empty message is found at position 0 of any string, so the two rows without hits make
        // no demand on the error text.
        EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
    }
    const CommandResult missing = RunCommand({"search", (dir_ / "none.index").string(), "invoice"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no index there"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.index")) << "search makes no file";
}

// A first run builds the value index once its cells are in. One stopped
// before that leaves the index without it: searches still find every value,
// and the next run builds it.
TEST_F(IndexTest, TheValueIndexComesLastInAFirstRunAndANextRunMakesUpForIt) {
    const CommandResult first = RunCommand({"index", "-v", index_, archive_.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("building the value index"), std::string::npos) << first.err;
    // Gives the name of the index on values, or an empty string when the file has none.
    const auto valueIndex = [&] {
        return RunProgram({"sqlite3", "-readonly", index_, "SELECT name FROM sqlite_master WHERE name = 'cells_value'"})
            .out;
    };
    EXPECT_EQ(valueIndex(), "cells_value\n");
    const std::vector<std::string> queries = {"value:4711", "value:1000..2000", "value:<0 value:>2000",
                                              "sheet:invoices value:>=0", "kind:number"};
    // The answers are kept in the order of the queries and as ordered lists, so that the runs
    // without the value index must give the same hits in the same order.
    std::vector<std::vector<std::string>> withIndex;
    for (const std::string& query : queries) withIndex.push_back(Hits(query));

    EXPECT_EQ(RunCommand({"search", index_, "--status"}).out.find("Value index"), std::string::npos);
    // Dropping the index puts the file in the state of a first run that stopped after its cells
    // were written but before the value index was built.
    ASSERT_EQ(RunProgram({"sqlite3", index_, "DROP INDEX cells_value"}).status, 0);
    for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(Hits(queries[i]), withIndex[i]) << queries[i];
    EXPECT_NE(RunCommand({"search", index_, "--status"}).out.find("\nValue index: not built yet"), std::string::npos);
    EXPECT_EQ(Json::parse(RunCommand({"search", index_, "--status", "--json"}).out)["valueIndex"], false);
    EXPECT_EQ(RunCommand({"search", index_, "value:1000..2000", "--count"}).out, "5\n");

    const CommandResult next = RunCommand({"index", "-v", index_, archive_.string()});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("building the value index"), std::string::npos) << next.err;
    EXPECT_EQ(valueIndex(), "cells_value\n");
    for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(Hits(queries[i]), withIndex[i]) << queries[i];
    // An index that holds cells keeps its value index up to date as it goes.
    const CommandResult again = RunCommand({"index", "-v", "--reindex", index_, archive_.string()});
    EXPECT_EQ(again.err.find("building the value index"), std::string::npos) << again.err;
    EXPECT_EQ(valueIndex(), "cells_value\n");
}

TEST_F(IndexTest, ARerunOverAChangedArchiveEqualsAFreshIndex) {
    // Damaged (a cell in the last possible row), indexed as far as it was read.
    sdctest::Document tall = OneColumn("Tall", {"tall top"});
    // Row 65535, counted from 0, is the last one a sheet can have. A cell there makes the document
    // count as damaged (status 7), while its first cell is still read and indexed.
    tall.calc->sheets[0].column(0).number(65535, 1);
    Write("archive/b/cut.sdc", tall);
    WriteBytes("archive/junk.sdc", "this is no compound file");
    const CommandResult first = Index(index_);
    EXPECT_EQ(first.status, 7) << "the first failure in path order, the damaged one: " << first.err;
    const CommandResult status = RunCommand({"search", index_, "--status"});
    // The three documents of the fixture, the damaged one and the junk file: a file that cannot be
    // read has its entry too.
    EXPECT_NE(status.out.find("Documents: 5\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("  damaged\t" + (archive_ / "b/cut.sdc").string()), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("  unreadable\t" + (archive_ / "junk.sdc").string()), std::string::npos) << status.out;
    EXPECT_EQ(HitSet("tall"), (Addresses{"b/cut.sdc:Tall!A1", "b/cut.sdc:sheet:Tall"}));

    // Touched, changed, moved, deleted and new.
    const auto notes = archive_ / "b/notes.sdc";
    // Only the time changes here and the bytes stay, which the run below has to tell apart from a
    // changed document.
    std::filesystem::last_write_time(notes, std::filesystem::last_write_time(notes) + std::chrono::hours(1));
    sdctest::Document changed = sdctest::InvoicesDocument();
    changed.calc->sheets[0].column(1).number(7, 99);
    Write("archive/a/invoices.sdc", changed);
    std::filesystem::rename(archive_ / "sample.sdc", archive_ / "b/moved.sdc");
    std::filesystem::remove(archive_ / "junk.sdc");
    Write("archive/new.sdc", OneColumn("New", {"fresh"}));
    // The summary can be traced: invoices.sdc and new.sdc are read, cut.sdc is unchanged (damage
    // alone does not make it be read again), notes.sdc is re-stamped and sample.sdc moved. That
    // makes 2 + 1 + 1 + 1 = 5 documents, and junk.sdc is removed on top of them.
    const CommandResult rerun = RunCommand({"index", index_, archive_.string()});
    EXPECT_NE(rerun.err.find("5 documents: 2 read, 1 unchanged, 1 re-stamped, 1 moved, 1 removed"), std::string::npos)
        << rerun.err;
    // The status of this run is not checked, because the damaged cut.sdc is still in the archive
    // and keeps it from being 0. The dump holds file times, so the tree must not be touched
    // between the two runs compared.
    const std::string fresh = (dir_ / "fresh.index").string();
    Index(fresh);
    const std::string dump = Dump(index_);
    EXPECT_EQ(dump, Dump(fresh));
    EXPECT_NE(dump.find("b/moved.sdc|1|Budget|"), std::string::npos) << dump;
    EXPECT_TRUE(dump.ends_with("ok\n")) << "PRAGMA integrity_check";

    // Read by three threads, written by one: the same index.
    const std::string threaded = (dir_ / "threaded.index").string();
    Index(threaded, {"--jobs", "3"});
    EXPECT_EQ(Dump(threaded), dump);

    // Touched and moved again, under three jobs: the readers hash the bytes,
    // and the writer re-stamps and moves as it takes each document, in order.
    std::filesystem::last_write_time(notes, std::filesystem::last_write_time(notes) + std::chrono::hours(1));
    std::filesystem::rename(archive_ / "b/moved.sdc", archive_ / "a/moved.sdc");
    // Now invoices.sdc, cut.sdc and new.sdc are unchanged, notes.sdc is re-stamped and moved.sdc
    // has moved, which again makes five.
    const CommandResult threadedRerun = RunCommand({"index", "--jobs", "3", index_, archive_.string()});
    EXPECT_NE(threadedRerun.err.find("5 documents: 0 read, 3 unchanged, 1 re-stamped, 1 moved, 0 removed"),
              std::string::npos)
        << threadedRerun.err;
    // The touch and the move changed a time and a path that the dump shows, so the earlier dumps
    // no longer serve as a reference.
    const std::string freshAgain = (dir_ / "fresh-again.index").string();
    Index(freshAgain);
    EXPECT_EQ(Dump(index_), Dump(freshAgain));

    // A document gone stays with --keep-missing, and goes without it.
    std::filesystem::remove(archive_ / "new.sdc");
    // The run that keeps the entry has to come first: once a run without the option has dropped
    // it, there is no document left to read it from.
    Index(index_, {"--keep-missing"});
    EXPECT_EQ(HitSet("fresh"), Addresses{"new.sdc:New!A1"});
    Index(index_);
    EXPECT_EQ(HitSet("fresh"), Addresses{});
}

// One line for each document of the run, saying what became of it, in the
// format convert's manifest has; neither the index nor a document can be it.
TEST_F(IndexTest, TheManifestSaysWhatBecameOfEachDocument) {
    WriteBytes("archive/junk.sdc", "this is no compound file");
    const std::string manifest = (dir_ / "run.jsonl").string();
    // Reads the manifest into a map from the path below the archive to a short text of what became
    // of it, then deletes the file so that the next run starts without one.
    const auto statuses = [&] {
        std::map<std::string, std::string> of;
        std::istringstream lines(Slurp(manifest));
        for (std::string line; std::getline(lines, line);) {
            const Json entry = Json::parse(line);
            std::string path = entry["path"];
            if (path.starts_with(archive_.string())) path = path.substr(archive_.string().size() + 1);
            // An indexed document gives its status, exit status, number of cells and index, such
            // as "indexed 0 10" and the index's path. Any other gives its message instead, such as
            // "skipped 0 unchanged".
            of[path] = entry["status"].get<std::string>() + " " + std::to_string(entry["exitStatus"].get<int>()) +
                       (entry["status"] == "indexed" ? " " + std::to_string(entry["cells"].get<int>()) + " " +
                                                           entry["outputs"][0].get<std::string>()
                                                     : " " + entry["message"].get<std::string>());
            EXPECT_FALSE(entry["version"].get<std::string>().empty());
        }
        std::filesystem::remove(manifest);
        return of;
    };
    EXPECT_EQ(Index(index_, {"--manifest", manifest}).status, 2);
    const auto first = statuses();
    EXPECT_EQ(first.at("a/invoices.sdc"), "indexed 0 10 " + index_);
    EXPECT_TRUE(first.at("junk.sdc").starts_with("failed 2 ")) << first.at("junk.sdc");
    // The junk file has its line beside the three documents, so a failure is not left out of the
    // manifest.
    EXPECT_EQ(first.size(), 4u);

    const auto notes = archive_ / "b/notes.sdc";
    std::filesystem::last_write_time(notes, std::filesystem::last_write_time(notes) + std::chrono::hours(1));
    std::filesystem::rename(archive_ / "sample.sdc", archive_ / "moved.sdc");
    std::filesystem::remove(archive_ / "junk.sdc");
    EXPECT_EQ(Index(index_, {"--manifest", manifest, "--jobs", "2"}).status, 0);
    // No document is read in this run, yet each has a line, and so does the one that is gone. The
    // status is 0 again because the file that failed before was removed.
    EXPECT_EQ(statuses(), (std::map<std::string, std::string>{
                              {"a/invoices.sdc", "skipped 0 unchanged"},
                              {"b/notes.sdc", "skipped 0 re-stamped (its bytes are unchanged)"},
                              {"moved.sdc", "skipped 0 moved from " + (archive_ / "sample.sdc").string()},
                              {"junk.sdc", "removed 0 no longer there"},
                          }));

    const std::string before = Dump(index_);
    // The index and one of the archive's documents are each offered as the manifest. Both must be
    // refused with status 6 before anything is written, as the equal dumps afterwards confirm for
    // the index.
    for (const std::string& taken : {index_, (archive_ / "moved.sdc").string()}) {
        const CommandResult refused = Index(index_, {"--manifest", taken});
        EXPECT_EQ(refused.status, 6) << taken;
        EXPECT_NE(refused.err.find("input"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(Dump(index_), before);
}

TEST_F(IndexTest, DocumentsOfAnotherVersionAreNamedAndReadAgainOnlyWithReindex) {
    ASSERT_EQ(Index(index_).status, 0);
    // Writing the version into one row stands in for a run of another version. The document itself
    // does not change, so an ordinary run has no reason to read it.
    ASSERT_EQ(RunProgram({"sqlite3", index_, "UPDATE documents SET tool_version = '0.9' WHERE path LIKE '%notes.sdc'"})
                  .status,
              0);
    const CommandResult told = RunCommand({"index", index_, archive_.string()});
    EXPECT_NE(told.err.find("1 documents were indexed by sdcfilter 0.9"), std::string::npos) << told.err;
    EXPECT_NE(told.err.find("--reindex reads them again"), std::string::npos) << told.err;
    EXPECT_NE(told.err.find("0 read, 3 unchanged"), std::string::npos) << told.err;
    // Even with --reindex only the document of the other version is read: the two that carry the
    // present one stay unchanged.
    const CommandResult again = RunCommand({"index", "--reindex", index_, archive_.string()});
    EXPECT_NE(again.err.find("1 read, 2 unchanged"), std::string::npos) << again.err;
    const CommandResult after = RunCommand({"index", index_, archive_.string()});
    EXPECT_EQ(after.err.find("indexed by sdcfilter 0.9"), std::string::npos) << after.err;
}

// What is no document, or too large a one, is recorded with its status and
// no cells, and never holds the run.
TEST_F(IndexTest, FilesThatAreNoDocumentsAndLimitsAreRecordedNotRead) {
    // Opening a FIFO that has no writer blocks, and /dev/zero never ends. A run that tried to read
    // either would hang or run up against its limits instead of recording it.
    const std::string fifo = (dir_ / "fifo.sdc").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // invoices.sdc has 10 cells, twice the limit of 5, so all three inputs fail, each recorded
    // with its own status.
    const CommandResult result = RunCommand(
        {"index", "-q", "--max-cells", "5", index_, fifo, "/dev/zero", (archive_ / "a/invoices.sdc").string()});
    EXPECT_EQ(result.status, 2) << result.err;
    const CommandResult status = RunCommand({"search", index_, "--status", "--json"});
    const Json state = Json::parse(status.out);
    EXPECT_EQ(state["cells"], 0);
    std::set<std::string> recorded;
    for (const Json& document : state["notWhole"]) {
        recorded.insert(document["path"].get<std::string>() + " " + document["status"].get<std::string>());
    }
    EXPECT_EQ(recorded, (std::set<std::string>{"/dev/zero unreadable", fifo + " unreadable",
                                               (archive_ / "a/invoices.sdc").string() + " limit"}));

    // The limit was the run's, not the document's: a run with a higher one
    // reads it again, where an unchanged document would be skipped.
    const CommandResult higher = RunCommand({"index", index_, (archive_ / "a/invoices.sdc").string()});
    EXPECT_EQ(higher.status, 0) << higher.err;
    EXPECT_NE(higher.err.find("1 read"), std::string::npos) << higher.err;
    EXPECT_EQ(HitSet("value:4711"), Addresses{"a/invoices.sdc:Invoices!B2"});
}

// A document that meets a limit after some of its sheets were written keeps
// none of them, and the full-text index is left whole: it was never told of
// their texts, so it is not told to forget them either.
TEST_F(IndexTest, ADocumentCutShortAfterItsFirstSheetLeavesTheWordIndexWhole) {
    // The limit of 5 cells lets the 3 of the first sheet through and is met within the 10 of the
    // second, so that the document fails with a sheet already behind it.
    sdctest::Document document;
    document.sheet("First").column(0).text(0, "alpha one").text(1, "alpha two").text(2, "alpha three");
    auto& second = document.sheet("Second").column(0);
    for (uint16_t row = 0; row < 10; ++row) second.text(row, "beta " + std::to_string(row));
    std::filesystem::create_directories(dir_ / "cut");
    Write("cut/two-sheets.sdc", document);
    Write("cut/whole.sdc", OneColumn("S", {"alpha whole"}));
    const CommandResult result = RunCommand({"index", "-q", "--max-cells", "5", index_, (dir_ / "cut").string()});
    EXPECT_EQ(result.status, 8) << result.err;
    EXPECT_EQ(result.err.find("writing the index failed"), std::string::npos) << result.err;
    // The full-text tables take their integrity check as an INSERT, which is why the index is not
    // opened read-only. A mismatch between a word table and its rows makes sqlite3 fail, and the
    // last query counts the cells left to documents stopped at a limit.
    const CommandResult check =
        RunProgram({"sqlite3", index_,
                    "INSERT INTO cells_fts (cells_fts) VALUES ('integrity-check'); "
                    "INSERT INTO names_fts (names_fts) VALUES ('integrity-check'); PRAGMA integrity_check; "
                    "SELECT count(*) FROM cells c JOIN documents d ON d.id = c.id >> 44 "
                    "WHERE d.status_name = 'limit';"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "ok\n0\n") << check.err;
    // Only the cell of whole.sdc may be counted. The three texts with "alpha" in the first sheet
    // of the other document would make it 4.
    EXPECT_EQ(RunCommand({"search", index_, "alpha", "--count"}).out, "1\n")
        << RunProgram({"sqlite3", index_, "SELECT path, status_name, message, cell_count FROM documents"}).out;
}

TEST_F(IndexTest, ASecondWriterIsRefusedWhileTheFirstHoldsTheIndex) {
    ASSERT_EQ(Index(index_).status, 0);
    // The test takes the writer's lock itself. A flock belongs to the open file, not to the
    // process, so the descriptor is closed on exec: a command that inherited it would share the
    // lock.
    const int held = ::open(index_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // Without LOCK_NB a lock already held elsewhere would hang the test here instead of failing
    // it.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const CommandResult second = Index(index_);
    ::close(held);
    EXPECT_EQ(second.status, 6);
    EXPECT_NE(second.err.find("another `sdcfilter index` is updating this index"), std::string::npos) << second.err;
    EXPECT_EQ(HitSet("value:4711"), Addresses{"a/invoices.sdc:Invoices!B2"}) << "searching goes on meanwhile";
}

TEST_F(IndexTest, SqliteUtilsSearchesTheCellsAsTheyStand) {
    ASSERT_EQ(Index(index_).status, 0);
    // The tool is only told the table cells and has to find its full-text table. The two texts are
    // the ones that search itself gives for this word.
    const CommandResult result = RunProgram({"sqlite-utils", "search", index_, "cells", "invoice"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::multiset<std::string> texts;
    for (const Json& row : Json::parse(result.out)) texts.insert(row["text"].get<std::string>());
    EXPECT_EQ(texts, (std::multiset<std::string>{"Invoice", "invoice 4711 paid"}));
}

TEST_F(IndexTest, AnIndexOfAnotherKindIsLeftAlone) {
    const std::string other = (dir_ / "other.db").string();
    ASSERT_EQ(RunProgram({"sqlite3", other, "CREATE TABLE mine (x); INSERT INTO mine VALUES (1);"}).status, 0);
    const CommandResult result = Index(other);
    EXPECT_EQ(result.status, 6);
    EXPECT_NE(result.err.find("no index of sdcfilter's"), std::string::npos) << result.err;
    // The journal mode is stored in a database file, so "delete", SQLite's default, shows that the
    // file was not switched to another mode before it was refused.
    EXPECT_EQ(RunProgram({"sqlite3", other, "SELECT x FROM mine; PRAGMA journal_mode;"}).out, "1\ndelete\n");
}

TEST_F(IndexTest, AnInterruptedRunLeavesWholeDocumentsAndARerunEqualsAFreshIndex) {
    // Dozens of small documents, and after some of them one large enough
    // that the run is still reading it when the signal comes.
    constexpr int kDocuments = 36;
    constexpr uint16_t kLargeRows = 40000;
    // The number of cells each new document must have, by its full path. This tells a whole
    // document from one cut short by the signal.
    std::map<std::string, int64_t> cellsOf;
    for (int i = 0; i < kDocuments; ++i) {
        char name[32];
        // Two digits make the order of the names the order of the numbers, so that d03 comes
        // before d15.
        std::snprintf(name, sizeof name, "archive/c/d%02d.sdc", i);
        std::filesystem::create_directories(dir_ / "archive/c");
        sdctest::Document document = OneColumn("S" + std::to_string(i), {"word" + std::to_string(i), "shared"});
        // Documents 3, 15 and 30 come shortly after the moments 2, 14 and 29 used below, so the
        // run is likely to be inside a large one when it is killed.
        const bool large = i == 3 || i == 15 || i == 30;
        const uint16_t rows = large ? kLargeRows : static_cast<uint16_t>(i + 1);
        for (uint16_t row = 0; row < rows; ++row) document.calc->sheets[0].column(1).number(row, row + i);
        // Two texts in column A and the numbers in column B: document 0 has 2 + 1 = 3 cells, a
        // large one 40002.
        cellsOf[Write(name, document)] = 2 + rows;
    }
    const std::string fresh = (dir_ / "fresh.index").string();
    ASSERT_EQ(Index(fresh).status, 0);
    const std::string freshDump = Dump(fresh);

    // Sets the number of cells a document's entry claims beside the number of rows that carry its
    // id. The two differ if a document was committed in part.
    const std::string counts =
        "SELECT d.path, d.cell_count, (SELECT count(*) FROM cells c WHERE c.id >> 44 = d.id) FROM documents d;";
    struct Moment {
        int signal;
        int afterDocuments;  // of the new documents, said read
    };
    for (const Moment moment :
         {Moment{SIGINT, 1}, Moment{SIGKILL, 2}, Moment{SIGKILL, 14}, Moment{SIGINT, 16}, Moment{SIGKILL, 29}}) {
        SCOPED_TRACE("signal " + std::to_string(moment.signal) + " after " + std::to_string(moment.afterDocuments));
        // A killed run can leave its -wal and -shm files behind. They belong to the database file
        // just deleted and must not be met by a new one of the same name.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(index_ + suffix);
        // What an earlier run committed must survive the interrupted one.
        ASSERT_EQ(RunCommand({"index", "-q", index_, (archive_ / "a").string()}).status, 0);
        const std::string manifest = (dir_ / "run.jsonl").string();
        std::filesystem::remove(manifest);
        // With -v the run names each document on standard error as it goes, which is what the wait
        // below counts.
        RunningCommand run({"index", "-v", "--manifest", manifest, index_, archive_.string()});
        // Waits for the run's own word that the documents were read; bounded.
        const auto said = [](const std::string& err) {
            // Only the new documents lie in the folder c with names that start with d, so "/c/d"
            // counts them and passes over the three others.
            int count = 0;
            for (size_t at = err.find("/c/d"); at != std::string::npos; at = err.find("/c/d", at + 1)) ++count;
            return count;
        };
        for (int tries = 0; tries < 20000 && said(Slurp(run.errorPath())) < moment.afterDocuments; ++tries) {
            // WNOWAIT looks at the child without reaping it, so that Wait() can still collect its
            // status and the signal sent below cannot reach another process that was given the
            // same id. While the child runs, WNOHANG leaves si_pid at 0.
            siginfo_t ended{};
            if (::waitid(P_PID, run.pid(), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0) {
                break;  // it ended: nothing left to interrupt
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        run.Signal(moment.signal);
        const CommandResult ended = run.Wait();
        // After SIGINT the run can still finish its work, so each document it has named must be in
        // the index. SIGKILL leaves it no chance to commit, so nothing is asked for beyond what
        // the earlier run stored.
        const int committedAtLeast = moment.signal == SIGINT ? said(ended.err) : 0;
        // 130 is the usual 128 plus the signal's number 2. A status of 0 is allowed as well,
        // because the run may end before the signal arrives.
        if (moment.signal == SIGINT && ended.status != 0) EXPECT_EQ(ended.status, 130) << ended.err;

        const CommandResult check = RunProgram({"sqlite3", "-readonly", index_, "PRAGMA integrity_check;" + counts});
        ASSERT_EQ(check.status, 0) << check.err;
        std::istringstream lines(check.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "ok");
        int newDocuments = 0;
        bool earlierThere = false;
        while (std::getline(lines, line)) {
            // A line reads path|claimed|counted, such as a path followed by |3|3, and is split at
            // its first and last bar.
            const size_t bar = line.find('|'), second = line.rfind('|');
            const std::string path = line.substr(0, bar);
            const std::string held = line.substr(bar + 1, second - bar - 1), found = line.substr(second + 1);
            EXPECT_EQ(held, found) << path;
            // The expected number is known for the new documents alone. For the others it is
            // enough that the claimed and the counted numbers agree.
            if (cellsOf.count(path) != 0) {
                ++newDocuments;
                EXPECT_EQ(found, std::to_string(cellsOf[path])) << path << " is whole";
            }
            earlierThere = earlierThere || path.ends_with("a/invoices.sdc");
        }
        EXPECT_TRUE(earlierThere);
        EXPECT_GE(newDocuments, committedAtLeast) << "the documents finished are committed";
        // The manifest names as indexed only what the index holds whole; an
        // interruption it outlives leaves it naming every one.
        std::set<std::string> named;
        std::istringstream manifestLines(Slurp(manifest));
        for (std::string entry; std::getline(manifestLines, entry);) {
            // Parsing throws on a line cut off in the middle, so this also requires a killed run
            // to leave only whole lines in its manifest.
            const Json document = Json::parse(entry);
            if (document["status"] == "indexed") named.insert(document["path"].get<std::string>());
        }
        int namedNew = 0;
        for (const std::string& path : named) {
            const auto cells = cellsOf.find(path);
            // This is one of the fixture's own documents, for which it is enough that the index
            // has an entry.
            if (cells == cellsOf.end()) {
                EXPECT_NE(check.out.find(path + "|"), std::string::npos) << path;
                continue;
            }
            ++namedNew;
            EXPECT_NE(check.out.find(path + "|" + std::to_string(cells->second) + "|"), std::string::npos) << path;
        }
        // After SIGKILL the index may hold documents the manifest does not name yet. The reverse,
        // a document named but not held, has been ruled out for either signal in the loop above.
        if (moment.signal == SIGINT) EXPECT_EQ(namedNew, newDocuments);

        // The next run starts from whatever the signal left, and must end with the same content as
        // an index that was never interrupted.
        ASSERT_EQ(Index(index_).status, 0);
        EXPECT_EQ(Dump(index_), freshDump);
    }
}

// A document slow to read (a great many style items and edit cells), that
// holds a run of one job while a test changes the tree.
sdctest::Document SlowDocument() {
    sdctest::Document slow;
    sdctest::StyleSheets styles;
    // The arrays have the id 5000 and the cells ask for 4022, so no search ends early with a
    // match: 4,000 cells against 20,000 arrays come to 80 million comparisons.
    for (int i = 0; i < 20000; ++i) styles.pool.arrays.push_back(sdctest::ItemArray{.id = 5000});
    slow.styles = styles;
    auto& column = slow.sheet("Edits").column(0);
    for (uint16_t row = 0; row < 4000; ++row) column.edit(row, sdctest::ParagraphEdit({"p"}, 4022));
    return slow;
}

// A folder and a file of the tree walked replaced by links to where a
// secret lies, once the walk is over: the index holds nothing read through
// them.
TEST_F(IndexTest, PartsOfTheTreeReplacedByLinksAfterTheWalkAreNotReadThrough) {
    const auto top = dir_ / "top";
    std::filesystem::create_directories(top / "sub");
    std::filesystem::create_directories(top / "files");
    std::filesystem::create_directories(dir_ / "secret");
    // Its name sorts before the folders, so with a single job the run is held at this document
    // while b.sdc and c.sdc still wait to be opened. The path is kept to recognise the open file
    // by.
    const std::string first = Write("top/a-slow.sdc", SlowDocument());
    Write("top/sub/b.sdc", OneColumn("S", {"public b"}));
    Write("top/files/c.sdc", OneColumn("S", {"public c"}));
    Write("secret/b.sdc", OneColumn("S", {"secret b"}));
    const std::string secret = Write("secret/c.sdc", OneColumn("S", {"secret c"}));

    RunningCommand run({"index", "-q", "-j", "1", "--timeout", "2", index_, top.string()});
    // The walk is over once the first document is open.
    const auto opened = [&] {
        // The links under /proc/<pid>/fd name the files the run has open. The error code takes up
        // a descriptor that closes between being listed and being read, or a run that has ended.
        std::error_code code;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd", code)) {
            if (std::filesystem::read_symlink(entry.path(), code) == first) return true;
        }
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!opened() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more after the wait, so the slow document must still be open at this point,
    // before the tree is changed.
    ASSERT_TRUE(opened()) << "the first document was never opened";
    // Both places where a link can turn up are covered: a folder on the way to b.sdc, and c.sdc
    // itself. The run has to tell them apart in its messages.
    std::filesystem::rename(top / "sub", dir_ / "sub-moved");
    std::filesystem::create_symlink(dir_ / "secret", top / "sub");
    std::filesystem::remove(top / "files" / "c.sdc");
    std::filesystem::create_symlink(secret, top / "files" / "c.sdc");
    const CommandResult result = run.Wait();

    // 2 for the links; 8 where the slow document came first and met its time limit.
    EXPECT_TRUE(result.status == 2 || result.status == 8) << result.status << ": " << result.err;
    EXPECT_NE(result.err.find((top / "sub" / "b.sdc").string() + ": a folder on its path is a symbolic link now"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find((top / "files" / "c.sdc").string() + ": is a symbolic link now"), std::string::npos)
        << result.err;
    EXPECT_EQ(HitSet("secret"), Addresses{});
    // The two documents are not dropped in silence: the index must list them as unreadable, though
    // it holds no cell of theirs.
    const Json state = Json::parse(RunCommand({"search", index_, "--status", "--json"}).out);
    std::set<std::string> recorded;
    for (const Json& document : state["notWhole"]) {
        recorded.insert(document["path"].get<std::string>() + " " + document["status"].get<std::string>());
    }
    EXPECT_TRUE(recorded.count((top / "sub/b.sdc").string() + " unreadable")) << state.dump();
    EXPECT_TRUE(recorded.count((top / "files/c.sdc").string() + " unreadable")) << state.dump();
}

// The index as its files stand, every byte: what a failed run must leave.
std::string IndexBytes(const std::string& index) {
    std::string bytes;
    // Committed pages may still be in the -wal file, so it counts as part of the index. A file
    // that is not there reads as empty.
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream in(index + suffix, std::ios::binary);
        // The separator marks where one file ends, so bytes that moved from one file to the other
        // do not compare as equal.
        bytes += std::string(std::istreambuf_iterator<char>(in), {}) + "\n--\n";
    }
    return bytes;
}

TEST_F(IndexTest, AnIndexThatCannotBeWrittenFailsAndStaysAsItWas) {
    // Root writes anything: the command runs as nobody.
    const std::vector<std::string> nobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    // A trial run: setpriv may be absent, or the test may not have the rights to change user.
    if (RunProgram({nobody[0], nobody[1], nobody[2], nobody[3], "true"}).status != 0) {
        GTEST_SKIP() << "setpriv cannot run a command as nobody here";
    }
    std::filesystem::permissions(dir_, std::filesystem::perms::all);  // nobody reaches the folders below
    std::filesystem::permissions(archive_, std::filesystem::perms::all);
    std::filesystem::permissions(archive_ / "a", std::filesystem::perms::all);
    std::filesystem::permissions(archive_ / "b", std::filesystem::perms::all);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(archive_)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    }
    struct Case {
        const char* what;
        std::filesystem::perms file, folder;
    };
    // A folder needs its execute bits to be entered at all, so the read-only folder keeps them.
    // There the index itself is writable, but no file can be created beside it, which SQLite needs
    // for its journal or log.
    const auto readOnly =
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
    const auto folderReadOnly = readOnly | std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                std::filesystem::perms::others_exec;
    for (const Case& each : {Case{"a read-only file", readOnly, std::filesystem::perms::all},
                             Case{"a read-only folder", std::filesystem::perms::all, folderReadOnly}}) {
        SCOPED_TRACE(each.what);
        const auto folder = dir_ / "held";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string index = (folder / "archive.index").string();
        // The index is made with folder a alone, so the run as nobody finds documents it has not
        // seen and has something to write.
        ASSERT_EQ(RunCommand({"index", "-q", index, (archive_ / "a").string()}).status, 0);
        // The dump is taken first because opening the index with sqlite3 can itself touch the
        // files beside it. The bytes are read after that, and compared below before the index is
        // opened again.
        const std::string before = Dump(index), bytes = IndexBytes(index);
        std::filesystem::permissions(index, each.file);
        std::filesystem::permissions(folder, each.folder);
        RunOptions options;
        // The wrapper goes around this one command. The test itself keeps its rights, so it can
        // still read the index and set the permissions back.
        options.wrapper = nobody;
        const CommandResult result = RunCommand({"index", "-q", index, archive_.string()}, options);
        EXPECT_EQ(result.status, 6) << result.err;
        EXPECT_NE(result.err.find(index), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("SQLITE"), std::string::npos) << result.err;
        EXPECT_EQ(IndexBytes(index), bytes) << "the index is unchanged";
        // The permissions are opened again before the index is read and before the next case
        // removes the folder.
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        std::filesystem::permissions(index, std::filesystem::perms::all);
        EXPECT_EQ(Dump(index), before);
    }
}

TEST_F(IndexTest, AFullDiskFailsAndLeavesTheIndexAsItWas) {
    const auto small = dir_ / "small";
    std::filesystem::create_directories(small);
    // A file system of 1 MB gives a disk that really fills up. Mounting it takes rights the test
    // may not have, and then it is skipped.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
    }
    // The destructor unmounts on every way out, an early return from an ASSERT included.
    // MNT_DETACH takes the mount off the tree even while something on it is still open.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small.string()};
    const std::string index = (small / "archive.index").string();
    ASSERT_EQ(Index(index).status, 0);
    const std::string before = Dump(index);
    // Some megabytes of words, more than the disk holds.
    sdctest::Document large;
    sdctest::ColumnEntry& column = large.sheet("Words").column(0);
    for (uint16_t row = 0; row < 30000; ++row) {
        // The factors give each row words of its own, such as "w100 x700 y1300", so the word index
        // gets many different entries and grows with each row.
        column.text(row, "w" + std::to_string(row) + " x" + std::to_string(row * 7) + " y" + std::to_string(row * 13));
    }
    // The document goes into the archive, outside the small file system, so that only the writing
    // of the index meets the full disk.
    Write("archive/b/large.sdc", large);
    const CommandResult result = Index(index);
    EXPECT_EQ(result.status, 6) << result.err;
    EXPECT_NE(result.err.find("writing the index failed"), std::string::npos) << result.err;
    EXPECT_EQ(Dump(index), before) << "opens, integrity ok, the old documents intact";
}

}  // namespace
}  // namespace sdce2e
