/*
 * Finds item arrays by position: the pool header's counted run is passed over, then its chain
 * fields are read as an array's are.
 */
#include "structure/item_pool.h"

namespace sdc {

uint32_t ReadNextArrayPosition(StreamReader* reader) {
    const uint16_t n = ReaderGetU16(reader);
    const uint32_t m = ReaderGetU32(reader);
    // For m = 100 and n = 3 this gives 112, so a pool's first array stands at 126.
    return m + kChainEntrySize * n;
}

uint32_t ReadFirstItemArrayPosition(StreamReader* reader) {
    (void)ReaderSkip(reader, kPoolRunOffset);
    const uint16_t run = ReaderGetU16(reader);
    (void)ReaderSkip(reader, uint32_t{run} + kPoolChainPastRun);
    return ReadNextArrayPosition(reader) + kFirstArrayPastChain;
}

}  // namespace sdc
