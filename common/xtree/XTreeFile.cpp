// Tree files: saved as text (UTF-16LE behind FF FE, or ANSI), replacing the
// file only once the new one is complete; loaded from either text form or the
// binary form, through the tree's file I/O object.
#include "common/buffer/DynBinBuffer.h"
#include "common/fileio/AtomicSave.h"
#include "common/fileio/FileIO.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"

void CXTree::setFileIO(base_transform_io* io, bool owns)
{
    if (m_ownedFileIO.get() != io)
        m_ownedFileIO.reset(owns ? io : nullptr);
    else if (!owns)
        m_ownedFileIO.release();
    m_fileIO = io;
}

base_transform_io& CXTree::fileIO()
{
    if (!m_fileIO)
        setFileIO(new CFileIO, true);
    return *m_fileIO;
}

bool CXTree::SaveXTreeToFile(const wchar_t* path, bool indent, bool ansi)
{
    try {
        base_transform_io& io = fileIO();
        CStdStr text;
        getXML(text, indent);
        const std::string bytes = ansi ? kirva::WideToAnsi(text) : "\xFF\xFE" + kirva::WideToUtf16LE(text);
        return SaveFileAtomically(io, path, [&](base_transform_io& file) {
            return bytes.empty() || file.fwrite_(bytes.data(), 1, bytes.size()) == bytes.size();
        });
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught in CXTree::SaveXTreeToFile()");
        return false;
    }
}

bool CXTree::LoadXTreeFromFile(const wchar_t* path)
{
    try {
        CDynBinBuffer buffer(1024);
        buffer.setFileIO(&fileIO(), false);
        if (!buffer.loadFromFile(path))
            return false;
        // The binary form is tried before any text conversion, so a binary
        // file (even a damaged one) is never read as text.
        if (parseBinary(buffer.data(), buffer.size()))
            return true;
        if (IsXTreeBinary(buffer.data(), buffer.size()))
            return false;
        if (!buffer.isUnicodeText() && !buffer.consvert(CDynBinBuffer::kAnsiToUnicode))
            return false;
        return parse(kirva::Utf16LEToWide(buffer.data(), buffer.size() & ~1u));
    } catch (...) {
        return false;
    }
}
