// VwStreamRead, VwStreamTell and VwStreamSeek: chunks of cells, and the
// reading position noted and restored between them.
#include "cells/cells.h"
#include "document/document.h"
#include "interface/routines.h"

extern "C" {

SDC_EXPORT int16_t SDC_CALL VwStreamRead(HostStream* /*storage*/, FilterProc* proc) {
    if (!sdc::DocumentIsOpen(proc)) {
        // Nothing is open: the host hears that the document has ended.
        (void)sdc::OutBreak(proc, SDC_BREAK_DOCUMENT_END);
        return 0;
    }
    sdc::ReadCellChunk(proc->state.docReader, proc->state.styleReader, proc);
    return 0;
}

SDC_EXPORT int16_t SDC_CALL VwStreamTell(HostStream* /*storage*/, FilterProc* proc) {
    if (sdc::DocumentIsOpen(proc)) proc->state.save.savedPosition = sdc::ReaderTell(proc->state.docReader);
    return 0;
}

SDC_EXPORT int16_t SDC_CALL VwStreamSeek(HostStream* /*storage*/, FilterProc* proc) {
    if (sdc::DocumentIsOpen(proc)) (void)sdc::ReaderSeek(proc->state.docReader, proc->state.save.savedPosition);
    return 0;
}

}  // extern "C"
