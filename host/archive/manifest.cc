/*
 * Turns the outcome of one document into a line of JSON and appends it to a file. ManifestLine
 * grows a single string from "{" to "}", the small helpers each adding a member at its end. Open
 * returns a Manifest only around a file that did open, so Write and the destructor use the handle
 * without a null check.
 */
#include "archive/manifest.h"

#include "charset/text_decoder.h"
#include "archive/message_text.h"
#include "render/json_renderer.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace sdctool {
namespace {

// Anything beyond the opening "{" means a member came before, hence the comma. The name goes in
// unescaped, so it must be a plain literal.
void Member(std::string& out, const char* name) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
}

void Text(std::string& out, const char* name, const std::string& value) {
    Member(out, name);
    sdchost::AppendJsonString(out, sdchost::ValidUtf8(value));
}

void Number(std::string& out, const char* name, uint64_t value) {
    Member(out, name);
    out += std::to_string(value);
}

}  // namespace

std::string ManifestLine(const ManifestEntry& entry) {
    std::string out = "{";
    sdchost::AppendJsonPath(out, entry.path);
    Text(out, "status", entry.status);
    Number(out, "exitStatus", static_cast<uint64_t>(entry.exitStatus));
    Text(out, "message", entry.message);
    Member(out, "outputs");
    out += '[';
    for (size_t i = 0; i < entry.outputs.size(); ++i) {
        if (i > 0) out += ',';
        sdchost::AppendJsonString(out, sdchost::ValidUtf8(entry.outputs[i]));
    }
    out += ']';
    Number(out, "sheets", entry.sheets);
    // "sheets" counts the sheets with cells, all the filter reports: how many hold none is not known.
    Member(out, "sheetsWithoutCells");
    out += "null";
    Number(out, "cells", entry.cells);
    Number(out, "bytes", entry.bytes);
    Member(out, "seconds");
    // Milliseconds are all a batch's timing needs.
    out += std::to_string(std::round(entry.seconds * 1000) / 1000);
    while (out.back() == '0') out.pop_back();
    // std::to_string gives six decimals, so the point stops the loop above from eating whole
    // digits: 10 becomes "10.000000", then "10.", then "10", and 1.23449 ends as "1.234".
    if (out.back() == '.') out.pop_back();
    if (!entry.sha256.empty()) Text(out, "sha256", entry.sha256);
    // Tests whether a size is present, not its value: an empty input still gets "size":0.
    if (entry.size) Number(out, "size", *entry.size);
    if (!entry.modified.empty()) Text(out, "modified", entry.modified);
    if (!entry.version.empty()) Text(out, "version", entry.version);
    if (!entry.started.empty()) Text(out, "started", entry.started);
    if (!entry.ended.empty()) Text(out, "ended", entry.ended);
    out += "}\n";
    return out;
}

std::unique_ptr<Manifest> Manifest::Open(const std::string& path, std::string& error, const InputIdentities& inputs) {
    // Must come before fopen, which would open the input itself for appending.
    if (inputs.Holds(IdentityOfPath(path))) {
        error = QuotedName(path) + kIsAnInput;
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        error = QuotedName(path) + ": cannot write the manifest (" + std::strerror(errno) + ")";
        return nullptr;
    }
    return std::unique_ptr<Manifest>(new Manifest(file));
}

Manifest::~Manifest() { std::fclose(file_); }

bool Manifest::Write(const ManifestEntry& entry, std::string& error) {
    const std::string line = ManifestLine(entry);
    // The flush hands each line to the system before Write returns, and brings a failed write to
    // light here.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace sdctool
