#include "scanner/record/LinkProperty.h"

namespace {
std::unique_ptr<CUri> CloneOf(const std::unique_ptr<CUri>& uri) { return uri ? uri->clone() : nullptr; }
}  // namespace

LinkProperty::LinkProperty(const LinkProperty& other)
    : m_nOutboundType(other.m_nOutboundType),
      m_nRequestType(other.m_nRequestType),
      m_nKind(other.m_nKind),
      m_pUri(CloneOf(other.m_pUri)),
      m_strOutUri(other.m_strOutUri),
      m_nResourceId(other.m_nResourceId),
      m_pReferrer(other.m_pReferrer),
      m_nParentId(other.m_nParentId),
      m_nRedirectionCount(other.m_nRedirectionCount),
      m_nLevelFound(other.m_nLevelFound),
      m_nImgWidth(other.m_nImgWidth),
      m_nImgHeight(other.m_nImgHeight),
      m_strTag(other.m_strTag),
      m_strPlugin(other.m_strPlugin),
      m_bOrphan(other.m_bOrphan)
{
}

const CStdStr& LinkProperty::key() const
{
    static const CStdStr none;
    if (!m_strOutUri.empty())
        return m_strOutUri;
    return m_pUri ? m_pUri->key() : none;
}

LinkProperty& LinkProperty::operator=(const LinkProperty& other)
{
    if (this != &other) {
        LinkProperty copy(other);
        *this = std::move(copy);
    }
    return *this;
}
