#!/usr/bin/python3
"""The archive index in `make bench`, on one core set:
- `sdcfilter index` of the 1,048,560-number sheet and of the text-heavy
  document (200,000 texts) with 4 jobs, the median of three runs: cells per
  second, peak memory, and
  the index's size (bytes per number cell, times the text's own bytes for
  text cells; and what --substring adds);
- indexing an archive of 2,000 small ledger documents with 1 and 4 jobs;
- an archive of ten copies of each of those two documents (12,485,600 cells)
  and one ten times smaller (one copy of each): the same questions, a word
  and a value, answered by `sdcfilter search` on the index, by `rg` over the
  archive's CSV export and by recoll (`recollindex` over the CSV export with
  a private configuration under WORK_DIR, then `recollq`); recollindex's
  cells per second beside ours.

    index_bench.py BUILD_DIR WORK_DIR

Environment: BENCH_CORES (the core set every command is pinned to; default
the last four cores), BENCH_RUNS (runs of each query, default 5; at least 5
are made, their median taken; the searches of the two archives are taken in
turns, at least 15 rounds), BENCH_DOCUMENTS (2000). Exits 1 when a goal
is missed."""

import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

NUMBER_CELLS_PER_SECOND = 500_000  # with 4 jobs
TEXT_CELLS_PER_SECOND = 150_000
OVER_RECOLLINDEX = 5.0  # cells per second, at least this many times recollindex's
QUERY_MILLISECONDS = 20.0  # median, warm, process start included, on the large archive
LARGE_OVER_SMALL = 1.5  # a query on the large archive at most this many times the small one's
BYTES_PER_NUMBER_CELL = 40.0
TIMES_TEXT_BYTES = 3.0
COPIES = 10  # of each document in the large archive
LEDGER_ROWS = 50  # rows of each small document, under a header row
QUERY_RUNS = max(5, int(os.environ.get("BENCH_RUNS", "5")))
# Rounds of the searches taken in turns (see medians_in_turns): a search
# costs milliseconds, so more rounds cost little and steady the ratio.
SEARCH_ROUNDS = max(15, QUERY_RUNS)
INDEX_RUNS = 3  # of each one-document index, the median taken


def default_cores():
    last = os.cpu_count() - 1
    return f"{max(0, last - 3)}-{last}"


CORES = os.environ.get("BENCH_CORES", default_cores())


def pinned(arguments):
    return ["taskset", "-c", CORES] + arguments


