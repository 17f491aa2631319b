/*
 * Builds a compound file through libgsf into an output object, which is either a file on disk or a
 * block of memory. Both public functions make sure libgsf is ready, create their output and hand
 * it to one shared routine that adds the streams and closes the container. Each then closes the
 * output if it is still open and drops its own reference.
 */
#include "compound/compound_writer.h"

#include "compound/gsf_session.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>

namespace sdchost {
namespace {

// The caller keeps ownership of `sink`; only the outfile and the children made here are released.
// On failure `error` names the first step that failed.
bool WriteStreams(GsfOutput* sink, const std::vector<NamedStream>& streams, std::string& error) {
    GsfOutfile* outfile = gsf_outfile_msole_new(sink);
    if (outfile == nullptr) {
        error = "cannot start a compound file";
        return false;
    }
    bool ok = true;
    for (const NamedStream& stream : streams) {
        GsfOutput* child = gsf_outfile_new_child(outfile, stream.name.c_str(), FALSE);
        if (child == nullptr) {
            error = "cannot add the stream " + stream.name;
            ok = false;
            break;
        }
        // An empty stream skips the write but is still created and closed, so it exists in the
        // file with no bytes.
        if (!stream.bytes.empty() && !gsf_output_write(child, stream.bytes.size(), stream.bytes.data())) {
            error = "cannot write the stream " + stream.name;
            ok = false;
        }
        if (!gsf_output_close(child) && ok) {
            error = "cannot finish the stream " + stream.name;
            ok = false;
        }
        g_object_unref(child);
        if (!ok) break;
    }
    // Closed even after a failed stream, but `ok` keeps the earlier message from being
    // overwritten.
    if (!gsf_output_close(GSF_OUTPUT(outfile)) && ok) {
        error = "cannot finish the compound file";
        ok = false;
    }
    g_object_unref(outfile);
    return ok;
}

}  // namespace

bool WriteCompoundFile(const std::string& path, const std::vector<NamedStream>& streams, std::string& error) {
    EnsureGsfReady();
    GError* gerror = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &gerror);
    if (sink == nullptr) {
        error = TakeGsfError(gerror, "cannot create the file");
        return false;
    }
    bool ok = WriteStreams(sink, streams, error);
    if (!gsf_output_is_closed(sink) && !gsf_output_close(sink) && ok) {
        error = "cannot finish the file";
        ok = false;
    }
    g_object_unref(sink);
    return ok;
}

std::vector<uint8_t> BuildCompoundImage(const std::vector<NamedStream>& streams) {
    EnsureGsfReady();
    GsfOutput* sink = gsf_output_memory_new();
    std::string error;
    std::vector<uint8_t> image;
    if (WriteStreams(sink, streams, error)) {
        // These bytes belong to the sink, so they are copied before it is released.
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
        const gsf_off_t size = gsf_output_size(sink);
        if (bytes != nullptr && size > 0) image.assign(bytes, bytes + size);
    }
    if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
    g_object_unref(sink);
    return image;
}

}  // namespace sdchost
