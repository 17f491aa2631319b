/*
 * Builds the line for one planned file by looking at the file system without changing it.
 */
#include "archive/dry_run.h"

#include "archive/message_text.h"

namespace sdctool {

std::string DryRunLine(const std::string& input, const std::filesystem::path& output, bool force, bool skipExisting) {
    std::string line = QuotedName(input) + " -> " + QuotedName(output.string());
    std::error_code code;
    // The link itself is examined, so a dangling one counts as there. A path that cannot be
    // examined gets no note.
    const bool there =
        std::filesystem::symlink_status(output, code).type() != std::filesystem::file_type::not_found && !code;
    if (there) {
        // With both options given, force decides.
        line += force          ? " (there: replaced)"
                : skipExisting ? " (there: skipped when all of the document's files are)"
                               : " (there: the document fails; --force replaces, --skip-existing skips)";
    }
    return line + '\n';
}

}  // namespace sdctool
