/*
 * Turns one cell into a Python object under two sets of rules: CellValue gives None for an empty
 * cell and keeps dates as dates, WorkbookValue gives "" and widens dates to datetimes. Both ask
 * UnixMilliseconds whether a number is a moment and let Moment build the object. PrepareDateTimes
 * has to run before either meets a date or time, and the interpreter's lock must be held
 * throughout.
 */
#include "python_values.h"

#include "cell_moments.h"

#include <datetime.h>

#include <cmath>

namespace py = pybind11;

namespace sdcpython {
namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int64_t kMicrosecondsPerMillisecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;

// 1970-01-01 as a date and as a datetime; dates are reached from them by adding days.
PyObject* unixEpochDate = nullptr;
PyObject* unixEpochDateTime = nullptr;

// Takes over a new reference; null means Python has already set an error, which is passed on as a
// C++ exception.
py::object Steal(PyObject* object) {
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

py::object Moment(int64_t milliseconds, sdchost::DisplayFormat format) {
    // Rounding down keeps the time of day non-negative before 1970: -1 ms gives day -1 and
    // 86399999 ms, which is 23:59:59.999.
    const int64_t day = FloorDivide(milliseconds, kMillisecondsPerDay);
    const int64_t ofDay = milliseconds - day * kMillisecondsPerDay;
    const auto second = static_cast<int>(ofDay / kMillisecondsPerSecond);
    const auto microsecond = static_cast<int>(ofDay % kMillisecondsPerSecond * kMicrosecondsPerMillisecond);
    switch (format) {
    case sdchost::DisplayFormat::time:
        return Steal(PyTime_FromTime(static_cast<int>(second / kSecondsPerHour),
                                     static_cast<int>(second / kSecondsPerMinute % kSecondsPerMinute),
                                     static_cast<int>(second % kSecondsPerMinute), microsecond));
    case sdchost::DisplayFormat::date: {
        const py::object days = Steal(PyDelta_FromDSU(static_cast<int>(day), 0, 0));
        return Steal(PyNumber_Add(unixEpochDate, days.ptr()));
    }
    default: {
        const py::object delta = Steal(PyDelta_FromDSU(static_cast<int>(day), second, microsecond));
        return Steal(PyNumber_Add(unixEpochDateTime, delta.ptr()));
    }
    }
}

}  // namespace

py::object WorkbookValue(const sdchost::CellView& cell, uint32_t dateBase, bool wholeAsInt) {
    switch (cell.kind) {
    case sdchost::CellKind::empty: return py::str("");
    case sdchost::CellKind::text: return CellValue(cell, dateBase);
    case sdchost::CellKind::number:
        if (const auto moment = UnixMilliseconds(cell, dateBase)) {
            // A date becomes a datetime at midnight; a time keeps its format, so its day is
            // dropped.
            return Moment(*moment, cell.format == sdchost::DisplayFormat::time ? cell.format
                                                                                : sdchost::DisplayFormat::dateTime);
        }
        // Infinity equals its own truncation, and PyLong_FromDouble raises on it, hence the finite
        // check.
        if (wholeAsInt && std::isfinite(cell.number) && std::trunc(cell.number) == cell.number) {
            return Steal(PyLong_FromDouble(cell.number));
        }
        return py::float_(cell.number);
    }
    return py::str("");
}

void PrepareDateTimes() {
    // The macro fills a pointer local to this source file, so the import has to happen here.
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    unixEpochDate = PyDate_FromDate(1970, 1, 1);
    unixEpochDateTime = PyDateTime_FromDateAndTime(1970, 1, 1, 0, 0, 0, 0);
    if (unixEpochDate == nullptr || unixEpochDateTime == nullptr) throw py::error_already_set();
}

py::object CellValue(const sdchost::CellView& cell, uint32_t dateBase) {
    switch (cell.kind) {
    case sdchost::CellKind::empty: return py::none();
    case sdchost::CellKind::text:
        // Bytes that are not valid UTF-8 become U+FFFD instead of raising.
        return Steal(PyUnicode_DecodeUTF8(cell.text.data(), static_cast<Py_ssize_t>(cell.text.size()), "replace"));
    case sdchost::CellKind::number:
        if (const auto moment = UnixMilliseconds(cell, dateBase)) return Moment(*moment, cell.format);
        return py::float_(cell.number);
    }
    return py::none();
}

}  // namespace sdcpython
