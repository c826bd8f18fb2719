// The field classes: their buffer forms, conversions and error texts, validation, blob streams,
// and how a dataset binds persistent fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/DateTime.h"
#include "host/FormatSettings.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/db/BinaryFields.h"
#include "host/db/BlobFields.h"
#include "host/db/BooleanField.h"
#include "host/db/DBConsts.h"
#include "host/db/DateTimeFields.h"
#include "host/db/FieldClasses.h"
#include "host/db/NumericFields.h"
#include "host/db/StringField.h"
#include "host/db/tests/support/VectorDataSet.h"

namespace ostra::test {
namespace {

// The exception text of `body`; "" when it does not raise.
template <class Body>
std::string ErrorOf(Body body) {
    // Only Exception and its subclasses are caught here; any other exception type passes through
    // and fails the calling test instead of turning into a message.
    try {
        body();
    } catch (const Exception& e) {
        return e.Message();
    }
    // The empty string stands for "did not raise", so comparing it with an expected message fails
    // whenever the body ran through without an error.
    return {};
}

// One column of every type the engine stores, one empty row, the dataset in dsEdit.
class Fields : public ::testing::Test {
protected:
    // The columns are declared before Open so that Open builds one default field per column. The
    // empty row makes every field start null. Edit is needed because setters raise SNotEditing
    // outside edit mode, as the blob test shows after Post.
    void SetUp() override {
        // With a size of 5, the string field's buffer is expected to be 6 bytes, one more than its
        // size, and text is cut to 5 characters.
        DS.AddColumn("S", ftString, 5);
        DS.AddColumn("SI", ftSmallint);
        DS.AddColumn("I", ftInteger);
        DS.AddColumn("W", ftWord);
        DS.AddColumn("B", ftBoolean);
        DS.AddColumn("F", ftFloat);
        DS.AddColumn("C", ftCurrency);
        DS.AddColumn("D", ftDate);
        DS.AddColumn("T", ftTime);
        DS.AddColumn("DT", ftDateTime);
        // A bytes field's buffer is exactly its size, here 4. Shorter values are padded with zero
        // bytes and longer ones are cut.
        DS.AddColumn("BY", ftBytes, 4);
        DS.AddColumn("AI", ftAutoInc);
        DS.AddColumn("BL", ftBlob);
        DS.AddColumn("M", ftMemo);
        DS.AddColumn("G", ftGraphic);
        DS.AddColumn("FM", ftFmtMemo);
        // An empty initializer list gives one row with no values, which is why every field reads
        // as null before any setter runs.
        DS.AppendRow({});
        DS.Open();
        DS.Edit();
    }

    // This is a plain FieldByName lookup; the tests assume it finds each of the sixteen columns
    // once the dataset is open.
    TField* F(const char* name) { return DS.FieldByName(name); }

