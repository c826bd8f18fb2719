// The demonstration database.
#include "tools/DemoDatabase.h"

#include <random>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/DateTime.h"
#include "host/db/Field.h"

namespace ostra {

namespace {

// The names are drawn one first and one last at a time, so 400 customers from 100 combinations
// repeat names; ixName is not unique, so repeats are allowed.
const char* const CFirstNames[] = {"Anna", "Ben", "Clara", "David", "Eva", "Frank", "Grete", "Hugo", "Ines", "Jonas"};
const char* const CLastNames[] = {"Adler", "Berg", "Crane", "Dorn", "Engel", "Falk", "Graf", "Horn", "Imhof", "Jung"};
// Each row keeps a city with its country; pick(8) below must match the eight rows, as pick(10),
// pick(8) and pick(5) match the other arrays.
const char* const CCities[][2] = {{"Hamburg", "Germany"}, {"Lyon", "France"},     {"Leeds", "United Kingdom"},
                                  {"Porto", "Portugal"},  {"Graz", "Austria"},    {"Turku", "Finland"},
                                  {"Ghent", "Belgium"},   {"Bergen", "Norway"}};
const char* const CPartKinds[] = {"Bolt", "Gasket", "Valve", "Bearing", "Spring", "Hinge", "Bracket", "Washer"};
const char* const CMaterials[] = {"steel", "brass", "nylon", "copper", "aluminium"};

// The table has no owner and is bound to Db, so Db must outlive it; in MakeDemoDatabase the tables
// are declared after db and are destroyed before it.
std::unique_ptr<TOrqTable> NewTable(TOrqDataBase& Db, const std::string& Name) {
    auto table = std::make_unique<TOrqTable>(nullptr);
    table->SetDataBase(&Db);
    table->SetTableName(Name);
    return table;
}

}  // namespace

void MakeDemoDatabase(const std::string& Path) {
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    db.SetDBOwner("demo");
    // The database must be created and connected before any table is created.
    db.CreateDatabase();
    db.SetExclusive(true);
    db.SetConnected(true);

    auto customers = NewTable(db, "customers");
    customers->FieldDefs().Add("CustNo", ftInteger);
    customers->FieldDefs().Add("Name", ftString, 40);
    customers->FieldDefs().Add("City", ftString, 30);
    customers->FieldDefs().Add("Country", ftString, 20);
    // Fields and indexes are defined before CreateTable, which makes the table from them.
    customers->IndexDefs().Add("PK", "CustNo", TIndexOptions{ixPrimary, ixUnique});
    customers->IndexDefs().Add("ixName", "Name", TIndexOptions{ixCaseInsensitive});
    customers->IndexDefs().Add("ixCountry", "Country;City", {});
    customers->CreateTable();

    auto parts = NewTable(db, "parts");
    parts->FieldDefs().Add("PartNo", ftInteger);
    parts->FieldDefs().Add("Description", ftString, 40);
    parts->FieldDefs().Add("Price", ftCurrency);
    parts->FieldDefs().Add("OnHand", ftInteger);
    parts->IndexDefs().Add("PK", "PartNo", TIndexOptions{ixPrimary, ixUnique});
    parts->IndexDefs().Add("ixDescription", "Description", TIndexOptions{ixCaseInsensitive});
    parts->CreateTable();

    auto orders = NewTable(db, "orders");
    // OrderNo is filled by the engine, so the loop below never sets it.
    orders->FieldDefs().Add("OrderNo", ftAutoInc);
    orders->FieldDefs().Add("CustNo", ftInteger);
    orders->FieldDefs().Add("PartNo", ftInteger);
    orders->FieldDefs().Add("Quantity", ftInteger);
    orders->FieldDefs().Add("SaleDate", ftDate);
    orders->FieldDefs().Add("Notes", ftMemo);
    orders->IndexDefs().Add("PK", "OrderNo", TIndexOptions{ixPrimary, ixUnique});
    orders->IndexDefs().Add("ixCustomer", "CustNo;SaleDate", {});
    orders->IndexDefs().Add("ixPart", "PartNo", {});
    orders->CreateTable();

    // With a fixed seed the rows are the same on every run; any change to the seed, or to the
    // order or number of pick calls, changes every row after it.
    std::mt19937 random(20261211);
    // A number from 0 to Count - 1, e.g. pick(8) gives an index from 0 to 7.
    auto pick = [&random](int Count) { return int(random() % unsigned(Count)); };
    // One transaction holds every row of the three tables and is committed once at the end.
    db.StartTransaction();
    customers->Open();
    for (int i = 1; i <= CDemoCustomers; ++i) {
        const auto& city = CCities[pick(8)];
        customers->Append();
        // Customer numbers run from 1001 to 1400, the range the orders pick from below.
        customers->FieldByName("CustNo")->SetAsInteger(1000 + i);
        customers->FieldByName("Name")->SetAsString(std::string(CFirstNames[pick(10)]) + " " + CLastNames[pick(10)]);
        customers->FieldByName("City")->SetAsString(city[0]);
        customers->FieldByName("Country")->SetAsString(city[1]);
        customers->Post();
    }
    parts->Open();
    for (int i = 1; i <= CDemoParts; ++i) {
        parts->Append();
        parts->FieldByName("PartNo")->SetAsInteger(i);
        parts->FieldByName("Description")
            ->SetAsString(std::string(CPartKinds[pick(8)]) + ", " + CMaterials[pick(5)] + " " + std::to_string(4 + pick(40)) +
                          " mm");
        // 50 + 0 to 50 + 4999 cents gives prices from 0.50 to 50.49.
        parts->FieldByName("Price")->SetAsFloat(double(50 + pick(5000)) / 100.0);
        parts->FieldByName("OnHand")->SetAsInteger(pick(800));
        parts->Post();
    }
    orders->Open();
    const TDateTime first = EncodeDate(2025, 1, 1);
    for (int i = 1; i <= CDemoOrders; ++i) {
        orders->Append();
        // 1001 + pick(400) and 1 + pick(150) always name a customer and a part made above.
        orders->FieldByName("CustNo")->SetAsInteger(1001 + pick(CDemoCustomers));
        orders->FieldByName("PartNo")->SetAsInteger(1 + pick(CDemoParts));
        orders->FieldByName("Quantity")->SetAsInteger(1 + pick(50));
        // 0 to 699 is added to first, so sale dates spread over 700 steps from it.
        orders->FieldByName("SaleDate")->SetAsDateTime(first + pick(700));
        // Every 25th order gets a note: 120 of the 3000.
        if (i % 25 == 0) orders->FieldByName("Notes")->SetAsString("Deliver to the side entrance.");
        orders->Post();
    }
    db.Commit();
}

}  // namespace ostra
