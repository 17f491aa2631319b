// Chief header of docinfo/: the document properties, the version list and the date formats.
//
// Includes io/ and the routine calls of interface/.
// The document information: properties and the protection flag of
// "SfxDocumentInfo", the stored versions of "VersionList", and the date and
// time display formats every document announces.
#pragma once

#include "io/stream_reader.h"

#include <cstdint>

namespace sdc {

// ReadDocumentInfo's modes.
inline constexpr uint32_t kInfoOutputMode = 0;
inline constexpr uint32_t kInfoCheckMode = 1;

// Check mode (nonzero): ReadProtectionFlag. Output mode (0):
// SendDocumentProperties, answering 0.
[[nodiscard]] uint8_t ReadDocumentInfo(StreamReader* reader, uint32_t mode, const FilterProc* proc);
// The protection flag byte; the reader ends where it started.
[[nodiscard]] uint8_t ReadProtectionFlag(StreamReader* reader);
// The properties after the flag, each as a tagged run.
void SendDocumentProperties(StreamReader* reader, const FilterProc* proc);

// Size of the buffer the date and time texts are written into.
inline constexpr size_t kDateTextSize = 9;
// Reads a stored date (time); 1 with "MM/DD/YY" ("HH:MM:SS") and a zero byte
// in the buffer, or 0 with a zero byte at its start.
[[nodiscard]] uint8_t ReadDateText(StreamReader* reader, char* buffer);
[[nodiscard]] uint8_t ReadTimeText(StreamReader* reader, char* buffer);

// Sends every stored version's texts and date as property runs.
void ReadVersionList(StreamReader* reader, const FilterProc* proc);

// The date base and the three date and time display formats: 32 calls.
void SendDateFormats(const FilterProc* proc);

}  // namespace sdc
