"""Documents for the tests, written once per session by the test document
builder (make_python_fixtures, named by SDC_FIXTURE_MAKER)."""

import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def docs(tmp_path_factory):
    """The folder of documents: values.sdc, sheets.sdc, table.sdc, sample.sdc,
    big0..3.sdc, and the failing ones."""
    maker = os.environ.get("SDC_FIXTURE_MAKER")
    assert maker, "SDC_FIXTURE_MAKER names the fixture writer (ctest sets it)"
    folder = tmp_path_factory.mktemp("documents")
    subprocess.run([maker, str(folder)], check=True)
    return folder


@pytest.fixture(scope="session")
def command():
    """The built sdcfilter command."""
    path = os.environ.get("SDCFILTER_COMMAND")
    assert path, "SDCFILTER_COMMAND names the built command (ctest sets it)"
    return path
