// The server: cpp-httplib's HTTP/1.1 over a fixed pool of workers with a
// bounded queue, every answer with the same safety headers, a token where
// the server is reachable from elsewhere, a line per request, and a clean
// stop on SIGINT or SIGTERM that finishes the requests in flight.
#include "serve/api_json.h"
#include "serve/connection_watch.h"
#include "serve/downloads.h"
#include "serve/html_text.h"
#include "serve/index_reader.h"
#include "serve/pages.h"
#include "serve/serve_settings.h"

#include "archive/exit_status.h"
#include "index/index_schema.h"
#include "index/index_search.h"
#include "index/search_json.h"
#include "index/search_query.h"
#include "index/sqlite_database.h"
#if SDC_HAVE_TIKA
#include "serve/tika_parser.h"
#endif

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

namespace sdcserve {
namespace {

using Clock = std::chrono::steady_clock;

// Hits a page or an API answer gives at most; the documents listed with
// their counts of hits.
constexpr uint64_t kMostHitsPerAnswer = 1000;
constexpr uint64_t kDefaultHitsPerPage = 20;
constexpr uint64_t kDocumentsListed = 50;
// Cells an API window gives at most (a sheet is never read whole).
constexpr uint64_t kMostWindowCells = 10000;
// Connections accepted and waiting for a worker: beyond them the accepting
// waits, and the system's listen queue holds the next.
constexpr size_t kQueuedConnectionsPerWorker = 16;
// A connection kept open between requests: for so long, for so many.
constexpr time_t kKeepAliveSeconds = 2;
constexpr size_t kKeepAliveRequests = 100;
constexpr time_t kReadWriteTimeoutSeconds = 10;
// Connections not yet accepted that the system holds for the server.
// cpp-httplib listens with room for 5: clients that connect in a burst
// overflow that, and the system then drops their handshakes and, once it
// answers with SYN cookies, may reset a connection whose request is already
// sent. The system cuts the number to its own limit (net.core.somaxconn).
constexpr int kListenBacklog = 1024;

// The fixed pool: `workers` threads; connections beyond them wait in a
// bounded queue, and when that is full the accepting thread waits too.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(size_t workers, size_t capacity) : capacity_(capacity) {
        for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> job) override {
        std::unique_lock<std::mutex> lock(mutex_);
        roomFreed_.wait(lock, [this] { return jobs_.size() < capacity_ || stopping_; });
        jobs_.push_back(std::move(job));
        lock.unlock();
        jobReady_.notify_one();
    }
    // Finishes the queued and running jobs, then ends the threads.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        jobReady_.notify_all();
        roomFreed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                jobReady_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            roomFreed_.notify_one();
            job();
        }
    }

    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable jobReady_, roomFreed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Equal texts in a time that does not depend on where they differ.
bool SameSecret(std::string_view given, std::string_view token) {
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
    }
    return difference == 0;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        else
            return {};
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// The token as "Bearer TOKEN" (programs), or as the password of "Basic"
// (a browser asks for it), any user name.
bool Authorized(const httplib::Request& request, const std::string& token) {
    const std::string header = request.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) == 0) return SameSecret(std::string_view(header).substr(7), token);
    if (header.rfind("Basic ", 0) == 0) {
        const std::string pair = DecodeBase64(std::string_view(header).substr(6));
        const size_t colon = pair.find(':');
        return colon != std::string::npos && SameSecret(std::string_view(pair).substr(colon + 1), token);
    }
    return false;
}

// The path of a request for the log: its query's names, never their values
// (a query may be a name, an amount, a secret).
std::string LoggedTarget(const httplib::Request& request) {
    std::string out;
    for (const char c : request.path) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x21 || byte >= 0x7F ? '?' : c;
    }
    char separator = '?';
    std::string last;
    for (const auto& [name, value] : request.params) {
        if (name == last) continue;
        last = name;
        out.push_back(separator);
        separator = '&';
        out += UrlValue(name) + "=";
    }
    return out;
}

std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(millis));
    return full;
}

