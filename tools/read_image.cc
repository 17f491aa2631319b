/*
 * Opens a compound file held in memory and lets the filter read it through a RoutineSink, which
 * ties the listener and the text decoder to that conversation.
 */
#include "read_image.h"

#include "conversation/routine_sink.h"

namespace sdctool {

DocumentResult ReadDocumentImage(const std::vector<uint8_t>& image, const std::string& name,
                                 const sdchost::FilterEntries& filter, sdchost::DocumentListener& listener,
                                 sdchost::TextDecoder& decoder, const ReadSettings& settings) {
    std::string error;
    auto storage = sdchost::CompoundStorage::OpenImage(image, error, {settings.positions});
    if (!storage) return {kExitUnreadable, sdchost::ValidUtf8(name) + ": " + error};
    sdchost::RoutineSink sink(listener, decoder);
    sink.stopEvery = settings.stopEvery;
    // The storage and the sink are locals of this function, so both outlive the conversation that
    // uses them.
    return ConversationResult(name, sdchost::RunConversation(filter, storage->storage(), sink, settings.limits));
}

}  // namespace sdctool
