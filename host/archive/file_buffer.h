// The stream buffer of an output file: large writes straight through, small
// ones gathered; the first failure (the system's reason, or the document's
// output budget spent) is kept and every later write fails too.
#pragma once

#include "archive/pending_file.h"

#include <functional>
#include <streambuf>
#include <string>
#include <vector>

namespace sdctool {

class FileBuffer final : public std::streambuf {
public:
    // `write` puts all of the bytes into the file or returns the reason it could not.
    using Writer = std::function<std::string(const char* data, size_t size)>;

    explicit FileBuffer(Writer write);
    ~FileBuffer() override = default;

    void ChargeTo(OutputBudget* budget) { budget_ = budget; }
    [[nodiscard]] uint64_t bytes() const { return bytes_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // Writes what is gathered; false once anything failed.
    bool Drain();
    // The file's size once complete: what a library wrote into it by its
    // path (a workbook), beyond what went through this buffer, is charged to
    // the budget too. False once anything failed.
    bool ChargeFileSize(uint64_t fileSize);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Put(const char* data, size_t size);
    bool Charge(uint64_t size);

    Writer write_;
    std::vector<char> gathered_;
    OutputBudget* budget_ = nullptr;
    uint64_t bytes_ = 0;
    std::string failure_;
};

// The message of a write refused because the document's budget is spent.
[[nodiscard]] std::string BudgetMessage(const OutputBudget& budget);

}  // namespace sdctool
