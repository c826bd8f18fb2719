// The INSERT, UPDATE and DELETE parsers on their own: the parsed elements, every syntax error
// with its position, the column validations against a table fixture, parameter binding, and
// the hand-over of INSERT ... SELECT and of WHERE parts to the driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/orqExecParsers.h"
#include "engine/sql/orqPreParser.h"
#include "engine/sql/tests/support/TestExprParsing.h"
#include "engine/sql/tests/support/TestTableFields.h"
#include "engine/storage/orqRecordLayout.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/db/Params.h"

namespace ostra {
namespace {

// One statement text as the parser engine hands it over: the single stack, keyword on top.
struct Statement {
    // Stack() reads its pointer from Pre on each call, so each test keeps its Statement in scope
    // for as long as a parser executes on that stack.
    TOrqPreParser Pre;
    explicit Statement(const std::string& Text) {
        // Single-stack mode is switched on before the text is set and tokenized, so the tokens
        // produced by PreParseTokens are on the stack that Stack() hands out.
        Pre.SetParseSingleStack(true);
        Pre.SetText(Text);
        Pre.PreParseTokens();
    }
    TParserStack* Stack() { return Pre.GetSingleStack(); }
};

// The table the statements write: a Integer, b String(10), d Date, f Float, l Boolean.
test::TTestTableFields TableFields() {
    // The field order a, b, d, f, l is what an INSERT without a column list is matched against, so
    // five values fill every field and a sixth has no field to go to. String sizes count one more
    // than the characters (10 characters, size 11). The other sizes are the byte widths of the
    // types.
    return test::TTestTableFields(
        {{"a", ftInteger, 4}, {"b", ftString, 11}, {"d", ftDate, 8}, {"f", ftFloat, 8}, {"l", ftBoolean, 1}});
}

// A driver stand-in for WHERE parts and INSERT ... SELECT: records the notification and
// consumes the rest of the statement, leaving the parser on the end marker.
struct SubqueryRecorder {
    std::vector<TParserNotifyType> Types;
    std::vector<std::string> NodeTexts;
    TParserNotifyEvent Event() {
        // Each notification is stored as its type and as one string joining the node's data and
        // its kind number, for example "SELECT/" followed by the enkSubquery value. A test can
        // then check both parts with a single comparison.
        return [this](TParserNotifyType Type, TBaseParser* Parser, TParserStack* Stack, TOrqExprNode* Node,
                      Variant&) {
            Types.push_back(Type);
            NodeTexts.push_back(Node->Data().AsString() + "/" + IntToStr(Node->Kind()));
            while (Stack->Count() > 1) Stack->Pop();
            Parser->NextToken();
        };
    }
};

// The parser's result is ignored and only the message is returned. After a successful parse the
// message is empty, as the validation tests expect.
std::string ParseError(TBaseParser& Parser, const std::string& Text) {
    Statement s(Text);
    // The same parser object runs many statements in a row. Clear drops the previous statement's
    // state, so each case starts at its own first token.
    Parser.Clear();
    Parser.Execute(TOrqParserOptions(), s.Stack());
    return Parser.GetErrorMsg();
}

TEST(InsertParser, ConstantsAndExpressions) {
    // Eight values cover a quoted string, a decimal, NULL, TRUE, a double-quoted string, a
    // negative number, a parameter and a product. The first six become plain constants, and the
    // last two stay expressions.
    Statement s("INSERT INTO t VALUES ('a', 1.5, NULL, TRUE, \"q\", -2, :p, 3 * 2)");
    TOrqInsertParser p;
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
    EXPECT_EQ(p.TableName(), "t");
    EXPECT_TRUE(p.ColumnsNotSpecified());
    EXPECT_FALSE(p.HasSelectClause());
    const TOrqRowConstructor& row = p.RowConstructor();
    ASSERT_EQ(row.Count(), 8);
    EXPECT_EQ(test::ShowValue(row.GetItems(0)->Data()), "'a'");
    // A decimal literal is stored as a Double. Number literals in the evaluator tests behave the
    // same way.
    EXPECT_EQ(VarType(row.GetItems(1)->Data()), varDouble);
    EXPECT_DOUBLE_EQ(row.GetItems(1)->Data().AsDouble(), 1.5);
    EXPECT_TRUE(VarIsNull(row.GetItems(2)->Data()));
    EXPECT_EQ(test::ShowValue(row.GetItems(3)->Data()), "TRUE");
    EXPECT_EQ(test::ShowValue(row.GetItems(4)->Data()), "'q'");
    EXPECT_DOUBLE_EQ(row.GetItems(5)->Data().AsDouble(), -2);
    // Items 0 to 5 carry their value in Data and hold no expression tree. The -2 is a folded
    // constant, not a negation node.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(row.GetItems(i)->Expr(), nullptr) << i;
    // The parameter and the product are expressions.
    EXPECT_TRUE(row.GetItems(6)->HasParameter());
    ASSERT_NE(row.GetItems(6)->Expr(), nullptr);
    EXPECT_EQ(test::Show(row.GetItems(6)->Expr()->FirstNode()), ":p");
    EXPECT_FALSE(row.GetItems(7)->HasParameter());
    EXPECT_EQ(test::Show(row.GetItems(7)->Expr()->FirstNode()), "(MUL 3 2)");
}

TEST(InsertParser, ColumnListAndReuseAfterClear) {
    TOrqInsertParser p;
    {
        Statement s("INSERT INTO t (a, b) VALUES (1, 'x')");
        ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
        EXPECT_FALSE(p.ColumnsNotSpecified());
        // CommaText joins the listed column names in statement order.
        EXPECT_EQ(p.InsertColumnNames().CommaText(), "a,b");
        EXPECT_EQ(p.RowConstructor().Count(), 2);
    }
    // A cleared parser starts from the new statement's first token.
    Statement s("INSERT INTO u VALUES (7)");
    p.Clear();
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
    EXPECT_EQ(p.TableName(), "u");
    // After Clear the column list of the previous statement is empty again. The single value of
    // the new statement is the only row item.
    EXPECT_EQ(p.InsertColumnNames().Count(), 0);
    EXPECT_EQ(p.RowConstructor().Count(), 1);
}

TEST(InsertParser, CurrentTimestampIsReadAtParseTime) {
    // The timestamp must be read while Execute runs, so it has to fall between the two Now()
    // readings taken around the parse.
    const TDateTime before = Now();
    Statement s("INSERT INTO t VALUES (CURRENT_TIMESTAMP, CURRENT_DATE)");
    TOrqInsertParser p;
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack()));
    const TDateTime after = Now();
    const TDateTime stamp = p.RowConstructor().GetItems(0)->Data().AsDateTime();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(p.RowConstructor().GetItems(1)->Data().AsDateTime(), Date());
}

