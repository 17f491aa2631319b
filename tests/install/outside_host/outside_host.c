/*
 * A host outside this project, built against the installed tree only: it
 * opens a compound file, drives the filter through every sheet and prints each
 * sheet's name, its text cells and how many numbers it holds.
 */
#include <sdcfilter/compound.h>
#include <sdcfilter/sdcfilter.h>

#include <stdio.h>
#include <string.h>

/* One run's state, which the callbacks reach through user1. numbers adds up over all sheets,
   inText spans one text cell from its start to its cell end, and main clears the other flags
   before it depends on them. */
typedef struct Tally {
    int numbers;
    int inText;
    int sheetEnded;
    int documentEnded;
    int sectionStarted;
} Tally;

/* Undoes the cast main makes when it hands over &tally, so that object must stay alive as long as
   callbacks can run. */
static Tally* TallyOf(uint64_t user1) { return (Tally*)(uintptr_t)user1; }

static int32_t SDC_CALL OnChar(uint16_t c, uint64_t user1, uint64_t user2) {
    (void)user2;
    /* Characters that arrive outside a text cell are dropped. Codes from 128 up print as one
       question mark, so 0xFC gives '?' and the output stays ASCII. */
    if (TallyOf(user1)->inText) putchar(c < 128 ? (int)c : '?');
    return 0;
}
static int32_t SDC_CALL OnSectionName(const char* name, uint64_t user1, uint64_t user2) {
    (void)user1;
    (void)user2;
    printf("sheet %s\n", name);
    return 0;
}
static int32_t SDC_CALL OnSectionInfo(const SectionInfo* info, uint64_t user1, uint64_t user2) {
    (void)info;
    (void)user2;
    /* main's loop stops when a section call returns 0 without this having been set. */
    TallyOf(user1)->sectionStarted = 1;
    return 0;
}
static int32_t SDC_CALL OnTextCell(uint32_t a, uint32_t b, uint32_t c, uint64_t user1, uint64_t user2) {
    (void)a;
    (void)b;
    (void)c;
    (void)user2;
    TallyOf(user1)->inText = 1;
    printf("  text ");
    return 0;
}
static int32_t SDC_CALL OnNumberCell(uint16_t four, uint32_t zero, const void* block, uint64_t user1, uint64_t user2) {
    (void)four;
    (void)zero;
    (void)block;
    (void)user2;
    TallyOf(user1)->numbers += 1;
    return 0;
}
static int32_t SDC_CALL OnBreak(uint16_t kind, uint32_t zero, uint64_t user1, uint64_t user2) {
    Tally* tally = TallyOf(user1);
    (void)zero;
    (void)user2;
    /* Number cells never set inText, so their cell ends print no empty line. */
    if (kind == SDC_BREAK_CELL_END && tally->inText) {
        tally->inText = 0;
        putchar('\n');
    }
    if (kind == SDC_BREAK_SHEET_END) {
        tally->sheetEnded = 1;
        return 1; /* the chunk ends with the sheet */
    }
    if (kind == SDC_BREAK_DOCUMENT_END) tally->documentEnded = 1;
    return 0;
}

/* Exit status 1 means wrong usage, 2 a file that could not be opened, 3 no proc or a refused
   document. */
int main(int argc, char** argv) {
    char message[256];
    void* table[SDC_ENTRY_TABLE_SLOTS];
    Tally tally;
    uint64_t location = 0;
    FileInfo info;
    int16_t status;
    int sections = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: outside_host FILE.sdc\n");
        return 1;
    }
    SdcCompoundFile* file = SdcCompoundOpen(argv[1], message, sizeof message);
    if (file == NULL) {
        fprintf(stderr, "outside_host: %s: %s\n", argv[1], message);
        return 2;
    }
    HostStream* storage = SdcCompoundStorage(file);

    memset(table, 0, sizeof table);
    VwGetRtns(table, 30);
    VwStreamOpenFunc streamOpen = (VwStreamOpenFunc)table[SDC_ENTRY_STREAM_OPEN];
    VwStreamStepFunc streamSection = (VwStreamStepFunc)table[SDC_ENTRY_STREAM_SECTION];
    VwStreamStepFunc streamRead = (VwStreamStepFunc)table[SDC_ENTRY_STREAM_READ];
    VwStreamCloseFunc streamClose = (VwStreamCloseFunc)table[SDC_ENTRY_STREAM_CLOSE];

    FilterProc* proc = VwAllocProc();
    if (proc == NULL) return 3;
    VwLocalUp(0, &location, proc);
    /* Routines and user data are set before the stream is opened, so output made from then on
       finds them in place. */
    VwSetSoRtn(SDC_OUT_CHAR, (SdcRoutine)OnChar, proc);
    VwSetSoRtn(SDC_OUT_BREAK, (SdcRoutine)OnBreak, proc);
    VwSetSoRtn(SDC_OUT_SECTION_NAME, (SdcRoutine)OnSectionName, proc);
    VwSetSoRtn(SDC_OUT_SECTION_INFO, (SdcRoutine)OnSectionInfo, proc);
    VwSetSoRtn(SDC_OUT_TEXT_CELL, (SdcRoutine)OnTextCell, proc);
    VwSetSoRtn(SDC_OUT_NUMBER_CELL, (SdcRoutine)OnNumberCell, proc);
    memset(&tally, 0, sizeof tally);
    VwSetUser((uint64_t)(uintptr_t)&tally, 0, proc);

    memset(&info, 0, sizeof info);
    status = streamOpen(storage, 0, 0, &info, proc);
    if (status != 0) {
        fprintf(stderr, "outside_host: the filter refused the document (%d)\n", status);
        return 3;
    }
    printf("type %s\n", info.typeName);
    for (;;) {
        /* Without this reset the previous sheet's 1 would hide that no new section began. */
        tally.sectionStarted = 0;
        if (streamSection(storage, proc) != 0 || !tally.sectionStarted) break;
        ++sections;
        /* A sheet end left over from the previous sheet would skip the chunk loop below. */
        tally.sheetEnded = tally.documentEnded = 0;
        /* The result of streamRead is ignored: OnBreak's flags end the loop, and the cap of 100000
           chunks bounds a sheet that reports no end. */
        for (int chunk = 0; chunk < 100000 && !tally.sheetEnded && !tally.documentEnded; ++chunk) {
            streamRead(storage, proc);
        }
    }
    /* The stream is closed while its proc still exists, and the file that storage came from is
       closed last. */
    streamClose(storage, proc);
    VwLocalDown(0, &location);
    VwFreeProc(proc);
    SdcCompoundClose(file);
    printf("sheets %d numbers %d\n", sections, tally.numbers);
    return 0;
}
