// A dial-up provider for tests: its entries and their stored parameters,
// and a connection attempt that replays notifications before Dial returns.
#pragma once

#include "monitor/core/DialupTask.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kirva::monitor::testing {

struct Notice
{
    int state;
    unsigned error;
};

class ReplayProvider final : public DialupProvider
{
public:
    bool Has(const std::string& function) const override { return !missing.count(function); }
    unsigned Dial(const DialParams& params, std::uintptr_t& handle, DialNotify notify) override
    {
        dialled.push_back(params);
        handle = 0x51;
        for (const Notice& notice : notices)
            notify(0, notice.state, notice.error);
        return result;
    }
    unsigned GetEntryParams(DialParams& params) override
    {
        const auto found = stored.find(params.entry);
        if (found != stored.end())
            params = found->second;
        return 0;
    }
    unsigned EnumEntries(std::vector<std::string>& out) override
    {
        out = entries;
        return enumResult;
    }
    unsigned HangUp(std::uintptr_t handle) override
    {
        hungUp.push_back(handle);
        return hangUpResult;
    }
    std::set<std::string> missing;
    std::vector<Notice> notices;
    unsigned result = 0;
    std::vector<DialParams> dialled;
    std::map<std::string, DialParams> stored;
    std::vector<std::string> entries;
    unsigned enumResult = 0;
    std::vector<std::uintptr_t> hungUp;
    unsigned hangUpResult = 0;
};

}  // namespace kirva::monitor::testing
