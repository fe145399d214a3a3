#include "online/RequestRunner.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "online/Http.h"
#include "win/MessageIds.h"

namespace kv {

namespace {

// Posted by a worker when its request is over; WPARAM is the request's serial number.
constexpr UINT kRequestDone = WM_KVREQUESTDONE;

}  // namespace

// What a worker and the UI thread share; the worker keeps it alive until it is done, also
// after the runner is gone.
struct RequestRunner::Job {
    std::wstring url;
    unsigned timeoutMs = 0;
    unsigned serial = 0;
    HWND window = nullptr;
    RequestResult result;
    std::atomic<bool> done{false};       // result written (release), read after (acquire)
    std::atomic<bool> abandoned{false};  // nobody waits for the result any more
};

RequestRunner::RequestRunner() {
    RegisterClassOnce(L"KvRequestRunner", 0);
    CreateWnd(L"KvRequestRunner", L"", 0, 0, 0, 0, 0, 0, HWND_MESSAGE);
}

RequestRunner::~RequestRunner() {
    Shutdown();
    if (HWND w = WindowHandle()) {
        // The object is going: no message may reach WndProc from here on.
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
}

void RequestRunner::Shutdown() {
    closed_ = true;
    if (running_) running_->abandoned = true;
    running_.reset();
    done_ = nullptr;
}

bool RequestRunner::Start(const std::wstring& url, unsigned readTimeoutMs, Completion done) {
    if (closed_ || running_ || (busy_ && !completing_) || !WindowHandle()) return false;
    auto job = std::make_shared<Job>();
    job->url = url;
    job->timeoutMs = readTimeoutMs;
    job->serial = ++serial_;
    job->window = WindowHandle();
    try {
        std::thread([job] {
            RequestResult r;
            try {
                r.ok = HttpGetBody(job->url, job->timeoutMs, r.body);
            } catch (...) {
                r = RequestResult{};  // out of memory: a failed request
            }
            job->result = std::move(r);
            job->done.store(true, std::memory_order_release);
            if (!job->abandoned) PostMessageW(job->window, kRequestDone, job->serial, 0);
        }).detach();
    } catch (const std::system_error&) {
        return false;  // no thread to be had
    }
    running_ = std::move(job);
    done_ = std::move(done);
    SetBusy(true);
    return true;
}

LRESULT RequestRunner::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRequestDone) {
        if (running_ && running_->serial == wp && running_->done.load(std::memory_order_acquire)) Finish();
        return 0;
    }
    return WindowBase::WndProc(msg, wp, lp);
}

void RequestRunner::Finish() {
    RequestResult result = std::move(running_->result);
    running_.reset();
    Completion done = std::move(done_);
    done_ = nullptr;
    // The command stays busy while its completion shows its boxes; a request started from
    // there keeps it busy until that one's completion is over.
    completing_ = true;
    struct Reset {
        RequestRunner* self;
        ~Reset() {
            self->completing_ = false;
            if (!self->running_ && !self->closed_) self->SetBusy(false);
        }
    } reset{this};
    if (done) done(result);
}

void RequestRunner::SetBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    if (onBusyChanged) onBusyChanged(busy);
}

}  // namespace kv
