// The serialisation archive of the class framework the older settings files
// were written with: a byte stream in one direction (loading or storing) of
// little-endian integers, counts and counted texts. Every read is bounded by
// the bytes left; reading past the end, or in the wrong direction, throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CArchiveException : public std::runtime_error
{
public:
    enum Cause { endOfFile, readOnly, writeOnly, badClass, badSchema };
    CArchiveException(Cause cause, const char* what) : std::runtime_error(what), m_cause(cause) {}
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

class CArchive;

// A record the archive writes with its class: the class's name and schema
// go before the first object of the class, a back reference after.
class CArchiveObject
{
public:
    virtual ~CArchiveObject() = default;
    virtual const char* ClassName() const = 0;
    virtual std::uint16_t Schema() const = 0;
    virtual void Serialize(CArchive& archive) = 0;
};

// The classes an archive can make by name while loading.
class CArchiveClasses
{
public:
    using Factory = std::function<std::unique_ptr<CArchiveObject>()>;
    // Always true (for a registration at namespace scope).
    static bool Register(const std::string& name, std::uint16_t schema, Factory factory);
    // The object of a class, or null when the class is not registered.
    static std::unique_ptr<CArchiveObject> Create(const std::string& name);
    // The schema the class writes; false when not registered.
    static bool SchemaOf(const std::string& name, std::uint16_t& schema);
};

class CArchive
{
public:
    // An archive that stores into its own buffer.
    CArchive();
    // An archive that loads from these bytes (kept by the caller).
    explicit CArchive(std::string_view bytes);

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }
    const std::string& stored() const { return m_out; }

    void WriteInt32(std::int32_t value);
    std::int32_t ReadInt32();
    // The framework's element count: 16 bits, or 0xFFFF and then 32 bits.
    void WriteCount(std::uint32_t count);
    std::uint32_t ReadCount();
    void WriteBytes(std::string_view bytes);
    std::string ReadBytes(std::size_t count);

    // A counted 8-bit text (the ANSI code page): the length in one byte below
    // 255, else 0xFF and 16 bits below 0xFFFE, else 0xFF, 0xFFFF and 32 bits;
    // then the bytes. A text stored in the 16-bit form (0xFF, 0xFFFE, then a
    // counted length of UTF-16 units) is read too.
    void WriteText(const std::wstring& text);
    std::wstring ReadText();
    // The 16-bit form: 0xFF, 0xFFFE, the length in UTF-16 units in the counted
    // form above, then the units little-endian.
    void WriteWideText(const std::wstring& text);

    // An object with its class tag: null as 0; the first object of a class
    // after 0xFFFF, the schema, and the name as a 16-bit counted text; a later
    // object of the class after 0x8000 | the class's index; an object written
    // before as its index. Classes and objects share one count from 1; an
    // index from 0x7FFF on goes as 0x7FFF and 32 bits (0x80000000 | index
    // for a class).
    void WriteObject(const CArchiveObject* object);
    // The object read back (the same one for a back reference; null for 0).
    // A class not registered, or read with another schema, throws.
    std::shared_ptr<CArchiveObject> ReadObject();

    // Position of the next byte to load (a reader may go back to it).
    std::size_t position() const { return m_at; }
    void seek(std::size_t position);
    std::size_t remaining() const { return m_in.size() - m_at; }

private:
    void needLoading() const;
    void needStoring() const;
    std::uint64_t readLittleEndian(std::size_t size);
    void writeLittleEndian(std::uint64_t value, std::size_t size);
    std::size_t readTextLength();
    void writeTextLength(std::size_t length);

    void writeIndexTag(std::uint32_t index, bool isClass);

    bool m_storing;
    // Storing: the index of each class and object written.
    std::unordered_map<std::string, std::uint32_t> m_storedClasses;
    std::unordered_map<const CArchiveObject*, std::uint32_t> m_storedObjects;
    // Loading: by index, the class name or the object read.
    struct Loaded
    {
        std::string className;
        std::shared_ptr<CArchiveObject> object;
    };
    std::vector<Loaded> m_loaded{Loaded{}};
    std::uint32_t m_nextIndex = 1;
    std::string m_out;
    std::string_view m_in;
    std::size_t m_at = 0;
};
