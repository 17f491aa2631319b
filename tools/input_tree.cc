/*
 * Turns one path given by the user into documents to convert, walking a directory when asked to.
 * AddInputs picks files by IsDocumentName, which tries the extension and then the patterns through
 * MatchesGlob, and OutputFolderOf mirrors each file's place in the tree. Finds are sorted before
 * they join `inputs`, so the order does not depend on how the file system lists them and earlier
 * inputs keep their places.
 */
#include "input_tree.h"

#include "charset/text_decoder.h"
#include "message_text.h"
#include "output_files.h"

#include <algorithm>

namespace sdctool {
namespace {

constexpr std::string_view kDocumentExtension = ".sdc";

bool IsDocumentName(const std::string& name, const std::vector<std::string>& include) {
    // Without this test the subtraction would wrap around for a name shorter than the extension,
    // and substr would throw.
    if (name.size() >= kDocumentExtension.size()) {
        std::string end = name.substr(name.size() - kDocumentExtension.size());
        std::transform(end.begin(), end.end(), end.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (end == kDocumentExtension) return true;
    }
    // Unlike the extension, patterns are compared with case: "*.bak" does not match "A.BAK".
    return std::any_of(include.begin(), include.end(), [&](const std::string& glob) { return MatchesGlob(name, glob); });
}

// The output folder of a file below the directory walked: each part of its
// path made a safe name, as file names are.
std::filesystem::path OutputFolderOf(const std::filesystem::path& relative) {
    // For "2020/a:b/x.sdc" this gives "2020/a_b"; a file directly in the directory walked gives an
    // empty folder.
    std::filesystem::path folder;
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
            starAt = g++;
            matchedAt = n;
        } else if (starAt != std::string_view::npos) {
            // The last star takes one more character and the rest of the pattern is tried again.
            // For "abab" and "*ab" the star first takes nothing, then "a", then "ab", after which
            // the remaining "ab" fits.
            g = starAt + 1;
            n = ++matchedAt;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    // The name is used up, so anything left except stars would need a character more: "a*" matches
    // "a", "a?" does not.
    return g == glob.size();
}

bool AddInputs(const std::string& path, bool recursive, const std::vector<std::string>& include,
               std::vector<InputDocument>& inputs, std::string& error) {
    std::error_code code;
    // A path that does not exist is no directory either, so it is added as a file without an error
    // here.
    if (!recursive || !std::filesystem::is_directory(path, code)) {
        inputs.push_back({path, {}});
        return true;
    }
    const std::filesystem::path root(path);
    std::vector<InputDocument> found;
    std::filesystem::recursive_directory_iterator walk(root, std::filesystem::directory_options::none, code);
    for (; !code && walk != std::filesystem::recursive_directory_iterator(); walk.increment(code)) {
        const std::filesystem::directory_entry& entry = *walk;
        std::error_code statusCode;
        // is_regular_file looks through a link at its target, so links need the second test.
        if (!entry.is_regular_file(statusCode) || entry.is_symlink(statusCode)) continue;
        if (!IsDocumentName(entry.path().filename().string(), include)) continue;
        found.push_back({entry.path().string(), OutputFolderOf(entry.path().lexically_relative(root))});
    }
    std::sort(found.begin(), found.end(), [](const InputDocument& a, const InputDocument& b) { return a.path < b.path; });
    inputs.insert(inputs.end(), found.begin(), found.end());
    if (code) {
        error = QuotedName(path) + ": cannot walk it (" + code.message() + ")";
        return false;
    }
    return true;
}

}  // namespace sdctool