// With a notify event set, the parser hands the SELECT over as one pntSubquery notification. The
// node carries the data SELECT and the kind enkSubquery. The recorder then consumes the query so
// the statement ends correctly.
TEST(InsertParser, SelectSourceIsHandedToTheDriver) {
    Statement s("INSERT INTO t (a) SELECT x FROM u");
    TOrqInsertParser p;
    SubqueryRecorder recorder;
    p.SetParserNotifyEvent(recorder.Event());
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
    EXPECT_TRUE(p.HasSelectClause());
    ASSERT_EQ(recorder.Types.size(), 1u);
    EXPECT_EQ(recorder.Types[0], pntSubquery);
    EXPECT_EQ(recorder.NodeTexts[0], "SELECT/" + IntToStr(enkSubquery));

    // Nobody to parse the query: the statement does not end where it should.
    Statement s2("INSERT INTO t SELECT x FROM u");
    TOrqInsertParser alone;
    // Without a handler the SELECT tokens remain, so parsing stops on SELECT. In "INSERT INTO t
    // SELECT", the S is at character 15: INSERT takes 1 to 6, INTO 8 to 11, t 13, with spaces at
    // 7, 12 and 14.
    EXPECT_FALSE(alone.Execute(TOrqParserOptions(), s2.Stack()));
    EXPECT_EQ(alone.GetErrorMsg(),
              "Insert statement incorrectly terminated Line 1, Character 15. Token 'SELECT'");
}

