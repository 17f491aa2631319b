#include "archive/output_files.h"

#include "charset/text_decoder.h"
#include "archive/message_text.h"
#include "archive/file_buffer.h"

#include <algorithm>
#include <array>

namespace sdctool {
namespace {

constexpr std::string_view kRefusedCharacters = "/\\:*?\"<>|";
// Windows also takes the superscript digits one to three as device numbers.
constexpr std::array<std::string_view, 28> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
    "COM7", "COM8", "COM9", "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT1", "LPT2", "LPT3", "LPT4",
    "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "LPT\u00B9", "LPT\u00B2", "LPT\u00B3",
};
constexpr size_t kHeldOpenFiles = 32;

std::string Upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return upper;
}

bool IsDeviceName(std::string_view name) {
    const std::string stem = Upper(name.substr(0, name.find('.')));
    const std::string trimmed = stem.substr(0, stem.find_last_not_of(' ') + 1);
    return std::find(kDeviceNames.begin(), kDeviceNames.end(), trimmed) != kDeviceNames.end();
}

void Trim(std::string& name) {
    const auto isEdge = [](char c) { return c == ' ' || c == '.'; };
    while (!name.empty() && isEdge(name.back())) name.pop_back();
    size_t start = 0;
    while (start < name.size() && isEdge(name[start])) ++start;
    name.erase(0, start);
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
void CutAt(std::string& name, size_t limit) {
    if (name.size() <= limit) return;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
}

}  // namespace

std::string SafeNamePart(std::string_view utf8, std::string_view fallback) {
    std::string name = sdchost::ValidUtf8(utf8);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || kRefusedCharacters.find(c) != std::string_view::npos) c = '_';
    }
    Trim(name);
    CutAt(name, kLongestNamePart);
    Trim(name);
    if (name.empty()) name = std::string(fallback);
    if (IsDeviceName(name)) name.insert(name.begin(), '_');
    return name;
}

OutputDirectory::OutputDirectory(std::filesystem::path directory, bool force)
    : directory_(std::move(directory)), force_(force) {}

bool OutputDirectory::Prepare(std::string& error, bool readRecord) {
    const std::string shown = QuotedName(directory_.string());
    std::error_code code;
    if (!std::filesystem::is_directory(directory_, code)) {
        if (std::filesystem::exists(directory_, code)) {
            error = shown + ": not a directory";
            return false;
        }
        // Another run may make the same folder at the same moment: that is
        // no failure, as long as a directory stands there afterwards.
        std::filesystem::create_directories(directory_, code);
        std::error_code kind;
        if (code || !std::filesystem::is_directory(directory_, kind)) {
            error = shown + ": cannot create it (" + (code ? code.message() : "another file took its place") + ")";
            return false;
        }
    }
    std::string reason;
    root_ = OutputFolder::Open(directory_, reason);
    // A file made and dropped at once: a folder that cannot take one is
    // reported here, once, rather than for every document.
    std::unique_ptr<PendingFile> probe = root_ ? PendingFile::Create(*root_, reason) : nullptr;
    if (!probe) {
        error = shown + ": cannot write there (" + reason + ")";
        root_.reset();
        return false;
    }
    std::string record;
    if (readRecord && !root_->ReadFrom(kRecordName, 0, record, reason)) {
        error = QuotedName((directory_ / kRecordName).string()) + ": cannot read the record of this folder (" + reason +
                ")";
        root_.reset();
        return false;
    }
    const std::lock_guard lock(recordsMutex_);
    records_ = {};
    recordRead_ = records_.Load(record);
    return true;
}

void OutputDirectory::ReadRecordIfThere() {
    std::error_code code;
    if (!std::filesystem::is_directory(directory_, code)) return;
    std::string reason;
    const auto folder = OutputFolder::Open(directory_, reason);
    std::string record;
    if (!folder || !folder->ReadFrom(kRecordName, 0, record, reason)) return;
    const std::lock_guard lock(recordsMutex_);
    recordRead_ = records_.Load(record);
}

void OutputDirectory::ReadNewRecords() {
    const std::lock_guard lock(recordsMutex_);
    if (root_ == nullptr) return;
    std::string added;
    std::string reason;
    // A failure leaves what is known; the lines this run added come again, in their place.
    if (!root_->ReadFrom(kRecordName, recordRead_, added, reason)) return;
    recordRead_ += records_.Load(added);
}