    // The dataset has no owner and is a fixture member. It owns the default fields it creates,
    // which the ownership check in the first test confirms.
    TVectorDataSet DS{nullptr};
};

TEST_F(Fields, EachTypeGetsItsClassAndBufferSize) {
    struct Case {
        const char* Name;
        const char* Class;
        int DataSize;
    };
    // Blob-kind fields report a data size of 0. ftFmtMemo gets the plain TBlobField class but
    // keeps its own DataType. The boolean buffer takes 2 bytes and the time field 4.
    const Case cases[] = {{"S", "TStringField", 6},   {"SI", "TSmallintField", 2}, {"I", "TIntegerField", 4},
                          {"W", "TWordField", 2},     {"B", "TBooleanField", 2},   {"F", "TFloatField", 8},
                          {"C", "TCurrencyField", 8}, {"D", "TDateField", 4},      {"T", "TTimeField", 4},
                          {"DT", "TDateTimeField", 8}, {"BY", "TBytesField", 4},   {"AI", "TAutoIncField", 4},
                          {"BL", "TBlobField", 0},    {"M", "TMemoField", 0},      {"G", "TGraphicField", 0},
                          {"FM", "TBlobField", 0}};
    // Sixteen fields, one per declared column, show that Open made a default field for every type
    // listed.
    ASSERT_EQ(DS.FieldCount(), 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(F(c.Name)->ClassName(), c.Class);
        EXPECT_EQ(F(c.Name)->DataSize(), c.DataSize);
        EXPECT_TRUE(F(c.Name)->IsNull());
        EXPECT_TRUE(VarIsNull(F(c.Name)->Value()));
        EXPECT_EQ(F(c.Name)->Owner(), &DS) << "default fields belong to the dataset";
    }
    EXPECT_EQ(F("FM")->DataType(), ftFmtMemo);
    EXPECT_EQ(F("AI")->DataType(), ftAutoInc);
    // A type with no registered field class is reported by HasFieldClass. CreateFieldOfType
    // returns nullptr for such a type rather than raising.
    EXPECT_FALSE(HasFieldClass(ftBCD));
    EXPECT_EQ(CreateFieldOfType(ftWideString, &DS), nullptr);
}

TEST_F(Fields, IntegerFieldsCheckTheirRangeAndText) {
    struct Case {
        const char* Name;
        double Low, High;
    };
    // The bounds are doubles so that High + 1 can be formatted without int32 overflow: for SI,
    // 32767 + 1 gives 32768 in the expected range message.
    for (const Case& c : {Case{"SI", -32768, 32767}, Case{"W", 0, 65535}, Case{"I", -2147483648.0, 2147483647}}) {
        SCOPED_TRACE(c.Name);
        F(c.Name)->SetAsInteger(static_cast<int32_t>(c.High));
        EXPECT_EQ(F(c.Name)->AsInteger(), static_cast<int32_t>(c.High));
        F(c.Name)->SetAsInteger(static_cast<int32_t>(c.Low));
        EXPECT_EQ(F(c.Name)->AsString(), IntToStr(static_cast<int64_t>(c.Low)));
        EXPECT_EQ(VarType(F(c.Name)->Value()), varInteger);
        // The overflow check is skipped for I, because 2147483647 + 1 cannot be passed as an
        // int32_t.
        if (c.High < 2147483647) {
            EXPECT_EQ(ErrorOf([&] { F(c.Name)->SetAsInteger(static_cast<int32_t>(c.High) + 1); }),
                      Format(SFieldRangeError, {c.High + 1, c.Name, c.Low, c.High}));
        }
        // A non-numeric text is refused with the text and the field name in the message. The next
        // line proves the field still holds Low.
        EXPECT_EQ(ErrorOf([&] { F(c.Name)->SetAsString("12x"); }), Format(SInvalidIntegerValue, {"12x", c.Name}));
        EXPECT_EQ(F(c.Name)->AsInteger(), static_cast<int32_t>(c.Low)) << "a refused value leaves the old one";
        // Text made only of blanks sets an integer field to null instead of raising.
        F(c.Name)->SetAsString("  ");
        EXPECT_TRUE(F(c.Name)->IsNull());
    }
    // This literal pins the exact wording produced by SFieldRangeError for W, a field whose range
    // starts at 0.
    EXPECT_EQ(ErrorOf([&] { F("W")->SetAsInteger(-1); }), "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535");
    // Float-to-integer assignment rounds halves to the even neighbour: 2.5 becomes 2, while 3.5
    // becomes 4.
    F("I")->SetAsFloat(2.5);
    EXPECT_EQ(F("I")->AsInteger(), 2);
    F("I")->SetAsFloat(3.5);
    EXPECT_EQ(F("I")->AsInteger(), 4);
    // 3e9 lies beyond 2147483647. Only the fact that some error is raised is checked, not its
    // text.
    EXPECT_FALSE(ErrorOf([&] { F("I")->SetAsFloat(3e9); }).empty());
    F("I")->SetValue("17");
    EXPECT_EQ(F("I")->AsFloat(), 17.0);
    // Reading an integer field as Boolean raises SFieldAccessError, naming the field and the
    // requested type.
    EXPECT_EQ(ErrorOf([&] { (void)F("I")->AsBoolean(); }), Format(SFieldAccessError, {"I", "Boolean"}));
    // Each display width fits the longest text of the type: "-2147483648" has 11 characters,
    // "-32768" has 6 and "65535" has 5.
    EXPECT_EQ(F("I")->DisplayWidth(), 11);
    EXPECT_EQ(F("SI")->DisplayWidth(), 6);
    EXPECT_EQ(F("W")->DisplayWidth(), 5);
}

TEST_F(Fields, FloatAndCurrencyFollowTheFormatSettings) {
    F("F")->SetAsString("1.5");
    EXPECT_EQ(F("F")->AsFloat(), 1.5);
    EXPECT_EQ(VarType(F("F")->Value()), varDouble);
    EXPECT_EQ(ErrorOf([&] { F("F")->SetAsString("1.5.5"); }), Format(SInvalidFloatValue, {"1.5.5", "F"}));
    F("F")->SetAsFloat(2.5);
    // A float field rounds to an integer with the same half-to-even rule: 2.5 becomes 2.
    EXPECT_EQ(F("F")->AsInteger(), 2);
    // FromScaled(15000) reads back as "1.5", so the scale is 10000. DisplayText applies the
    // currency format with two decimals, while AsString gives the shortest form.
    F("C")->SetAsCurrency(Currency::FromScaled(15000));
    EXPECT_EQ(F("C")->AsString(), "1.5");
    EXPECT_EQ(F("C")->DisplayText(), "$1.50");
    EXPECT_EQ(F("C")->AsCurrency(), Currency::FromScaled(15000));

    // This copies the current settings and only changes the decimal separator. The scope makes
    // both parsing and formatting use it, so "0,25" goes in as 0.25 and comes back as "0,25".
    TFormatSettings german = FormatSettings();
    german.DecimalSeparator = ',';
    TFormatSettingsScope scope(german);
    F("F")->SetAsString("0,25");
    EXPECT_EQ(F("F")->AsFloat(), 0.25);
    EXPECT_EQ(F("F")->AsString(), "0,25");
}

TEST_F(Fields, BooleanFieldsReadTheirDisplayValues) {
    auto* b = static_cast<TBooleanField*>(F("B"));
    // Boolean text is matched without regard to case and by prefix: "t" and "FALSE" are both
    // accepted. AsString gives the default "True" text.
    b->SetAsString("t");
    EXPECT_TRUE(b->AsBoolean());
    EXPECT_EQ(b->AsString(), "True");
    b->SetAsString("FALSE");
    EXPECT_FALSE(b->AsBoolean());
    EXPECT_EQ(VarType(b->Value()), varBoolean);
    EXPECT_EQ(ErrorOf([&] { b->SetAsString("maybe"); }), Format(SInvalidBoolValue, {"maybe", "B"}));
    // The text before the semicolon means true and the text after it means false. "y" then matches
    // "Yes", and the display width 3 is the length of the longer text.
    b->SetDisplayValues("Yes;No");
    b->SetAsString("y");
    EXPECT_EQ(b->AsString(), "Yes");
    EXPECT_EQ(b->DisplayWidth(), 3);
    EXPECT_EQ(ErrorOf([&] { (void)b->AsInteger(); }), Format(SFieldAccessError, {"B", "Integer"}));
    // A variant 0 converts to false, so the field shows the custom false text.
    b->SetValue(Variant(0));
    EXPECT_EQ(b->AsString(), "No");
}

TEST_F(Fields, StringFieldsCutToTheirSizeAndConvert) {
    // An eight-character text is cut to the field size, 5.
    F("S")->SetAsString("abcdefgh");
    EXPECT_EQ(F("S")->AsString(), "abcde");
    F("S")->SetAsInteger(42);
    EXPECT_EQ(F("S")->AsInteger(), 42);
    F("S")->SetAsString("yes");
    EXPECT_TRUE(F("S")->AsBoolean());
    F("S")->SetAsBoolean(false);
    EXPECT_EQ(F("S")->AsString(), "False");
    // For a string field an empty text is a value, unlike integer fields (blank text gives null)
    // and date fields (empty text gives null).
    F("S")->SetAsString("");
    EXPECT_FALSE(F("S")->IsNull()) << "an empty text is a value";
    // An empty text cannot be read as an integer, so reading it raises EConvertError.
    EXPECT_THROW((void)F("S")->AsInteger(), EConvertError);
    EXPECT_EQ(F("S")->DisplayWidth(), 5);
    // An explicit display width replaces the one derived from the size.
    F("S")->SetDisplayWidth(9);
    EXPECT_EQ(F("S")->DisplayWidth(), 9);
}

TEST_F(Fields, DatesAndTimesAreStoredInTheirNativeForms) {
    TDateTime leap = EncodeDate(2024, 2, 29);
    // 0.75 is 18:00 on the leap day. The date field keeps only the whole day.
    F("D")->SetAsDateTime(leap + 0.75);
    EXPECT_EQ(F("D")->AsDateTime(), leap) << "a date field drops the time";
    int32_t day = 0;
    // GetData copies the native buffer. For a date this is a 4-byte day number equal to the Date
    // part of the time stamp.
    ASSERT_TRUE(F("D")->GetData(&day));
    EXPECT_EQ(day, DateTimeToTimeStamp(leap).Date);

    F("T")->SetAsDateTime(EncodeTime(12, 0, 0, 0));
    int32_t msecs = 0;
    ASSERT_TRUE(F("T")->GetData(&msecs));
    // A time field stores milliseconds since midnight: 12 × 3600 × 1000 = 43,200,000, which reads
    // back as 0.5 of a day.
    EXPECT_EQ(msecs, 43200000);
    EXPECT_EQ(F("T")->AsDateTime(), 0.5);

    TDateTime stamp = ComposeDateTime(EncodeDate(1850, 7, 4), EncodeTime(6, 30, 15, 250));
    F("DT")->SetAsDateTime(stamp);
    TDateTimeRec rec{};
    ASSERT_TRUE(F("DT")->GetData(&rec));
    // A datetime field stores a millisecond count held in a double, not the TDateTime itself. The
    // conversion back is why the comparison uses a 1e-9 tolerance, and the 250 ms part checks that
    // precision survives.
    EXPECT_EQ(rec.DateTime, static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(stamp))));
    EXPECT_NEAR(F("DT")->AsDateTime(), stamp, 1e-9);
    int year, month, dayOfMonth, hour, minute, second, msec;
    DecodeDateTime(F("DT")->AsDateTime(), year, month, dayOfMonth, hour, minute, second, msec);
    EXPECT_EQ((std::vector<int>{year, month, dayOfMonth, hour, minute, second, msec}),
              (std::vector<int>{1850, 7, 4, 6, 30, 15, 250}));
    EXPECT_EQ(VarType(F("DT")->Value()), varDate);