def run_measured(arguments):
    """Runs pinned under /usr/bin/time; returns (seconds, peak resident kilobytes, status, stderr)."""
    start = time.perf_counter()
    process = subprocess.run(["/usr/bin/time", "-f", "%M"] + pinned(arguments), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    lines = process.stderr.decode(errors="replace").strip().splitlines()
    peak_kb = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return seconds, peak_kb, process.returncode, "\n".join(lines[:-1])


def remove_index(path):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


def index_facts(path):
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        pages = db.execute("PRAGMA page_count").fetchone()[0] * db.execute("PRAGMA page_size").fetchone()[0]
        cells = db.execute("SELECT count(*) FROM cells").fetchone()[0]
        text_bytes = db.execute("SELECT coalesce(sum(length(CAST(text AS BLOB))), 0) FROM cells WHERE kind = 5"
                                ).fetchone()[0]
    return pages, cells, text_bytes


def timed_run_ms(arguments, expect_status=(0,)):
    """Wall milliseconds of one pinned run, and its output."""
    start = time.perf_counter()
    process = subprocess.run(pinned(arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = (time.perf_counter() - start) * 1000
    if process.returncode not in expect_status:
        raise RuntimeError(f"{arguments[0]} ended with {process.returncode}: {process.stderr.decode()[:300]}")
    return elapsed, process.stdout.decode(errors="replace")


def median_ms(arguments, expect_status=(0,)):
    """Median wall milliseconds of QUERY_RUNS runs after one warm-up run."""
    times = []
    for attempt in range(QUERY_RUNS + 1):
        elapsed, output = timed_run_ms(arguments, expect_status)
        if attempt > 0:
            times.append(elapsed)
    return statistics.median(times), output


def medians_in_turns(commands, rounds):
    """Median wall milliseconds of each command over `rounds` rounds after a
    warm-up round, each round running every command once in turn, and each
    command's last output. The large and small archives' searches are
    compared so: on a shared machine the same run varies by half from one
    minute to the next, and measured minutes apart (the small archive's after
    recollindex) their ratio showed the hour, not the index."""
    times = [[] for _ in commands]
    outputs = [""] * len(commands)
    for attempt in range(rounds + 1):
        for at, arguments in enumerate(commands):
            elapsed, outputs[at] = timed_run_ms(arguments)
            if attempt > 0:
                times[at].append(elapsed)
    return [statistics.median(each) for each in times], outputs


class Goals:
    def __init__(self):
        self.missed = []

    def check(self, ok, what):
        print(f"  {'ok    ' if ok else 'MISSED'} {what}")
        if not ok:
            self.missed.append(what)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, work = sys.argv[1], os.path.abspath(sys.argv[2])
    command = os.path.join(build, "tools", "sdcfilter")
    for tool in (command, os.path.join(build, "bench", "make_bench_files"),
                 os.path.join(build, "bench", "make_archive_documents"), "rg", "recollindex", "recollq", "taskset",
                 "/usr/bin/time"):
        if shutil.which(tool) is None:
            print(f"index_bench: {tool} not found (scripts/install-deps.sh bench)", file=sys.stderr)
            return 2
    os.makedirs(work, exist_ok=True)
    goals = Goals()
    documents = os.path.join(work, "documents")
    os.makedirs(documents, exist_ok=True)
    numbers = os.path.join(documents, "numbers.sdc")
    texts = os.path.join(documents, "texts.sdc")
    subprocess.run([os.path.join(build, "bench", "make_bench_files"), "full_columns", numbers], check=True)
    subprocess.run([os.path.join(build, "bench", "make_bench_files"), "text_heavy", texts], check=True)

    print(f"The archive index (cores {CORES})")
    print("\nOne document, 4 jobs:")
    figures = {}
    for name, document, goal in (("numbers", numbers, NUMBER_CELLS_PER_SECOND), ("texts", texts,
                                                                                 TEXT_CELLS_PER_SECOND)):
        index = os.path.join(work, f"{name}.index")
        runs = []
        for _ in range(INDEX_RUNS):
            remove_index(index)
            seconds, peak_kb, status, err = run_measured([command, "index", "-q", "-j", "4", index, document])
            if status != 0:
                print(f"index_bench: index of {name} ended with {status}: {err}", file=sys.stderr)
                return 2
            runs.append((seconds, peak_kb))
        seconds, peak_kb = sorted(runs)[len(runs) // 2]
        pages, cells, text_bytes = index_facts(index)
        rate = cells / seconds
        figures[name] = (cells, seconds)
        print(f"  {name}: {cells} cells in {seconds:.2f} s, {rate:,.0f} cells/s, peak {peak_kb / 1024:.0f} MiB, "
              f"index {pages / 2**20:.1f} MiB")
        goals.check(rate >= goal, f"{name}: {rate:,.0f} cells/s >= {goal:,}")
        if name == "numbers":
            per_cell = pages / cells
            goals.check(per_cell <= BYTES_PER_NUMBER_CELL,
                        f"numbers: {per_cell:.1f} bytes a number cell <= {BYTES_PER_NUMBER_CELL:.0f}")
        else:
            times = pages / text_bytes
            goals.check(times <= TIMES_TEXT_BYTES,
                        f"texts: index {times:.2f} times the texts' {text_bytes / 2**20:.1f} MiB <= "
                        f"{TIMES_TEXT_BYTES:.0f}")
            substring = os.path.join(work, "texts-substring.index")
            remove_index(substring)
            seconds, peak_kb, status, err = run_measured(
                [command, "index", "-q", "-j", "4", "--substring", substring, document])
            with_parts, _, _ = index_facts(substring)
            print(f"  texts --substring: {seconds:.2f} s, peak {peak_kb / 1024:.0f} MiB, index "
                  f"{with_parts / 2**20:.1f} MiB ({with_parts / text_bytes:.2f} times the texts' bytes; the trigram "
                  f"tables add {(with_parts - pages) / text_bytes:.2f})")

    print(f"\nAn archive of {os.environ.get('BENCH_DOCUMENTS', '2000')} small documents:")
    ledgers = os.path.join(work, "ledgers")
    shutil.rmtree(ledgers, ignore_errors=True)
    subprocess.run([os.path.join(build, "bench", "make_archive_documents"), ledgers,
                    os.environ.get("BENCH_DOCUMENTS", "2000"), str(LEDGER_ROWS)], check=True)
    rates = {}
    for jobs in (1, 4):
        index = os.path.join(work, f"ledgers-{jobs}.index")
        remove_index(index)
        seconds, peak_kb, status, err = run_measured([command, "index", "-q", "-j", str(jobs), index, ledgers])
        _, cells, _ = index_facts(index)
        rates[jobs] = cells / seconds
        print(f"  {jobs} job{'s' if jobs > 1 else ''}: {seconds:.2f} s, {cells / seconds:,.0f} cells/s, "
              f"{int(os.environ.get('BENCH_DOCUMENTS', '2000')) / seconds:,.0f} documents/s, peak "
              f"{peak_kb / 1024:.0f} MiB")

    print("\nThe same questions three ways:")
    archives = {}
    for label, copies in (("large", COPIES), ("small", 1)):
        folder = os.path.join(work, f"archive-{label}")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for i in range(copies):
            shutil.copyfile(numbers, os.path.join(folder, f"numbers{i:02d}.sdc"))
            shutil.copyfile(texts, os.path.join(folder, f"texts{i:02d}.sdc"))
        index = os.path.join(work, f"archive-{label}.index")
        remove_index(index)
        seconds, peak_kb, status, err = run_measured([command, "index", "-q", "-j", "4", index, folder])
        _, cells, _ = index_facts(index)
        print(f"  {label}: {cells:,} cells indexed in {seconds:.1f} s ({cells / seconds:,.0f} cells/s, peak "
              f"{peak_kb / 1024:.0f} MiB)")
        csv = os.path.join(work, f"archive-{label}-csv")
        shutil.rmtree(csv, ignore_errors=True)
        subprocess.run(pinned([command, "convert", "-q", "--to", "csv", "--output-dir", csv] +
                              [os.path.join(folder, name) for name in sorted(os.listdir(folder))]), check=True)
        archives[label] = (index, csv, cells, seconds)

    # A word of a text cell and a stored value, taken from the index itself.
    with sqlite3.connect(f"file:{archives['small'][0]}?mode=ro", uri=True) as db:
        text = db.execute("SELECT text FROM cells WHERE kind = 5 ORDER BY id LIMIT 1 OFFSET 12345").fetchone()[0]
        word = max(text.split(), key=len)
        value = db.execute("SELECT value FROM cells WHERE kind = 1 AND value != CAST(value AS INTEGER) "
                           "ORDER BY id LIMIT 1 OFFSET 654321").fetchone()[0]
    value_text = repr(value).rstrip("0").rstrip(".") if "e" not in repr(value) else repr(value)
    print(f"  questions: the word {word!r}, the value {value_text}")

    labels = ("large", "small")
    searches = [[command, "search", archives[label][0], question] for label in labels
                for question in (word, f"value:{value_text}")]
    search_ms, search_out = medians_in_turns(searches, SEARCH_ROUNDS)
    medians = {}
    for at, label in enumerate(labels):
        index, csv, cells, seconds = archives[label]
        word_ms, value_ms = search_ms[2 * at], search_ms[2 * at + 1]
        word_out, value_out = search_out[2 * at], search_out[2 * at + 1]
        rg_word_ms, _ = median_ms(["rg", "-c", "-i", "-w", "-F", word, csv])
        rg_value_ms, _ = median_ms(["rg", "-c", "-w", "-F", value_text, csv])
        medians[label] = (word_ms, value_ms)
        print(f"  {label}: sdcfilter search: word {word_ms:.1f} ms ({len(word_out.splitlines())} hits shown), "
              f"value {value_ms:.1f} ms ({len(value_out.splitlines())} hits shown); rg: word {rg_word_ms:.1f} ms, "
              f"value {rg_value_ms:.1f} ms")
        if label == "large":
            config = os.path.join(work, "recoll-config")
            shutil.rmtree(config, ignore_errors=True)
            os.makedirs(config)
            with open(os.path.join(config, "recoll.conf"), "w") as out:
                # recoll skips text files over 20 MB unless told otherwise:
                # the text document's CSV is larger, and a rate over cells it
                # never read would be no rate of the same cells.
                out.write(f"topdirs = {csv}\nloglevel = 1\ntextfilemaxmbs = -1\n")
            recoll_seconds, recoll_kb, status, err = run_measured(["recollindex", "-c", config])
            if status != 0:
                print(f"index_bench: recollindex ended with {status}: {err[-300:]}", file=sys.stderr)
                return 2
            recoll_rate = cells / recoll_seconds
            ours = cells / seconds
            print(f"  recollindex over the CSV: {recoll_seconds:.1f} s ({recoll_rate:,.0f} cells/s, peak "
                  f"{recoll_kb / 1024:.0f} MiB); sdcfilter index {ours / recoll_rate:.1f} times as fast")
            recoll_word_ms, _ = median_ms(["recollq", "-c", config, "-b", word])
            recoll_value_ms, _ = median_ms(["recollq", "-c", config, "-b", value_text])
            print(f"  recollq: word {recoll_word_ms:.1f} ms, value {recoll_value_ms:.1f} ms (hits name files only)")
            goals.check(ours >= OVER_RECOLLINDEX * recoll_rate,
                        f"index {ours / recoll_rate:.1f} times recollindex's cells/s >= {OVER_RECOLLINDEX:.0f}")
            goals.check(word_ms <= QUERY_MILLISECONDS, f"word query {word_ms:.1f} ms <= {QUERY_MILLISECONDS:.0f}")
            goals.check(value_ms <= QUERY_MILLISECONDS,
                        f"value query {value_ms:.1f} ms <= {QUERY_MILLISECONDS:.0f}")
    for at, what in ((0, "word"), (1, "value")):
        ratio = medians["large"][at] / medians["small"][at]
        goals.check(ratio <= LARGE_OVER_SMALL,
                    f"{what} query on the large archive {ratio:.2f} times the small one's <= {LARGE_OVER_SMALL}")

    if goals.missed:
        print(f"\nindex_bench: {len(goals.missed)} goals missed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