// A file's size and time of change, or "-" where there is none.
std::string FileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "-";
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

std::string PeerOf(const httplib::Request& request) {
    return request.remote_addr + ":" + std::to_string(request.remote_port);
}

// What the worker's current request has done: when it began, and the bytes
// of an answer streamed (not held in the body).
struct RequestClock {
    Clock::time_point start{};
    bool started = false;
    uint64_t streamed = 0;
};
thread_local RequestClock tRequest;

bool ParseWhole(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

class Server {
public:
    Server(const ServeSettings& settings, std::ostream& log) : settings_(settings), log_(log) {}

    int Run(std::ostream& out);

private:
    // The index, one read-only connection for each worker, opened on first use.
    sdchost::Database* Index(std::string& error) {
        thread_local std::unique_ptr<sdchost::Database> database;
        if (!database) {
            database = sdchost::Database::Open(settings_.indexPath, sdchost::OpenMode::queryOnly, error);
            if (database && !sdchost::CheckIndex(*database, error)) database.reset();
        }
        return database.get();
    }

    void Routes();
    void Log(const httplib::Request& request, const httplib::Response& response);
    static void Html(httplib::Response& response, int status, std::string body) {
        response.status = status;
        response.set_content(std::move(body), "text/html; charset=utf-8");
    }
    static void Json(httplib::Response& response, int status, std::string body) {
        response.status = status;
        response.set_content(std::move(body), "application/json");
    }
    static void Message(const httplib::Request& request, httplib::Response& response, int status,
                        std::string_view title, std::string_view message) {
        if (request.path.rfind("/api/", 0) == 0) return Json(response, status, ErrorJson(message));
        Html(response, status, MessagePageHtml(status, title, message));
    }
    // The document of the path's id and, for a sheet, the sheet; false with
    // the answer given.
    bool FindDocument(const httplib::Request& request, httplib::Response& response, sdchost::Database*& database,
                      std::optional<IndexedDocument>& document);

    void SearchPage(const httplib::Request& request, httplib::Response& response);
    void SearchApi(const httplib::Request& request, httplib::Response& response);
    void DocumentAnswer(const httplib::Request& request, httplib::Response& response, bool api);
    void SheetAnswer(const httplib::Request& request, httplib::Response& response, bool api);
    void DocumentPage(const httplib::Request& request, httplib::Response& response) {
        DocumentAnswer(request, response, false);
    }
    void DocumentApi(const httplib::Request& request, httplib::Response& response) {
        DocumentAnswer(request, response, true);
    }
    void SheetPage(const httplib::Request& request, httplib::Response& response) {
        SheetAnswer(request, response, false);
    }
    void SheetApi(const httplib::Request& request, httplib::Response& response) {
        SheetAnswer(request, response, true);
    }
    void Download(const httplib::Request& request, httplib::Response& response);
    void Status(const httplib::Request& request, httplib::Response& response);
    void Parser(const httplib::Request& request, httplib::Response& response);

    // Runs a handler as the connection watch expects: no deadline while it
    // works, the answer's own while it is written.
    httplib::Server::Handler Watched(void (Server::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            if (watch_) watch_->Handling(PeerOf(request));
            (this->*handler)(request, response);
            if (watch_) watch_->Answering(PeerOf(request), response.body.size());
        };
    }

    const ServeSettings& settings_;
    std::ostream& log_;
    std::mutex statusMutex_;
    std::string statusStamp_, statusJson_;
    std::mutex logMutex_;
    httplib::Server http_;
    std::unique_ptr<ConnectionWatch> watch_;
};

bool Server::FindDocument(const httplib::Request& request, httplib::Response& response, sdchost::Database*& database,
                          std::optional<IndexedDocument>& document) {
    if (settings_.noIndex) {
        Message(request, response, 404, "Not found", "this server has no index (serve --no-index)");
        return false;
    }
    std::string error;
    database = Index(error);
    if (database == nullptr) {
        Message(request, response, 503, "Index unavailable", "the index cannot be read: " + error);
        return false;
    }
    uint64_t id = 0;
    if (!ParseWhole(request.matches[1], id) || id > static_cast<uint64_t>(sdchost::kMostDocuments) ||
        !(document = ReadDocument(*database, static_cast<int64_t>(id)))) {
        Message(request, response, 404, "Not found", "the index holds no document of that number");
        return false;
    }
    return true;
}

void Server::SearchPage(const httplib::Request& request, httplib::Response& response) {
    SearchPageData data;
    data.query = request.get_param_value("q");
    uint64_t offset = 0;
    if (ParseWhole(request.get_param_value("offset"), offset)) data.page.offset = offset;
    data.page.limit = kDefaultHitsPerPage;
    if (settings_.noIndex) {
        data.error = "this server runs without an index (serve --no-index): only the parser endpoints answer";
        return Html(response, 200, SearchPageHtml(data));
    }
    if (data.query.empty()) return Html(response, 200, SearchPageHtml(data));
    std::string error;
    sdchost::Database* database = Index(error);
    if (database == nullptr) return Message(request, response, 503, "Index unavailable", error);
    const sdchost::ParsedQuery parsed = sdchost::ParseQuery(data.query);
    data.searched = true;
    if (!parsed.ok) {
        data.error = "The query: " + parsed.error;
        return Html(response, 400, SearchPageHtml(data));
    }
    sdchost::SearchFailure failure;
    data.hits = sdchost::Search(*database, parsed.query, data.page, failure);
    if (!failure.failed) data.total = sdchost::CountHits(*database, parsed.query, failure);
    if (!failure.failed) {
        data.documents = sdchost::HitsPerDocument(*database, parsed.query, {kDocumentsListed + 1, 0, 0}, failure);
        if (data.documents.size() > kDocumentsListed) {
            data.documents.resize(kDocumentsListed);
            data.documentsComplete = false;
        }
    }
    if (failure.failed) {
        data.error = "The query: " + failure.message;
        return Html(response, 400, SearchPageHtml(data));
    }
    std::map<std::string, int64_t> ids;
    auto idOf = [&](const std::string& path) {
        auto [at, added] = ids.try_emplace(path, 0);
        if (added) at->second = DocumentIdOfPath(*database, path).value_or(0);
        return at->second;
    };
    for (const sdchost::SearchHit& hit : data.hits) data.documentIds.push_back(idOf(hit.path));
    for (const sdchost::DocumentHits& document : data.documents) data.documentsIds.push_back(idOf(document.path));
    Html(response, 200, SearchPageHtml(data));
}

void Server::SearchApi(const httplib::Request& request, httplib::Response& response) {
    if (settings_.noIndex) return Message(request, response, 404, "Not found", "this server has no index");
    const std::string query = request.get_param_value("q");
    if (query.empty()) return Message(request, response, 400, "Bad request", "give the query as q=");
    sdchost::SearchPage page;
    uint64_t number = 0;
    if (request.has_param("limit")) {
        if (!ParseWhole(request.get_param_value("limit"), number)) {
            return Message(request, response, 400, "Bad request", "limit takes a whole number");
        }
        page.limit = std::min(number, kMostHitsPerAnswer);
    }
    if (request.has_param("offset")) {
        if (!ParseWhole(request.get_param_value("offset"), number)) {
            return Message(request, response, 400, "Bad request", "offset takes a whole number");
        }
        page.offset = number;
    }
    std::string error;
    sdchost::Database* database = Index(error);
    if (database == nullptr) return Message(request, response, 503, "Index unavailable", error);
    const sdchost::ParsedQuery parsed = sdchost::ParseQuery(query);
    if (!parsed.ok) return Message(request, response, 400, "Bad query", "the query: " + parsed.error);
    sdchost::SearchFailure failure;
    const auto hits = sdchost::Search(*database, parsed.query, page, failure);
    const uint64_t total = failure.failed ? 0 : sdchost::CountHits(*database, parsed.query, failure);
    if (failure.failed) return Message(request, response, 400, "Bad query", "the query: " + failure.message);
    std::vector<int64_t> ids;
    for (const sdchost::SearchHit& hit : hits) ids.push_back(DocumentIdOfPath(*database, hit.path).value_or(0));
    Json(response, 200, SearchJson(hits, ids, total, page));
}

void Server::DocumentAnswer(const httplib::Request& request, httplib::Response& response, bool api) {
    sdchost::Database* database = nullptr;
    std::optional<IndexedDocument> document;
    if (!FindDocument(request, response, database, document)) return;
    if (api) return Json(response, 200, DocumentJson(*document));
    Html(response, 200,
         DocumentPageHtml(*document, PropertyLines(*database, document->id), VersionLines(*database, document->id)));
}

void Server::SheetAnswer(const httplib::Request& request, httplib::Response& response, bool api) {
    sdchost::Database* database = nullptr;
    std::optional<IndexedDocument> document;
    if (!FindDocument(request, response, database, document)) return;
    uint64_t number = 0;
    const IndexedSheet* sheet = nullptr;
    if (ParseWhole(request.matches[2], number)) {
        for (const IndexedSheet& candidate : document->sheets) {
            if (candidate.number == number) sheet = &candidate;
        }
    }
    if (sheet == nullptr)
        return Message(request, response, 404, "Not found", "the document has no sheet of that number");
    SheetPageData data;
    data.document = &*document;
    data.sheet = sheet;
    CellWindow at;
    if (request.has_param("at")) {
        if (!ParseRange(request.get_param_value("at"), at)) {
            return Message(request, response, 400, "Bad request", "at= takes a cell such as B7");
        }
        data.hit = std::make_pair(at.firstRow, at.firstColumn);
    }
    CellWindow& window = data.window;
    if (request.has_param("range")) {
        if (!ParseRange(request.get_param_value("range"), window)) {
            return Message(request, response, 400, "Bad request", "range= takes cells such as A1:H40");
        }
    } else {
        // Around the hit: a few rows above it and columns to its left.
        window.firstRow = at.firstRow > kViewRows / 4 ? at.firstRow - kViewRows / 4 : 0;
        window.firstColumn = at.firstColumn > kViewColumns / 3 ? at.firstColumn - kViewColumns / 3 : 0;
        window.lastRow = window.firstRow + kViewRows - 1;
        window.lastColumn = window.firstColumn + kViewColumns - 1;
    }
    // The page shows a screenful within the sheet's extent; the API what was
    // asked, up to its bound of cells.
    if (api) {
        const uint64_t columns = window.lastColumn - window.firstColumn + 1;
        const uint64_t mostRows = std::max<uint64_t>(1, kMostWindowCells / columns);
        if (window.lastRow - window.firstRow + 1 > mostRows) window.lastRow = window.firstRow + mostRows - 1;
        if (columns > kMostWindowCells) window.lastColumn = window.firstColumn + kMostWindowCells - 1;
    } else {
        window.lastRow = std::min(window.lastRow, window.firstRow + kViewRows - 1);
        window.lastColumn = std::min(window.lastColumn, window.firstColumn + kViewColumns - 1);
        if (sheet->rows > 0) window.lastRow = std::min(window.lastRow, std::max(window.firstRow, sheet->rows - 1));
        if (sheet->columns > 0) {
            window.lastColumn = std::min(window.lastColumn, std::max(window.firstColumn, sheet->columns - 1));
        }
    }
    std::string error;
    if (!ReadWindow(*database, document->id, sheet->number, window, data.cells, error)) {
        return Message(request, response, 500, "Index error", error);
    }
    if (api) return Json(response, 200, WindowJson(*document, *sheet, window, data.cells));
    Html(response, 200, SheetPageHtml(data));
}

void Server::Download(const httplib::Request& request, httplib::Response& response) {
    sdchost::Database* database = nullptr;
    std::optional<IndexedDocument> document;
    if (!FindDocument(request, response, database, document)) return;
    const DownloadFormat* format = FindDownloadFormat(request.matches[2].str());
    if (format == nullptr) {
        return Message(request, response, 404, "Not found",
                       "downloads are offered as " + std::string(DownloadFormatNames()));
    }
    uint32_t sheet = 0;
    if (request.has_param("sheet")) {
        uint64_t number = 0;
        if (!ParseWhole(request.get_param_value("sheet"), number) || number == 0 || number > document->sheets.size()) {
            return Message(request, response, 404, "Not found", "the document has no sheet of that number");
        }
        sheet = static_cast<uint32_t>(number);
    }
    // The file the index names, as it was indexed: a file changed since (or
    // replaced by a link) would be a different document from the one shown.
    // It is opened here without following a link and read from this open
    // file later, so that nothing put at its name after the check is read.
    const int descriptor = ::open(document->path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const std::shared_ptr<const int> opened(new int(descriptor), [](const int* held) {
        if (*held >= 0) ::close(*held);
        delete held;
    });
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return Message(request, response, 410, "Gone", "the document's file is no longer there");
    }
    sdchost::Statement stamp(*database, "SELECT mtime_ns FROM documents WHERE id = ?");
    stamp.Bind(1, document->id);
    const int64_t mtime = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    if (!stamp.Step() || stamp.Int(0) != mtime || static_cast<uint64_t>(info.st_size) != document->size) {
        return Message(request, response, 409, "Changed",
                       "the document's file changed since it was indexed (sdcfilter index updates the index)");
    }
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + DownloadName(document->path, *format, sheet) + "\"");
    const std::string path = document->path;
    const std::string readPath = "/dev/fd/" + std::to_string(descriptor);
    // Written as it is read, in chunks: a failure after the first bytes
    // ends the answer without its last chunk, which a client sees as
    // incomplete, never as a whole file.
    response.set_chunked_content_provider(
        std::string(format->contentType),
        [this, format, path, readPath, opened, sheet, peer = PeerOf(request)](size_t, httplib::DataSink& sink) {
            // While the document is read (a workbook is written whole before
            // its first byte goes out) only the conversion's own limits
            // bound it; each piece written has the deadline of its size.
            if (watch_) watch_->Handling(peer);
            sdctool::DocumentResult result;
            try {
                result = WriteDownload(settings_, *format, path, readPath, sheet, [&](const char* data, size_t size) {
                    tRequest.streamed += size;
                    if (watch_) watch_->Answering(peer, size);
                    const bool written = sink.write(data, size);
                    if (watch_) watch_->Handling(peer);
                    return written;
                });
            } catch (const std::exception&) {
                // What a conversion throws (memory exhausted) ends this
                // answer unfinished, never the server.
                return false;
            }
            if (result.status == sdctool::kExitSuccess || result.status == sdctool::kExitDamaged) sink.done();
            return result.status == sdctool::kExitSuccess || result.status == sdctool::kExitDamaged;
        });
}