std::optional<RecordedDocument> OutputDirectory::Recorded(const std::string& path) const {
    const std::lock_guard lock(recordsMutex_);
    const RecordedDocument* found = records_.Latest(path);
    if (found == nullptr) return std::nullopt;
    return *found;
}

bool OutputDirectory::RecordedForAnother(const std::filesystem::path& relative, const std::string& name,
                                         const std::string& path, bool asTarget) const {
    const std::lock_guard lock(recordsMutex_);
    const std::string folder = relative.generic_string();
    const std::string* owner = asTarget ? records_.OwnerOfTarget(folder, name) : records_.OwnerOfFile(folder, name);
    return owner != nullptr && *owner != path;
}

bool OutputDirectory::Record(RecordedDocument document, std::string& error) {
    // The line goes in with one append, which no other writer's line can
    // split: only what this run knows of the record needs the lock, so that
    // the others' naming does not wait for the write.
    const OutputFolder* root = root_.get();  // set by Prepare, before any document
    if (root == nullptr) {
        error = "not prepared";
        return false;
    }
    if (!root->Append(kRecordName, RecordLine(document), error)) return false;
    const std::lock_guard lock(recordsMutex_);
    records_.Note(std::move(document));
    return true;
}

std::string OutputDirectory::Reserve(const std::filesystem::path& relative, const std::string& base,
                                     const std::string& extension, char separator, const NameCheck& usable) {
    // Folding is the costly part and needs no lock: the run's other threads
    // name their files meanwhile. The plain name is the one mostly taken.
    const std::string folder = CaseFolded(relative.generic_string()) + "/";
    const std::string series = folder + CaseFolded(base) + '\0' + separator + CaseFolded(extension);
    const std::string plainKey = folder + CaseFolded(base + extension);
    const std::lock_guard lock(mutex_);
    unsigned& next = nextNumbers_[series];
    for (unsigned number = std::max(next, 1u);; ++number) {
        std::string name = number == 1 ? base + extension : base + separator + std::to_string(number) + extension;
        const std::string key = number == 1 ? plainKey : folder + CaseFolded(name);
        if (reserved_.count(key) > 0 || (usable && !usable(name))) continue;
        reserved_.insert(key);
        next = number + 1;
        return name;
    }
}

bool OutputDirectory::ReserveExact(const std::filesystem::path& relative, const std::string& name) {
    const std::lock_guard lock(mutex_);
    return reserved_.insert(CaseFolded(relative.generic_string()) + "/" + CaseFolded(name)).second;
}

const OutputFolder* OutputDirectory::Folder(const std::filesystem::path& relative, std::string& error) {
    const OutputFolder* folder = root_.get();  // set by Prepare, before any document
    if (folder == nullptr) {
        error = QuotedName(directory_.string()) + ": not prepared";
        return nullptr;
    }
    if (relative.empty()) return folder;
    const std::lock_guard lock(mutex_);
    std::filesystem::path walked;
    for (const auto& part : relative) {
        auto found = folders_.find(walked / part);
        if (found == folders_.end()) {
            std::string reason;
            bool created = false;
            auto made = folder->Subfolder(part.string(), reason, &created);
            if (!made) {
                error = QuotedName((directory_ / walked / part).string()) + ": " + reason;
                ReleaseLocked(walked, false);
                return nullptr;
            }
            found = folders_.emplace(walked / part, Subfolder{std::move(made), created, 0}).first;
        }
        walked /= part;
        ++found->second.users;
        folder = found->second.folder.get();
    }
    return folder;
}

void OutputDirectory::Release(const std::filesystem::path& relative, bool leftFiles) {
    if (relative.empty()) return;  // the directory itself is neither counted nor removed
    const std::lock_guard lock(mutex_);
    ReleaseLocked(relative, leftFiles);
}

