// What the compound-file library says while a document is read (libgsf logs
// through GLib on damaged files), caught on the thread that reads it and kept
// for that document's own message; none of it reaches standard error raw.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sdchost {

// `text` whole when it has at most `most` bytes; else cut at a word and
// marked with "…", never inside a parenthesis it opens.
[[nodiscard]] std::string BoundedMessage(const std::string& text, size_t most);

class LibraryMessages {
public:
    LibraryMessages();   // collects this thread's messages from now on
    ~LibraryMessages();  // and stops
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    void Add(const std::string& domain, const std::string& message);
    [[nodiscard]] bool empty() const { return distinct_.empty(); }
    // The messages in one line: "libgsf:msole: ... (3 times); ...".
    [[nodiscard]] std::string Summary() const;

private:
    struct Said {
        std::string text;
        unsigned times = 0;
    };
    std::vector<Said> distinct_;
    unsigned dropped_ = 0;
    LibraryMessages* outer_;
};

}  // namespace sdchost
