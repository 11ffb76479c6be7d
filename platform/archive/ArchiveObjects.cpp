// The archive's object tags and the registry of classes it makes by name.
#include "platform/archive/Archive.h"

#include <map>
#include <mutex>

namespace {

constexpr std::uint16_t kNullTag = 0;
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000;

struct ClassEntry
{
    std::uint16_t schema = 0;
    CArchiveClasses::Factory factory;
};

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, ClassEntry>& Registry()
{
    static std::map<std::string, ClassEntry> registry;
    return registry;
}

}  // namespace

bool CArchiveClasses::Register(const std::string& name, std::uint16_t schema, Factory factory)
{
    std::lock_guard guard(RegistryLock());
    Registry()[name] = ClassEntry{schema, std::move(factory)};
    return true;
}

std::unique_ptr<CArchiveObject> CArchiveClasses::Create(const std::string& name)
{
    Factory factory;
    {
        std::lock_guard guard(RegistryLock());
        const auto it = Registry().find(name);
        if (it == Registry().end())
            return nullptr;
        factory = it->second.factory;
    }
    return factory ? factory() : nullptr;
}

bool CArchiveClasses::SchemaOf(const std::string& name, std::uint16_t& schema)
{
    std::lock_guard guard(RegistryLock());
    const auto it = Registry().find(name);
    if (it == Registry().end())
        return false;
    schema = it->second.schema;
    return true;
}

void CArchive::writeIndexTag(std::uint32_t index, bool isClass)
{
    if (index < kBigObjectTag) {
        writeLittleEndian(isClass ? (kClassTag | index) : index, 2);
    } else {
        writeLittleEndian(kBigObjectTag, 2);
        writeLittleEndian(isClass ? (kBigClassTag | index) : index, 4);
    }
}

void CArchive::WriteObject(const CArchiveObject* object)
{
    needStoring();
    if (!object) {
        writeLittleEndian(kNullTag, 2);
        return;
    }
    if (const auto known = m_storedObjects.find(object); known != m_storedObjects.end()) {
        writeIndexTag(known->second, false);
        return;
    }
    const std::string name = object->ClassName();
    if (const auto known = m_storedClasses.find(name); known != m_storedClasses.end()) {
        writeIndexTag(known->second, true);
    } else {
        writeLittleEndian(kNewClassTag, 2);
        writeLittleEndian(object->Schema(), 2);
        writeLittleEndian(name.size(), 2);
        WriteBytes(name);
        m_storedClasses.emplace(name, m_nextIndex++);
    }
    m_storedObjects.emplace(object, m_nextIndex++);
    const_cast<CArchiveObject*>(object)->Serialize(*this);
}

std::shared_ptr<CArchiveObject> CArchive::ReadObject()
{
    needLoading();
    const auto tag = static_cast<std::uint16_t>(readLittleEndian(2));
    if (tag == kNullTag)
        return nullptr;
    std::string className;
    if (tag == kNewClassTag) {
        const auto schema = static_cast<std::uint16_t>(readLittleEndian(2));
        const auto length = static_cast<std::size_t>(readLittleEndian(2));
        className = ReadBytes(length);
        std::uint16_t known = 0;
        if (!CArchiveClasses::SchemaOf(className, known))
            throw CArchiveException(CArchiveException::badClass, "The archive names a class that is not known.");
        if (known != schema)
            throw CArchiveException(CArchiveException::badSchema, "The archive holds another schema of a class.");
        m_loaded.push_back(Loaded{className, nullptr});
    } else {
        std::uint32_t index = tag;
        bool isClass = false;
        if (tag == kBigObjectTag) {
            index = static_cast<std::uint32_t>(readLittleEndian(4));
            isClass = (index & kBigClassTag) != 0;
            index &= ~kBigClassTag;
        } else if (tag & kClassTag) {
            isClass = true;
            index = tag & ~kClassTag;
        }
        if (index == 0 || index >= m_loaded.size())
            throw CArchiveException(CArchiveException::badClass, "The archive refers to an entry it does not hold.");
        const Loaded& earlier = m_loaded[index];
        if (!isClass) {
            if (!earlier.object)
                throw CArchiveException(CArchiveException::badClass, "The archive refers to an object it does not hold.");
            return earlier.object;
        }
        if (earlier.object || earlier.className.empty())
            throw CArchiveException(CArchiveException::badClass, "The archive refers to a class it does not hold.");
        className = earlier.className;
    }
    std::shared_ptr<CArchiveObject> object(CArchiveClasses::Create(className));
    if (!object)
        throw CArchiveException(CArchiveException::badClass, "The archive names a class that is not known.");
    m_loaded.push_back(Loaded{std::string(), object});
    object->Serialize(*this);
    return object;
}
