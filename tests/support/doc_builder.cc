/*
 * Turns a Document into stream bytes by passing each description that is present to the builder
 * for its stream, which also fills the matching layout. An absent description leaves its stream
 * unset and its layout at the defaults. Streams::byName leaves out unset streams but keeps a
 * present one that is empty.
 */
#include "doc_builder.h"

namespace sdctest {

Sheet& Document::sheet(TextField name) {
    // Adding a sheet restores a calc description that was reset.
    if (!calc) calc.emplace();
    return calc->sheet(std::move(name));
}

std::map<std::string, Bytes> Streams::byName() const {
    std::map<std::string, Bytes> named;
    auto add = [&](const char* name, const std::optional<Bytes>& stream) {
        if (stream) named.emplace(name, *stream);
    };
    add(StarCalcDocumentStream, starCalcDocument);
    add(StyleSheetsStream, styleSheets);
    add(DocumentInfoStream, documentInfo);
    add(VersionListStream, versionList);
    return named;
}

BuiltDocument Build(const Document& document) {
    BuiltDocument built;
    if (document.calc) built.streams.starCalcDocument = BuildCalcDocument(*document.calc, &built.calc);
    if (document.styles) built.streams.styleSheets = BuildStyleSheets(*document.styles, &built.styles);
    if (document.info) built.streams.documentInfo = BuildDocumentInfo(*document.info, &built.info);
    if (document.versions) built.streams.versionList = BuildVersionList(*document.versions, &built.versions);
    return built;
}

}  // namespace sdctest