// Positions are 1-based characters of the offending token. At the end of the text the token is
// empty and its position is the text length plus one, so "INSERT INTO" (11 characters) fails at
// 12.
TEST(ExecParsers, SyntaxErrorsWithPositions) {
    struct Case {
        int Kind;  // 0 INSERT, 1 UPDATE, 2 DELETE
        const char* Text;
        const char* Error;
    } cases[] = {
        {0, "INSERT t VALUES (1)", "Insert statement syntax is incorrect Line 1, Character 8. Token 't'"},
        {0, "INSERT INTO", "Insert statement incorrectly terminated Line 1, Character 12. Token ''"},
        {0, "INSERT INTO t (a,,b) VALUES (1)",
         "Column specification is missing Line 1, Character 18. Token ','"},
        {0, "INSERT INTO t (a, b", "Missing Right Parenthesis Line 1, Character 20. Token ''"},
        {0, "INSERT INTO t VALUES 1", "Missing Left Parenthesis Line 1, Character 22. Token '1'"},
        {0, "INSERT INTO t VALUES (1", "Missing Right Parenthesis Line 1, Character 24. Token ''"},
        {0, "INSERT INTO t VALUES (1,,2)", "Column specification is missing Line 1, Character 25. Token ','"},
        {0, "INSERT INTO t (a) 1", "Invalid token Line 1, Character 19. Token '1'"},
        {0, "INSERT INTO t (a) VALUES (b + 1)", "Invalid token Line 1, Character 27. Token 'b'"},
        {0, "INSERT INTO t (a) VALUES (2 * (1 + b))", "Invalid token Line 1, Character 36. Token 'b'"},
        {0, "INSERT INTO t (a) VALUES (1) x",
         "Insert statement incorrectly terminated Line 1, Character 30. Token 'x'"},
        {0, "INSERT INTO t (a) VALUES ((SELECT x FROM u))",
         "Subqueries are not supported Line 1, Character 28. Token 'SELECT'"},
        {1, "UPDATE t a = 1", "Update statement syntax is incorrect Line 1, Character 10. Token 'a'"},
        {1, "UPDATE", "Update statement incorrectly terminated Line 1, Character 7. Token ''"},
        {1, "UPDATE t SET a 1", "Missing assignment (=) token Line 1, Character 16. Token '1'"},
        {1, "UPDATE t SET u.a = 1", "Table and/or field not found Line 1, Character 14. Token 'u'"},
        {1, "UPDATE t SET = 1", "Update statement missing column reference Line 1, Character 14. Token '='"},
        {1, "UPDATE t SET a = ,", "Column specification is missing Line 1, Character 17. Token ','"},
        {1, "UPDATE t SET a = 1 b", "Expression incorrectly terminated Line 1, Character 20. Token 'b'"},
        {2, "DELETE t", "Delete statement syntax is incorrect Line 1, Character 8. Token 't'"},
        {2, "DELETE FROM", "Delete statement incorrectly terminated Line 1, Character 12. Token ''"},
        {2, "DELETE FROM t u", "Delete statement incorrectly terminated Line 1, Character 15. Token 'u'"},
    };
    // Only the UPDATE and DELETE parsers receive a table list. The three parsers are reused across
    // all cases through the Clear in ParseError.
    TOrqInsertParser insert;
    TOrqUpdateParser update;
    TOrqDeleteParser del;
    TTableList tables;
    update.SetTables(&tables);
    del.SetTables(&tables);
    TBaseParser* parsers[] = {&insert, &update, &del};
    // Kind selects the parser from the array by position: 0 insert, 1 update, 2 delete. On a
    // mismatch the statement text is printed with the failure.
    for (const Case& c : cases) EXPECT_EQ(ParseError(*parsers[c.Kind], c.Text), c.Error) << c.Text;
}

TEST(InsertParser, NumberThatIsNoNumberIsAnErrorAtItsPosition) {
    TOrqInsertParser p;
    // A malformed number is reported at its first character. "INSERT INTO t VALUES (" is 22
    // characters long, so the token starts at 23.
    EXPECT_EQ(ParseError(p, "INSERT INTO t VALUES (1.2.3)"), "Invalid token Line 1, Character 23. Token '1.2.3'");
    EXPECT_EQ(ParseError(p, "INSERT INTO t VALUES (2..5, 1)"), "Invalid token Line 1, Character 23. Token '2..5'");
}

