/*
 * Lays out a document's account in two forms, indented lines for people in WriteInfo and one JSON
 * object in AppendInfoJson. Both take the header and a list of SheetOverview that has to be
 * complete before the call, and neither keeps state between calls. The text form passes free texts
 * through OneLine, while the JSON form leaves quoting to the helpers of the JSON renderer. Sheets
 * are numbered from 1 in both, though their summaries count from 0.
 */
#include "render/info_renderer.h"

#include "charset/text_decoder.h"
#include "render/json_renderer.h"
#include "model/property_names.h"
#include "render/text_renderer.h"
#include "render/value_text.h"

namespace sdchost {

void WriteInfo(std::ostream& out, const DocumentHeader& header, const std::vector<SheetOverview>& sheets) {
    out << "File type: " << OneLine(header.fileType) << '\n';
    out << "Properties:" << (header.properties.empty() ? " none" : "") << '\n';
    for (const Property& property : header.properties) {
        const PropertyName name = NameOfProperty(property.number);
        // The shape decides the layout. A user field shows its own label as well, so field 2
        // labelled Room with the value 12 reads "userField2: Room = 12", and without a label just
        // "userField2: 12".
        switch (name.shape) {
            case PropertyShape::userField:
                out << "  userField" << name.userField << ": ";
                if (!property.fieldName.empty()) out << OneLine(property.fieldName) << " = ";
                out << OneLine(property.value) << '\n';
                break;
            case PropertyShape::date: out << "  " << name.name << ": " << IsoPropertyDate(property.value) << '\n'; break;
            case PropertyShape::number:
            case PropertyShape::text: out << "  " << name.name << ": " << OneLine(property.value) << '\n'; break;
        }
    }
    out << "Versions:" << (header.versions.empty() ? " none" : "") << '\n';
    for (size_t i = 0; i < header.versions.size(); ++i) {
        const VersionEntry& version = header.versions[i];
        out << "  " << (i + 1) << ":";
        if (!version.date.empty()) out << ' ' << IsoPropertyDate(version.date);
        if (!version.name.empty()) out << " \"" << OneLine(version.name) << '"';
        if (!version.comment.empty()) out << " (" << OneLine(version.comment) << ')';
        out << '\n';
    }
    // The filter hands over the sheets that hold cells only; how many others
    // the document has it does not say.
    out << "Sheets with cells: " << sheets.size() << " (sheets without cells are not reported)\n";
    for (const SheetOverview& sheet : sheets) {
        // Widened to 64 bits before the 1 is added, so a 32-bit index at its maximum would give
        // 4294967296 rather than wrap to 0.
        out << "  " << (uint64_t{sheet.summary.index} + 1) << ": " << OneLine(sheet.summary.name);
        const UsedExtent& used = sheet.used;
        if (used.empty()) {
            out << ", no values\n";
            continue;
        }
        out << ", used range " << UsedRange(used.rows, used.columns) << " (" << used.rows
            << (used.rows == 1 ? " row, " : " rows, ") << used.columns << (used.columns == 1 ? " column)" : " columns)")
            << '\n';
    }
}

void AppendInfoJson(std::string& out, std::string_view path, const DocumentHeader& header,
                    const std::vector<SheetOverview>& sheets) {
    out += "{";
    AppendJsonPath(out, path);
    out += ",\"fileType\":";
    AppendJsonString(out, header.fileType);
    out.push_back(',');
    AppendJsonHeaderMembers(out, header);
    out += ",\"sheets\":[";
    for (size_t i = 0; i < sheets.size(); ++i) {
        const SheetOverview& sheet = sheets[i];
        if (i > 0) out.push_back(',');
        out += "{\"number\":" + std::to_string(uint64_t{sheet.summary.index} + 1) + ",\"name\":";
        AppendJsonString(out, sheet.summary.name);
        out += ",\"usedRange\":";
        // A sheet without values keeps its entry: usedRange turns null while rows and columns
        // still follow as numbers, so a reader finds the same members for each sheet.
        if (sheet.used.empty()) {
            out += "null";
        } else {
            AppendJsonString(out, UsedRange(sheet.used.rows, sheet.used.columns));
        }
        out += ",\"rows\":" + std::to_string(sheet.used.rows) + ",\"columns\":" + std::to_string(sheet.used.columns);
        out.push_back('}');
    }
    out += "]}";
}

}  // namespace sdchost
