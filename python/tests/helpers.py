"""What the tests compare with: the built command's own output."""

import datetime
import json
import math
import subprocess


def command_json(command, path):
    """The command's JSON of the document, parsed."""
    result = subprocess.run([command, "json", str(path)], capture_output=True, check=True)
    return json.loads(result.stdout)


def command_failure(command, path):
    """(exit status, message without the program's name) of `sdcfilter info`."""
    result = subprocess.run([command, "info", str(path)], capture_output=True)
    return result.returncode, result.stderr.decode().strip().removeprefix("sdcfilter: ")


def _whole_seconds(moment):
    return (moment + datetime.timedelta(microseconds=500000)).replace(microsecond=0)


def as_json_cell(value):
    """A Python cell value as the command's JSON writes it (times in whole seconds)."""
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, float):
        if math.isnan(value):
            return "NaN"
        if math.isinf(value):
            return "Infinity" if value > 0 else "-Infinity"
        return value
    if isinstance(value, datetime.datetime):
        return _whole_seconds(value).strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, datetime.time):
        moment = _whole_seconds(datetime.datetime.combine(datetime.date(2000, 1, 1), value))
        return moment.strftime("%H:%M:%S")
    raise TypeError(type(value))