void Server::Status(const httplib::Request& request, httplib::Response& response) {
    if (settings_.noIndex) {
        return Json(response, 200, "{\"index\":null,\"version\":\"" + settings_.toolVersion + "\"}\n");
    }
    // Counting the cells of a big index takes longer than any other answer:
    // the status is counted again only once the index's files changed (an
    // index run commits to its write-ahead log, and checkpoints from it).
    const std::string stamp = FileStamp(settings_.indexPath) + "/" + FileStamp(settings_.indexPath + "-wal");
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (!statusJson_.empty() && statusStamp_ == stamp) return Json(response, 200, statusJson_);
    }
    std::string error;
    sdchost::Database* database = Index(error);
    sdchost::IndexStatus status;
    if (database == nullptr || !sdchost::ReadIndexStatus(*database, status, error)) {
        return Message(request, response, 503, "Index unavailable", error);
    }
    std::string json = sdchost::IndexStatusJson(status);
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        statusStamp_ = stamp;
        statusJson_ = json;
    }
    Json(response, 200, std::move(json));
}

void Server::Parser(const httplib::Request& request, httplib::Response& response) {
#if SDC_HAVE_TIKA
    if (!IsParserPath(request.path)) return Message(request, response, 404, "Not found", "nothing here");
    ParserRequest parserRequest{request.method,
                                request.path,
                                request.get_header_value("Accept"),
                                request.get_header_value("Content-Disposition"),
                                request.get_header_value("Content-Type"),
                                request.body};
    ParserSettings parserSettings;
    parserSettings.read = settings_.read;
    parserSettings.encoding = settings_.writerOptions.encoding;
    ParserResponse answer = AnswerParser(parserRequest, parserSettings);
    for (auto& [name, value] : answer.headers) response.set_header(name, value);
    response.status = answer.status;
    response.set_content(std::move(answer.body), answer.contentType);
#else
    Message(request, response, 404, "Not found", "this build has no parser endpoints");
#endif
}

