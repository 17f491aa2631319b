/*
 * sdcfilter: the binary interface between a host document engine and the
 * StarOffice Calc (.sdc) document filter.
 *
 * A host compiles against this header alone. Every layout here is the one the
 * filter reads and writes on 64-bit Windows and on x86-64 Linux: all values are
 * little-endian, pointers are 8 bytes, and the sizes are checked at compile time
 * at the end of this file.
 */
#ifndef SDCFILTER_SDCFILTER_H
#define SDCFILTER_SDCFILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define SDC_CALL __cdecl
#else
#define SDC_CALL
#endif

/* ------------------------------------------------------------------------ */
/* The host's stream object.                                                  */

typedef struct HostStream HostStream;

/* The nine methods of a host stream, in slot order. Every method but
 * openSubStream takes the stream itself first; all answer 0 for success. */
typedef struct HostStreamMethods {
    /* 0 */ uint32_t(SDC_CALL* close)(HostStream* self);
    /* 1 */ uint32_t(SDC_CALL* read)(HostStream* self, void* buffer, uint32_t size, uint32_t* bytesRead);
    /* 2 */ uint32_t(SDC_CALL* unused2)(HostStream* self); /* never called */
    /* 3 */ uint32_t(SDC_CALL* seek)(HostStream* self, uint32_t origin, uint32_t offset);
    /* 4 */ uint32_t(SDC_CALL* tell)(HostStream* self, uint32_t* position);
    /* 5 */ uint32_t(SDC_CALL* query)(HostStream* self, uint32_t code, uint32_t zero);
    /* 6 */ uint32_t(SDC_CALL* openSubStream)(HostStream** result, uint32_t kind, const void* request, uint32_t flag);
    /* 7 */ uint32_t(SDC_CALL* seek64)(HostStream* self, uint32_t origin, uint64_t offset);
    /* 8 */ uint32_t(SDC_CALL* tell64)(HostStream* self, uint64_t* position);
} HostStreamMethods;

struct HostStream {
    const HostStreamMethods* methods;
};

/* What openSubStream receives as its request: the storage's stream followed
 * directly by the zero-terminated stream name. */
typedef struct SdcSubStreamRequest {
    HostStream* storage;
    char name[32];
} SdcSubStreamRequest;

enum {
    SDC_SUBSTREAM_KIND = 11,       /* openSubStream kind for a named stream */
    SDC_SUBSTREAM_FLAG = 1,        /* openSubStream flag */
    SDC_QUERY_STREAM_REFUSED = 4,  /* nonzero answer: the storage cannot be read */
    SDC_QUERY_32BIT_POSITIONS = 24 /* nonzero answer: position with tell/seek, else tell64/seek64 */
};

/* ------------------------------------------------------------------------ */
/* Records exchanged with the host.                                          */

/* Filled by VwStreamOpen. Bytes 8 to 11 are never written. */
typedef struct FileInfo {
    uint32_t code;    /* SDC_FILE_INFO_CODE */
    uint32_t version; /* SDC_FILE_INFO_VERSION */
    uint8_t reserved[4];
    char typeName[16]; /* SDC_FILE_TYPE_NAME */
} FileInfo;

#define SDC_FILE_INFO_CODE 121u
#define SDC_FILE_INFO_VERSION 0x30100u
#define SDC_FILE_TYPE_NAME "StarOffice Calc"

/* Handed to OutSectionInfo as the last call of a section start. */
typedef struct SectionInfo {
    uint32_t size;     /* SDC_SECTION_INFO_SIZE */
    uint32_t rowCount; /* rows of the sheet's used range */
    uint32_t one;      /* 1 */
} SectionInfo;

#define SDC_SECTION_INFO_SIZE 12u

/* The resumable reading state, the first 20 bytes of FilterProc. The host
 * copies it out with VwGetData and back in with VwSetData. */
typedef struct SaveData {
    uint32_t savedPosition;
    uint32_t regionEnd;
    uint16_t cellRow;
    uint16_t cellColumn;
    uint16_t sheetIndex;
    uint16_t rowCount;
    uint16_t columnCount;
    uint16_t lastStyle;
} SaveData;

/* ------------------------------------------------------------------------ */
/* The instance block.                                                        */

/* A registered output routine, stored untyped; the filter calls it with the
 * arguments of its number (see the Out... types below). */
typedef void(SDC_CALL* SdcRoutine)(void);

struct StreamReader;

