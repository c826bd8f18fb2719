// FirstSteps: the examples of docs/FIRST-STEPS.md, built against the installed package and run by
// PackageUser. Each example stands between "// example:" and "// end of example" lines exactly as
// the page shows it (the package's test checks that every example of the page is here), and is
// wrapped in a routine whose checks show that it did what the page says.
#include "FirstSteps.h"

#include <filesystem>
#include <string>

#include <engine/components/orqDataBase.h>
#include <engine/components/orqSQL.h>
#include <engine/components/orqSecurityManager.h>
#include <engine/components/orqTable.h>
#include <engine/storage/orqErrors.h>
#include <engine/storage/orqPrivileges.h>
#include <host/db/DataSource.h>
#include <host/db/Field.h>
#include <host/db/Params.h>

using namespace ostra;

namespace {

// "Customers" (ID primary key, NAME, CITY) and "Orders" (ID primary key, CUSTOMER with an index,
// AMOUNT), each with a few rows.
void CreateOrderTables(TOrqDataBase& db) {
    TOrqQuery query(nullptr);
    query.SetDatabase(&db);
    for (const char* sql : {
             "CREATE TABLE Customers (ID INTEGER, NAME VARCHAR(30), CITY VARCHAR(20), PRIMARY KEY (ID))",
             "CREATE TABLE Orders (ID INTEGER, CUSTOMER INTEGER, AMOUNT FLOAT, PRIMARY KEY (ID))",
             "CREATE INDEX ixCustomer ON Orders (CUSTOMER)",
             "INSERT INTO Customers (ID, NAME, CITY) VALUES (1, 'Harbour Tools', 'Leith')",
             "INSERT INTO Customers (ID, NAME, CITY) VALUES (2, 'Quay Supplies', 'Hull')",
             "INSERT INTO Orders (ID, CUSTOMER, AMOUNT) VALUES (10, 1, 25.0)",
             "INSERT INTO Orders (ID, CUSTOMER, AMOUNT) VALUES (11, 1, 40.0)",
             "INSERT INTO Orders (ID, CUSTOMER, AMOUNT) VALUES (12, 2, 12.5)",
         }) {
        query.SQL()->SetText(sql);
        query.ExecSQL();
    }
}

int CountRows(TOrqDataBase& db, const std::string& sql) {
    TOrqQuery query(nullptr);
    query.SetDatabase(&db);
    query.SQL()->SetText(sql);
    query.Open();
    return query.Fields().Count() > 0 ? query.Fields().Fields(0)->AsInteger() : -1;
}

// A transaction: both rows or neither.
void Transaction(TOrqDataBase& db, TFirstStepsCheck Check) {
    // example: transaction
    TOrqTable orders(nullptr);
    orders.SetDataBase(&db);
    orders.SetTableName("Orders");
    orders.Open();
    auto addOrder = [&](int id, int customer, double amount) {
        orders.Append();
        orders.FieldByName("ID")->SetAsInteger(id);
        orders.FieldByName("CUSTOMER")->SetAsInteger(customer);
        orders.FieldByName("AMOUNT")->SetAsFloat(amount);
        orders.Post();
    };
    db.StartTransaction();
    try {
        addOrder(20, 2, 99.0);
        addOrder(21, 2, 15.0);
        db.Commit();    // both rows are stored, durably, or neither
    } catch (...) {
        db.Rollback();  // nothing of the transaction stays
        throw;
    }
    // end of example
    Check(CountRows(db, "SELECT COUNT(*) FROM Orders WHERE CUSTOMER = 2") == 3, "the transaction committed");

    db.StartTransaction();
    addOrder(22, 2, 1.0);
    db.Rollback();
    Check(CountRows(db, "SELECT COUNT(*) FROM Orders WHERE ID = 22") == 0, "a rollback leaves nothing");
}

// A NULL parameter: Clear, not an empty text.
void NullParameter(TOrqDataBase& db, TFirstStepsCheck Check) {
    // example: NULL parameter
    TOrqQuery insert(nullptr);
    insert.SetDatabase(&db);
    insert.SQL()->SetText("INSERT INTO Orders (ID, CUSTOMER, AMOUNT) VALUES (:id, :customer, :amount)");
    insert.ParamByName("id")->SetAsInteger(30);
    insert.ParamByName("customer")->SetAsInteger(1);
    insert.ParamByName("amount")->Clear();  // AMOUNT is stored as NULL
    insert.ExecSQL();
    // end of example
    Check(CountRows(db, "SELECT COUNT(*) FROM Orders WHERE ID = 30 AND AMOUNT IS NULL") == 1,
          "a cleared parameter stores NULL");
}

// Master/detail: the orders of the customer the master stands on.
void MasterDetail(TOrqDataBase& db, TFirstStepsCheck Check) {
    // example: master/detail
    TOrqTable customers(nullptr);
    customers.SetDataBase(&db);
    customers.SetTableName("Customers");
    customers.Open();

    TDataSource customerSource(nullptr);
    customerSource.SetDataSet(&customers);

    TOrqTable orders(nullptr);
    orders.SetDataBase(&db);
    orders.SetTableName("Orders");
    orders.SetIndexName("ixCustomer");          // the detail's index leads with the link field
    orders.SetMasterSource(&customerSource);
    orders.SetMasterFields("ID");               // Customers.ID -> Orders.CUSTOMER
    orders.Open();

    customers.FindKey({Variant(1)});            // orders now shows customer 1's orders only
    // end of example
    Check(orders.RecordCount() == 3, "the detail shows the master's three orders");
    bool all = true;
    for (orders.First(); !orders.Eof(); orders.Next()) all = all && orders.FieldByName("CUSTOMER")->AsInteger() == 1;
    Check(all, "every detail row belongs to the master");
    customers.FindKey({Variant(2)});
    Check(orders.RecordCount() == 3, "moving the master moves the detail");
}

}  // namespace