void Server::Routes() {
    http_.Get("/", Watched(&Server::SearchPage));
    http_.Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(StyleSheet()), "text/css; charset=utf-8");
    });
    // Browsers ask for an icon on their own; there is none, and no error either.
    http_.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    http_.Get(R"(/documents/(\d+))", Watched(&Server::DocumentPage));
    http_.Get(R"(/documents/(\d+)/sheets/(\d+))", Watched(&Server::SheetPage));
    http_.Get(R"(/documents/(\d+)/download/([a-z]+))", Watched(&Server::Download));
    http_.Get("/api/search", Watched(&Server::SearchApi));
    http_.Get(R"(/api/documents/(\d+))", Watched(&Server::DocumentApi));
    http_.Get(R"(/api/documents/(\d+)/sheets/(\d+))", Watched(&Server::SheetApi));
    http_.Get("/api/status", Watched(&Server::Status));
    // The parser's paths (Tika's): PUT with the document as the body, and
    // the GETs a client greets the server with. Every method reaches the
    // parser, which answers one it does not take with 405.
    const std::string parserPaths = R"((/tika|/rmeta|/meta|/detect|/version)(/.*)?)";
    http_.Put(parserPaths, Watched(&Server::Parser));
    http_.Post(parserPaths, Watched(&Server::Parser));
    http_.Get(parserPaths, Watched(&Server::Parser));
    http_.Delete(parserPaths, Watched(&Server::Parser));
}

