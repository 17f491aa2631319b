/*
 * Builds the list of a batch's documents: AddInputs takes a path as it stands, or walks a
 * directory with WalkFolder and appends the finds sorted by path. The walk tests an entry for
 * exclusion first, then for being a link, a folder and a document. Finds, unreadable folders and
 * skipped links collect through the references in Walk. Listing errors come back as codes, so a
 * bad folder becomes an entry with a failure text and the walk continues.
 */
#include "archive/input_tree.h"

#include "charset/text_decoder.h"
#include "archive/message_text.h"
#include "archive/output_files.h"

#include <algorithm>

namespace sdctool {
namespace {

constexpr std::string_view kDocumentExtension = ".sdc";

bool IsDocumentName(const std::string& name, const std::vector<std::string>& include) {
    if (name.size() >= kDocumentExtension.size()) {
        std::string end = name.substr(name.size() - kDocumentExtension.size());
        // Only A to Z are lowered, whatever the locale, so Report.SDC counts as a document. The
        // include globs below see the name unchanged and do tell case apart.
        std::transform(end.begin(), end.end(), end.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (end == kDocumentExtension) return true;
    }
    return std::any_of(include.begin(), include.end(), [&](const std::string& glob) { return MatchesGlob(name, glob); });
}

// The output folder of a file below the directory walked: each part of its
// path made a safe name, as file names are.
std::filesystem::path OutputFolderOf(const std::filesystem::path& relative) {
    std::filesystem::path folder;
    // For a/b/x.sdc this joins the cleaned names of a and b; a file directly in the walked
    // directory gives an empty folder.
    for (const auto& part : relative.parent_path()) folder /= SafeNamePart(part.string(), "folder");
    return folder;
}

}  // namespace

bool MatchesGlob(std::string_view name, std::string_view glob) {
    // Iterative with one backtrack point: the last star seen.
    size_t n = 0, g = 0, starAt = std::string_view::npos, matchedAt = 0;
    while (n < name.size()) {
        if (g < glob.size() && (glob[g] == '?' || glob[g] == name[n])) {
            ++n;
            ++g;
        } else if (g < glob.size() && glob[g] == '*') {
            // The star is first taken to match nothing; both positions are kept so that a later
            // mismatch can return here.
            starAt = g++;
            matchedAt = n;
        } else if (starAt != std::string_view::npos) {
            // The last star takes one more character and the rest of the glob is tried again. For
            // aab against *ab, the b of the glob meets the second a, so the star takes the first a
            // and the match succeeds from there. Earlier stars need no second try, as the last one
            // can take up the difference.
            g = starAt + 1;
            n = ++matchedAt;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    // The name is used up, so what is left of the glob may only be stars: ab matches ab** but not
    // ab?.
    return g == glob.size();
}

bool Excluded(const std::filesystem::path& path, const std::vector<std::string>& exclude) {
    const std::string name = path.filename().string();
    const std::string whole = path.string();
    return std::any_of(exclude.begin(), exclude.end(),
                       [&](const std::string& glob) { return MatchesGlob(name, glob) || MatchesGlob(whole, glob); });
}

namespace {

// Holds references only, to the arguments and locals of one AddInputs call, and must not outlive
// it.
struct Walk {
    const std::filesystem::path& root;
    const std::vector<std::string>& include;
    const std::vector<std::string>& exclude;
    std::vector<InputDocument>& found;
    WalkNotes& notes;
};

void Unreadable(Walk& walk, const std::filesystem::path& folder, const std::error_code& code) {
    // The folder's path stands where a document's would, so the failure is sorted in among the
    // documents; the filled failure field tells the two apart.
    InputDocument failed(folder.string());
    failed.failure = QuotedName(folder.string()) + ": cannot read this folder (" + code.message() +
                     "); its documents are not converted";
    walk.found.push_back(std::move(failed));
}

// One folder's entries, its subfolders after it. Each folder is read on its
// own, so that one that cannot be read costs only its own documents.
void WalkFolder(Walk& walk, const std::filesystem::path& folder) {
    std::error_code code;
    // When the folder cannot be opened this is the end iterator and code is set, so the loop is
    // skipped and the failure recorded after it. If a later increment fails, the documents found
    // so far stay.
    std::filesystem::directory_iterator entries(folder, code);
    std::vector<std::filesystem::path> subfolders;
    for (; !code && entries != std::filesystem::directory_iterator(); entries.increment(code)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::filesystem::path& path = entry.path();
        // A code of its own, so that one vanished entry does not end the loop, which stops on the
        // other.
        std::error_code statusCode;
        const std::filesystem::file_status status = entry.symlink_status(statusCode);
        if (statusCode) continue;  // gone since it was listed
        const std::string name = path.filename().string();
        // Tested before the link check, so an excluded link is not noted either.
        if (Excluded(path, walk.exclude)) continue;
        if (std::filesystem::is_symlink(status)) {
            // Unlike status, this follows the link. A link that leads nowhere counts as no folder
            // and is noted only if its name is a document's.
            const bool toFolder = std::filesystem::is_directory(path, statusCode);
            if (toFolder || IsDocumentName(name, walk.include)) {
                walk.notes.linksSkipped.push_back(QuotedName(path.string()) + ": a symbolic link" +
                                                  (toFolder ? " to a folder" : "") + ", not followed");
            }
            continue;
        }
        if (std::filesystem::is_directory(status)) {
            subfolders.push_back(path);
            continue;
        }
        if (!std::filesystem::is_regular_file(status) || !IsDocumentName(name, walk.include)) continue;
        // Worked out from the text of the paths alone: docs/a/x.sdc below docs gives a/x.sdc, the
        // parts that OpenedInput::Open later steps through.
        const std::filesystem::path relative = path.lexically_relative(walk.root);
        InputDocument document(path.string(), OutputFolderOf(relative));
        document.root = walk.root.string();
        document.relative = relative;
        walk.found.push_back(std::move(document));
    }
    if (code) Unreadable(walk, folder, code);
    for (const std::filesystem::path& subfolder : subfolders) WalkFolder(walk, subfolder);
}

}  // namespace

void AddInputs(const std::string& path, bool recursive, const std::vector<std::string>& include,
               const std::vector<std::string>& exclude, std::vector<InputDocument>& inputs, WalkNotes& notes) {
    std::error_code code;
    // Without recursive a directory is added like a file, and its reading has to settle the
    // matter. Exclusion holds for named paths too, but a walked directory is not itself tested.
    if (!recursive || !std::filesystem::is_directory(path, code)) {
        if (!Excluded(path, exclude)) inputs.emplace_back(path);
        return;
    }
    const std::filesystem::path root(path);
    std::vector<InputDocument> found;
    Walk walk{root, include, exclude, found, notes};
    WalkFolder(walk, root);
    // Directory order is unspecified, so sorting makes runs repeatable. Only this path's finds are
    // sorted; inputs added earlier keep their place.
    std::sort(found.begin(), found.end(), [](const InputDocument& a, const InputDocument& b) { return a.path < b.path; });
    inputs.insert(inputs.end(), found.begin(), found.end());
}

}  // namespace sdctool
