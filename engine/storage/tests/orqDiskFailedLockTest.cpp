// A lock request of the database file manager that fails inside a transaction keeps nothing it
// took on the way: the table's transaction lock, taken before the table or record lock that could
// not be had, goes with the failure, so it stops no other connection's transaction from changing
// the table. One the transaction held before the request stays.
#include <gtest/gtest.h>

#include "engine/storage/orqDisk.h"
#include "support/DiskTestSupport.h"
#include "testsupport/TestFiles.h"

namespace ostra {
namespace {

using namespace disktest;

TEST(DiskFailedLockTest, ARefusedRequestInsideATransactionKeepsNoTransactionLockItTook) {
    test::TempDir dir;
    const std::string path = dir.File("db.orq");
    CreateDatabase(path);
    auto holder = OpenDatabase(path);
    auto refused = OpenDatabase(path, SharedRW, 1);
    auto writer = OpenDatabase(path, SharedRW, 1);
    for (TDiskMgr* disk : {refused.get(), writer.get()}) disk->TransactionLockMgr()->SetLockRetryCount(1);
    // Table 3 write-locked; records of tables 4 and 5 locked for an edit.
    holder->SetTableLock(3, CWriteLock);
    holder->SetRecordLock(0x10000, 4);
    holder->SetRecordLock(0x20000, 5);

    refused->DiskStartTransaction(false);
    EXPECT_EQ(ErrorCode([&] { refused->SetTableLock(3, CWriteLock); }), 10249);
    EXPECT_EQ(ErrorCode([&] { refused->SetRecordLock(0x10000, 4); }), 10249);
    EXPECT_EQ(refused->SetTableLock(5, CWriteLock), CReadLock);
    EXPECT_EQ(ErrorCode([&] { refused->SetRecordLock(0x20000, 5); }), 10249);
    TBaseLockMgr& trans = *refused->TransactionLockMgr();
    EXPECT_EQ(trans.QueryLockType(3), CLockTypeNone);
    EXPECT_EQ(trans.QueryLockType(4), CLockTypeNone);
    EXPECT_EQ(trans.QueryLockType(5), CLockTypeWrite) << "taken before the refused request";
    EXPECT_EQ(refused->QueryTableLockStatus(3), CNoLock);

    // Another connection's transaction may change table 4, which the refused one never held.
    writer->DiskStartTransaction(false);
    EXPECT_EQ(writer->SetTableLock(4, CWriteLock), CReadLock);
    writer->DiskRollback();
    refused->DiskRollback();
}

}  // namespace
}  // namespace ostra
