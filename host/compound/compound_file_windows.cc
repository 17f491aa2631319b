// Compound files through the structured storage of Windows, as a Windows
// host engine opens them: StgOpenStorageEx, IStorage::OpenStream, IStream.
#include "compound/compound_file.h"
#include "compound/wide_text_windows.h"

#include <objbase.h>
#include <windows.h>

#include <map>

namespace sdchost {
namespace {

// The root storage is read in direct mode and shared with other readers.
constexpr DWORD kRootMode = STGM_READ | STGM_SHARE_DENY_WRITE;
// A stream inside a storage can only be opened exclusively; further opens of
// the same stream are clones of it, each with its own seek pointer.
constexpr DWORD kStreamMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Element names compare as the storage compares them, without regard to case.
std::string NameKey(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

std::string Describe(HRESULT result) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) {
        char code[16];
        wsprintfA(code, "0x%08lX", static_cast<unsigned long>(result));
        message = std::string("error ") + code;
    }
    return message;
}

// Why a file could not be opened as a storage, in the words the C library
// uses for the same conditions, or "not a compound file".
std::string FileOpenError(HRESULT result) {
    switch (result) {
    case STG_E_FILENOTFOUND:
    case STG_E_PATHNOTFOUND: return "No such file or directory";
    case STG_E_ACCESSDENIED:
    case STG_E_SHAREVIOLATION:
    case STG_E_LOCKVIOLATION: return "Permission denied";
    // What StgOpenStorageEx answers for a file without the header.
    case STG_E_FILEALREADYEXISTS:
    case STG_E_INVALIDHEADER: return "not a compound file (no compound file signature)";
    default: return "not a compound file (" + Describe(result) + ")";
    }
}

class StorageStream final : public CompoundFileStream {
public:
    StorageStream(IStream* stream, uint64_t size) : stream_(stream), size_(size) {}
    ~StorageStream() override { stream_->Release(); }
    StorageStream(const StorageStream&) = delete;
    StorageStream& operator=(const StorageStream&) = delete;

    uint64_t size() const override { return size_; }

    bool ReadAt(uint64_t position, void* buffer, uint32_t count) override {
        LARGE_INTEGER target{};
        target.QuadPart = static_cast<LONGLONG>(position);
        if (FAILED(stream_->Seek(target, STREAM_SEEK_SET, nullptr))) return false;
        auto* bytes = static_cast<unsigned char*>(buffer);
        ULONG filled = 0;
        while (filled < count) {
            ULONG got = 0;
            if (FAILED(stream_->Read(bytes + filled, count - filled, &got)) || got == 0) return false;
            filled += got;
        }
        return true;
    }

private:
    IStream* stream_;
    uint64_t size_;
};

class StorageFile final : public CompoundFile {
public:
    explicit StorageFile(IStorage* storage) : storage_(storage) {}
    ~StorageFile() override {
        for (auto& [name, stream] : opened_) stream->Release();
        storage_->Release();
    }
    StorageFile(const StorageFile&) = delete;
    StorageFile& operator=(const StorageFile&) = delete;

    std::vector<std::string> ElementNames() const override {
        std::vector<std::string> names;
        IEnumSTATSTG* elements = nullptr;
        if (FAILED(storage_->EnumElements(0, nullptr, 0, &elements))) return names;
        STATSTG element{};
        ULONG fetched = 0;
        while (elements->Next(1, &element, &fetched) == S_OK && fetched == 1) {
            if (element.pwcsName != nullptr) {
                names.push_back(Utf8Text(element.pwcsName));
                CoTaskMemFree(element.pwcsName);
            }
        }
        elements->Release();
        return names;
    }

    std::unique_ptr<CompoundFileStream> OpenStream(const std::string& name) const override {
        IStream* first = FirstOpen(name);
        if (first == nullptr) return nullptr;
        STATSTG status{};
        if (FAILED(first->Stat(&status, STATFLAG_NONAME))) return nullptr;
        IStream* clone = nullptr;
        if (FAILED(first->Clone(&clone)) || clone == nullptr) return nullptr;
        return std::make_unique<StorageStream>(clone, status.cbSize.QuadPart);
    }

private:
    // The stream as first opened, kept until the file closes.
    IStream* FirstOpen(const std::string& name) const {
        const std::string key = NameKey(name);
        if (auto found = opened_.find(key); found != opened_.end()) return found->second;
        const std::wstring wideName = WideText(name, CP_UTF8);
        IStream* stream = nullptr;
        if (FAILED(storage_->OpenStream(wideName.c_str(), nullptr, kStreamMode, 0, &stream)) || stream == nullptr) {
            return nullptr;
        }
        opened_.emplace(key, stream);
        return stream;
    }

    IStorage* storage_;
    mutable std::map<std::string, IStream*> opened_;
};

// Why the path is no regular file (a directory, a device such as NUL or
// CON, a pipe), or empty when it is one or cannot be opened at all.
std::string NotAFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string problem;
    BY_HANDLE_FILE_INFORMATION information{};
    switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
        if (GetFileInformationByHandle(file, &information) &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            problem = "is a directory, not a file";
        }
        break;
    case FILE_TYPE_CHAR: problem = "is a device, not a file"; break;
    case FILE_TYPE_PIPE: problem = "is a FIFO, not a file"; break;
    default: problem = "is not a regular file"; break;
    }
    CloseHandle(file);
    return problem;
}

}  // namespace

// The path is in the ANSI code page, as the C runtime takes it.
std::unique_ptr<CompoundFile> OpenCompoundFile(const std::string& path, std::string& error) {
    const std::wstring widePath = WideText(path, CP_ACP);
    if (std::string problem = NotAFile(widePath); !problem.empty()) {
        error = problem;
        return nullptr;
    }
    IStorage* storage = nullptr;
    const HRESULT result = StgOpenStorageEx(widePath.c_str(), kRootMode, STGFMT_STORAGE, 0, nullptr, nullptr,
                                            IID_IStorage, reinterpret_cast<void**>(&storage));
    if (FAILED(result) || storage == nullptr) {
        error = FileOpenError(result);
        return nullptr;
    }
    return std::make_unique<StorageFile>(storage);
}

std::unique_ptr<CompoundFile> OpenCompoundImage(std::span<const uint8_t> image, std::string& error) {
    if (image.empty()) {
        error = "not a compound file (empty)";
        return nullptr;
    }
    // Copied: the structured storage API reads from a memory block it owns.
    ILockBytes* bytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes))) {
        error = "no memory for the compound file";
        return nullptr;
    }
    ULONG written = 0;
    ULARGE_INTEGER start{};
    HRESULT result = bytes->WriteAt(start, image.data(), static_cast<ULONG>(image.size()), &written);
    IStorage* storage = nullptr;
    if (SUCCEEDED(result)) result = StgOpenStorageOnILockBytes(bytes, nullptr, kRootMode, nullptr, 0, &storage);
    bytes->Release();  // the storage holds its own reference
    if (FAILED(result) || storage == nullptr) {
        error = "not a compound file (" + Describe(result) + ")";
        return nullptr;
    }
    return std::make_unique<StorageFile>(storage);
}

}  // namespace sdchost