    // Post writes the buffer into row 0, so RowValue reads the stored values. Edit is needed again
    // before the next setters.
    DS.Post();
    EXPECT_EQ(DS.RowValue(0, "D").AsDateTime(), leap);
    EXPECT_EQ(DS.RowValue(0, "T").AsDateTime(), 0.5);
    DS.Edit();

    // The expected texts assume default settings of month/day/year with 12-hour times; AsString
    // round-trips each form exactly.
    F("D")->SetAsString("12/31/1999");
    EXPECT_EQ(F("D")->AsString(), "12/31/1999");
    F("T")->SetAsString("1:02:03 PM");
    EXPECT_EQ(F("T")->AsString(), "1:02:03 PM");
    F("DT")->SetAsString("1/2/2003 4:05:06 AM");
    EXPECT_EQ(F("DT")->AsString(), "1/2/2003 4:05:06 AM");
    // The display format changes DisplayText only for this field, here showing "2003-01-02".
    static_cast<TDateTimeField*>(F("DT"))->SetDisplayFormat("yyyy-mm-dd");
    EXPECT_EQ(F("DT")->DisplayText(), "2003-01-02");
    // Month 31 does not exist, so the text is refused with EConvertError.
    EXPECT_THROW(F("D")->SetAsString("31/31/2000"), EConvertError);
    F("D")->SetAsString("");
    EXPECT_TRUE(F("D")->IsNull());
    // A width of 10 fits a date such as "12/31/1999".
    EXPECT_EQ(F("D")->DisplayWidth(), 10);
}

