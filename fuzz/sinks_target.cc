// libFuzzer target: the command's renderers. The input is a sequence of
// output routine calls as a filter might make them, in any order and with any
// arguments (routine_calls.h); they go into the host's routine sink, which
// assembles the document, and each renderer (CSV, JSON, JSON Lines, text,
// info) writes it.
#include "render/csv_renderer.h"
#include "render/info_renderer.h"
#include "render/json_renderer.h"
#include "render/text_renderer.h"
#include "routine_calls.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

template <typename Listener>
void Render(Listener& listener, std::span<const uint8_t> input) {
    sdchost::RoutineSink sink(listener, sdcfuzz::DefaultDecoder());
    sdcfuzz::PlayRoutineCalls(sink, input);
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
