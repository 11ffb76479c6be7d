// kirva-recorder-dialogs: opens one of the recorder's step dialogs on sample
// rules, to look at it or (with --png) to save its picture and end.
#include "dralcet/recorder/steps/StepDialogs.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "dralcet/scriptparser/Parser.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include "widgets/ui/RuleWidgets.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* kUsage = "Usage: kirva-recorder-dialogs text|date|sleep|sentrels [--png FILE]\n";

const wchar_t kSampleRules[] =
    L"<sentrels_prefs nextRuleID=\"5\" nextTestID=\"12\"><sentrels>"
    L"<sentrel v=\"1\"><sentrel_id>1</sentrel_id><sentrel_severity>2</sentrel_severity>"
    L"<sentrel_name>Pages without a title</sentrel_name><sentrel_description></sentrel_description>"
    L"<sentrel_statement>11</sentrel_statement><sentrel_category>Content</sentrel_category>"
    L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>2</sentrel_id><sentrel_severity>1</sentrel_severity>"
    L"<sentrel_name>Copyright notice missing</sentrel_name><sentrel_description></sentrel_description>"
    L"<sentrel_statement>11</sentrel_statement><sentrel_category>Content</sentrel_category>"
    L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>3</sentrel_id><sentrel_severity>1</sentrel_severity>"
    L"<sentrel_name>Images without alt text</sentrel_name><sentrel_description></sentrel_description>"
    L"<sentrel_statement>11</sentrel_statement><sentrel_category>Accessibility</sentrel_category>"
    L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
    L"</sentrels><sentrel_tests>"
    L"<sentrel_test><sentrelt_id>11</sentrelt_id><sentrelt_description>a</sentrelt_description>"
    L"<sentrelt_regex count=\"0\" op=\"2\" flags=\"0\">&lt;a </sentrelt_regex></sentrel_test>"
    L"</sentrel_tests></sentrels_prefs>";

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string name = argv[1];
    std::string png;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--png") == 0)
            png = argv[++i];
    QApplication application(argc, argv);
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KirvaRecorder", L"service");
    auto parser = kirva::com::MakeComObject<CParser>();
    parser->InitializeForOutput(L"Sample", L"HOST\\user", 4, 0, L"");
    dralcet::recorder::QtStepUi ui;

    std::unique_ptr<QDialog> dialog;
    if (name == "text") {
        dialog = std::make_unique<dralcet::recorder::CTextTest>(parser.get(), L"0", L"Welcome to the members area", ui);
    } else if (name == "date") {
        dialog = std::make_unique<dralcet::recorder::CDateTestDlg>(parser.get(), ui);
    } else if (name == "sleep") {
        dialog = std::make_unique<dralcet::recorder::CSleepDlg>(parser.get());
    } else if (name == "sentrels") {
        // The sample rules go into the preferences of this home only.
        if (!std::getenv("KIRVA_HOME")) {
            std::fputs("kirva-recorder-dialogs: sentrels needs KIRVA_HOME (a home of sample preferences)\n", stderr);
            return 2;
        }
        CComponentPrefs().setPreferences(5, L"Sentrels", kSampleRules);
        auto sentrels = std::make_unique<dralcet::recorder::CSentrels2>(
            parser.get(), L"http://www.example.test/members/index.html", ui);
        sentrels->rules().AddSet(true, {2});
        sentrels->FillSetTree();
        sentrels->ruleTree().expandAll();
        sentrels->ruleTree().model().CheckRules({1, 3});
        dialog = std::move(sentrels);
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (png.empty())
        return dialog->exec() == QDialog::Accepted ? 0 : 1;
    dialog->show();
    QTimer::singleShot(300, [&] {
        const bool saved = dialog->grab().save(QString::fromStdString(png), "PNG");
        application.exit(saved ? 0 : 1);
    });
    return application.exec();
}
