#pragma once

#include <cstdint>

namespace sdctest {

// Records of the "StarCalcDocument" stream.
inline constexpr uint16_t DocumentRecordId = 0x422D;
inline constexpr uint16_t SheetRecordId = 0x4222;
inline constexpr uint16_t ColumnDataRecordId = 0x4240;
inline constexpr uint16_t SheetSettingsRecordId = 0x4242;
inline constexpr uint16_t SheetStartRecordId = 0x4243;
inline constexpr uint16_t CellListRecordId = 0x4250;
// What a header read at the end of the data yields; no record carries it.
inline constexpr uint16_t EndOfDataId = 0xFFFF;

// Size records and an edit cell's nested record are found by their place, never by their
// identifier; these are the identifiers written unless a test picks others.
inline constexpr uint16_t DefaultColumnSizeRecordId = 0x4241;
inline constexpr uint16_t DefaultFormulaSizeRecordId = 0x4251;
inline constexpr uint16_t DefaultEditRecordId = 0x4260;

// Records of the "SfxStyleSheets" stream.
inline constexpr uint16_t PoolRecordId = 0x4213;
inline constexpr uint16_t ItemPoolRecordId = 0x4214;

// Item identifiers: items of 4022 carry a text; a cell's own pool is walked over the arrays from
// 3994 up to 4022.
inline constexpr uint16_t TextItemId = 4022;
inline constexpr uint16_t LowestWalkedItemId = 3994;

// Kinds of a CellEntry.
inline constexpr uint8_t NumberCellKind = 1;
inline constexpr uint8_t TextCellKind = 2;
inline constexpr uint8_t FormulaCellKind = 3;
inline constexpr uint8_t EmptyCellKind = 4;
inline constexpr uint8_t EditCellKind = 5;
inline constexpr uint8_t SecondTextCellKind = 6;

// Flags of a formula cell: which result is stored.
inline constexpr uint8_t FormulaNumberResult = 0x08;
inline constexpr uint8_t FormulaTextResult = 0x10;

// Result formats of a formula cell that name a date or time display format.
inline constexpr uint16_t DateResultFormat = 2;
inline constexpr uint16_t TimeResultFormat = 4;
inline constexpr uint16_t DateTimeResultFormat = 6;

// The four streams of a document.
inline constexpr const char* StarCalcDocumentStream = "StarCalcDocument";
inline constexpr const char* StyleSheetsStream = "SfxStyleSheets";
inline constexpr const char* DocumentInfoStream = "SfxDocumentInfo";
inline constexpr const char* VersionListStream = "VersionList";

}  // namespace sdctest
