// Chief header of cells/: the cell reader and how each kind of cell goes out. Includes io/,
// structure/ and the routine calls of interface/.
//
// The cell reader: a sheet's cell records turned into cells for the host,
// one chunk per call, with the content of each cell by its kind.
#pragma once

#include "io/stream_reader.h"

#include <cstdint>

namespace sdc {

// Reads whole top-level records from docReader's position until the host
// asks to stop or the document's records are used up; the host learns how the
// chunk ended from the breaks alone.
void ReadCellChunk(StreamReader* docReader, StreamReader* styleReader, FilterProc* proc);

// A complete number cell from the 8 stored bytes; answers the host's answer
// to the cell's end break. Does not move cellRow.
[[nodiscard]] uint16_t EmitNumberCell(StreamReader* reader, uint8_t format, const FilterProc* proc);
// A complete text cell from a counted text; advances *rowCounter when it
// sends anything. Answers the end break's answer, or 0 when nothing was sent.
[[nodiscard]] uint16_t EmitTextCell(StreamReader* reader, uint16_t* rowCounter, const FilterProc* proc);

// Whether a cell read a number or a text, and then the answer to its end
// break (0 for a text that sent nothing), which becomes the stop word.
struct CellAnswer {
    bool sent;
    uint16_t answer;
};

// The stored result of a formula cell (reader at the flags byte); leaves the
// reader at the cell's end.
[[nodiscard]] CellAnswer EmitFormulaCell(StreamReader* reader, uint32_t* formulaSizePosition, FilterProc* proc);
// The texts of an edit cell (reader at its nested record); leaves docReader
// after it.
[[nodiscard]] CellAnswer EmitEditCell(StreamReader* docReader, StreamReader* styleReader, FilterProc* proc);

}  // namespace sdc
