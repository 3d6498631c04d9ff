#include "platform/services/services.h"
#include "platform/services/services_internal.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

constexpr size_t kMaxUrlBytes = 8192;
// Pictures of a leaderboard page come many at once; more than this many connections at a time
// only queue (libcurl keeps the rest waiting inside the multi handle).
constexpr long kMaxConnections = 8;
constexpr long kMaxRedirects = 5;
// Bytes taken in per PollAll over all requests: libcurl reads whatever the socket holds, and a
// fast answer of megabytes would otherwise be copied within one frame. Beyond this the
// transfers pause until the next frame (about 15 MB/s at 60 frames a second).
constexpr size_t kFrameBudgetBytes = 256 * 1024;

}  // namespace

// The pool: every request ever handed out, reused after Release, and the multi handle.
struct WebRequestPool {
    CURLM* multi = nullptr;
    std::vector<std::unique_ptr<WebRequest>> requests;
    size_t inUse = 0;
    size_t frameBytes = 0;  // taken in during the current PollAll

    // Never destroyed: at exit, OpenSSL's own clean-up may already have run, and freeing a
    // secure transfer after it would touch freed state. The process's end frees everything.
    static WebRequestPool& Get() {
        static WebRequestPool& pool = *new WebRequestPool;
        return pool;
    }

    bool EnsureMulti() {
        if (multi) return true;
        static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!initialised) return false;
        multi = curl_multi_init();
        if (multi) curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxConnections);
        return multi != nullptr;
    }

    WebRequest* Acquire(const std::string& url, const WebRequestOptions& options) {
        WebRequest* request = nullptr;
        for (auto& candidate : requests)
            if (!candidate->inUse_) {
                request = candidate.get();
                break;
            }
        if (!request) {
            requests.push_back(std::unique_ptr<WebRequest>(new WebRequest()));
            request = requests.back().get();
        }
        request->url_ = url;
        request->body_.clear();
        request->error_.clear();
        request->postFields_.clear();
        request->options_ = options;
        request->status_ = 0;
        request->done_ = false;
        request->tooLarge_ = false;
        request->paused_ = false;
        request->inUse_ = true;
        request->curlError_[0] = '\0';
        ++inUse;
        return request;
    }

    // Called by libcurl with each piece of the answer. Returning less than offered aborts the
    // transfer, which is how an answer beyond the byte limit is stopped.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto& request = *static_cast<WebRequest*>(user);
        const size_t bytes = size * count;
        if (bytes > request.options_.maxBodyBytes - std::min(request.body_.size(), request.options_.maxBodyBytes)) {
            request.tooLarge_ = true;
            return 0;
        }
        WebRequestPool& pool = Get();
        if (pool.frameBytes >= kFrameBudgetBytes) {
            request.paused_ = true;  // libcurl keeps this piece and offers it again on resuming
            return CURL_WRITEFUNC_PAUSE;
        }
        pool.frameBytes += bytes;
        try {
            if (request.body_.capacity() < request.options_.maxBodyBytes && request.body_.empty())
                ReserveBody(request);
            request.body_.append(data, bytes);
        } catch (...) {
            return 0;  // no exception may cross libcurl's C frames
        }
        return bytes;
    }

    // Sizes the body once, before its first byte: doubling a buffer of megabytes would copy it
    // all within one frame. An unknown length reserves the limit; only the pages written are
    // ever backed by memory.
    static void ReserveBody(WebRequest& request) {
        curl_off_t length = -1;
        curl_easy_getinfo(static_cast<CURL*>(request.easy_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const size_t limit = request.options_.maxBodyBytes;
        request.body_.reserve(length >= 0 ? std::min(static_cast<size_t>(length), limit) : limit);
    }

    static void Finish(WebRequest& request, std::string error) {
        request.error_ = std::move(error);
        request.done_ = true;
    }

    // Sets up the transfer and hands it to the multi handle; fails the request on any error.
    void Start(WebRequest& request, bool post) {
        if (!IsWebAddress(request.url_)) return Finish(request, "unsupported address");
        if (!EnsureMulti()) return Finish(request, "network unavailable");
        CURL* easy = curl_easy_init();
        if (!easy) return Finish(request, "network unavailable");
        request.easy_ = easy;

        const auto& options = request.options_;
        // "> 0" also turns a NaN into the default.
        const double seconds = options.timeoutSeconds > 0 ? std::min(options.timeoutSeconds, 86400.0) : 10.0;
        const long timeoutMs = std::max(1L, static_cast<long>(seconds * 1000.0));
        curl_easy_setopt(easy, CURLOPT_URL, request.url_.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &request);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request.curlError_);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequestPool::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // A request released or timed out while its name is still being looked up must not
        // wait for the resolver thread: it is left to finish on its own.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
        // Only the web: a redirect to file://, ftp:// or anything else is refused as well.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Compressed answers are welcome; the byte limit counts the unpacked bytes.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Trolvane/0.1");
        if (post) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.postFields_.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postFields_.size()));
        }
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            Detach(request);
            Finish(request, "network unavailable");
        }
    }

    // Takes a transfer out of the multi handle and frees it.
    void Detach(WebRequest& request) {
        if (!request.easy_) return;
        CURL* easy = static_cast<CURL*>(request.easy_);
        if (multi) curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        request.easy_ = nullptr;
    }

    void Complete(WebRequest& request, CURLcode result) {
        CURL* easy = static_cast<CURL*>(request.easy_);
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        request.status_ = static_cast<int>(code);
        std::string error;
        if (request.tooLarge_ || result == CURLE_FILESIZE_EXCEEDED) {
            error = "too large";
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            error = "timeout";
        } else if (result != CURLE_OK) {
            error = request.curlError_[0] ? request.curlError_ : curl_easy_strerror(result);
        } else if (code >= 400) {
            error = "HTTP " + std::to_string(code);
        }
        Detach(request);
        Finish(request, std::move(error));
    }

    void Poll() {
        if (!multi) return;
        frameBytes = 0;
        for (auto& request : requests)
            if (request->paused_ && request->easy_) {
                request->paused_ = false;
                curl_easy_pause(static_cast<CURL*>(request->easy_), CURLPAUSE_CONT);
            }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            WebRequest* request = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
            if (request) Complete(*request, message->data.result);
        }
    }

    void Release(WebRequest& request) {
        if (!request.inUse_) return;
        Detach(request);
        request.inUse_ = false;
        request.done_ = true;
        // Answers may be large; do not keep their memory in the pool.
        std::string().swap(request.body_);
        --inUse;
    }
};

