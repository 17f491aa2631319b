#include "compound/library_messages.h"

namespace sdchost {
namespace {

// Damage repeats the same complaint for every block it touches: a few
// distinct messages say what there is to say.
constexpr size_t kMostDistinct = 4;
constexpr size_t kLongestMessage = 200;

thread_local LibraryMessages* current = nullptr;

// Control characters and line breaks would break the one line per document.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7F ? ' ' : c;
        if (line.size() >= kLongestMessage) break;
    }
    return line;
}

}  // namespace

LibraryMessages::LibraryMessages() : outer_(current) { current = this; }
LibraryMessages::~LibraryMessages() { current = outer_; }

void LibraryMessages::Add(const std::string& domain, const std::string& message) {
    const std::string text = OneLine(domain.empty() ? message : domain + ": " + message);
    for (Said& said : distinct_) {
        if (said.text == text) {
            ++said.times;
            return;
        }
    }
    if (distinct_.size() >= kMostDistinct) {
        ++dropped_;
        return;
    }
    distinct_.push_back({text, 1});
}

std::string LibraryMessages::Summary() const {
    std::string summary;
    for (const Said& said : distinct_) {
        if (!summary.empty()) summary += "; ";
        summary += said.text;
        if (said.times > 1) summary += " (" + std::to_string(said.times) + " times)";
    }
    if (dropped_ > 0) summary += "; " + std::to_string(dropped_) + " more";
    return summary;
}

// Called by the log handlers on the thread that logs.
void NoteLibraryMessage(const std::string& domain, const std::string& message) {
    if (current != nullptr) current->Add(domain, message);
}

}  // namespace sdchost