/* Routine numbers run from SDC_ROUTINE_FIRST to SDC_ROUTINE_LAST; two of them
 * belong to no routine and are ignored by VwSetSoRtn, and one also takes the
 * place of routine 4. */
enum {
    SDC_ROUTINE_SLOTS = 123,
    SDC_ROUTINE_FIRST = 1,
    SDC_ROUTINE_LAST = 123,
    SDC_ROUTINE_UNASSIGNED_1 = 119,
    SDC_ROUTINE_UNASSIGNED_2 = 120,
    SDC_ROUTINE_REPLACES_4 = 121
};

/* The document state: SaveData and the fields VwStreamOpen clears. */
typedef struct DocumentState {
    SaveData save;
    struct StreamReader* infoReader;
    struct StreamReader* docReader;
    struct StreamReader* styleReader;
    uint32_t stylePosition;
    uint32_t firstSectionDone;
    uint16_t sheetCount;
    /* The heap block VwStreamClose releases and the entries in it, at the
     * same address: the layout (and VwGetInfo's size of this state) keeps
     * both words. */
    void* sheetTableBlock;
    uint32_t* sheetTable; /* pairs of u32: kind, stream offset */
    uint32_t sheetCapacity;
} DocumentState;

typedef struct FilterProc {
    DocumentState state;
    SdcRoutine routines[SDC_ROUTINE_SLOTS];
    uint64_t user1;
    uint64_t user2;
    /* The allocation VwFreeProc releases, the block's own address; kept in
     * the layout, and VwFreeProc does nothing when it is null. */
    void* selfBlock;
} FilterProc;

/* ------------------------------------------------------------------------ */
/* Output routines: their own arguments, then user1 and user2. The filter uses
 * the low 16 bits of the result of OutBreak only. */

enum {
    SDC_OUT_CHAR = 1,
    SDC_OUT_SPECIAL = 2,
    SDC_OUT_BREAK = 5,
    SDC_OUT_COLUMNS_BEGIN = 12,
    SDC_OUT_COLUMNS_END = 16,
    SDC_OUT_SECTION_ATTR = 18,
    SDC_OUT_SECTION_NAME = 19,
    SDC_OUT_SECTION_INFO = 48,
    SDC_OUT_TAG_BEGIN = 49,
    SDC_OUT_TAG_END = 50,
    SDC_OUT_DEFINE_TEXT = 51,
    SDC_OUT_COLUMN_ATTR = 54,
    SDC_OUT_BLANK_CELLS = 59,
    SDC_OUT_TEXT_CELL = 60,
    SDC_OUT_CELL_ATTR = 61,
    SDC_OUT_NUMBER_CELL = 62,
    SDC_OUT_PROPERTY = 99
};

/* OutBreak kinds */
enum {
    SDC_BREAK_LINE = 1,
    SDC_BREAK_DOCUMENT_END = 2,
    SDC_BREAK_SHEET_END = 3,
    SDC_BREAK_CELL_END = 4
};

/* OutSpecial codes: a tab inside a text, the end of each cell's content, and
 * the elements of the date and time display formats in the order the formats
 * show them (which part of a date or time each displays is the host's). */
enum {
    SDC_SPECIAL_TAB = 1,
    SDC_SPECIAL_PARAGRAPH_END = 13,
    SDC_SPECIAL_DATE_ELEMENT_1 = 291,
    SDC_SPECIAL_DATE_ELEMENT_2 = 289,
    SDC_SPECIAL_DATE_ELEMENT_3 = 296,
    SDC_SPECIAL_TIME_ELEMENT_1 = 297,
    SDC_SPECIAL_TIME_ELEMENT_2 = 299,
    SDC_SPECIAL_TIME_ELEMENT_3 = 301,
    SDC_SPECIAL_TIME_ELEMENT_4 = 303
};

/* OutSectionAttr(SDC_SECTION_ATTR, value, 0): SDC_SECTION_START at every
 * section start, then SDC_SECTION_FLAG_CLEAR when the sheet's flag byte is 0. */
enum {
    SDC_SECTION_ATTR = 1,
    SDC_SECTION_START = 0,
    SDC_SECTION_FLAG_CLEAR = 1
};

/* OutCellAttr(kind, 0, value) before a number: SDC_CELL_ATTR_PLAIN with 0, or
 * SDC_CELL_ATTR_FORMAT with one of the display formats defined at the first
 * section (OutTagBegin/OutTagEnd with SDC_FORMAT_TAG and the format number). */