// ValidateValueColumns must return true exactly when the expected message is empty. With no column
// list, fewer values than fields pass, while a surplus fails. An empty column list "()" parses but
// is refused here.
TEST(InsertParser, ValueColumnValidation) {
    struct Case {
        const char* Text;
        const char* Error;  // empty: valid
    } cases[] = {
        {"INSERT INTO t VALUES (1)", ""},
        {"INSERT INTO t VALUES (1, 'x', '2001-02-03', 2.5, TRUE)", ""},
        // Without a column list more values than fields would lose the surplus.
        {"INSERT INTO t VALUES (1, 'x', NULL, 2.5, TRUE, 6)",
         "Number of insert columns does not match number of insert values"},
        {"INSERT INTO t (a, b) VALUES (1)",
         "Number of insert columns does not match number of insert values"},
        {"INSERT INTO t (a) VALUES (1, 2)",
         "Number of insert columns does not match number of insert values"},
        {"INSERT INTO t () VALUES (1)", "No insert columns were specified"},
        {"INSERT INTO t (a, zz) VALUES (1, 2)", "Field not found : zz"},
    };
    const test::TTestTableFields fields = TableFields();
    for (const Case& c : cases) {
        Statement s(c.Text);
        TOrqInsertParser p;
        // Parsing must succeed for every case, because these errors come only from validation
        // against the table fields, which runs after Execute.
        ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << c.Text << ": " << p.GetErrorMsg();
        // The returned flag and the message are checked together, so a case passes only if both
        // agree.
        EXPECT_EQ(p.ValidateValueColumns(fields), std::string(c.Error).empty()) << c.Text;
        EXPECT_EQ(p.GetErrorMsg(), c.Error) << c.Text;
    }
}

TEST(InsertParser, ConstantsTakeTheirColumnTypes) {
    // The constants are given in the order d, b, f, so each one is converted by the type of the
    // listed column, not by its position in the table.
    Statement s("INSERT INTO t (d, b, f) VALUES ('2001-02-03', 'x', 2)");
    TOrqInsertParser p;
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack()));
    ASSERT_TRUE(p.ValidateValueColumns(TableFields())) << p.GetErrorMsg();
    // After validation the date string holds the date number of 2001-02-03, so validation rewrites
    // the constants in the row.
    EXPECT_DOUBLE_EQ(p.RowConstructor().GetItems(0)->Data().AsDouble(), EncodeDate(2001, 2, 3));
    EXPECT_EQ(test::ShowValue(p.RowConstructor().GetItems(1)->Data()), "'x'");
    // The integer 2 placed in the Float column reads back as 2.0.
    EXPECT_DOUBLE_EQ(p.RowConstructor().GetItems(2)->Data().AsDouble(), 2.0);
}

// Result columns of an INSERT ... SELECT, built as the select analyser would.
void AddColumn(TInternalFields& Fields, const std::string& Name, TFieldType Type) {
    // Every select column in the test below is named c, so validation there pairs select columns
    // with insert columns only by position.
    TInternalFieldItem* item = Fields.Add();
    item->SetFieldName(Name);
    if (Type != ftUnknown) item->SetDataType(Type);  // a new item's type is Unknown
}

