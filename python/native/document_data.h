// One document read through the command's own per-document code into memory:
// its header, every sheet's summary and the cells of the sheets asked for.
// Plain C++, so that it runs with the interpreter's lock released.
#pragma once

#include "archive/read_document.h"
#include "model/document_model.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace sdcpython {

// The sheets whose cells a read keeps: every one, or those at these positions
// (counted from 0) or of these names.
struct SheetSelection {
    bool all = true;
    std::set<uint32_t> positions;
    std::set<std::string> names;

    [[nodiscard]] bool Wants(uint32_t position, const std::string& name) const {
        return all || positions.count(position) != 0 || names.count(name) != 0;
    }
};

// Where the document comes from: a file, or a compound file image in memory.
struct DocumentSource {
    std::string name;  // the path, or what stands for the bytes in messages
    bool inMemory = false;
    // Read in place: the caller holds the object the bytes belong to (an
    // immutable one) until the read returns.
    std::span<const uint8_t> image;
};

struct DocumentData {
    std::string name;
    sdctool::DocumentResult result;
    sdchost::DocumentHeader header;
    // Every section in document order, read or not; the sheet read for the
    // summary at the same position, when it was asked for.
    std::vector<sdchost::SheetSummary> summaries;
    std::vector<std::optional<sdchost::Sheet>> sheets;

    // The used range as the command's JSON shows it.
    [[nodiscard]] std::string UsedRangeAt(size_t position) const;
};

// False with a message when the character set is not known or joins bytes
// into one character.
[[nodiscard]] bool ReadDocumentData(const DocumentSource& source, const std::string& encoding,
                                    const SheetSelection& selection, DocumentData& data, std::string& error);

}  // namespace sdcpython
