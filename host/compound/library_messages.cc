#include "compound/library_messages.h"

#include <string_view>

namespace sdchost {
namespace {

// Damage repeats the same complaint for every block it touches: a few
// distinct messages say what there is to say.
constexpr size_t kMostDistinct = 4;
// Room for the longest message libgsf has (about 260 bytes) whole.
constexpr size_t kLongestMessage = 400;
constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…"

thread_local LibraryMessages* current = nullptr;

// Control characters and line breaks would break the one line per document.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    return BoundedMessage(line, kLongestMessage);
}

}  // namespace

std::string BoundedMessage(const std::string& text, size_t most) {
    if (text.size() <= most) return text;
    // At the last space within the bound; a word longer than all of it at a
    // character's start.
    size_t cut = text.rfind(' ', most);
    if (cut == std::string::npos || cut == 0) {
        cut = most;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    // Never inside a parenthesis: before the first one still open at the cut,
    // since whoever quotes the message puts it in parentheses of their own.
    size_t depth = 0;
    size_t opened = std::string::npos;
    for (size_t i = 0; i < cut; ++i) {
        if (text[i] == '(' && depth++ == 0) opened = i;
        if (text[i] == ')' && depth > 0) --depth;
    }
    if (depth > 0) cut = opened;
    while (cut > 0 && text[cut - 1] == ' ') --cut;
    return text.substr(0, cut) + std::string(kCutMark);
}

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
