#include "compound/gsf_session.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace sdchost {

void EnsureGsfReady() {
    static std::once_flag once;
    std::call_once(once, [] {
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
