// Chief header of document/: the entry points that open, close, step through and read a
// document, the orchestration of the other folders, which it alone may include all of.
//
// Opening and closing a document: the readers it owns and how they are made
// and released.
#pragma once

#include "io/stream_reader.h"

namespace sdc {

// Stream names of the document's storage.
inline constexpr char kCalcDocumentStream[] = "StarCalcDocument";
inline constexpr char kStyleSheetsStream[] = "SfxStyleSheets";
inline constexpr char kDocumentInfoStream[] = "SfxDocumentInfo";
inline constexpr char kVersionListStream[] = "VersionList";

// Opens the named stream and makes a reader over it; a stream that was opened
// but got no reader is closed again. Null when either step fails.
[[nodiscard]] StreamReader* OpenStreamReader(HostStream* storage, const char* name);
// Releases the reader, closes its stream and clears the field.
void ReleaseStreamReader(StreamReader*& reader);

// Releases everything an open document holds and clears those fields.
void CloseDocument(FilterProc* proc);

// Whether a document is open on the instance.
[[nodiscard]] inline bool DocumentIsOpen(const FilterProc* proc) { return proc->state.docReader != nullptr; }

}  // namespace sdc
