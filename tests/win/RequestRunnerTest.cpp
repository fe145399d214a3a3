// Service requests off the UI thread: the completion comes back on this thread through its
// messages, one command at a time, and a runner that is shut down calls nothing back.
#include "online/RequestRunner.h"

#include <gtest/gtest.h>

#include "support/ServiceSupport.h"  // winsock2.h before windows.h

#include <string>
#include <vector>

using namespace kvtest;

namespace {

std::wstring Probe(const std::wstring& query) {
    return ServiceUrl() + L"/kv-probe.php?" + query;
}

class RequestRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ServiceUrl().empty()) << "the update service was not started";
        runner.onBusyChanged = [this](bool busy) { busyChanges.push_back(busy); };
    }
    kv::RequestRunner runner;
    std::vector<bool> busyChanges;
};

TEST_F(RequestRunnerTest, TheCompletionRunsOnThisThreadWhileItsMessagesFlow) {
    const DWORD thread = GetCurrentThreadId();
    std::wstring got;
    DWORD ranOn = 0;
    ASSERT_TRUE(runner.Start(Probe(L"delay=300&body=slow"), 5000, [&](kv::RequestResult& r) {
        got = r.ok ? r.body.Text : L"(failed)";
        ranOn = GetCurrentThreadId();
    }));
    EXPECT_TRUE(runner.Busy());
    EXPECT_TRUE(got.empty()) << "Start returns before the answer";
    // Another command meanwhile is refused.
    EXPECT_FALSE(runner.Start(Probe(L"body=other"), 5000, [&](kv::RequestResult&) { got = L"other"; }));
    ASSERT_TRUE(WaitUntil([&] { return !got.empty(); }, 10000));
    EXPECT_EQ(got, L"slow");
    EXPECT_EQ(ranOn, thread);
    EXPECT_FALSE(runner.Busy());
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false}));
}

TEST_F(RequestRunnerTest, ACompletionMayStartTheCommandsNextRequestAndTheCommandStaysBusy) {
    std::vector<std::wstring> got;
    bool busyInFirst = false;
    ASSERT_TRUE(runner.Start(Probe(L"body=first"), 5000, [&](kv::RequestResult& first) {
        got.push_back(first.body.Text);
        busyInFirst = runner.Busy();
        EXPECT_TRUE(runner.Start(L"http://127.0.0.1:9/nothing", 2000,
                                 [&](kv::RequestResult& second) { got.push_back(second.ok ? L"answer" : L"failed"); }));
    }));
    ASSERT_TRUE(WaitUntil([&] { return got.size() == 2; }, 10000));
    EXPECT_EQ(got, (std::vector<std::wstring>{L"first", L"failed"}));
    EXPECT_TRUE(busyInFirst);
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false})) << "busy once for the whole command";
}

TEST_F(RequestRunnerTest, AfterShutdownNothingIsCalledBackAndNothingStarts) {
    bool called = false;
    ASSERT_TRUE(runner.Start(Probe(L"delay=300&body=late"), 5000, [&](kv::RequestResult&) { called = true; }));
    runner.Shutdown();
    EXPECT_FALSE(runner.Start(Probe(L"body=x"), 5000, [&](kv::RequestResult&) { called = true; }));
    // The service answers in order: once a later request is answered, the first answer is in.
    kv::RequestRunner later;
    bool laterDone = false;
    ASSERT_TRUE(later.Start(Probe(L"body=after"), 5000, [&](kv::RequestResult&) { laterDone = true; }));
    ASSERT_TRUE(WaitUntil([&] { return laterDone; }, 10000));
    PumpMessages();
    EXPECT_FALSE(called);
}

}  // namespace