enum {
    SDC_CELL_ATTR_PLAIN = 0,
    SDC_CELL_ATTR_FORMAT = 2
};
enum {
    SDC_FORMAT_PLAIN = 0,
    SDC_FORMAT_DATE = 1,
    SDC_FORMAT_TIME = 2,
    SDC_FORMAT_DATE_TIME = 3
};

/* OutNumberCell(SDC_NUMBER_BLOCK_TAG, 0, block): the stored 8-byte value, then
 * four zero bytes. */
enum {
    SDC_NUMBER_BLOCK_TAG = 4,
    SDC_NUMBER_BLOCK_SIZE = 12
};

/* Column headings: OutDefineText(characters, SDC_DEFINE_TEXT_KIND, length,
 * &identifier), then OutColumnAttr(SDC_COLUMN_ATTR_HEADING, identifier,
 * SDC_COLUMN_HEADING_VALUE), then OutProperty(SDC_PROPERTY_COLUMN_WIDTH,
 * SDC_COLUMN_WIDTH_VALUE, 0, 0). */
#define SDC_DEFINE_TEXT_KIND 0x30100u
#define SDC_COLUMN_ATTR_HEADING 0x505u
#define SDC_COLUMN_HEADING_VALUE 2u

/* OutProperty codes. The date base is the Julian day of 30 December 1899, day
 * 0 of the document's date numbers. */
#define SDC_PROPERTY_COLUMN_WIDTH 79u
#define SDC_COLUMN_WIDTH_VALUE 1u
#define SDC_PROPERTY_DATE_BASE 84u
#define SDC_DATE_BASE_JULIAN_DAY 2415019u

/* Property numbers: the value of OutTagBegin(SDC_PROPERTY_TAG, number, &number)
 * that opens the run of a document property or of a version's field. */
enum {
    SDC_PROP_COMMENT = 1,
    SDC_PROP_KEYWORDS = 2,
    SDC_PROP_CHANGED_BY = 3,
    SDC_PROP_SUBJECT = 5,
    SDC_PROP_TITLE = 6,
    SDC_PROP_CREATED = 23,
    SDC_PROP_EDITING_TIME = 28,
    SDC_PROP_PRINTED = 33,
    SDC_PROP_AUTHOR = 38,
    SDC_PROP_CHANGED = 46,
    SDC_PROP_REVISION = 48,
    SDC_PROP_VERSION_DATE = 56,
    SDC_PROP_VERSION_NAME = 57,
    SDC_PROP_VERSION_COMMENT = 58,
    SDC_PROP_USER_FIELD_1 = 501,
    SDC_PROP_USER_FIELD_2 = 502,
    SDC_PROP_USER_FIELD_3 = 503,
    SDC_PROP_USER_FIELD_4 = 504
};

typedef int32_t(SDC_CALL* OutCharRoutine)(uint16_t character, uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutSpecialRoutine)(uint16_t code, uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutBreakRoutine)(uint16_t kind, uint32_t zero, uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutColumnsBeginRoutine)(uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutColumnsEndRoutine)(uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutSectionAttrRoutine)(uint32_t a, uint32_t b, uint32_t c, uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutSectionNameRoutine)(const char* name, uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutSectionInfoRoutine)(const SectionInfo* info, uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutTagBeginRoutine)(uint32_t tag, uint32_t value, const uint32_t* valueHolder, uint64_t user1,
                                              uint64_t user2);
typedef int32_t(SDC_CALL* OutTagEndRoutine)(uint32_t tag, uint32_t value, uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutDefineTextRoutine)(const uint16_t* characters, uint32_t kind, uint32_t length,
                                                uint32_t* identifier, uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutColumnAttrRoutine)(uint32_t code, uint32_t identifier, uint32_t two, uint64_t user1,
                                                uint64_t user2);
typedef int32_t(SDC_CALL* OutBlankCellsRoutine)(uint32_t count, uint32_t zero1, uint32_t zero2, uint32_t zero3,
                                                uint64_t user1, uint64_t user2);
typedef int32_t(SDC_CALL* OutTextCellRoutine)(uint32_t zero1, uint32_t zero2, uint32_t zero3, uint64_t user1,
                                              uint64_t user2);
typedef int32_t(SDC_CALL* OutCellAttrRoutine)(uint32_t kind, uint32_t zero, uint32_t value, uint64_t user1,
                                              uint64_t user2);
typedef int32_t(SDC_CALL* OutNumberCellRoutine)(uint16_t four, uint32_t zero, const void* block, uint64_t user1,
                                                uint64_t user2);