TEST_F(Fields, BytesFieldsPadWithZeros) {
    // Two bytes are padded to the full 4. The Value string also has 4 bytes, and DisplayText shows
    // a placeholder instead of the data.
    F("BY")->SetAsString(std::string("\x01\x02", 2));
    EXPECT_EQ(F("BY")->AsString(), std::string("\x01\x02\x00\x00", 4));
    EXPECT_EQ(F("BY")->Value().AsString().size(), 4u);
    EXPECT_EQ(F("BY")->DisplayText(), "(BYTES)");
    F("BY")->SetAsString("123456");
    EXPECT_EQ(F("BY")->AsString(), "1234");
}

TEST_F(Fields, BlobFieldsGoThroughStreams) {
    auto* memo = static_cast<TBlobField*>(F("M"));
    // The placeholder's case tells the states apart: "(Memo)" while null and "(MEMO)" once it has
    // content.
    EXPECT_EQ(memo->DisplayText(), "(Memo)");
    memo->SetAsString("long text");
    // Writing marks the blob as Modified until Post, which the assertion after Post checks.
    EXPECT_TRUE(memo->Modified());
    EXPECT_FALSE(memo->IsNull());
    EXPECT_EQ(memo->AsString(), "long text");
    EXPECT_EQ(memo->DisplayText(), "(MEMO)");
    // BlobSize counts the nine characters of "long text".
    EXPECT_EQ(memo->BlobSize(), 9);
    TStringStream source("picture bytes");
    static_cast<TBlobField*>(F("G"))->LoadFromStream(source);
    DS.Post();
    EXPECT_FALSE(memo->Modified()) << "posting ends the modification";
    EXPECT_EQ(DS.RowValue(0, "M").AsString(), "long text");
    EXPECT_EQ(DS.RowValue(0, "G").AsString(), "picture bytes");
    TStringStream target;
    static_cast<TBlobField*>(F("G"))->SaveToStream(target);
    EXPECT_EQ(target.DataString(), "picture bytes");

    // After Post the dataset is no longer editing, so any write raises SNotEditing.
    EXPECT_EQ(ErrorOf([&] { memo->SetAsString("x"); }), SNotEditing);
    DS.Edit();
    // Clear makes the memo null, and after Post its Value is a null variant.
    memo->Clear();
    EXPECT_TRUE(memo->IsNull());
    DS.Post();
    EXPECT_TRUE(VarIsNull(memo->Value()));
    DS.Edit();
    memo->SetReadOnly(true);
    // Even in edit mode a read-only field refuses writes, naming itself in the message.
    EXPECT_EQ(ErrorOf([&] { memo->SetAsString("x"); }), Format(SFieldReadOnly, {"M"}));
}

