/*
 * Writes a committed document as one line of tab-separated, percent-escaped fields, reads such
 * lines back, and indexes them in memory. Load cuts the text into whole lines, ParseRecordLine
 * checks and decodes each, and Note enters the result in three maps: the latest line by document
 * path, and the last owner of a file name and of a target. Lines are taken in order, since a later
 * one overrides an earlier one. The class does no locking.
 */
#include "archive/output_record.h"

#include "archive/output_files.h"

#include <charconv>

namespace sdctool {
namespace {

constexpr std::string_view kLineTag = "sdcfilter-record-1";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A field of the line: bytes that would end a field or a line, '%' and
// control characters as %HH, everything else as it is (names are bytes).
void Field(std::string& line, std::string_view value) {
    // The tab comes before the value, so an empty value still makes a field and the positions
    // after it hold.
    line += '\t';
    for (const char c : value) {
        // Where char is signed, a UTF-8 byte of 0x80 or more would be negative, pass the test
        // below and index kHexDigits out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == '%' || byte == 0x7F) {
            line += '%';
            line += kHexDigits[byte >> 4];
            line += kHexDigits[byte & 0xF];
        } else {
            line += c;
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unescaped(std::string_view field, std::string& value) {
    value.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            value += field[i];
            continue;
        }
        // Two digits must follow the '%': in "a%4" i is 1 and 3 >= 3 refuses it, while "%41" gives
        // 4 * 16 + 1 = 65, an 'A'.
        if (i + 2 >= field.size()) return false;
        const int high = HexValue(field[i + 1]);
        const int low = HexValue(field[i + 2]);
        if (high < 0 || low < 0) return false;
        value += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

template <typename Number>
bool NumberOf(std::string_view field, Number& value) {
    // The number must fill the field: empty text, "12x" and a value too large for the type are
    // refused. A minus sign passes only for a signed type such as the modification time.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

std::string RecordLine(const RecordedDocument& document) {
    std::string line(kLineTag);
    // The order of the fields is the format: ParseRecordLine reads them by position.
    Field(line, document.path);
    Field(line, std::to_string(document.size));
    Field(line, std::to_string(document.modifiedNanoseconds));
    Field(line, document.sha256);
    Field(line, document.folder);
    Field(line, document.target);
    for (const auto& [name, bytes] : document.files) {
        Field(line, name);
        Field(line, std::to_string(bytes));
    }
    line += '\n';
    return line;
}

bool ParseRecordLine(std::string_view line, RecordedDocument& document) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    constexpr size_t kFixedFields = 7;
    // The size is tested first, as the unsigned subtraction would wrap below seven fields. The
    // rest must be pairs of name and size: two files make 7 + 4 = 11 fields.
    if (fields.size() < kFixedFields || (fields.size() - kFixedFields) % 2 != 0 || fields[0] != kLineTag) return false;
    document = {};
    if (!Unescaped(fields[1], document.path) || document.path.empty()) return false;
    std::string number;
    if (!Unescaped(fields[2], number) || !NumberOf(number, document.size)) return false;
    if (!Unescaped(fields[3], number) || !NumberOf(number, document.modifiedNanoseconds)) return false;
    if (!Unescaped(fields[4], document.sha256) || !Unescaped(fields[5], document.folder) ||
        !Unescaped(fields[6], document.target)) {
        return false;
    }
    for (size_t i = kFixedFields; i < fields.size(); i += 2) {
        std::string name;
        uint64_t bytes = 0;
        if (!Unescaped(fields[i], name) || name.empty() || !Unescaped(fields[i + 1], number) ||
            !NumberOf(number, bytes)) {
            return false;
        }
        document.files.emplace_back(std::move(name), bytes);
    }
    return true;
}

// Names differing only in case share a key: folder "Sub" with "a.csv" gives "SUB/A.CSV".
std::string OutputRecords::Key(const std::string& folder, const std::string& name) {
    return CaseFolded(folder) + '/' + CaseFolded(name);
}

size_t OutputRecords::Load(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // A last line without its line feed was cut short (the run was
        // killed), or is being written: not taken.
        if (end == std::string_view::npos) break;
        RecordedDocument document;
        // A whole line that does not parse is skipped but still counts as taken, so a caller
        // continuing from the returned offset does not meet it again.
        if (ParseRecordLine(text.substr(start, end - start), document)) Note(std::move(document));
        start = end + 1;
    }
    return start;
}

void OutputRecords::Note(RecordedDocument document) {
    // Owners are overwritten but not removed: a file that a document's newer line no longer names
    // still belongs to that document.
    for (const auto& file : document.files) fileOwners_[Key(document.folder, file.first)] = document.path;
    targetOwners_[Key(document.folder, document.target)] = document.path;
    std::string path = document.path;
    latest_[path] = std::move(document);
}

// Unlike file names, paths are compared exactly. A later Note for the same path changes the
// document behind the pointer.
const RecordedDocument* OutputRecords::Latest(const std::string& path) const {
    const auto found = latest_.find(path);
    return found == latest_.end() ? nullptr : &found->second;
}

const std::string* OutputRecords::OwnerOfFile(const std::string& folder, const std::string& name) const {
    const auto found = fileOwners_.find(Key(folder, name));
    return found == fileOwners_.end() ? nullptr : &found->second;
}

const std::string* OutputRecords::OwnerOfTarget(const std::string& folder, const std::string& target) const {
    const auto found = targetOwners_.find(Key(folder, target));
    return found == targetOwners_.end() ? nullptr : &found->second;
}

}  // namespace sdctool
