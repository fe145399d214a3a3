// Size texts and click offsets as rule files hold them, met by windows of any size and
// place: a few rules and windows built from the input, two scan ticks over an in-memory
// desktop. The sanitizers watch the size comparison and the click-point arithmetic.
#include <cstdint>

#include "FuzzSupport.h"
#include "portable/FakeDesktop.h"
#include "rules/Engine.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    test::FakeDesktop desktop;
    test::Recorder recorder;
    RuleList rules;

    const int windowCount = in.Byte() % 4;
    for (int i = 0; i < windowCount; ++i) {
        test::FakeWindow w;
        w.title = in.Wide();
        w.cls = in.Wide();
        w.rect = {in.Int32(), in.Int32(), in.Int32(), in.Int32()};
        w.exe = in.Wide();
        w.pid = in.Byte() % 3;
        // A window that ignores the close request is met again by the next tick, which then
        // clicks at the rule's offsets.
        w.onClose = static_cast<test::FakeWindow::OnClose>(in.Byte() % 3);
        desktop.Add(std::move(w));
    }
    while (!in.Empty()) {
        TRuleInfo r;
        const uint8_t kind = in.Byte();
        r.Caption = kind & 1 ? std::wstring(L"*") : in.Wide();
        r.ClassName = in.Wide();
        r.Size = in.Wide();
        r.ProcName = in.Wide();
        r.ForceTerminate = kind & 2;
        r.MouseClk = kind & 4;
        r.OffsetX = in.Int32();
        r.OffsetY = in.Int32();
        rules.Append(std::move(r));
    }

    ScanEngine engine(desktop, rules, recorder);
    engine.Tick();
    engine.Tick();
    // Every block names one of the desktop's windows.
    for (const auto& [title, exe] : recorder.blocks) {
        bool known = false;
        for (const auto& w : desktop.windows) known = known || (w.title.substr(0, 249) == title && w.exe == exe);
        KV_FUZZ_CHECK(known);
    }
    return 0;
}