TEST_F(Fields, OnValidateSeesTheNewValueAndCanRefuseIt) {
    TField* s = F("S");
    s->SetAsString("old");
    std::vector<std::string> seen;
    // The handler runs with the new value already visible in the field. Throwing from it restores
    // the previous value, so "bad" leaves "new" in place.
    s->OnValidate = [&](TField* f) {
        seen.push_back(f->IsNull() ? "<null>" : f->AsString());
        if (f->AsString() == "bad") throw EDatabaseError("refused");
    };
    s->SetAsString("new");
    EXPECT_THROW(s->SetAsString("bad"), EDatabaseError);
    EXPECT_EQ(s->AsString(), "new");
    // Clear runs the handler too, and at that point the field reads as null.
    s->Clear();
    EXPECT_EQ(seen, (std::vector<std::string>{"new", "bad", "<null>"}));

    // A date is validated in its native form and read back as a date.
    TDateTime seenDate = 0;
    // The handler reads the new date back as a TDateTime equal to what was set.
    F("DT")->OnValidate = [&](TField* f) { seenDate = f->AsDateTime(); };
    F("DT")->SetAsDateTime(EncodeDate(2001, 9, 9));
    EXPECT_EQ(seenDate, EncodeDate(2001, 9, 9));
}

TEST_F(Fields, AssignValueFollowsTheKindOfTheValue) {
    // The conversion follows the variant's kind: text is parsed, a double becomes "2.5" in a
    // string field, and an int fills a float field.
    F("I")->AssignValue("42");
    EXPECT_EQ(F("I")->AsInteger(), 42);
    F("S")->AssignValue(2.5);
    EXPECT_EQ(F("S")->AsString(), "2.5");
    F("F")->AssignValue(7);
    EXPECT_EQ(F("F")->AsFloat(), 7.0);
    F("B")->AssignValue(true);
    EXPECT_TRUE(F("B")->AsBoolean());
    F("D")->AssignValue(VarFromDateTime(EncodeDate(2020, 1, 1)));
    EXPECT_EQ(F("D")->AsDateTime(), EncodeDate(2020, 1, 1));
    // A null variant clears the field. A variant array is refused with SFieldValueError, and bad
    // text gives the same error as SetAsString.
    F("I")->AssignValue(Null());
    EXPECT_TRUE(F("I")->IsNull());
    EXPECT_EQ(ErrorOf([&] { F("I")->AssignValue(VarArrayOf({1})); }), Format(SFieldValueError, {"I"}));
    EXPECT_EQ(ErrorOf([&] { F("I")->AssignValue("x"); }), Format(SInvalidIntegerValue, {"x", "I"}));
}