// An empty Columns string means no column list, so the select types meet the table fields a, b, d,
// f, l in order. Messages name the select type first and the column type second.
TEST(InsertParser, SelectColumnValidationChecksSelectTypeToColumnType) {
    struct Case {
        const char* Columns;
        std::vector<TFieldType> SelectTypes;
        const char* Error;
    } cases[] = {
        // A Float value may be stored in a Boolean column; a Boolean may not go into a Float.
        {"(l)", {ftFloat}, ""},
        {"(f)", {ftBoolean}, "Cannot convert type Boolean -> Float"},
        {"(a, f)", {ftInteger, ftBoolean}, "Cannot convert type Boolean -> Float"},
        {"", {ftInteger, ftString, ftDate, ftFloat, ftBoolean}, ""},
        {"", {ftInteger}, "Number of insert columns does not match number of insert values"},
        {"(a, b)", {ftInteger}, "Number of insert columns does not match number of insert values"},
        {"()", {ftInteger}, "No insert columns were specified"},
        {"(zz)", {ftInteger}, "Field not found : zz"},
        {"(a)", {ftUnknown}, "Cannot convert type Unknown -> Integer"},
    };
    const test::TTestTableFields fields = TableFields();
    for (const Case& c : cases) {
        // The column list is spliced between the table name and the SELECT. An empty list leaves
        // only an extra space.
        const std::string text = std::string("INSERT INTO t ") + c.Columns + " SELECT x FROM u";
        Statement s(text);
        TOrqInsertParser p;
        SubqueryRecorder recorder;
        // Without the recorder the SELECT would end the statement incorrectly, as the handover
        // test shows, and Execute would fail before validation.
        p.SetParserNotifyEvent(recorder.Event());
        ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << text << ": " << p.GetErrorMsg();
        TInternalFields select;
        // One select column is built for each listed type, with ftUnknown kept as the new item's
        // default.
        for (TFieldType t : c.SelectTypes) AddColumn(select, "c", t);
        EXPECT_EQ(p.ValidateSelectColumns(select, fields), std::string(c.Error).empty()) << text;
        EXPECT_EQ(p.GetErrorMsg(), c.Error) << text;
    }
}

TEST(InsertParser, ParameterBindingAndRowData) {
    // One value is computed from a parameter and one is the bare parameter, so binding is checked
    // on both paths.
    Statement s("INSERT INTO t (a, b) VALUES (:p + 1, :q)");
    TOrqInsertParser p;
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
    TParams params;
    params.CreateParam(ftInteger, "p", ptInput)->SetAsInteger(41);
    params.CreateParam(ftString, "q", ptInput)->SetAsString("text");
    // Parameters are bound first and the row is prepared afterwards. The row data of item 0 is
    // then 41 + 1 = 42.
    p.RowConstructor().BindParams(&params);
    p.RowConstructor().Prepare(nullptr);
    EXPECT_DOUBLE_EQ(p.RowConstructor().GetItems(0)->GetRowData().AsDouble(), 42);
    EXPECT_EQ(test::ShowValue(p.RowConstructor().GetItems(1)->GetRowData()), "'text'");
    // After binding, the bare parameter node has become a constant node of operator oeoCONST2. Its
    // data type is taken from the String parameter.
    const TOrqExprNode* bound = p.RowConstructor().GetItems(1)->Expr()->FirstNode();
    EXPECT_EQ(bound->Kind(), enkConst);
    EXPECT_EQ(bound->Operator(), oeoCONST2);
    EXPECT_EQ(bound->DataType(), ftString);

    // A name the parameter list does not hold raises its error.
    Statement s2("INSERT INTO t (a) VALUES (:missing)");
    TOrqInsertParser p2;
    ASSERT_TRUE(p2.Execute(TOrqParserOptions(), s2.Stack()));
    // Execute accepts any parameter name. An unknown name is found only when BindParams looks it
    // up, which throws EDatabaseError.
    EXPECT_THROW(p2.RowConstructor().BindParams(&params), EDatabaseError);
}