void RunFirstSteps(const std::filesystem::path& Folder, TFirstStepsCheck Check) {
    {
        TOrqDataBase db(nullptr);
        db.SetDataBaseName((Folder / "shop.orq").string());
        db.CreateDatabase();
        db.SetConnected(true);
        CreateOrderTables(db);
        Transaction(db, Check);
        NullParameter(db, Check);
        MasterDetail(db, Check);
    }

    // A secured database: the first logon makes the administrator, who grants a group the right
    // to open Customers and read two of its fields.
    const std::string path = (Folder / "secured.orq").string();
    auto connect = [&](const std::string& user, const std::string& password) {
        auto db = std::make_unique<TOrqDataBase>(nullptr);
        db->SetDataBaseName(path);
        db->SetMasterKey("a long master key");
        if (!std::filesystem::exists(path)) {
            db->SetEnforceSecurity(true);
            db->CreateDatabase();
        }
        db->BeforeLogin = [=](TObject*, std::string& User, std::string& Password, std::string& Key) {
            User = user;
            Password = password;
            Key = "a long master key";
        };
        db->SetConnected(true);
        return db;
    };
    {
        auto admin = connect("administrator", "admin password");
        CreateOrderTables(*admin);
        TOrqDataBase& db = *admin;
        // example: privileges
        TSecurityManager& security = db.SecurityManager();
        security.AddGroup("clerks");
        security.AddUser("ann", "ann's password", "clerks");

        TPrivileges privileges;
        privileges.SetGroupName("clerks");
        auto grant = [&](TObjectPrivilegeType type, const std::string& fields) {
            TObjectPrivilege* p = privileges.ObjectPrivileges()->Add();
            p->SetObjectType(doTable);
            p->SetObjectName("Customers");
            p->SetPrivilegeType(type);
            p->SetFields(fields);
        };
        grant(opExecuteObj, "ALL");     // open the table at all
        grant(opReadData, "ID,NAME");   // read these two fields, not CITY
        security.SetPrivileges(privileges, true);
        // end of example
    }
    auto ann = connect("ann", "ann's password");
    TOrqTable customers(nullptr);
    customers.SetDataBase(ann.get());
    customers.SetTableName("Customers");
    customers.Open();
    Check(customers.FindKey({Variant(2)}) && customers.FieldByName("NAME")->AsString() == "Quay Supplies",
          "the group reads NAME");
    int code = 0;
    try {
        customers.FieldByName("CITY")->AsString();
    } catch (const EOrqDatabaseError& e) {
        code = e.ErrorCode;
    }
    Check(code == 10624, "the group may not read CITY");
    TOrqTable orders(nullptr);
    orders.SetDataBase(ann.get());
    orders.SetTableName("Orders");
    code = 0;
    try {
        orders.Open();
    } catch (const EOrqDatabaseError& e) {
        code = e.ErrorCode;
    }
    Check(code == 10624, "a table without opExecuteObj does not open");
}
