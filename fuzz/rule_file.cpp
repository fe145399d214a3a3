// Rule files (PublicData.txt, PrivateData.txt) as they come from disk or a download: any
// bytes. The rules read from them must survive being written as PrivateData.txt and read
// again unchanged.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "rules/RuleFile.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool isPublic = size > 0 && (data[size - 1] & 1);
    const RuleFileParse parsed = ParseRuleFile(bytes, isPublic);

    KV_FUZZ_CHECK(parsed.Outcome == RuleFileOutcome::NoLines || parsed.Outcome == RuleFileOutcome::Malformed ||
                  parsed.Outcome == RuleFileOutcome::Loaded);
    if (parsed.Outcome == RuleFileOutcome::NoLines) {
        KV_FUZZ_CHECK(parsed.Rules.empty());
        return 0;
    }
    KV_FUZZ_CHECK((parsed.Outcome == RuleFileOutcome::Malformed) == (parsed.BadLine != 0));

    std::vector<RulePtr> rules;
    for (TRuleInfo r : parsed.Rules) {
        KV_FUZZ_CHECK(r.IsPublic == isPublic);
        KV_FUZZ_CHECK(RuleFieldsStorable(r));  // what was read from a line fits on a line
        r.IsPublic = false;
        rules.push_back(std::make_shared<const TRuleInfo>(std::move(r)));
    }
    const RuleFileParse again = ParseRuleFile(FormatPrivateRules(rules, 160706), false);
    KV_FUZZ_CHECK(again.Outcome == RuleFileOutcome::Loaded);
    KV_FUZZ_CHECK(again.BuildDate == L"160706");
    KV_FUZZ_CHECK(again.Rules.size() == rules.size());
    for (size_t i = 0; i < rules.size(); ++i) KV_FUZZ_CHECK(again.Rules[i] == *rules[i]);
    return 0;
}