// A statement bound again finds each parameter by name whatever became of the list since the
// last binding: values changed, names swapped, parameters moved, a namesake put before the one
// found, another list.
TEST(InsertParser, ParametersBoundAgainFollowTheListsNames) {
    Statement s("INSERT INTO t (a, b) VALUES (:p, :q)");
    TOrqInsertParser p;
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
    TOrqRowConstructor& row = p.RowConstructor();
    TParams params;
    TParam* first = params.CreateParam(ftInteger, "p", ptInput);
    TParam* second = params.CreateParam(ftInteger, "q", ptInput);
    // bound binds the row to List and reads both row values as "p-value,q-value". Only BindParams
    // is called, never Prepare, so these checks show that binding alone refreshes the values.
    const auto bound = [&](const TParams& List) {
        row.BindParams(&List);
        return std::to_string(row.GetItems(0)->GetRowData().AsInteger()) + "," +
               std::to_string(row.GetItems(1)->GetRowData().AsInteger());
    };
    first->SetAsInteger(1);
    second->SetAsInteger(2);
    row.BindParams(&params);
    // Prepare runs once. Every later step only binds again.
    row.Prepare(nullptr);  // once, as a prepared statement is
    EXPECT_EQ(bound(params), "1,2");
    first->SetAsInteger(3);
    // A changed value of p shows at the next binding, without preparing again.
    EXPECT_EQ(bound(params), "3,2");
    // Swapping the names makes :p take the second parameter (value 2) and :q the first (value 3).
    first->SetName("q");
    second->SetName("P");  // names match ignoring case
    EXPECT_EQ(bound(params), "2,3");
    // The first parameter moves behind the second. Lookup by name ignores the position, so the
    // values stay the same.
    first->SetIndex(1);
    EXPECT_EQ(bound(params), "2,3");
    // The namesake goes to the front, giving the list [q=9, P=2, q=3]. :q then takes 9.
    TParam* namesake = params.CreateParam(ftInteger, "q", ptInput);
    namesake->SetAsInteger(9);
    namesake->SetIndex(0);  // the first of its name is the one taken
    EXPECT_EQ(bound(params), "2,9");
    // The rename done inside an update block already takes effect at the next binding. :q falls
    // back to the remaining q parameter with value 3.
    params.BeginUpdate();
    params.Items(0)->SetName("x");
    EXPECT_EQ(bound(params), "2,3");
    params.EndUpdate();
    EXPECT_EQ(bound(params), "2,3");
    TParams other;
    other.CreateParam(ftInteger, "q", ptInput)->SetAsInteger(5);
    other.CreateParam(ftInteger, "p", ptInput)->SetAsInteger(4);
    // A different list object is used by name just the same, whatever its order: p=4 and q=5 give
    // "4,5".
    EXPECT_EQ(bound(other), "4,5");
    // The two deletions from the front leave a list that no longer holds both names the statement
    // uses, so binding throws.
    params.Delete(0);
    params.Delete(0);  // "q" is gone
    EXPECT_THROW(bound(params), EDatabaseError);
}

TEST(UpdateParser, AssignmentsAndWhere) {
    // The target t.a is qualified, and a's value refers to a itself. The WHERE condition goes to
    // the recorder rather than being parsed here.
    Statement s("UPDATE t SET t.a = a + 1, b = 'x', f = :p WHERE b = 2");
    TTableList tables;
    TOrqUpdateParser p;
    p.SetTables(&tables);
    SubqueryRecorder recorder;
    p.SetParserNotifyEvent(recorder.Event());
    // The validate event loads the table's fields, as the query layer does.
    int asked = 0;
    // The event is called with the statement's table list. It returns true to accept the table
    // after attaching the fixture fields to item 0.
    p.SetTableListValidateEvent([&](TTableList* Tables) {
        ++asked;
        const test::TTestTableFields fields = TableFields();
        Tables->Items(0)->SetTableFields(&fields);
        return true;
    });
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
    // The table is validated once per Execute, before the SET values are resolved.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p.TableName(), "t");
    ASSERT_EQ(tables.Count(), 1);
    EXPECT_EQ(tables.Items(0)->TableName(), "t");
    const TOrqUpdateRowConstructor& row = p.RowConstructor();
    ASSERT_EQ(row.Count(), 3);
    // The qualifier is stripped from the target, leaving the column name a.
    EXPECT_EQ(row.GetItems(0)->TargetColumnName(), "a");
    EXPECT_EQ(test::Show(row.GetItems(0)->Expr()->FirstNode()), "(ADD a 1)");
    // The field a in the value gets its Integer type from the fields loaded by the validate event.
    EXPECT_EQ(row.GetItems(0)->Expr()->FirstNode()->Left()->DataType(), ftInteger);
    EXPECT_EQ(row.GetItems(1)->TargetColumnName(), "b");
    EXPECT_EQ(test::ShowValue(row.GetItems(1)->Data()), "'x'");
    EXPECT_TRUE(row.GetItems(2)->HasParameter());
    EXPECT_TRUE(p.HasWhereClause());
    ASSERT_EQ(recorder.Types.size(), 1u);
    // The WHERE part is handed over as a node whose data is WHERE and whose kind is enkSubquery.
    // WhereExpr afterwards holds that node.
    EXPECT_EQ(recorder.NodeTexts[0], "WHERE/" + IntToStr(enkSubquery));
    EXPECT_EQ(test::Show(p.WhereExpr().FirstNode()), "(SELECT 0)");
}