TEST_F(Fields, FieldValuesAndFieldListsUseSemicolonSeparatedNames) {
    // Blanks around names are ignored ("I; S"), and values pair with names in list order.
    DS.SetFieldValue("I; S", VarArrayOf({5, "five"}));
    Variant both = DS.GetFieldValue("I;S");
    EXPECT_EQ(both[0].AsInteger(), 5);
    EXPECT_EQ(both[1].AsString(), "five");
    std::vector<TField*> list;
    // Empty entries and trailing blanks are skipped, so "S;;I " yields two fields in the order
    // written.
    DS.GetFieldList(list, "S;;I ");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], F("I"));
    DS.SetName("Things");
    // Once the dataset has a name, errors are prefixed with that name and ": ".
    EXPECT_EQ(ErrorOf([&] { DS.GetFieldList(list, "I;Nope"); }), "Things: " + Format(SFieldNotFound, {"Nope"}));
    EXPECT_EQ(DS.FindField("nope"), nullptr);
    // Name lookup ignores case. An unknown name gives nullptr from FindField instead of raising.
    EXPECT_EQ(DS.FindField("s"), F("S"));
    EXPECT_EQ(ErrorOf([&] { (void)DS.Fields()[99]; }), "Things: " + std::string(SFieldIndexError));
    EXPECT_EQ(DS.FieldByNumber(3), F("I"));
}

TEST(FieldBinding, PersistentFieldsMustMatchTheirColumns) {
    TVectorDataSet ds(nullptr);
    ds.SetName("Table1");
    ds.AddColumn("ID", ftInteger);
    ds.AddColumn("Name", ftString, 10);
    // A string field owned by the dataset and bound to the integer column ID makes Open fail with
    // the type mismatch text.
    auto* id = CreateComponent<TStringField>(&ds);
    id->SetFieldName("ID");
    id->SetDataSet(&ds);
    try {
        ds.Open();
        FAIL() << "opened with a string field over an integer column";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "Table1: Type mismatch for field 'ID', expecting: String actual: Integer");
    }
    // Deleting that field unbinds it, so the next Open reports only the Name field.
    delete id;
    // A new string field's default size is 20, as the message states, but the column holds 10.
    auto* name = CreateComponent<TStringField>(&ds);
    name->SetFieldName("Name");
    name->SetDataSet(&ds);
    try {
        ds.Open();
        FAIL() << "opened with a string field of another size";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "Table1: Size mismatch for field 'Name', expecting: 20 actual: 10");
    }
    name->SetSize(10);
    // With matching sizes, Open succeeds. FieldCount 1 shows that no default field is added for ID
    // once persistent fields exist, and FieldNo 2 is the column's position.
    ds.Open();
    EXPECT_EQ(name->FieldNo(), 2);
    EXPECT_EQ(ds.FieldCount(), 1);
    // While the dataset is open, a bound field's name and size cannot change.
    EXPECT_THROW(name->SetFieldName("Other"), EDatabaseError);
    EXPECT_THROW(name->SetSize(12), EDatabaseError);
    ds.Close();
    // Close resets the field number to 0.
    EXPECT_EQ(name->FieldNo(), 0);

    auto* twin = CreateComponent<TStringField>(&ds);
    twin->SetFieldName("name");
    // The duplicate check ignores case: "name" clashes with "Name". The binding is refused and the
    // field stays without a dataset.
    EXPECT_EQ(ErrorOf([&] { twin->SetDataSet(&ds); }), "Table1: Duplicate field name 'name'");
    EXPECT_EQ(twin->DataSet(), nullptr);
    // Reading an unbound field raises SDataSetMissing with its name.
    EXPECT_EQ(ErrorOf([&] { (void)twin->AsString(); }), Format(SDataSetMissing, {"name"}));
    EXPECT_THROW(twin->SetSize(-1), EDatabaseError);
    // A negative string size is refused, and so is a bytes field of size 0.
    EXPECT_THROW(CreateComponent<TBytesField>(&ds)->SetSize(0), EDatabaseError);
}

