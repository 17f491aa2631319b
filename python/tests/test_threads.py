"""Sixteen threads reading documents at once get what one thread reads
alone: the extension releases the interpreter's lock while it reads and
converts, each read with a filter instance of its own."""

import concurrent.futures

import pandas as pd

import sdcfilter

THREADS = 16
NAMES = ["big0.sdc", "big1.sdc", "big2.sdc", "big3.sdc", "table.sdc", "values.sdc", "sample.sdc"]


def _read(path):
    doc = sdcfilter.open(path)
    return [sheet.rows for sheet in doc], sdcfilter.read_sdc(path, sheet_name=None)


def test_sixteen_threads_read_what_one_reads(docs):
    paths = [docs / NAMES[i % len(NAMES)] for i in range(THREADS * 2)]
    serial = {path: _read(path) for path in set(paths)}
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        results = list(pool.map(_read, paths))
    for path, (rows, frames) in zip(paths, results):
        expected_rows, expected_frames = serial[path]
        assert rows == expected_rows
        assert list(frames) == list(expected_frames)
        for name in frames:
            pd.testing.assert_frame_equal(frames[name], expected_frames[name])
