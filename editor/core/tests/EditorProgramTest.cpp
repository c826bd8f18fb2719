// The program folder follows the program's file, and the help command opens a help file of that
// folder through the user-interface services (scripted here) or says clearly that it cannot. The
// help pages lie beside the built program, one per window, with every topic and link they name.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "editor/core/EditorProgram.h"
#include "host/Exceptions.h"
#include "host/Forms.h"
#include "host/UIServices.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using test::TempDir;

TEST(EditorProgram, HelpOpensTheFileBesideTheProgram) {
    TempDir dir;
    SetApplicationExeName(dir.File("OstraEditor"));
    EXPECT_EQ(GetProgramFolder(), dir.Path() + "/");
    THeadlessUIServices services;
    TUIServicesScope scope(services);

    test::WriteAll(dir.File(COstraEdHelp), "<html><body><a name=\"context10\">Help</a></body></html>");
    ShowProgramHelp(COstraEdHelp, 10);
    ASSERT_EQ(services.HelpCalls().size(), 1u);
    EXPECT_EQ(services.HelpCalls()[0].FileName, dir.File("ostraed.html"));
    EXPECT_EQ(services.HelpCalls()[0].Context, 10);

    try {
        ShowProgramHelp("missing.html", 0);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open the help file \"" + dir.File("missing.html") + "\"");
    }
    SetApplicationExeName("");
}

TEST(EditorProgram, EveryWindowsHelpPageLiesBesideTheBuiltProgramWithItsTopicsAndLinks) {
    const std::filesystem::path folder = OSTRA_EDITOR_DATA_DIR;
    auto read = [&](const std::string& Page) { return test::ReadAll((folder / Page).string()); };
    // A page names an anchor as id="..." or name="...".
    auto hasAnchor = [](const std::string& Html, const std::string& Anchor) {
        return Html.find("id=\"" + Anchor + "\"") != std::string::npos ||
               Html.find("name=\"" + Anchor + "\"") != std::string::npos;
    };

    // Each window's page, and the application's help file, with the topic asked for.
    std::set<std::string> pages = {COstraHelp};
    for (const THelpTopic& topic : EditorHelpTopics()) {
        SCOPED_TRACE(topic.Window);
        const std::string html = read(topic.Page);
        ASSERT_FALSE(html.empty()) << topic.Page;
        if (topic.Context > 0) EXPECT_TRUE(hasAnchor(html, "context" + std::to_string(topic.Context)));
        EXPECT_TRUE(HasHelpPage(topic.Window));
        pages.insert(topic.Page);
    }
    EXPECT_EQ(HelpTopicOf("OrqPasswordDialog").Page, COstraHelp);
    EXPECT_TRUE(hasAnchor(read(COstraEdHelp), "context10"));

    // No page beside the program is left out, and every link of every page leads somewhere.
    std::set<std::string> besideProgram;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".html") besideProgram.insert(entry.path().filename().string());
    EXPECT_EQ(besideProgram, pages);
    const std::regex link("href=\"([^\"#:]*)(#([^\"]*))?\"");
    for (const std::string& page : pages) {
        const std::string html = read(page);
        for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1].str().empty() ? page : (*it)[1].str();
            SCOPED_TRACE(page + " -> " + it->str());
            ASSERT_TRUE(pages.count(target));
            if ((*it)[3].matched) EXPECT_TRUE(hasAnchor(read(target), (*it)[3].str()));
        }
    }

    // The help command of a program in that folder finds its page.
    SetApplicationExeName((folder / "OstraEditor").string());
    THeadlessUIServices services;
    TUIServicesScope scope(services);
    EXPECT_NO_THROW(ShowProgramHelp(COstraEdHelp, CMainHelpContext));
    EXPECT_NO_THROW(ShowProgramHelp(COstraHelp, 0));
    SetApplicationExeName("");
}
