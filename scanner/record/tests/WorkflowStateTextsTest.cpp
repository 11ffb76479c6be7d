#include "scanner/record/WorkflowStateTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(WorkflowStateTexts, StatesAndDescription)
{
    EXPECT_STREQ(WorkflowStateText(0), L"Ready");
    EXPECT_STREQ(WorkflowStateText(5), L"Parsing");
    EXPECT_STREQ(WorkflowStateText(18), L"Fatal State");
    EXPECT_STREQ(WorkflowStateText(19), L"Unknown");
    EXPECT_STREQ(WorkflowStateText(-1), L"Unknown");

    EXPECT_EQ(DescribeWorkflow(42, 3, nullptr), L"ID:     42\nStatus: Fetching\nLink is currently unset (NULL).");
    auto uri = createURIObject(L"http://127.0.0.1/a.htm", {}, true, false, 0);
    EXPECT_EQ(DescribeWorkflow(7, 99, uri.get()), L"ID:     7\nStatus: Unknown\nLink:   http://127.0.0.1/a.htm");
}

}  // namespace
