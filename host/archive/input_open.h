// A document of a batch opened for reading. One that a walk found is opened
// from the directory walked down, each folder below it and the file itself
// without following a link (as the outputs are made), so that a part
// replaced by a link after the walk is refused, not read from where the link
// points. A file the user named is read by its path as given.
#pragma once

#include "archive/input_tree.h"
#include "archive/read_document.h"

#include <string>

namespace sdctool {

class OpenedInput {
public:
    OpenedInput() = default;
    ~OpenedInput();
    OpenedInput(const OpenedInput&) = delete;
    OpenedInput& operator=(const OpenedInput&) = delete;

    // False with the document's failure (status 2 and a message naming it).
    [[nodiscard]] bool Open(const InputDocument& input, DocumentResult& failure);
    // What the reading opens: the path, or the open file's own name.
    [[nodiscard]] const std::string& readPath() const { return readPath_; }
    // A message about the read path names the document by its path instead.
    void Rename(DocumentResult& result) const;

private:
    std::string path_;
    std::string readPath_;
    int descriptor_ = -1;
};

}  // namespace sdctool