void Server::Log(const httplib::Request& request, const httplib::Response& response) {
    const double milliseconds =
        tRequest.started ? std::chrono::duration<double, std::milli>(Clock::now() - tRequest.start).count() : 0.0;
    const uint64_t bytes = response.body.size() + tRequest.streamed;
    tRequest = {};
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.1f", milliseconds);
    const std::string line = UtcNow() + " " + (request.method.empty() ? std::string("-") : request.method) + " " +
                             (request.path.empty() ? std::string("-") : LoggedTarget(request)) + " " +
                             std::to_string(response.status) + " " + std::to_string(bytes) + " " + timing + "ms\n";
    std::lock_guard<std::mutex> lock(logMutex_);
    log_ << line << std::flush;
}

// SIGINT and SIGTERM are taken by one thread, which stops the server; every
// other thread has them blocked.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> stop) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::thread([this, stop = std::move(stop)] {
            const timespec wait{0, 200 * 1000 * 1000};
            while (!done_) {
                if (sigtimedwait(&signals_, nullptr, &wait) > 0) {
                    stopped_ = true;
                    stop();
                    return;
                }
            }
        });
    }
    ~StopSignals() {
        done_ = true;
        thread_.join();
    }
    [[nodiscard]] bool stopped() const { return stopped_; }

