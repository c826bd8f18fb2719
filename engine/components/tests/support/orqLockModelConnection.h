// orqLockModelConnection: the connections the seeded lock test drives (orqLockModel.h): a
// database connection to the shared file with the tables A and B open in table components, which
// runs one step at a time and reports its outcome and the locks it holds afterwards; in the test's
// own process or in a child process of its own.
#pragma once
#include <memory>
#include <string>

#include "orqLockModel.h"

namespace ostra::componentstest::lockmodel {

// Creates the database file Path with the tables A and B, each holding Rows.
void CreateModelTables(const std::string& Path, const TRows& Rows);

// One connection of the model.
class TModelConnection {
public:
    virtual ~TModelConnection() = default;
    // Runs Step (its Conn is not looked at) and reports what came of it.
    virtual TOutcome Run(const TStep& Step) = 0;
};

// A connection in this process. Lock waits are short (two attempts 1 ms apart, the transaction
// locks' too), so a refusal costs milliseconds; a transaction covers a table's rows from its third
// row on. Patient: lock waits as a user's, a tenth as long (ten attempts 20 ms apart, twenty for
// the transaction locks 8 to 12 ms apart), and rows covered as the engine does.
std::unique_ptr<TModelConnection> LocalConnection(const std::string& Path, bool Patient = false);

// A connection in a child process of its own, driven through the files Folder/step<Number> and
// Folder/outcome<Number>.
std::unique_ptr<TModelConnection> ChildConnection(const std::string& Path, const std::string& Folder, int Number);

}  // namespace ostra::componentstest::lockmodel
