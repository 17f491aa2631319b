// libFuzzer target: the command's renderers. The input is a sequence of
// output routine calls as a filter might make them, in any order and with any
// arguments; they go into the host's routine sink, which assembles the
// document, and each renderer (CSV, JSON, JSON Lines, text, info) writes it.
#include "charset/text_decoder.h"
#include "conversation/routine_sink.h"
#include "render/csv_renderer.h"
#include "render/info_renderer.h"
#include "render/json_renderer.h"
#include "render/text_renderer.h"

#include <sdcfilter/sdcfilter.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Takes values from the input, zeros once it is used up.
class Arguments {
public:
    explicit Arguments(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] bool empty() const { return bytes_.empty(); }
    uint8_t byte() {
        if (bytes_.empty()) return 0;
        const uint8_t value = bytes_[0];
        bytes_ = bytes_.subspan(1);
        return value;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    // Small values most of the time, so that the calls meet each other.
    uint32_t count() {
        const uint8_t lead = byte();
        return (lead & 0x80) != 0 ? u32() : lead;
    }

private:
    std::span<const uint8_t> bytes_;
};

// The codes and values the sink tells apart, so that the fuzzer meets them.
constexpr std::array<uint16_t, 6> kBreaks{
    SDC_BREAK_LINE, SDC_BREAK_DOCUMENT_END, SDC_BREAK_SHEET_END, SDC_BREAK_CELL_END, 0, 7};
constexpr std::array<uint32_t, 4> kTags{SDC_PROPERTY_TAG, SDC_FIELD_NAME_TAG, SDC_FORMAT_TAG, 0};

void Play(sdchost::RoutineSink& sink, std::span<const uint8_t> input) {
    Arguments in(input);
    while (!in.empty()) {
        sink.CountCall();
        switch (in.byte() % 17) {
        case 0: sink.OnChar(in.u16()); break;
        case 1: sink.OnSpecial(in.u16()); break;
        case 2: (void)sink.OnBreak(kBreaks[in.byte() % kBreaks.size()]); break;
        case 3: sink.OnSectionAttr(in.byte() % 3, in.byte() % 3, 0); break;
        case 4: {
            std::array<char, 24> name{};
            const uint8_t length = in.byte() % name.size();
            for (uint8_t i = 0; i < length; ++i) name[i] = static_cast<char>(in.byte());
            sink.OnSectionName(name.data());
            break;
        }
        case 5: {
            const SectionInfo info{sizeof(SectionInfo), in.count(), 1};
            sink.OnSectionInfo(&info);
            break;
        }
        case 6: {
            const uint8_t which = in.byte();
            sink.OnTagBegin(kTags[which % kTags.size()] | ((which & 0x80) != 0 ? in.u32() : 0), in.count());
            break;
        }
        case 7: sink.OnTagEnd(kTags[in.byte() % kTags.size()]); break;
        case 8: {
            uint32_t identifier = 0;
            sink.OnDefineText(&identifier);
            break;
        }
        case 9: sink.OnColumnAttr(); break;
        case 10: sink.OnBlankCells(in.count()); break;
        case 11: sink.OnTextCell(); break;
        case 12: sink.OnCellAttr(in.byte() % 4, in.byte() % 5); break;
        case 13: {
            std::array<uint8_t, 12> block{};
            for (auto& b : block) b = in.byte();
            sink.OnNumberCell(block.data());
            break;
        }
        case 14: sink.OnProperty(in.u16(), in.u32()); break;
        case 15: {
            // The file type record, with any name in it.
            FileInfo info{};
            auto* bytes = reinterpret_cast<uint8_t*>(&info);
            for (size_t i = 0; i < sizeof info; ++i) bytes[i] = in.byte();
            sink.OnFileInfo(info);
            break;
        }
        default: {
            // A run of characters, as the filter sends a text.
            const uint8_t length = in.byte();
            for (uint8_t i = 0; i < length && !in.empty(); ++i) sink.OnChar(in.byte());
            break;
        }
        }
    }
    sink.OnConversationEnd();
}

sdchost::TextDecoder& Decoder() {
    static std::unique_ptr<sdchost::TextDecoder> decoder = [] {
        std::string error;
        auto made = sdchost::TextDecoder::Create(sdchost::kDefaultDocumentEncoding, error);
        if (made == nullptr) {
            std::fprintf(stderr, "sinks target: %s\n", error.c_str());
            std::abort();
        }
        return made;
    }();
    return *decoder;
}

template <typename Listener>
void Render(Listener& listener, std::span<const uint8_t> input) {
    sdchost::RoutineSink sink(listener, Decoder());
    Play(sink, input);
}

// The renderers' work is the sheet's area by design (every row as wide as the
// sheet): sheets up to this many places are rendered, larger ones left out.
constexpr uint64_t kMostRenderedPlaces = uint64_t{1} << 20;

// Every sheet through CSV, JSON and text, the header through JSON and info.
class EveryRenderer final : public sdchost::DocumentListener {
public:
    explicit EveryRenderer(std::ostream& out) : out_(out) {}
    void OnHeader(const sdchost::DocumentHeader& header) override {
        std::string json;
        sdchost::AppendJsonHeaderMembers(json, header);
        out_ << json;
        header_ = header;
        style_.dateBase = header.dateBase;
    }
    void OnSheet(sdchost::Sheet& sheet) override {
        overviews_.push_back({sheet.summary, sheet.usedExtent()});
        const sdchost::UsedExtent used = sheet.usedExtent();
        if (uint64_t{used.columns} * used.rows > kMostRenderedPlaces) return;
        for (const sdchost::DateStyle dates : {sdchost::DateStyle::iso, sdchost::DateStyle::serial}) {
            style_.dates = dates;
            sdchost::WriteCsvSheet(out_, sheet, style_);
            sdchost::WriteTextSheet(out_, sheet, style_);
            sdchost::JsonWriter json(out_);
            sdchost::WriteJsonSheetMembers(json, sheet, style_, dates == sdchost::DateStyle::iso);
        }
    }
    void Finish() { sdchost::WriteInfo(out_, header_, overviews_); }

private:
    std::ostream& out_;
    sdchost::ValueStyle style_;
    sdchost::DocumentHeader header_;
    std::vector<sdchost::SheetOverview> overviews_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    std::ostringstream out;
    EveryRenderer renderer(out);
    Render(renderer, input);
    renderer.Finish();
    // The listener the info command uses keeps no cells.
    sdchost::InfoListener info;
    Render(info, input);
    return 0;
}
