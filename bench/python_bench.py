#!/usr/bin/python3
"""The Python package in `make bench`: sdcfilter.read_sdc on both 1,048,560-cell
sheets beside pandas.read_csv on the same numbers as CSV and pandas.read_excel
on them as XLSX; and sdcfilter.dask.convert over DOCUMENTS documents on 1, 2
and 4 worker processes of a distributed.LocalCluster.

    python_bench.py BUILD_DIR WORK_DIR

Environment: BENCH_CORE (the core the reads are pinned to; default the last),
BENCH_RUNS (runs of each read, default 5; read_excel runs once, it takes
most of a minute), BENCH_DOCUMENTS (2000). Exits 1 when a goal is missed."""

import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

READ_FASTER_THAN_CSV = 3.0  # read_sdc at least this many times as fast as read_csv
READ_FASTER_THAN_EXCEL = 100.0  # and at least this many times as fast as read_excel
FOUR_WORKERS_OVER_ONE = 3.0  # four workers at least this many times the documents per second of one
LEDGER_ROWS = 400  # rows of each document of the archive, under a header row
WORKER_COUNTS = tuple(int(n) for n in os.environ.get("BENCH_WORKERS", "1 2 4").split())


def refresh(made, kept):
    """Keeps `kept` (and what was derived from it) when `made` holds the same bytes."""
    if os.path.exists(kept) and subprocess.run(["cmp", "-s", made, kept]).returncode == 0:
        os.remove(made)
        return False
    os.replace(made, kept)
    return True


def median_seconds(function, runs):
    times = []
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def processor_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def verdict(text, holds):
    print(f"  {'met   ' if holds else 'MISSED'} {text}")
    return holds


def bench_reads(build, work, runs, kind):
    """read_sdc of the benchmark document KIND (full_columns: quarters, a
    quarter of its columns whole numbers; full_doubles: full-precision
    doubles) beside read_csv and read_excel of the same numbers."""
    import numpy as np
    import pandas as pd
    import sdcfilter

    document = os.path.join(work, f"{kind}.sdc")
    csv = os.path.join(work, f"{kind}.csv")
    xlsx = os.path.join(work, f"{kind}.xlsx")
    subprocess.run([os.path.join(build, "bench", "make_bench_files"), kind, document, csv + ".new"], check=True)
    # The XLSX is made by ssconvert from the CSV, again only when the numbers changed.
    if refresh(csv + ".new", csv) or not os.path.exists(xlsx):
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", csv, xlsx], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ours_s, ours = median_seconds(lambda: sdcfilter.read_sdc(document, header=None), runs)
    csv_s, theirs = median_seconds(lambda: pd.read_csv(csv, header=None), runs)
    excel_s, excel = median_seconds(lambda: pd.read_excel(xlsx, header=None, engine="openpyxl"), 1)
    # read_csv's own decimal parser need not give the nearest double of a
    # 17-digit text, so full-precision doubles are compared to a few units
    # in the last place; quarters exactly.
    close = np.array_equal if kind == "full_columns" else lambda a, b: np.allclose(a, b, rtol=1e-15, atol=0)
    same = ours.shape == theirs.shape == excel.shape and close(ours.to_numpy(), theirs.to_numpy()) \
        and close(ours.to_numpy(), excel.to_numpy(dtype=np.float64)) and (ours.dtypes == theirs.dtypes).all()
    cells = ours.size
    print(f"\nPython: {kind}, a {ours.shape[0]:,} x {ours.shape[1]} sheet of numbers ({cells:,} cells) into a "
          f"DataFrame, median of {runs} runs (read_excel: 1)")
    print(f"{'run':<44} {'ms':>10} {'Mcells/s':>10}")
    for name, seconds in ((f"sdcfilter.read_sdc({kind}.sdc)", ours_s), (f"pandas.read_csv({kind}.csv)", csv_s),
                          (f"pandas.read_excel({kind}.xlsx), openpyxl", excel_s)):
        print(f"{name:<44} {seconds * 1e3:>10.1f} {cells / 1e6 / seconds:>10.2f}")
    print("The three frames hold the same numbers." if same else "The frames differ.")
    print(f"Goals, read_sdc of {kind}")
    ok = verdict(f"{csv_s / ours_s:.2f} x as fast as read_csv (at least {READ_FASTER_THAN_CSV:g})",
                 csv_s / ours_s >= READ_FASTER_THAN_CSV)
    ok = verdict(f"{excel_s / ours_s:.1f} x as fast as read_excel (at least {READ_FASTER_THAN_EXCEL:g})",
                 excel_s / ours_s >= READ_FASTER_THAN_EXCEL) and ok
    return ok and same


def bench_convert(build, work, documents):
    import distributed
    import sdcfilter.dask

    inputs = os.path.join(work, "convert-in")
    shutil.rmtree(inputs, ignore_errors=True)
    subprocess.run([os.path.join(build, "bench", "make_archive_documents"), inputs, str(documents),
                    str(LEDGER_ROWS)], check=True)
    paths = sdcfilter.dask.document_paths(inputs)
    rates = {}
    for workers in WORKER_COUNTS:
        out = os.path.join(work, f"convert-out-{workers}")
        shutil.rmtree(out, ignore_errors=True)
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            client.run(lambda: __import__("sdcfilter.dask"))  # the workers' imports are not the conversion
            start, client_start = time.perf_counter(), processor_seconds()
            rows = sdcfilter.dask.convert(paths, "csv", out, client=client)
            seconds, client_seconds = time.perf_counter() - start, processor_seconds() - client_start
        failed = [row for row in rows if row["exitStatus"] != 0]
        rates[workers] = documents / seconds
        # The client's process holds the scheduler too: on a machine of few
        # cores its share is what the workers lack.
        print(f"{workers} worker{'s' if workers > 1 else ' '} {seconds:>8.2f} s {rates[workers]:>10.1f} documents/s"
              f", client's process {client_seconds:.2f} s of processor{f', {len(failed)} failed' if failed else ''}")
    print("Goals, dask.convert")
    return verdict(f"4 workers {rates[4] / rates[1]:.2f} x the rate of 1 (at least {FOUR_WORKERS_OVER_ONE:g})",
                   rates[4] / rates[1] >= FOUR_WORKERS_OVER_ONE)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, work = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(build, "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.join(build, "python"),
                                                            os.environ.get("PYTHONPATH")]))
    os.makedirs(work, exist_ok=True)
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    documents = int(os.environ.get("BENCH_DOCUMENTS", "2000"))
    core = int(os.environ.get("BENCH_CORE", os.cpu_count() - 1))
    everywhere = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {core})
    ok = True
    for kind in ("full_columns", "full_doubles"):
        ok = bench_reads(build, work, runs, kind) and ok
    os.sched_setaffinity(0, everywhere)
    print(f"\nPython: sdcfilter.dask.convert of {documents} documents ({LEDGER_ROWS + 1} rows x 5 columns) to CSV "
          "on worker processes of a LocalCluster")
    ok = bench_convert(build, work, documents) and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