private:
    sigset_t signals_{};
    std::atomic<bool> done_{false};
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

int Server::Run(std::ostream& out) {
    if (!settings_.noIndex) {
        std::string error;
        if (Index(error) == nullptr) {
            log_ << "sdcfilter: '" << settings_.indexPath << "': cannot read it as an index (" << error << ")\n";
            return sdctool::kExitUnreadable;
        }
    }
    // A client gone while its answer is written must not end the server.
    ::signal(SIGPIPE, SIG_IGN);
    StopSignals signals([this] { http_.stop(); });
    const size_t workers = std::max(1u, settings_.workers);
    http_.new_task_queue = [workers] { return new BoundedPool(workers, workers * kQueuedConnectionsPerWorker); };
    http_.set_payload_max_length(settings_.maxUploadBytes);
    http_.set_read_timeout(kReadWriteTimeoutSeconds);
    http_.set_write_timeout(kReadWriteTimeoutSeconds);
    http_.set_keep_alive_timeout(kKeepAliveSeconds);
    http_.set_keep_alive_max_count(kKeepAliveRequests);
    http_.set_default_headers({{"Content-Security-Policy", "default-src 'self'"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"X-Frame-Options", "DENY"},
                               {"Referrer-Policy", "no-referrer"}});
    http_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        tRequest.start = Clock::now();
        tRequest.started = true;
        tRequest.streamed = 0;
        if (watch_) {
            uint64_t length = 0;
            if (!ParseWhole(request.get_header_value("Content-Length"), length)) length = 0;
            watch_->BodyExpected(PeerOf(request), length);
        }
        if (!settings_.token.empty() && !Authorized(request, settings_.token)) {
            response.set_header("WWW-Authenticate", "Basic realm=\"sdcfilter\", charset=\"UTF-8\"");
            response.set_header("Connection", "close");
            Message(request, response, 401, "Unauthorized", "this server asks for its token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http_.set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty()) return;
        const int status = response.status;
        const char* title = status == 404   ? "Not found"
                            : status == 413 ? "Too large"
                            : status == 405 ? "Not allowed"
                                            : "Error";
        Message(request, response, status, title,
                status == 413   ? "the upload is larger than this server takes (--max-upload)"
                : status == 404 ? "nothing here"
                                : "the request could not be answered");
    });
    // A handler that throws (memory exhausted) answers 500, without the
    // exception's text, which cpp-httplib would otherwise put in a header.
    http_.set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        Message(request, response, 500, "Error", "the request could not be answered");
    });
    http_.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        Log(request, response);
        if (watch_) watch_->Answered(PeerOf(request));
    });
    Routes();
    // The listening socket, to give it a longer queue once it listens.
    int listening = -1;
    http_.set_socket_options([&listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    int port = settings_.port;
    if (settings_.port == 0) {
        port = http_.bind_to_any_port(settings_.bind);
    } else if (!http_.bind_to_port(settings_.bind, settings_.port)) {
        port = -1;
    }
    if (port <= 0) {
        log_ << "sdcfilter: cannot listen on " << settings_.bind << " port " << settings_.port << "\n";
        return sdctool::kExitOutput;
    }
    http_.set_socket_options(httplib::default_socket_options);
    // Listening again on a listening socket sets its queue anew.
    if (listening >= 0 && ::listen(listening, kListenBacklog) != 0) {
        log_ << "sdcfilter: cannot listen on " << settings_.bind << " port " << port << " (" << std::strerror(errno)
             << ")\n";
        return sdctool::kExitOutput;
    }
    watch_ = std::make_unique<ConnectionWatch>(static_cast<uint16_t>(port),
                                               std::chrono::seconds(settings_.requestTimeoutSeconds));
    const bool v6 = settings_.bind.find(':') != std::string::npos;
    out << "sdcfilter: serving http://" << (v6 ? "[" : "") << settings_.bind << (v6 ? "]" : "") << ":" << port << "/"
        << std::endl;
    http_.listen_after_bind();
    // listen_after_bind returns once every worker has finished its requests.
    watch_.reset();
    return sdctool::kExitSuccess;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
    if (address == "localhost" || address == "::1") return true;
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1) return (ntohl(parsed.s_addr) >> 24) == 127;
    return false;
}

int RunServer(const ServeSettings& settings, std::ostream& out, std::ostream& log) {
    Server server(settings, log);
    return server.Run(out);
}

}  // namespace sdcserve