TEST(FieldBinding, DestroyingAFieldOrTheDataSetKeepsBothConsistent) {
    // The form owns both the dataset and the persistent fields, so ownership and binding differ
    // here.
    TComponent form(nullptr);
    auto* ds = CreateComponent<TVectorDataSet>(&form);
    ds->AddColumn("ID", ftInteger);
    ds->AppendRow({1});
    auto* a = CreateComponent<TIntegerField>(&form);
    a->SetFieldName("ID");
    a->SetDataSet(ds);
    ds->Open();
    // A field freed from under an open dataset closes it first.
    delete a;
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->FieldCount(), 0);

    // So does a default field: the others go with the close, and the next open makes them anew.
    ds->Open();
    ASSERT_EQ(ds->FieldCount(), 1);
    // Deleting one default field closes the dataset and frees all the defaults, leaving it without
    // components. The next Open builds them again from the rows.
    delete ds->Fields()[0];
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->FieldCount(), 0);
    EXPECT_EQ(ds->ComponentCount(), 0);
    ds->Open();
    ASSERT_EQ(ds->FieldCount(), 1);
    EXPECT_EQ(ds->Fields()[0]->AsInteger(), 1);
    ds->Close();

    auto* b = CreateComponent<TIntegerField>(&form);
    b->SetFieldName("ID");
    b->SetDataSet(ds);
    // The dataset frees its fields, persistent ones too; they leave their owner.
    int before = form.ComponentCount();
    delete ds;
    EXPECT_EQ(form.ComponentCount(), before - 2);
}

// A component that counts the notices it hears about other components (a notice may come while
// the component is made or freed: only its address counts).
class TFieldListener : public TComponent {
public:
    using TComponent::TComponent;
    // Inserted and Removed count notices about other components, one of them per notice.
    int Inserted = 0, Removed = 0;
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        // The conditional picks which counter to bump; notices about the listener itself are
        // skipped.
        if (AComponent != this) ++(Operation == opInsert ? Inserted : Removed);
    }
};

