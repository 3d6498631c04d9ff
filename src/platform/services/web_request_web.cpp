// Web requests in the browser: the same pool and API as the desktop's, on emscripten's fetch
// (XMLHttpRequest). The browser runs the transfers; its answers arrive between frames and are
// handed to the game in PollAll, as on the desktop. Another origin must send CORS headers.

#include "platform/services/services.h"
#include "platform/services/services_internal.h"

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
constexpr size_t kMaxUrlBytes = 8192;

// 1 when the browser parses the address as http(s) with a host.
EM_JS(int, trolvane_is_web_address, (const char* url), {
    try {
        const u = new URL(UTF8ToString(url));
        return (u.protocol === 'http:' || u.protocol === 'https:') && u.hostname.length > 0 ? 1 : 0;
    } catch (e) {
        return 0;
    }
});
}  // namespace

struct WebRequestPool {
    std::vector<std::unique_ptr<WebRequest>> requests;
    size_t inUse = 0;

    // The browser's transfer of a request (null when none runs).
    static emscripten_fetch_t* FetchOf(WebRequest& request) { return static_cast<emscripten_fetch_t*>(request.easy_); }

    static WebRequestPool& Get() {
        static WebRequestPool pool;
        return pool;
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
        request->paused_ = false;  // here: the browser's answer has arrived, for PollAll to apply
        request->inUse_ = true;
        ++inUse;
        return request;
    }

    static void Finish(WebRequest& request, std::string error) {
        request.error_ = std::move(error);
        request.done_ = true;
    }

    // Called by the browser's event loop. A late answer for a request released or reused since
    // carries another fetch than the one the request holds, and is dropped.
    static void OnAnswer(emscripten_fetch_t* fetch) {
        auto* request = static_cast<WebRequest*>(fetch->userData);
        if (!request || !request->inUse_ || FetchOf(*request) != fetch) return;
        request->paused_ = true;
    }
    static void OnProgress(emscripten_fetch_t* fetch) {
        auto* request = static_cast<WebRequest*>(fetch->userData);
        if (!request || !request->inUse_ || FetchOf(*request) != fetch) return;
        if (fetch->totalBytes > request->options_.maxBodyBytes) {
            request->tooLarge_ = true;
            request->paused_ = true;
        }
    }

    void Start(WebRequest& request, bool post) {
        if (!IsWebAddress(request.url_)) return Finish(request, "unsupported address");
        const auto& options = request.options_;
        // "> 0" also turns a NaN into the default.
        const double seconds = options.timeoutSeconds > 0 ? std::min(options.timeoutSeconds, 86400.0) : 10.0;
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, post ? "POST" : "GET");
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.timeoutMSecs = static_cast<unsigned>(std::max(1.0, seconds * 1000.0));
        attr.onsuccess = &OnAnswer;
        attr.onerror = &OnAnswer;
        attr.onprogress = &OnProgress;
        attr.userData = &request;
        static const char* const kFormHeaders[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
        if (post) {
            attr.requestHeaders = kFormHeaders;
            attr.requestData = request.postFields_.data();
            attr.requestDataSize = request.postFields_.size();
        }
        emscripten_fetch_t* fetch = emscripten_fetch(&attr, request.url_.c_str());
        if (!fetch) return Finish(request, "network unavailable");
        request.easy_ = fetch;
    }

    // Takes the transfer from the browser (aborting one under way) and frees it.
    void Detach(WebRequest& request) {
        emscripten_fetch_t* fetch = FetchOf(request);
        if (!fetch) return;
        request.easy_ = nullptr;  // first: closing a running fetch calls its error handler at once
        emscripten_fetch_close(fetch);
    }

    void Complete(WebRequest& request) {
        emscripten_fetch_t* fetch = FetchOf(request);
        const int status = fetch->status;
        std::string error;
        if (request.tooLarge_ || fetch->numBytes > request.options_.maxBodyBytes) {
            error = "too large";
        } else if (status == 0) {
            // The browser tells no more than this: a refused connection, a name that does not
            // resolve and an answer without the CORS headers all look alike. A timeout ends
            // before the answer was done.
            error = fetch->readyState < 4 ? "timeout" : "network error";
        } else {
            request.body_.assign(fetch->data ? fetch->data : "", static_cast<size_t>(fetch->numBytes));
            if (status >= 400) error = "HTTP " + std::to_string(status);
        }
        request.status_ = status;
        Detach(request);
        Finish(request, std::move(error));
    }

    void Poll() {
        for (auto& request : requests)
            if (request->inUse_ && request->paused_ && FetchOf(*request)) {
                request->paused_ = false;
                Complete(*request);
            }
    }

    void Release(WebRequest& request) {
        if (!request.inUse_) return;
        Detach(request);
        request.inUse_ = false;
        request.done_ = true;
        request.paused_ = false;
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
    const std::string text(url);
    return trolvane_is_web_address(text.c_str()) != 0;
}