typedef int32_t(SDC_CALL* OutPropertyRoutine)(uint32_t code, uint32_t value, uint32_t zero1, uint32_t zero2,
                                              uint64_t user1, uint64_t user2);

/* Tags of the document information runs. */
#define SDC_PROPERTY_TAG 0xA0010004u
#define SDC_FIELD_NAME_TAG 0x201C0000u
#define SDC_FORMAT_TAG 0xA0100000u
#define SDC_RUN_END 0xFFFFFFFFu

/* ------------------------------------------------------------------------ */
/* Entry points. */

#if defined(_WIN32)
#if defined(SDCFILTER_BUILDING)
#define SDC_EXPORT __declspec(dllexport)
#elif defined(SDCFILTER_STATIC)
/* A program that links the filter's code into itself, not through the DLL. */
#define SDC_EXPORT
#else
#define SDC_EXPORT __declspec(dllimport)
#endif
#else
#define SDC_EXPORT __attribute__((visibility("default")))
#endif

/* Slots of the entry table that VwGetRtns fills. */
enum {
    SDC_ENTRY_STREAM_OPEN = 0,
    SDC_ENTRY_STREAM_SECTION = 1,
    SDC_ENTRY_STREAM_READ = 2,
    SDC_ENTRY_STREAM_TELL = 3,
    SDC_ENTRY_STREAM_SEEK = 4,
    SDC_ENTRY_GET_INFO = 5,
    SDC_ENTRY_GET_DATA = 6,
    SDC_ENTRY_SET_DATA = 7,
    SDC_ENTRY_LOCAL_UP = 8,
    SDC_ENTRY_LOCAL_DOWN = 9,
    SDC_ENTRY_ALLOC_PROC = 10,
    SDC_ENTRY_FREE_PROC = 11,
    SDC_ENTRY_SET_USER = 12,
    SDC_ENTRY_SET_SO_RTN = 13,
    SDC_ENTRY_STREAM_CLOSE = 14,
    SDC_ENTRY_EMPTY_15 = 15, /* always null */
    SDC_ENTRY_EMPTY_16 = 16, /* always null */
    SDC_ENTRY_STREAM_READ_RECORD = 17,
    SDC_ENTRY_DO_SPECIAL = 18,  /* from table version SDC_TABLE_VERSION_DO_SPECIAL */
    SDC_ENTRY_NEWER_FIRST = 19, /* 19 to 22 nulled from SDC_TABLE_VERSION_NEWER */
    SDC_ENTRY_NEWER_LAST = 22,
    SDC_ENTRY_NEWEST_FIRST = 23, /* 23 to 33 nulled from SDC_TABLE_VERSION_NEWEST */
    SDC_ENTRY_NEWEST_LAST = 33,
    SDC_ENTRY_TABLE_SLOTS = 34
};

/* Table versions of VwGetRtns from which it writes more slots; below
 * SDC_TABLE_VERSION_DO_SPECIAL it writes slots 0 to 17 only. */
enum {
    SDC_TABLE_VERSION_DO_SPECIAL = 19,
    SDC_TABLE_VERSION_NEWER = 23,
    SDC_TABLE_VERSION_NEWEST = 30
};

/* VwGetInfo codes and the fixed answers written for them; VwGetInfo answers
 * 1 for SDC_INFO_FIRST to SDC_INFO_LAST and 0, writing nothing, otherwise.
 * What codes 3 to 6 and 10 to 13 mean is the host's business. */
