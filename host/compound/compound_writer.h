// Writes compound (structured storage) files from named streams: how tests and
// the sample generator turn a built document into a file the command reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sdchost {

struct NamedStream {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Writes the streams, in order, as the top-level streams of a new compound
// file at `path` (replacing any file there). False with a message on failure.
[[nodiscard]] bool WriteCompoundFile(const std::string& path, const std::vector<NamedStream>& streams,
                                     std::string& error);

// The same file as bytes in memory.
[[nodiscard]] std::vector<uint8_t> BuildCompoundImage(const std::vector<NamedStream>& streams);

}  // namespace sdchost
