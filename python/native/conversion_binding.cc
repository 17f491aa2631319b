#include "conversion_binding.h"

#include "archive/archive_options.h"
#include "archive/batch.h"

#include <pybind11/stl.h>

#include <optional>
#include <string_view>
#include <tuple>

namespace py = pybind11;

namespace sdcpython {
namespace {

// The settings of a run from the package's words for it: its options as the
// engine names them, one word each ("--max-cells=1000", "--force": no value
// can pass for a document), then "--" and the documents. Each option is
// checked by the engine's own table, so that it takes what the command takes
// and refuses the rest in the command's words.
sdctool::ArchiveSettings RunSettings(const std::vector<std::string>& words) {
    sdctool::ArchiveSettings settings;
    size_t at = 0;
    for (; at < words.size() && words[at] != "--"; ++at) {
        const std::string_view word = words[at];
        if (word.substr(0, 2) != "--") throw py::value_error("an option is needed, not '" + words[at] + "'");
        const size_t equals = word.find('=');
        const std::optional<std::string_view> value =
            equals == std::string_view::npos ? std::nullopt : std::optional(word.substr(equals + 1));
        if (std::string wrong = sdctool::ApplyArchiveOption(settings, word.substr(0, equals), value); !wrong.empty())
            throw py::value_error(wrong);
    }
    if (at < words.size()) settings.files.assign(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
    for (const std::string& wrong : {sdctool::CheckRunReporting(settings), sdctool::CheckRunFormat(settings)}) {
        if (!wrong.empty()) throw py::value_error(wrong);
    }
    if (settings.to == nullptr || settings.outputDir.empty()) throw py::value_error("--to and --output-dir are needed");
    return settings;
}

// Path, its folder, its target: bytes, as the file system names them (a name
// need not be UTF-8; Python turns bytes into its own names with os.fsdecode).
using Planned = std::tuple<py::bytes, py::bytes, py::bytes>;

// The documents of the words (str, or bytes for names that are not UTF-8)
// and the names their files take, in their order; the output folder is made
// when it is missing.
std::vector<Planned> PlanConversion(const std::vector<std::string>& words) {
    const sdctool::ArchiveSettings settings = RunSettings(words);
    std::string error;
    const std::vector<sdctool::PlannedDocument> planned = sdctool::PlanDocuments(settings, error);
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
std::string ConvertOne(const std::vector<std::string>& words, const std::string& path, const std::string& folder,
                       const std::string& target) {
    const sdctool::ArchiveSettings settings = RunSettings(words);
    const py::gil_scoped_release unlocked;
    return sdctool::ManifestLine(sdctool::ConvertPlannedDocument(settings, {{path, folder}, target}));
}

}  // namespace

void BindConversion(py::module_& module) {
    module.def("plan_conversion", &PlanConversion, py::arg("words"),
               "The documents after a run's options and '--', with the names their files take, in their order.");
    module.def("convert_document", &ConvertOne, py::arg("words"), py::arg("path"), py::arg("folder"), py::arg("target"),
               "Converts one planned document as the command does; its manifest line.");
}

}  // namespace sdcpython
