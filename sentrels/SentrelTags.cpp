// Reading rules and tests from their stored XML form. The readers walk the
// elements in document order, so the order of the child elements is part of
// the format.
#include "common/xtree/XTree.h"
#include "platform/core/Format.h"
#include "sentrels/Sentrel.h"
#include "sentrels/SentrelTest.h"

#include <array>
#include <cwchar>
#include <type_traits>
#include <utility>

namespace {

// Moves to the next element and returns it when it has that name.
const CXTreeNode* Next(CXTreeIterator& it, const wchar_t* name)
{
    ++it;
    return it.node() && it->isNamed(name) ? it.node() : nullptr;
}

// The attribute's text; missing ones are empty, which reads as 0.
CStdStr Attribute(const CXTreeNode& node, const wchar_t* name)
{
    return node.getAttribute(name);
}

// A rule's child elements in their stored order, with the fields they hold;
// the site-rule element follows from version 1 on.
template <class F>
auto RuleChildren(F& f)
{
    using Text = std::conditional_t<std::is_const_v<F>, const CStdStr*, CStdStr*>;
    return std::array<std::pair<const wchar_t*, Text>, 6>{{
        {L"sentrel_id", &f.id},
        {L"sentrel_severity", &f.severity},
        {L"sentrel_name", &f.name},
        {L"sentrel_description", &f.description},
        {L"sentrel_statement", &f.statement},
        {L"sentrel_category", &f.category},
    }};
}

}  // namespace

bool CSentrel::readTags(const CXTreeIterator& position)
{
    CXTreeIterator it = position;
    if (!it.node() || !it->isNamed(L"sentrel"))
        return false;
    Fields f;
    f.version = static_cast<int>(std::wcstol(it->getAttribute(L"v"), nullptr, 10));
    for (const auto& [name, text] : RuleChildren(f)) {
        const CXTreeNode* node = Next(it, name);
        if (!node)
            return false;
        *text = node->text();
    }
    if (f.version >= 1) {
        const CXTreeNode* node = Next(it, L"sentrel_siteruleresourceid");
        if (!node)
            return false;
        f.siteRule = node->text();
    }
    *this = CSentrel(std::move(f));
    return true;
}

bool CSentrelTest::readTags(const CXTreeIterator& position)
{
    m_regexes.clear();
    m_partNumbers.clear();
    CXTreeIterator it = position;
    if (!it.node() || !it->isNamed(L"sentrel_test"))
        return false;
    Fields f;
    const CXTreeNode* id = Next(it, L"sentrelt_id");
    const CXTreeNode* description = id ? Next(it, L"sentrelt_description") : nullptr;
    const CXTreeNode* expression = description ? Next(it, L"sentrelt_regex") : nullptr;
    if (!expression)
        return false;
    f.id = id->text();
    f.description = description->text();
    f.expression = expression->text();
    f.count = Attribute(*expression, L"count");
    f.op = Attribute(*expression, L"op");
    f.flags = Attribute(*expression, L"flags");
    f.chained = Attribute(*expression, L"chained_expr");
    if (const CXTreeNode* applyTo = Next(it, L"apply_to"))
        f.target = Attribute(*applyTo, L"target");
    *this = CSentrelTest(std::move(f));
    return true;
}

CXTreeNode* CSentrel::writeTags(CXTree& tree, CXTreeNode* parent) const
{
    CXTreeNode* rule = tree.insertElementWithAttributes(L"sentrel", L"", parent, true,
                                                       {{L"v", kirva::fmt::Wide(L"%d", m_fields.version)}});
    if (!rule)
        return nullptr;
    for (const auto& [name, text] : RuleChildren(m_fields))
        if (!tree.insertElement(name, *text, rule, true))
            return nullptr;
    if (m_fields.version >= 1 && !tree.insertElement(L"sentrel_siteruleresourceid", m_fields.siteRule, rule, true))
        return nullptr;
    return rule;
}

CXTreeNode* CSentrelTest::writeTags(CXTree& tree, CXTreeNode* parent) const
{
    CXTreeNode* test = tree.insertElement(L"sentrel_test", L"", parent, true);
    if (!test || !tree.insertElement(L"sentrelt_id", m_fields.id, test, true) ||
        !tree.insertElement(L"sentrelt_description", m_fields.description, test, true))
        return nullptr;
    XTreeAttributes attributes;
    const std::pair<const wchar_t*, const CStdStr*> named[] = {
        {L"count", &m_fields.count}, {L"op", &m_fields.op}, {L"flags", &m_fields.flags},
        {L"chained_expr", &m_fields.chained}};
    for (const auto& [name, text] : named)
        if (!text->empty())
            attributes.emplace_back(name, *text);
    if (!tree.insertElementWithAttributes(L"sentrelt_regex", m_fields.expression, test, true, attributes))
        return nullptr;
    if (!m_fields.target.empty() &&
        !tree.insertElementWithAttributes(L"apply_to", L"", test, true, {{L"target", m_fields.target}}))
        return nullptr;
    return test;
}