enum {
    SDC_INFO_FIRST = 1,
    SDC_INFO_SAVE_DATA_SIZE = 1,      /* u16 sizeof(SaveData) */
    SDC_INFO_DOCUMENT_STATE_SIZE = 2, /* u16 sizeof(DocumentState) */
    SDC_INFO_CODE_3 = 3,              /* u16 SDC_INFO_ANSWER_3 */
    SDC_INFO_CODE_4 = 4,              /* u16 SDC_INFO_ANSWER_4 */
    SDC_INFO_CODE_5 = 5,              /* u16 SDC_INFO_ANSWER_5 */
    SDC_INFO_CODE_6 = 6,              /* u16 SDC_INFO_ANSWER_6 */
    SDC_INFO_FILTER_ID = 7,           /* u16 SDC_FILTER_ID */
    SDC_INFO_BUILD_DATE = 8,          /* SDC_BUILD_DATE with its zero byte */
    SDC_INFO_BUILD_TIME = 9,          /* SDC_BUILD_TIME with its zero byte */
    SDC_INFO_CODE_10 = 10,            /* u16 SDC_INFO_ANSWER_10 */
    SDC_INFO_CODE_11 = 11,            /* u16 SDC_INFO_ANSWER_11 */
    SDC_INFO_CODE_12 = 12,            /* u32 SDC_INFO_ANSWER_12 */
    SDC_INFO_CODE_13 = 13,            /* u32 SDC_INFO_ANSWER_13 */
    SDC_INFO_LAST = 13
};
enum {
    SDC_INFO_ANSWER_3 = 0,
    SDC_INFO_ANSWER_4 = 400,
    SDC_INFO_ANSWER_5 = 440,
    SDC_INFO_ANSWER_6 = 1,
    SDC_FILTER_ID = 1449,
    SDC_INFO_ANSWER_10 = 0,
    SDC_INFO_ANSWER_11 = 0,
    SDC_INFO_ANSWER_13 = 0
};
#define SDC_INFO_ANSWER_12 0x12345678u
#define SDC_BUILD_DATE "Apr 27 2008"
#define SDC_BUILD_TIME "22:31:28"

/* Status results of VwStreamOpen and VwStreamSection. */
enum {
    SDC_STATUS_OK = 0,
    SDC_STATUS_STREAM_MISSING = -2,
    SDC_STATUS_NO_SHEET = -3,
    SDC_STATUS_PROTECTED = -4
};

SDC_EXPORT int16_t SDC_CALL VwStreamOpen(HostStream* storage, uintptr_t reserved1, uintptr_t reserved2, void* fileInfo,
                                         FilterProc* proc);
SDC_EXPORT int16_t SDC_CALL VwStreamSection(HostStream* storage, FilterProc* proc);
SDC_EXPORT int16_t SDC_CALL VwStreamRead(HostStream* storage, FilterProc* proc);
SDC_EXPORT int16_t SDC_CALL VwStreamTell(HostStream* storage, FilterProc* proc);
SDC_EXPORT int16_t SDC_CALL VwStreamSeek(HostStream* storage, FilterProc* proc);
SDC_EXPORT void SDC_CALL VwStreamClose(HostStream* storage, FilterProc* proc);
SDC_EXPORT uint32_t SDC_CALL VwGetInfo(void* answer, uint16_t code);
SDC_EXPORT void SDC_CALL VwGetData(void* buffer, FilterProc* proc);
SDC_EXPORT void SDC_CALL VwSetData(const void* buffer, FilterProc* proc);
SDC_EXPORT void SDC_CALL VwLocalUp(uint64_t value, uint64_t* location, FilterProc* proc);
SDC_EXPORT void SDC_CALL VwLocalDown(uint64_t value, uint64_t* location);
SDC_EXPORT FilterProc* SDC_CALL VwAllocProc(void);
SDC_EXPORT void SDC_CALL VwFreeProc(FilterProc* proc);
SDC_EXPORT void SDC_CALL VwSetUser(uint64_t user1, uint64_t user2, FilterProc* proc);
SDC_EXPORT void SDC_CALL VwSetSoRtn(int16_t number, SdcRoutine routine, FilterProc* proc);
SDC_EXPORT void SDC_CALL VwGetRtns(void** entryTable, uint16_t version);
SDC_EXPORT void SDC_CALL VwStreamReadRecord(void);
SDC_EXPORT void SDC_CALL VwDoSpecial(void);
SDC_EXPORT void SDC_CALL VwGetSectionDataFunc(void);
SDC_EXPORT void SDC_CALL VwSetSectionDataFunc(void);

/* Entry point types, for hosts that go through the entry table. */
typedef int16_t(SDC_CALL* VwStreamOpenFunc)(HostStream*, uintptr_t, uintptr_t, void*, FilterProc*);
typedef int16_t(SDC_CALL* VwStreamStepFunc)(HostStream*, FilterProc*);
typedef void(SDC_CALL* VwStreamCloseFunc)(HostStream*, FilterProc*);
typedef uint32_t(SDC_CALL* VwGetInfoFunc)(void*, uint16_t);
typedef void(SDC_CALL* VwGetDataFunc)(void*, FilterProc*);
typedef void(SDC_CALL* VwSetDataFunc)(const void*, FilterProc*);
typedef void(SDC_CALL* VwLocalUpFunc)(uint64_t, uint64_t*, FilterProc*);
typedef void(SDC_CALL* VwLocalDownFunc)(uint64_t, uint64_t*);
typedef FilterProc*(SDC_CALL* VwAllocProcFunc)(void);
typedef void(SDC_CALL* VwFreeProcFunc)(FilterProc*);
typedef void(SDC_CALL* VwSetUserFunc)(uint64_t, uint64_t, FilterProc*);
typedef void(SDC_CALL* VwSetSoRtnFunc)(int16_t, SdcRoutine, FilterProc*);
typedef void(SDC_CALL* VwGetRtnsFunc)(void**, uint16_t);

