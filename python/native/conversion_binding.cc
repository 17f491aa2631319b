#include "conversion_binding.h"

#include "archive/batch.h"
#include "command_line.h"

#include <pybind11/stl.h>

#include <tuple>

namespace py = pybind11;

namespace sdcpython {
namespace {

// The options of a `convert` command line, checked by the command's own parser.
sdctool::Options ConvertOptions(const std::vector<std::string>& arguments) {
    sdctool::ParsedCommandLine parsed = sdctool::ParseCommandLine(arguments);
    if (!parsed.ok) throw py::value_error(parsed.error);
    if (parsed.options.command != sdctool::Command::convert || parsed.options.outputDir.empty()) {
        throw py::value_error("a convert command line with --output-dir is needed");
    }
    return std::move(parsed.options);
}

// Path, its folder, its target: bytes, as the file system names them (a name
// need not be UTF-8; Python turns bytes into its own names with os.fsdecode).
using Planned = std::tuple<py::bytes, py::bytes, py::bytes>;

// The documents of the command line (str, or bytes for names that are not
// UTF-8) and the names their files take, in its order; the output folder is
// made when it is missing.
std::vector<Planned> PlanConversion(const std::vector<std::string>& arguments) {
    const sdctool::Options options = ConvertOptions(arguments);
    std::string error;
    const std::vector<sdctool::PlannedDocument> planned = sdctool::PlanDocuments(options, error);
    if (!error.empty()) {
        PyErr_SetString(PyExc_OSError, error.c_str());
        throw py::error_already_set();
    }
    std::vector<Planned> plan;
    for (const sdctool::PlannedDocument& document : planned) {
        plan.emplace_back(py::bytes(document.input.path), py::bytes(document.input.folder.string()),
                          py::bytes(document.target));
    }
    return plan;
}

// One planned document converted as the command converts it; its manifest line.
std::string ConvertOne(const std::vector<std::string>& arguments, const std::string& path, const std::string& folder,
                       const std::string& target) {
    const sdctool::Options options = ConvertOptions(arguments);
    const py::gil_scoped_release unlocked;
    return sdctool::ManifestLine(sdctool::ConvertPlannedDocument(options, {{path, folder}, target}));
}

}  // namespace

void BindConversion(py::module_& module) {
    module.def("plan_conversion", &PlanConversion, py::arg("arguments"),
               "The documents of a convert command line with the names their files take, in its order.");
    module.def("convert_document", &ConvertOne, py::arg("arguments"), py::arg("path"), py::arg("folder"),
               py::arg("target"), "Converts one planned document as the command does; its manifest line.");
}

}  // namespace sdcpython
