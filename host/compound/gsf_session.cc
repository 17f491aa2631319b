#include "compound/gsf_session.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <glib.h>

#include <mutex>

namespace sdchost {

void NoteLibraryMessage(const std::string& domain, const std::string& message);

namespace {

void TakeMessage(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    NoteLibraryMessage(domain != nullptr ? domain : "", message != nullptr ? message : "");
}

// Messages logged the structured way come here instead.
GLogWriterOutput TakeStructuredMessage(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
    std::string domain;
    std::string message;
    for (gsize i = 0; i < count; ++i) {
        const std::string key = fields[i].key;
        if (fields[i].length >= 0) continue;  // a text field ends with NUL; others are binary
        const auto* value = static_cast<const char*>(fields[i].value);
        if (key == "GLIB_DOMAIN") domain = value;
        if (key == "MESSAGE") message = value;
    }
    NoteLibraryMessage(domain, message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void EnsureGsfReady() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Before anything can log: GLib takes a writer only once, before its first message.
        g_log_set_writer_func(TakeStructuredMessage, nullptr, nullptr);
        g_log_set_default_handler(TakeMessage, nullptr);
        gsf_init();
        // The classes are made here, once, rather than lazily by whichever
        // thread opens the first file: threads then only ever read them.
        for (GType type : {GSF_INPUT_STDIO_TYPE, GSF_INPUT_MEMORY_TYPE, GSF_INFILE_MSOLE_TYPE, GSF_OUTPUT_STDIO_TYPE,
                           GSF_OUTPUT_MEMORY_TYPE, GSF_OUTFILE_MSOLE_TYPE}) {
            g_type_class_unref(g_type_class_ref(type));
        }
    });
}

std::string TakeGsfError(GError* error, const char* fallback) {
    if (error == nullptr) return fallback;
    std::string message = error->message != nullptr ? error->message : fallback;
    g_error_free(error);
    return message;
}

}  // namespace sdchost
