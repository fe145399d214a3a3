// The service requests, off the UI thread: each request runs on a worker thread of its own,
// and its result comes back to the UI thread as a message to a hidden window of ours, where
// the caller's completion runs (and may show its boxes, and start the next request of the
// same command). The window, and with it the scan, never waits for the network.
//
// One command at a time: from the start of its first request until its last completion has
// returned, the runner is busy and refuses every other start; onBusyChanged tells the window
// to disable the commands meanwhile. Shutdown (the program ends) abandons a running request:
// its worker ends on its own (within the request's time budget, or with the process), and its
// completion never runs.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "online/ResponseBody.h"
#include "ui/Form.h"

namespace kv {

struct RequestResult {
    bool ok = false;    // the request got a 2xx answer (see HttpGetBody)
    ResponseText body;  // empty when !ok
};

class RequestRunner final : public ui::WindowBase {
public:
    using Completion = std::function<void(RequestResult& result)>;

    RequestRunner();
    ~RequestRunner() override;
    RequestRunner(const RequestRunner&) = delete;
    RequestRunner& operator=(const RequestRunner&) = delete;

    // A command's request runs, or its completion does.
    bool Busy() const { return busy_; }

    // Starts a GET of url (HttpGetBody with readTimeoutMs). Refused (false, nothing happens)
    // while another command is busy; from inside a completion the same command may start its
    // next request.
    bool Start(const std::wstring& url, unsigned readTimeoutMs, Completion done);

    // The program ends: a running request is abandoned and no request starts any more. A
    // completion that is showing a box when this happens stops after it (Closed()).
    void Shutdown();
    bool Closed() const { return closed_; }

    // Called with true when a command becomes busy and with false when it is done.
    std::function<void(bool busy)> onBusyChanged;

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    struct Job;
    void Finish();
    void SetBusy(bool busy);

    std::shared_ptr<Job> running_;  // the request in flight, if any
    Completion done_;
    bool busy_ = false;
    bool completing_ = false;  // a completion runs
    bool closed_ = false;
    unsigned serial_ = 0;
};

}  // namespace kv
