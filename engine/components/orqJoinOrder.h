// orqJoinOrder: what a way of running a join is estimated to cost, and the order of a chain of
// inner joins.
//
// Costs. A join's evaluator (orqJoinAnalysis.h) chooses which side drives and whether the matched
// table is hashed or searched through its index, and the order of a chain of inner joins chooses
// which table drives the whole chain; both weigh the same estimates: the rows walked, the rows a
// hash loads or the index searches made, and the joined rows read by their addresses from the
// matched table, cheap while its records fit in the page cache and a read from the file each
// where they do not. The figures are microseconds of one row's work on the machines the
// benchmarks run on; only their proportions matter.
//
// The chain. A tree of inner joins each of which brings in one table (((T1 JOIN T2) JOIN T3)
// ...), three or more tables joined by equalities, may run in any order of its tables: its rows
// are the same, and every column is read from its table's own provider whatever the tree. The
// order chosen drives the chain with one table, walked in turn, and brings in each next table by
// a hash or an index search on an equality with the tables before it. Where the largest table
// drives, every other table is looked up from it: a report over orders and their lines walks
// the lines and finds each line's order and customer, instead of walking the customers and
// reading each of their orders' lines at random.
#pragma once
#include <vector>

namespace ostra {

class TOrqBaseJoinDataProvider;
class TOrqExprNode;
class TOrqJoinDataProviderMgr;

namespace JoinCosts {

// A row of a walk in turn, a row a hash loads, an index search, a record read the page cache
// holds and one read from the file.
constexpr double CWalkRow = 0.3;
constexpr double CHashRow = 0.3;
constexpr double CProbe = 2.0;
constexpr double CCachedRead = 0.2;
constexpr double CFileRead = 2.0;
// The bytes of records and index pages read at random that the page cache keeps.
constexpr double CCacheBytes = 4.0 * 1024 * 1024;
// Between ways of equal work, the smaller hash; a hash of more rows than about 8 MiB holds (24
// bytes a row while it loads) weighs each further row as more than an index search, so that a
// side that must drive searches a large table's index instead of holding it all in memory.
constexpr double CHashMemory = 0.01;
constexpr double CHashBudgetRows = 8.0 * 1024 * 1024 / 24;
constexpr double CHashOverBudgetRow = 2.5;
// A group the grouped fill keeps in memory to the walk's end, because the table whose rows are
// the groups (TOrqNonJoinDataProvider::RowsAreGroups) does not drive.
constexpr double CHeldGroup = 2.0;
// The bytes of an index entry, for the share of a table's index its searches find in the cache.
constexpr double CIndexEntryBytes = 16.0;

// The share of reads at random over Bytes that miss the page cache.
double MissShare(double Bytes);
// Reading Rows records at random by their addresses from a table of TableRows records of
// RecordBytes bytes.
double Reads(double Rows, double TableRows, double RecordBytes);
// Matching a table of MatchedRows rows (of TableRows records of RecordBytes bytes) to
// DrivingRows driving rows, giving Rows joined rows: through a hash of its rows, or by a search
// of its index for each driving row.
double Hash(double DrivingRows, double MatchedRows, double TableRows, double Rows, double RecordBytes);
double Probe(double DrivingRows, double TableRows, double Rows, double RecordBytes);

}  // namespace JoinCosts

// Adds to Providers the single-table provider of every field Node reads, looked up by name in the
// trees First and Second (FindJoinProviderIn); false when a field has none, or Node holds what no
// one provider answers (a subquery, a parameter, an outer reference).
bool CollectTermProviders(const TOrqExprNode* Node, TOrqBaseJoinDataProvider* First,
                          TOrqBaseJoinDataProvider* Second, std::vector<TOrqBaseJoinDataProvider*>& Providers);

// Before Mgr's tree opens: when the root is a chain of three or more inner joins, each bringing in
// one table, whose conditions are ANDs of terms over those tables with an equality linking every
// table, the joins are linked again in the order the estimates find cheapest (see above). The
// tables' bridges are opened for their counts. Any other tree stays as it is.
void OrderInnerJoinChain(TOrqJoinDataProviderMgr& Mgr);

}  // namespace ostra
