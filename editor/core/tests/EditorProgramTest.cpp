// The program folder follows the program's file, and the help command opens a help file of that
// folder through the user-interface services (scripted here) or says clearly that it cannot.
#include <gtest/gtest.h>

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
