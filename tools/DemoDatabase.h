// The demonstration database that `make run` opens: customers, parts and orders with their
// indexes and a few thousand rows, made the same way every time (a fixed random seed).
#pragma once
#include <string>

namespace ostra {

// The row counts of the demonstration tables.
inline constexpr int CDemoCustomers = 400;
inline constexpr int CDemoParts = 150;
inline constexpr int CDemoOrders = 3000;

// Creates the database file Path (Windows-1252, replacing a file of that name) with the tables
// "customers", "parts" and "orders" filled.
void MakeDemoDatabase(const std::string& Path);

}  // namespace ostra