WebRequest* WebRequest::Get(const std::string& url, const WebRequestOptions& options) {
    WebRequestPool& pool = WebRequestPool::Get();
    WebRequest* request = pool.Acquire(url, options);
    pool.Start(*request, false);
    return request;
}

WebRequest* WebRequest::PostForm(const std::string& url,
                                 const std::vector<std::pair<std::string, std::string>>& fields,
                                 const WebRequestOptions& options) {
    WebRequestPool& pool = WebRequestPool::Get();
    WebRequest* request = pool.Acquire(url, options);
    request->postFields_ = EncodeWebForm(fields);
    pool.Start(*request, true);
    return request;
}

void WebRequest::PollAll() { WebRequestPool::Get().Poll(); }

size_t WebRequest::ActiveCount() { return WebRequestPool::Get().inUse; }

void WebRequest::ReleaseAll() {
    WebRequestPool& pool = WebRequestPool::Get();
    for (auto& request : pool.requests) pool.Release(*request);
}

void WebRequest::Release() { WebRequestPool::Get().Release(*this); }

bool IsWebAddress(std::string_view url) {
    if (url.empty() || url.size() > kMaxUrlBytes || !HasWebScheme(url)) return false;
    // libcurl's parser takes "http:/host" and "http:host" too: the checks above come first.
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    const std::string text(url);
    bool ok = curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    ok = ok && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        const std::string_view s(scheme);
        ok = (s == "http" || s == "https") && host && *host;
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return ok;
}
