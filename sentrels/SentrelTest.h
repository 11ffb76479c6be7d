// CSentrelTest: one test of a content rule. It counts the matches of a regular
// expression (or of a chain of expressions) in a resource's body or headers;
// `op` and `count` say how many are wanted (0 fewer than, 1 exactly, 2 more
// than). Fields keep their stored texts; the compiled expressions are made
// once when the content is set and shared by every copy of the test.
#pragma once

#include "sentrels/BcpColumns.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <boost/regex.hpp>

#include <vector>

class CBinaryFile;
class CXTree;
class CXTreeIterator;
class CXTreeNode;

class CSentrelTest
{
public:
    // The stored form: element texts and the attribute texts of the expression.
    struct Fields
    {
        CStdStr id;           // sentrelt_id
        CStdStr description;  // sentrelt_description
        CStdStr expression;   // sentrelt_regex
        CStdStr count, op, flags, chained;  // its attributes count, op, flags, chained_expr
        CStdStr target;       // apply_to target
    };

    CSentrelTest();  // default content: empty elements, no attributes
    // Throws boost::regex_error when the expression does not compile.
    CSentrelTest(DWORD id, const CStdStr& description, const CStdStr& expression, int count, int op, DWORD flags,
                 bool chained, int target);
    // Takes a stored test, filling the defaults (chained_expr "0", target
    // "buffer"), and compiles it; throws boost::regex_error like the constructor.
    explicit CSentrelTest(Fields fields);

    void initTags();
    // Reads a `sentrel_test` element with `sentrelt_id`, `sentrelt_description`
    // and `sentrelt_regex` after it, then an optional `apply_to`, and compiles
    // the expression (boost::regex_error when it does not compile); false when
    // the elements are not there in that order.
    bool readTags(const CXTreeIterator& position);
    // Appends the stored form (a `sentrel_test` element as readTags reads it)
    // below parent; null when the tree refuses it.
    CXTreeNode* writeTags(CXTree& tree, CXTreeNode* parent) const;
    // The test as one `SentrelTest` tag text with the number of the task that
    // uses it (values encoded), and in readable lines.
    CStdStr toTaskXml(int task) const;
    CStdStr toText() const;
    const Fields& fields() const { return m_fields; }

    DWORD id() const;
    int target() const;  // 0 body, 1 request headers, 2 response headers
    bool chained() const;
    int count() const;
    int op() const;
    DWORD syntaxFlags() const;

    // The compiled expression of a chain index with what goes with it; null
    // when nothing could be compiled. A plain test ignores the index.
    const boost::wregex* regex(bool& chained, DWORD& expressionCount, int& count, int& op, int& partNumber,
                               int chainIndex) const;

    // The test's line of the `SentrelTests` bulk-load file.
    CStdStr bcpRow(long scanId, const CStdStr& fieldTerminator, const CStdStr& rowTerminator,
                   const ColumnSizes& sizes, const TextFilter& filter) const;
    bool appendBcpRow(CBinaryFile& file, long scanId, const CStdStr& fieldTerminator, const CStdStr& rowTerminator,
                      const ColumnSizes& sizes, const TextFilter& filter) const;

    // Target numbers and their attribute texts.
    static int TargetNumber(const CStdStr& text);
    static const wchar_t* TargetText(int target);  // null for an unknown number

private:
    void compile();

    Fields m_fields;
    std::vector<boost::wregex> m_regexes;  // in chain order
    std::vector<int> m_partNumbers;        // sub-match number of each part
};
