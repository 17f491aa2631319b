/*
 * Writes the document information stream front to back in one pass, noting each field's offset
 * just before the field goes out. The sequence of statements is the stream format itself, so
 * moving one changes the bytes. Damage is applied to the finished bytes, after the offsets have
 * been taken.
 */
#include "document_info.h"

namespace sdctest {
namespace {

uint32_t at32(size_t position) { return static_cast<uint32_t>(position); }

// Used for the creation, change and printing stamps alike. The name takes its full width however
// short it is, so the distance from name to date is the same in all three.
void writeStamp(ByteWriter& out, const Stamp& stamp, StampLayout& layout) {
    layout.name = at32(out.position());
    WriteFixedText(out, stamp.name, StampNameWidth);
    layout.date = at32(out.position());
    out.u32(stamp.date);
    layout.time = at32(out.position());
    out.u32(stamp.time);
}

}  // namespace

Bytes BuildDocumentInfo(const DocumentInfo& info, DocumentInfoLayout* layout) {
    ByteWriter out;
    DocumentInfoLayout placed;
    // The two lambdas pair the offset with the write, so a text's recorded position is that of its
    // count, not of its first character.
    auto fixed = [&](uint32_t& offset, const TextField& text, size_t width) {
        offset = at32(out.position());
        WriteFixedText(out, text, width);
    };
    auto counted = [&](uint32_t& offset, const TextField& text) {
        offset = at32(out.position());
        WriteCountedText(out, text);
    };

    counted(placed.header, info.header);
    placed.version = at32(out.position());
    out.u16(info.version);
    placed.protection = at32(out.position());
    out.u8(info.protection);
    placed.charsetAndFlags = at32(out.position());
    out.bytes(info.charsetAndFlags);
    writeStamp(out, info.creation, placed.creation);
    writeStamp(out, info.change, placed.change);
    writeStamp(out, info.printing, placed.printing);
    fixed(placed.title, info.title, TitleWidth);
    fixed(placed.subject, info.subject, SubjectWidth);
    fixed(placed.comment, info.comment, CommentWidth);
    fixed(placed.keywords, info.keywords, KeywordsWidth);
    // One offset stands for a name and value pair and points at the name's count; the value
    // follows after the name's full width.
    for (size_t k = 0; k < info.userFields.size(); ++k) {
        placed.userFields[k] = at32(out.position());
        WriteFixedText(out, info.userFields[k].name, UserFieldWidth);
        WriteFixedText(out, info.userFields[k].value, UserFieldWidth);
    }
    counted(placed.templateName, info.templateName);
    counted(placed.templateFile, info.templateFile);
    placed.templateStamp = at32(out.position());
    out.bytes(info.templateStamp);
    placed.editingTime = at32(out.position());
    out.u32(info.editingTime);
    placed.revision = at32(out.position());
    out.u16(info.revision);
    out.bytes(info.trailing);
    placed.end = at32(out.position());

    Bytes stream = out.take();
    ApplyDamage(stream, info.damage);
    // The layout is optional and is set only once the stream is complete.
    if (layout) *layout = placed;
    return stream;
}

}  // namespace sdctest
