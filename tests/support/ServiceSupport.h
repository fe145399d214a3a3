// The reference update service that the test run starts on loopback (tests/service/serve.sh,
// a CTest fixture): its address, and the settings and database file through which a test
// decides what it answers.
#pragma once

#include <windows.h>

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace kvtest {

// The service's folder: beside the test programs, where serve.sh keeps its state.
inline std::wstring ServiceDir() {
    return ProgramPath(L"service");
}
inline std::wstring ServiceFile(const std::wstring& name) {
    return ServiceDir() + L"\\" + name;
}

// "http://127.0.0.1:PORT", or "" when the service was not started.
inline std::wstring ServiceUrl() {
    std::string url = ReadFileBytes(ServiceFile(L"url"));
    return std::wstring(url.begin(), url.end());
}

inline void WriteServiceFile(const std::wstring& name, const std::string& bytes) {
    HANDLE h = CreateFileW(ServiceFile(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(h);
}

// What the service announces (its service.ini, UTF-8; values cannot hold a double quote).
struct ServiceConfig {
    int softBuildDate = 160706;
    std::string version = "3.01";
    std::string downpage = "http://kestrevo.test/download";
    std::string whatsnew = "Kestrevo 3.01";
    std::string databaseFile = "PublicData.txt";  // relative to the service folder
    std::string databaseUrl;                      // empty: the service's own act=getlib
    int ruleinfoMax = 4096;
};

inline void WriteServiceConfig(const ServiceConfig& c) {
    WriteServiceFile(L"service.ini",
                     "environment = \"development\"\nsoft_builddate = " + std::to_string(c.softBuildDate) +
                         "\nsoft_version = \"" + c.version + "\"\ndownpage = \"" + c.downpage + "\"\nwhatsnew = \"" +
                         c.whatsnew + "\"\ndatabase_file = \"" + c.databaseFile + "\"\ndatabase_url = \"" +
                         c.databaseUrl +
                         "\"\ndsn = \"sqlite:reports.sqlite\"\nruleinfo_max = " + std::to_string(c.ruleinfoMax) + "\n");
}

// The database the service offers (its PublicData.txt).
inline void WriteServiceDatabase(const std::string& bytes) {
    WriteServiceFile(L"PublicData.txt", bytes);
}

// Starts Winsock and listens on a free loopback port; the caller closes the socket and
// calls WSACleanup.
inline SOCKET ListenOnLoopback(int backlog, unsigned short& port) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, backlog);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

// A loopback listening socket that accepts connections (the system completes the handshake)
// and never answers; closing it leaves a port where nothing listens.
class SilentServer {
public:
    SilentServer() { s_ = ListenOnLoopback(8, port_); }
    ~SilentServer() {
        Close();
        WSACleanup();
    }
    void Close() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
        s_ = INVALID_SOCKET;
    }
    std::wstring Base() const { return L"http://127.0.0.1:" + std::to_wstring(port_); }
    std::wstring Url() const { return Base() + L"/checknew.php?act=chknew"; }

private:
    SOCKET s_ = INVALID_SOCKET;
    unsigned short port_ = 0;
};

// A loopback server that answers every request at once with `answer`, except those whose path
// begins with "/held": it holds them until Release, then answers each (and every later one at
// once) with `heldAnswer`. It counts the requests, so a test knows when one has arrived and
// that no other came.
class HeldServer {
public:
    HeldServer(std::string answer, std::string heldAnswer)
        : answer_(std::move(answer)), heldAnswer_(std::move(heldAnswer)) {
        listener_ = ListenOnLoopback(8, port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HeldServer() {
        stop_ = true;
        Release();
        closesocket(listener_);
        thread_.join();
        CloseHandle(released_);
        WSACleanup();
    }
    std::wstring Base() const { return L"http://127.0.0.1:" + std::to_wstring(port_); }
    std::wstring HeldBase() const { return Base() + L"/held"; }
    int Requests() const { return requests_; }
    void Release() { SetEvent(released_); }
    void SetAnswer(std::string answer) {
        std::lock_guard lock(m_);
        answer_ = std::move(answer);
    }

private:
    void Serve() {
        for (;;) {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, n);
            }
            ++requests_;
            const bool held = head.rfind("GET /held", 0) == 0;
            if (held) WaitForSingleObject(released_, INFINITE);
            if (!stop_) {
                std::string body;
                {
                    std::lock_guard lock(m_);
                    body = held ? heldAnswer_ : answer_;
                }
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
                send(c, answer.data(), static_cast<int>(answer.size()), 0);
                shutdown(c, SD_SEND);
            }
            closesocket(c);
        }
    }

    std::mutex m_;
    std::string answer_, heldAnswer_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    HANDLE released_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread_;
};

}  // namespace kvtest