/* ------------------------------------------------------------------------ */
/* Host services the filter imports from the host's libraries. */

/* Host utility library. Option 111: the reader buffer size in kilobytes, as
 * the first 32-bit word of the value. *size is preset to 16. */
#define SDC_OPTION_BUFFER_KB 111u
typedef int32_t(SDC_CALL* GetGlobalOptionFunc)(uint32_t option, void* value, uint32_t* size);
/* Host core library: asked only when a damaged stack frame is found. */
typedef int32_t(SDC_CALL* QueryOverrunHandlerModeFunc)(void);

/* ------------------------------------------------------------------------ */
/* Layout checks. */

#ifdef __cplusplus
#define SDC_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define SDC_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

SDC_STATIC_ASSERT(sizeof(void*) == 8, "the interface is defined for 64-bit hosts");
SDC_STATIC_ASSERT(sizeof(HostStreamMethods) == 9 * 8, "nine stream methods");
SDC_STATIC_ASSERT(offsetof(SdcSubStreamRequest, name) == 8, "the name follows the storage pointer");
SDC_STATIC_ASSERT(sizeof(FileInfo) == 28, "FileInfo is 28 bytes");
SDC_STATIC_ASSERT(offsetof(FileInfo, typeName) == 12, "type name at offset 12");
SDC_STATIC_ASSERT(sizeof(SectionInfo) == 12, "SectionInfo is 12 bytes");
SDC_STATIC_ASSERT(sizeof(SaveData) == 20, "SaveData is 20 bytes");
SDC_STATIC_ASSERT(offsetof(SaveData, lastStyle) == 18, "SaveData has no gaps");
SDC_STATIC_ASSERT(offsetof(FilterProc, state) == 0, "SaveData is the first 20 bytes");
SDC_STATIC_ASSERT(offsetof(DocumentState, save) == 0, "SaveData starts the document state");
SDC_STATIC_ASSERT(offsetof(DocumentState, infoReader) == 24, "readers follow SaveData");
SDC_STATIC_ASSERT(offsetof(DocumentState, sheetCount) == 56, "document state layout");
SDC_STATIC_ASSERT(offsetof(DocumentState, sheetTableBlock) == 64, "document state layout");
SDC_STATIC_ASSERT(sizeof(DocumentState) == 88, "the document state is 88 bytes");
SDC_STATIC_ASSERT(offsetof(FilterProc, routines) == 88, "routine slots follow the document state");
SDC_STATIC_ASSERT(offsetof(FilterProc, user1) == 88 + 123 * 8, "user words follow the slots");
SDC_STATIC_ASSERT(sizeof(FilterProc) == 88 + 123 * 8 + 3 * 8, "FilterProc layout");
SDC_STATIC_ASSERT(SDC_ENTRY_NEWEST_LAST + 1 == SDC_ENTRY_TABLE_SLOTS,
                  "the entry table ends with the slots nulled last");
SDC_STATIC_ASSERT(SDC_ENTRY_DO_SPECIAL + 1 == SDC_ENTRY_NEWER_FIRST &&
                      SDC_ENTRY_NEWER_LAST + 1 == SDC_ENTRY_NEWEST_FIRST,
                  "the entry table's slots by version follow each other");
SDC_STATIC_ASSERT(sizeof(SectionInfo) == SDC_SECTION_INFO_SIZE, "SectionInfo carries its own size");
SDC_STATIC_ASSERT(sizeof(SDC_FILE_TYPE_NAME) == sizeof(((FileInfo*)0)->typeName), "the type name fills its field");
SDC_STATIC_ASSERT(sizeof(SDC_BUILD_DATE) == 12 && sizeof(SDC_BUILD_TIME) == 9, "build date and time answers");
SDC_STATIC_ASSERT(SDC_NUMBER_BLOCK_SIZE == 8 + 4, "a number block is the stored value and four zero bytes");

#ifdef __cplusplus
}
#endif

#endif /* SDCFILTER_SDCFILTER_H */