void OutputDirectory::ReleaseLocked(const std::filesystem::path& relative, bool leftFiles) {
    std::vector<std::filesystem::path> walked{{}};
    for (const auto& part : relative) walked.push_back(walked.back() / part);
    for (size_t i = 1; i < walked.size(); ++i) {
        const auto found = folders_.find(walked[i]);
        if (found != folders_.end() && found->second.users > 0) --found->second.users;
    }
    if (leftFiles) return;
    // Deepest first: a parent can only go once its child has.
    for (size_t i = walked.size(); i-- > 1;) {
        const auto found = folders_.find(walked[i]);
        if (found == folders_.end() || !found->second.created || found->second.users > 0) return;
        const auto parent = folders_.find(walked[i - 1]);
        const OutputFolder* holder = i == 1                     ? root_.get()
                                     : parent == folders_.end() ? nullptr
                                                                : parent->second.folder.get();
        if (holder == nullptr || !holder->RemoveEmptySubfolder(walked[i].filename().string())) return;
        folders_.erase(found);
    }
}

DocumentFiles::DocumentFiles(const OutputFolder& folder, bool replace, OutputBudget* budget,
                             const InputIdentities* inputs)
    : folder_(folder), replace_(replace), budget_(budget), inputs_(inputs) {}

DocumentFiles::~DocumentFiles() = default;

PendingFile* DocumentFiles::Add(const std::string& name, std::string& error) {
    // A document of many sheets does not hold a descriptor for each of them.
    if (files_.size() >= kHeldOpenFiles && !files_.back().file->Park(error)) {
        error = QuotedName((folder_.path() / files_.back().name).string()) + ": " + error;
        return nullptr;
    }
    auto file = PendingFile::Create(folder_, error);
    if (!file) {
        error = QuotedName((folder_.path() / name).string()) + ": " + error;
        return nullptr;
    }
    file->ChargeTo(budget_);
    files_.push_back({name, std::move(file)});
    return files_.back().file.get();
}

CommitEnd DocumentFiles::Commit(std::string& error) {
    const auto shown = [this](const Entry& entry) {
        return QuotedName((folder_.path() / entry.name).string());
    };
    for (Entry& entry : files_) {
        std::string reason;
        if (!entry.file->Finish(reason)) {
            if (budget_ != nullptr && budget_->exceeded) {
                error = BudgetMessage(*budget_);
                return CommitEnd::budgetSpent;
            }
            error = shown(entry) + ": " + reason;
            return CommitEnd::writeFailed;
        }
    }
    // A name that exists is refused where it is published unless it is to be
    // replaced: only a replacing commit can meet an input, and it looks at
    // every name first. Looking up names that are not there yet would only
    // make the run's threads wait for each other on the folder.
    const auto isInput = [this](const Entry& entry) {
        return inputs_ != nullptr && inputs_->Holds(folder_.Identity(entry.name));
    };
    if (replace_) {
        for (const Entry& entry : files_) {
            if (isInput(entry)) {
                error = shown(entry) + kIsAnInput;
                return CommitEnd::isInput;
            }
        }
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        std::string reason;
        const PublishResult result = files_[i].file->Publish(files_[i].name, replace_, reason);
        if (result == PublishResult::published) continue;
        for (size_t j = i; j-- > 0;) files_[j].file->Unpublish();
        if (result == PublishResult::exists) {
            if (isInput(files_[i])) {
                error = shown(files_[i]) + kIsAnInput;
                return CommitEnd::isInput;
            }
            error = shown(files_[i]) + ": exists already";
            return CommitEnd::exists;
        }
        error = shown(files_[i]) + ": " + reason;
        return CommitEnd::writeFailed;
    }
    for (Entry& entry : files_) entry.file->Settle();
    return CommitEnd::committed;
}

std::vector<std::string> DocumentFiles::names() const {
    std::vector<std::string> names;
    for (const Entry& entry : files_) names.push_back(entry.name);
    return names;
}

std::vector<std::pair<std::string, uint64_t>> DocumentFiles::sizes() const {
    std::vector<std::pair<std::string, uint64_t>> sizes;
    for (const Entry& entry : files_) sizes.emplace_back(entry.name, entry.file->bytes());
    return sizes;
}

uint64_t DocumentFiles::bytes() const {
    uint64_t total = 0;
    for (const Entry& entry : files_) total += entry.file->bytes();
    return total;
}

}  // namespace sdctool
