#include "archive/input_open.h"

namespace sdctool {

// Windows reads every document by its path: the walk passes reparse points
// by, and the compound layer opens the file by name.
OpenedInput::~OpenedInput() = default;

bool OpenedInput::Open(const InputDocument& input, DocumentResult& failure) {
    (void)failure;
    path_ = input.path;
    readPath_ = input.path;
    return true;
}

void OpenedInput::Rename(DocumentResult& result) const { (void)result; }

}  // namespace sdctool
