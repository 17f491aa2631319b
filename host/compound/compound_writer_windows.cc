// Compound files written through the structured storage of Windows.
#include "compound/compound_writer.h"

#include "compound/wide_text_windows.h"

#include <windows.h>
#include <objbase.h>

namespace sdchost {
namespace {

// STGM_CREATE replaces whatever is already there; structured storage accepts streams inside a
// storage only with exclusive sharing.
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Stops at the first failure and leaves the storage to the caller, who releases it on either
// outcome.
bool WriteStreams(IStorage* storage, const std::vector<NamedStream>& streams, std::string& error) {
    for (const NamedStream& named : streams) {
        IStream* stream = nullptr;
        const std::wstring name = WideText(named.name, CP_UTF8);
        if (FAILED(storage->CreateStream(name.c_str(), kCreateMode, 0, 0, &stream)) || stream == nullptr) {
            error = "cannot add the stream " + named.name;
            return false;
        }
        ULONG written = 0;
        // A write that succeeds but stores fewer bytes than asked counts as a failure too. Empty
        // streams need no write, since creating them is enough.
        const bool ok = named.bytes.empty() ||
                        (SUCCEEDED(stream->Write(named.bytes.data(), static_cast<ULONG>(named.bytes.size()), &written)) &&
                         written == named.bytes.size());
        // Released before the result is looked at, so the failure path does not leak it.
        stream->Release();
        if (!ok) {
            error = "cannot write the stream " + named.name;
            return false;
        }
    }
    if (FAILED(storage->Commit(STGC_DEFAULT))) {
        error = "cannot finish the compound file";
        return false;
    }
    return true;
}

}  // namespace

// The path is in the ANSI code page, as the C runtime takes it.
bool WriteCompoundFile(const std::string& path, const std::vector<NamedStream>& streams, std::string& error) {
    const std::wstring widePath = WideText(path, CP_ACP);
    IStorage* storage = nullptr;
    if (FAILED(StgCreateStorageEx(widePath.c_str(), kCreateMode, STGFMT_STORAGE, 0, nullptr, nullptr, IID_IStorage,
                                  reinterpret_cast<void**>(&storage))) ||
        storage == nullptr) {
        error = "cannot create the file";
        return false;
    }
    const bool ok = WriteStreams(storage, streams, error);
    // Letting go of the last reference closes the file, so it can be opened again once this
    // function returns.
    storage->Release();
    return ok;
}

std::vector<uint8_t> BuildCompoundImage(const std::vector<NamedStream>& streams) {
    std::vector<uint8_t> image;
    ILockBytes* bytes = nullptr;
    // TRUE ties the global memory to the object: the final Release frees both.
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes))) return image;
    IStorage* storage = nullptr;
    std::string error;
    bool ok = SUCCEEDED(StgCreateDocfileOnILockBytes(bytes, kCreateMode, 0, &storage)) && storage != nullptr &&
              WriteStreams(storage, streams, error);
    // The storage goes first, whether or not writing worked, so that nothing still holds the bytes
    // when they are measured and read.
    if (storage != nullptr) storage->Release();
    STATSTG status{};
    // STATFLAG_NONAME leaves out the name, which would otherwise be allocated for the caller to
    // free.
    ok = ok && SUCCEEDED(bytes->Stat(&status, STATFLAG_NONAME));
    if (ok) {
        image.resize(static_cast<size_t>(status.cbSize.QuadPart));
        ULONG got = 0;
        ULARGE_INTEGER start{};
        // A short read empties the result, so callers see either the whole image or nothing.
        if (FAILED(bytes->ReadAt(start, image.data(), static_cast<ULONG>(image.size()), &got)) || got != image.size()) {
            image.clear();
        }
    }
    bytes->Release();
    return image;
}

}  // namespace sdchost
