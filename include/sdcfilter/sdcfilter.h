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
    uint32_t code;    /* 121 */
    uint32_t version; /* 0x30100 */
    uint8_t reserved[4];
    char typeName[16]; /* "StarOffice Calc" */
} FileInfo;

/* Handed to OutSectionInfo as the last call of a section start. */
typedef struct SectionInfo {
    uint32_t size;     /* 12 */
    uint32_t rowCount; /* rows of the sheet's used range */
    uint32_t one;      /* 1 */
} SectionInfo;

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

enum {
    SDC_ROUTINE_SLOTS = 123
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
    void* sheetTableBlock;
    uint32_t* sheetTable; /* pairs of u32: kind, stream offset */
    uint32_t sheetCapacity;
} DocumentState;

typedef struct FilterProc {
    DocumentState state;
    SdcRoutine routines[SDC_ROUTINE_SLOTS];
    uint64_t user1;
    uint64_t user2;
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
    SDC_ENTRY_STREAM_READ_RECORD = 17,
    SDC_ENTRY_DO_SPECIAL = 18,
    SDC_ENTRY_TABLE_SLOTS = 34
};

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

#ifdef __cplusplus
}
#endif

#endif /* SDCFILTER_SDCFILTER_H */