// The default fields of every open look as new ones do, whatever a caller did to the last
// open's (a closed dataset may keep them to give them out again): none while closed, none among
// the dataset's components then, every setting back to a new field's, the same notices to the
// dataset's other components; a field a caller named, or a changed structure, gets a new field.
TEST(FieldBinding, DefaultFieldsOfEachOpenStartAsNewOnes) {
    TVectorDataSet ds(nullptr);
    // The fourth argument marks S as required, which is why the loop below expects Required only
    // on S.
    ds.AddColumn("S", ftString, 5, true);
    ds.AddColumn("F", ftFloat);
    ds.AddColumn("C", ftCurrency);
    ds.AddColumn("D", ftDate);
    ds.AddColumn("B", ftBoolean);
    ds.AddColumn("BL", ftBlob);
    ds.AppendRow({"abc", 1.5, 2.0, 45000.0, true, Variant()});
    // The listener is owned by ds, so the count is 7 (6 fields plus the listener) while open and 1
    // once closed.
    auto* listener = CreateComponent<TFieldListener>(&ds);
    int changes = 0;
    // Three rounds show that changes made in one open never reach the next. Round 1 also names S,
    // so round 2 must build a new S.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ds.Open();
        ASSERT_EQ(ds.FieldCount(), 6);
        EXPECT_EQ(ds.ComponentCount(), 7);
        for (int i = 0; i < ds.FieldCount(); ++i) {
            TField* f = ds.Fields()[i];
            EXPECT_EQ(f->DisplayLabel(), "");
            EXPECT_TRUE(f->Visible());
            EXPECT_FALSE(f->ReadOnly());
            EXPECT_EQ(f->Required(), f->FieldName() == "S");
            EXPECT_EQ(f->DefaultExpression(), "");
            EXPECT_FALSE(f->OnChange);
            EXPECT_FALSE(f->OnValidate);
            EXPECT_EQ(f->Name(), "");
        }
        auto* s = static_cast<TStringField*>(ds.FieldByName("S"));
        auto* fl = static_cast<TFloatField*>(ds.FieldByName("F"));
        // The currency column yields a float field whose IsCurrency is true, hence the cast to
        // TFloatField.
        auto* c = static_cast<TFloatField*>(ds.FieldByName("C"));
        auto* d = static_cast<TDateTimeField*>(ds.FieldByName("D"));
        auto* b = static_cast<TBooleanField*>(ds.FieldByName("B"));
        auto* bl = static_cast<TBlobField*>(ds.FieldByName("BL"));
        EXPECT_EQ(s->DisplayWidth(), 5);
        // 15 is the default precision that SetPrecision(4) below must not leave behind.
        EXPECT_EQ(fl->Precision(), 15);
        EXPECT_FALSE(fl->IsCurrency());
        EXPECT_TRUE(c->IsCurrency());
        EXPECT_EQ(d->DisplayFormat(), "");
        EXPECT_EQ(b->AsString(), "True");
        EXPECT_FALSE(bl->Modified());
        EXPECT_EQ(s->AsString(), "abc");
        // Everything a caller may set on the fields of an open dataset.
        for (int i = 0; i < ds.FieldCount(); ++i) {
            TField* f = ds.Fields()[i];
            f->SetDisplayLabel("label");
            f->SetVisible(false);
            f->SetDisplayWidth(3);
            f->SetReadOnly(true);
            f->SetRequired(!f->Required());
            f->SetDefaultExpression("1");
            f->OnChange = [&](TField*) { ++changes; };
            f->OnValidate = [](TField*) {};
        }
        fl->SetPrecision(4);
        c->SetCurrency(false);
        fl->SetCurrency(true);
        d->SetDisplayFormat("yyyy");
        b->SetDisplayValues("Y;N");
        bl->SetModified(true);
        // Only round 1 names a field, which checks that a named field is replaced by a new one.
        if (round == 1) s->SetName("NamedByTheCaller");
        ds.Close();
        EXPECT_EQ(ds.FieldCount(), 0);
        EXPECT_EQ(ds.ComponentCount(), 1) << "the fields are gone from the components";
    }
    // Six fields over three opens give 18 insert notices and 18 remove notices, the same counts
    // that new fields would produce.
    EXPECT_EQ(listener->Inserted, 18);
    EXPECT_EQ(listener->Removed, 18);
    ds.Open();
    ds.Edit();
    ds.FieldByName("S")->SetAsString("new");
    // The OnChange handlers from the earlier rounds are not carried over, so changes stays 0.
    // Cancel drops the edit.
    EXPECT_EQ(changes, 0) << "no OnChange of an earlier open's field";
    ds.Cancel();
    ds.Close();

    // Another structure: the fields follow it.
    TVectorDataSet bare(nullptr);
    bare.AddColumn("A", ftInteger);
    bare.Open();
    bare.Close();
    // The column is added after Close, so the next Open builds two fields, with B sized 4.
    bare.AddColumn("B", ftString, 4);
    bare.Open();
    ASSERT_EQ(bare.FieldCount(), 2);
    EXPECT_NE(dynamic_cast<TIntegerField*>(bare.FieldByName("A")), nullptr);
    ASSERT_NE(dynamic_cast<TStringField*>(bare.FieldByName("B")), nullptr);
    EXPECT_EQ(bare.FieldByName("B")->Size(), 4);
}

TEST(FieldBinding, GetFieldNamesReadsTheDefinitionsOfAClosedDataSet) {
    TVectorDataSet ds(nullptr);
    ds.AddColumn("A", ftInteger);
    ds.AddColumn("B", ftString, 3);
    TStringList names;
    names.Add("stale");
    // GetFieldNames replaces the list's contents ("stale" is gone). For a closed dataset it gives
    // the columns in order.
    ds.GetFieldNames(names);
    EXPECT_EQ(names.CommaText(), "A,B");
    ds.Open();
    // Moving A to index 1 while open changes the order GetFieldNames reports to B,A.
    ds.FieldByName("A")->SetIndex(1);
    ds.GetFieldNames(names);
    EXPECT_EQ(names.CommaText(), "B,A");
}

}  // namespace
}  // namespace ostra::test
