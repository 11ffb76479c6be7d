#include "platform/com/Interface.h"

#include <mutex>
#include <unordered_map>

namespace kirva::com {
namespace {
struct Marshallers
{
    std::mutex lock;
    std::unordered_map<IID, Marshaller> byIid;
};
Marshallers& Table()
{
    static Marshallers table;
    return table;
}
}  // namespace

void RegisterMarshaller(const Marshaller& marshaller)
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    t.byIid.emplace(marshaller.iid, marshaller);
}

const Marshaller* FindMarshaller(REFIID iid)
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.byIid.find(iid);
    return it == t.byIid.end() ? nullptr : &it->second;
}

}  // namespace kirva::com
