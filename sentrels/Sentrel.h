// CSentrel: a content rule. Its statement combines test ids with "&", "|" and
// parentheses; a site rule (non-empty site-rule text) is reported at most once
// per site. CFailedSentrel names a rule that failed and the test that made it.
#pragma once

#include "sentrels/BcpColumns.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <vector>

class CBinaryFile;
class CXTree;
class CXTreeIterator;
class CXTreeNode;

class CSentrel
{
public:
    // The stored form: the format version and the element texts in their order.
    struct Fields
    {
        int version = 1;        // attribute v
        CStdStr id;             // sentrel_id
        CStdStr severity;       // sentrel_severity
        CStdStr name;           // sentrel_name
        CStdStr description;    // sentrel_description
        CStdStr statement;      // sentrel_statement
        CStdStr category;       // sentrel_category
        CStdStr siteRule;       // sentrel_siteruleresourceid (read only from version 1 on)
    };

    CSentrel() { initTags(); }
    explicit CSentrel(Fields fields);

    void initTags();
    // Reads a `sentrel` element and its children, which must follow in their
    // order; false (and nothing changed) as soon as one is not the next element.
    bool readTags(const CXTreeIterator& position);
    const Fields& fields() const { return m_fields; }

    DWORD id() const;
    const CStdStr& statement() const { return m_fields.statement; }
    bool isSiteRule() const { return !m_fields.siteRule.empty(); }
    DWORD siteRuleResourceId() const;
    void setSiteRuleResourceId(DWORD resourceId);

    // The test ids the statement uses, in the order they appear.
    void parseStatement(std::vector<DWORD>& ids) const;
    void toText(CStdStr& text) const;
    // Appends the stored form (a `sentrel` element, every child present) below
    // parent; null when the tree refuses it.
    CXTreeNode* writeTags(CXTree& tree, CXTreeNode* parent) const;
    // The rule as a `Sentrel` tag text (indented) with the number of the task
    // that uses it, for the script player's result log.
    CStdStr toTaskXml(int task) const;
    // The rule's line of the `Sentrels` bulk-load file; a failed site rule's
    // resource id is shifted by the caller's offset.
    CStdStr bcpRow(long scanId, const CStdStr& fieldTerminator, const CStdStr& rowTerminator,
                   const ColumnSizes& sizes, const TextFilter& filter, DWORD resourceIdOffset) const;
    // Appends that line to the data file as UTF-16 text.
    bool appendBcpRow(CBinaryFile& file, long scanId, const CStdStr& fieldTerminator, const CStdStr& rowTerminator,
                      const ColumnSizes& sizes, const TextFilter& filter, DWORD resourceIdOffset) const;

private:
    Fields m_fields;
};

class CFailedSentrel
{
public:
    CFailedSentrel() = default;
    CFailedSentrel(DWORD ruleId, DWORD testId) : m_ruleId(ruleId), m_testId(testId) {}
    void set(DWORD ruleId, DWORD testId)
    {
        m_ruleId = ruleId;
        m_testId = testId;
    }
    DWORD ruleId() const { return m_ruleId; }
    DWORD testId() const { return m_testId; }
    bool operator==(const CFailedSentrel&) const = default;

private:
    DWORD m_ruleId = 0;
    DWORD m_testId = 0;
};