TEST(UpdateParser, FieldsAreCheckedOnceTheTableIsKnown) {
    // Against a loaded field list an unknown field in a value is an error at its position.
    Statement s("UPDATE t SET a = zz + 1");
    TTableList tables;
    TOrqUpdateParser p;
    p.SetTables(&tables);
    p.SetTableListValidateEvent([](TTableList* Tables) {
        const test::TTestTableFields fields = TableFields();
        Tables->Items(0)->SetTableFields(&fields);
        return true;
    });
    EXPECT_FALSE(p.Execute(TOrqParserOptions(), s.Stack()));
    // Once fields are loaded, an unknown name in a value fails at its position. "UPDATE t SET a =
    // " is 17 characters, so zz is reported at 18.
    EXPECT_EQ(p.GetErrorMsg(), "Field not found Line 1, Character 18. Token 'zz'");

    // A refusing validate event fails at the table name.
    Statement s2("UPDATE nosuch SET a = 1");
    TTableList tables2;
    TOrqUpdateParser p2;
    p2.SetTables(&tables2);
    p2.SetTableListValidateEvent([](TTableList*) { return false; });
    EXPECT_FALSE(p2.Execute(TOrqParserOptions(), s2.Stack()));
    // A false return from the event rejects the table, and the error points at the table name at
    // character 8.
    EXPECT_EQ(p2.GetErrorMsg(), "Table and/or field not found Line 1, Character 8. Token 'nosuch'");
}

TEST(UpdateParser, ValueColumnValidation) {
    Statement s("UPDATE t SET zz = 1, d = '2001-02-03', yy = 2");
    TTableList tables;
    TOrqUpdateParser p;
    p.SetTables(&tables);
    // No validate event is set, so Execute accepts the unknown columns zz and yy.
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
    EXPECT_FALSE(p.ValidateValueColumns(TableFields()));
    // Only the first unknown target is reported, zz, not yy.
    EXPECT_EQ(p.GetErrorMsg(), "Field not found : zz");

    Statement s2("UPDATE t SET d = '2001-02-03', a = 5");
    TOrqUpdateParser p2;
    p2.SetTables(&tables);
    ASSERT_TRUE(p2.Execute(TOrqParserOptions(), s2.Stack())) << p2.GetErrorMsg();
    ASSERT_TRUE(p2.ValidateValueColumns(TableFields())) << p2.GetErrorMsg();
    // As with INSERT, validation converts the date string to the date number of its Date column.
    EXPECT_DOUBLE_EQ(p2.RowConstructor().GetItems(0)->Data().AsDouble(), EncodeDate(2001, 2, 3));
}

TEST(DeleteParser, TableAndWhere) {
    // One table list is shared by both statements.
    TTableList tables;
    TOrqDeleteParser p;
    p.SetTables(&tables);
    {
        Statement s("DELETE FROM t");
        ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
        EXPECT_EQ(p.TableName(), "t");
        EXPECT_FALSE(p.HasWhereClause());
    }
    Statement s("DELETE FROM u WHERE a = 1");
    SubqueryRecorder recorder;
    // The recorder is needed only for the second statement, because the first has no WHERE part to
    // hand over.
    p.SetParserNotifyEvent(recorder.Event());
    p.Clear();
    ASSERT_TRUE(p.Execute(TOrqParserOptions(), s.Stack())) << p.GetErrorMsg();
    EXPECT_TRUE(p.HasWhereClause());
    EXPECT_EQ(recorder.Types, std::vector<TParserNotifyType>{pntSubquery});
    // Clear does not empty the list given by SetTables. The second statement's table u is appended
    // at index 1, after t.
    ASSERT_EQ(tables.Count(), 2);
    EXPECT_EQ(tables.Items(1)->TableName(), "u");
}

}  // namespace
}  // namespace ostra
