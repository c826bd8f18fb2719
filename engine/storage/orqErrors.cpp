// The error table, its lookup, the engine's exception and the raising routines.
#include "engine/storage/orqErrors.h"

#include <algorithm>

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqLogger.h"
#include "host/Component.h"

namespace ostra {

// clang-format off
constexpr std::array<OrqErr, C_ORQERRORCODEDROWS + 1> C_ORQERRORS = {{
    {C_ORQUNKNOWNERRORCODE, "Error code unknown"},
    {8449, "Cannot open the requested file"},
    {8450, "I/O error on a system file"},
    {8451, "Data structure corruption"},
    {8455, "System has been illegally re-entered"},
    {8458, "Cannot load a service DLL"},
    {8459, "Cannot create or open temporary file"},
    {8461, "Shared memory conflict"},
    {8576, "System object is not initialized"},
    {8577, "Operation is not valid on this object"},
    {8578, "The requested object is in use"},
    {8579, "The requested object could not be found"},
    {8580, "The requested object already exists"},
    {8581, "There was an unexpected internal error in the database engine"},
    {8582, "The database file could not be created"},
    {8705, "Beginning of Virtual table"},
    {8706, "End of Virtual table"},
    {8707, "Fly-away"},
    {8708, "Record Deleted/Key Modified"},
    {8709, "No current record"},
    {8710, "Record was not found"},
    {8711, "End of Blob reached"},
    {8712, "Generic Not found"},
    {8713, "Family member not found"},
    {8714, "Blob file for table is missing"},
    {8715, "Language driver not found"},
    {8961, "Corrupt Header"},
    {8962, "File corrupt - other than header"},
    {8963, "Memo file corrupted"},
    {8964, "BitMap is corrupt (Internal error)"},
    {8965, "Index is corrupt"},
    {8966, "Corrupt lock file"},
    {8967, "Corrupt family file"},
    {8968, "Val file is missing or corrupt"},
    {8969, "Index is in a foreign format - import first"},
    {9217, "Disk read failure"},
    {9218, "Disk write failure"},
    {9219, "No access to directory"},
    {9220, "File delete failed"},
    {9221, "The file could not be accessed"},
    {9222, "Access to the table is disabled (previous error)"},
    {9344, "File copy failed"},
    {9473, "Not enough Memory for this op "},
    {9474, "Not enough File handles "},
    {9475, "Not enough Disk space "},
    {9476, "Temporary Table resource limit "},
    {9477, "Too big a record size for table "},
    {9478, "Too many open cursors "},
    {9479, "Table is full "},
    {9480, "Too many sessions from this WS "},
    {9481, "Serial number limit (paradox) "},
    {9482, "Some internal limit (see context) "},
    {9483, "Too many open tables "},
    {9484, "Too many cursors per table "},
    {9485, "Too many record locks on table "},
    {9486, "Too many clients "},
    {9487, "Too many indexes (also in Table Create) "},
    {9488, "Too many sessions "},
    {9489, "Too many databases "},
    {9490, "Too many passwords "},
    {9491, "Too many active drivers "},
    {9492, "None or too many Fields in Table Create "},
    {9493, "Too many table locks "},
    {9494, "Too many open blobs "},
    {9495, "Lock file has grown too big "},
    {9496, "Too many open queries "},
    {9497, "Too many threads for client "},
    {9498, "Too many blobs "},
    {9499, "Pathname is too long for a Paradox 5.0 or less table "},
    {9500, "Row fetch limit "},
    {9501, "Long name is not allowed for this tableversion "},
    {9502, "Not enough shared Memory for this operation "},
    {9600, "The database file size limit has been reached"},
    {9601, "The database table limit has been reached"},
    {9602, "Key size too large"},
    {9603, "Too many fields in index"},
    {9604, "Too many indexes"},
    {9605, "The object name is out of range"},
    {9606, "The field length is invalid"},
    {9645, "SQL Error"},
    {9650, "Single row result set returned multiple rows"},
    {9656, "Subquery result set returned multiple columns"},
    {9729, "Key violation "},
    {9730, "Min val check failed "},
    {9731, "Max val check failed "},
    {9732, "Field value required "},
    {9733, "Master record missing "},
    {9734, "Cannot MODIFY or DELETE this Master record "},
    {9735, "Master Table Level is incorrect "},
    {9736, "Field value out of lookup tbl range "},
    {9737, "Lookup Table Open failed "},
    {9738, "Detail Table Open failed "},
    {9739, "Master Table Open failed "},
    {9740, "Field is blank "},
    {9741, "Master Table exists "},
    {9742, "Master Table is open "},
    {9743, "Detail Tables exist ( cannot delete, rename ... ) "},
    {9744, "Cannot empty because details exist "},
    {9745, "Cannot modify while adding self referencing Referential Integrity "},
    {9746, "Detail Table is opened "},
    {9747, "Cannot make a master a detail of another table if its details are not empty. "},
    {9748, "Ref. integrity fields must be indexed "},
    {9749, "Master Table is protected ( requires password to open) "},
    {9750, "Field has more than one master "},
    {9751, "Expr val check failed "},
    {9985, "Number out of range (e.g field no)"},
    {9986, "Generic invalid parameter"},
    {9987, "Invalid file name"},
    {9988, "File not found"},
    {9989, "Invalid option for a parameter"},
    {9990, "Invalid handle to the function"},
    {9991, "Table type given not known"},
    {9992, "Dont know how to open file"},
    {9993, "Cannot redefine primary key"},
    {9994, "Cannot change this RINTDesc"},
    {9995, "Foreign & Primary Key Mismatch"},
    {9996, "Invalid modify request"},
    {9997, "Index does not exist"},
    {9998, "Invalid Offset into the Blob"},
    {9999, "Invalid descriptor number"},
    {10000, "Invalid field type"},
    {10001, "Invalid field descriptor"},
    {10002, "Invalid field transform"},
    {10003, "Invalid record structure"},
    {10004, "Generic: invalid descriptor"},
    {10005, "Invalid array of indexes descriptors"},
    {10006, "Invalid array of  val. check descriptors"},
    {10007, "Invalid array of ref. integrity descriptors"},
    {10008, "Invalid ordering of tables during restructure"},
    {10009, "Name not unique in this context"},
    {10010, "Index name required"},
    {10011, "Invalid ses handle"},
    {10012, "Invalid restructure operation"},
    {10013, "Driver not known to system"},
    {10014, "Unknown db"},
    {10015, "Invalid password/username given"},
    {10016, "No callback function"},
    {10017, "Invalid callback buffer length"},
    {10018, "Invalid directory"},
    {10019, "Translate Error - Translate DID NOT happen"},
    {10020, "Cannot Set Cursor of one Table to another"},
    {10021, "Bookmark does not match table or the bookmarked record cannot be found"},
    {10022, "Index/Tag Name is invalid"},
    {10023, "Invalid index descriptor"},
    {10024, "No such table"},
    {10025, "Table has too many users"},
    {10026, "Key does not pass filter condition"},
    {10027, "Index already exists"},
    {10028, "Index is open"},
    {10029, "Invalid Blob Length"},
    {10030, "Invalid Blob handle (in record buffer)"},
    {10031, "Table is open"},
    {10032, "Need to do (hard) restructure"},
    {10033, "Invalid mode"},
    {10034, "Cannot close index"},
    {10035, "Index is being used to order tbl"},
    {10036, "Bad user name or password"},
    {10037, "Multi level Cascade not supported"},
    {10038, "Invalid field name"},
    {10039, "Invalid table name"},
    {10040, "Invalid linked cursor expression"},
    {10041, "Name is reserved"},
    {10042, "Invalid file extention"},
    {10043, "Invalid language driver"},
    {10044, "Requested alias in not open"},
    {10045, "Incompatible record structures"},
    {10046, "Reserved dos name"},
    {10047, "Destination must be indexed"},
    {10048, "Invalid index type"},
    {10049, "Language driver of table and index do not match"},
    {10050, "Filter handle is invalid"},
    {10051, "Invalid filter/filter expression"},
    {10052, "Bad table create request (exact prob unknown)"},
    {10053, "Invalid table delete request"},
    {10054, "Bad index create request (exact prob unknown)"},
    {10055, "Bad index delete request (exact prob unknown)"},
    {10056, "Invalid table name specified"},
    {10057, "Multi results"},
    {10058, "Invalid time value"},
    {10059, "Invalid date value"},
    {10060, "Invalid timestamp value"},
    {10061, "Tables in different paths"},
    {10062, "MisMatch in the # of arguments"},
    {10063, "Loaderlib cant find a func in the DLL (bad version?)"},
    {10064, "Must use baseorder for this operation"},
    {10065, "Invalid procedure name"},
    {10066, "Invalid field map"},
    {10112, "There is no connection to a database engine"},
    {10113, "Cannot perform this operation on an unconnected database"},
    {10114, "Alter table operation failed (exact cause unknown)"},
    {10115, "Internal error. The filter could not be created"},
    {10116, "No such field"},
    {10117, "Field type cannot be indexed"},
    {10118, "Database name is invalid"},
    {10119, "Invalid table rename request"},
    {10120, "Cannot perform this operation on a connected database"},
    {10121, "Cannot perform this operation without exclusive database access"},
    {10122, "Cannot perform this operation while a transaction is active"},
    {10123, "The requested object cannot be edited"},
    {10124, "The requested object cannot be deleted"},
    {10125, "The generator name is invalid"},
    {10241, ""},
    {10242, "The unlock request failed"},
    {10243, ""},
    {10244, ""},
    {10245, ""},
    {10246, ""},
    {10247, ""},
    {10248, "This operation cannot be performed without a prior lock"},
    {10249, "The requested lock could not be obtained. The request timed out"},
    {10250, ""},
    {10251, ""},
    {10252, ""},
    {10253, ""},
    {10254, ""},
    {10255, ""},
    {10256, "Transaction already active"},
    {10257, "There are no active transactions"},
    {10258, ""},
    {10259, ""},
    {10260, ""},
    {10263, ""},
    {10497, "Not sufficient field  rights for operation"},
    {10498, "Not sufficient table  rights for operation"},
    {10499, "Not sufficient family rights for operation"},
    {10500, "Is a read-only directory"},
    {10501, "Database is read-only"},
    {10502, "Trying to modify read-only field"},
    {10503, "Table is encrypted (dBASE only)"},
    {10504, "Not sufficient sql rights for operation"},
    {10624, "You do not have the privilege/s required to perform this function"},
    {10753, "Field is not a blob"},
    {10754, "Blob already opened"},
    {10755, "Blob not opened"},
    {10756, "Operation not applicable"},
    {10757, "Table is not indexed"},
    {10758, "Engine not initialized"},
    {10759, "Attempt to re-initialize engine"},
    {10760, "Attempt to mix objs from diff ses"},
    {10761, "Paradox driver not active"},
    {10762, "Driver not loaded"},
    {10763, "Table is read only"},
    {10764, "No index associated with the cursor"},
    {10765, "Has open cursors"},
    {10766, "The requested operation cannot be performed on this table type"},
    {10767, "Index is read only"},
    {10768, "Records are not unique"},
    {10769, "Not the current/active session"},
    {10770, "Invalid use of keyword."},
    {10771, "Connection in use"},
    {10772, "Passthru SQL connection not share"},
    {10880, "The requested operation cannot be performed on an in-memory database"},
    {11009, "Invalid function number"},
    {11010, "No such file or directory"},
    {11011, "Path not found"},
    {11012, "Too many open files"},
    {11013, "Permission denied"},
    {11014, "Bad file number"},
    {11015, "Memory blocks destroyed"},
    {11016, "Not enough core"},
    {11017, "Invalid memory block address"},
    {11018, "Invalid environment"},
    {11019, "Invalid format"},
    {11020, "Invalid access code"},
    {11021, "Invalid data"},
    {11023, "No such device"},
    {11024, "Attempt to remove curdir"},
    {11025, "Not same device"},
    {11026, "No more files"},
    {11027, "Invalid argument"},
    {11028, "Arg list too long"},
    {11029, "Exec format error"},
    {11030, "Cross-device link"},
    {11041, "Math argument"},
    {11042, "Result too large"},
    {11043, "The file already exists"},
    {11047, "Unkown | illegal error from rtl"},
    {11058, "Share viol, ext. err 0x20"},
    {11059, "Lock viol, ext. err 0x21"},
    {11060, "INT24 called"},
    {11061, "Drive not ready"},
    {11108, "Not exact read/write"},
    {11109, "Generic network error"},
    {11110, "Error from file server"},
    {11111, "Server out of memory"},
    {11112, "Record already locked (by you)"},
    {11113, "Record not locked"},
    {11114, "Server software not running the workstation/server"},
    {11265, "Net init failed"},
    {11266, "Net user limit exceeded"},
    {11267, "Wrong net file version"},
    {11268, "Not able to lock net file"},
    {11269, ""},
    {11270, "Multiple net files in use"},
    {11271, "Unknown net error"},
    {11272, "Cannot access a shared file"},
    {11273, "Share not loaded"},
    {11274, "Not an Network"},
    {11275, "Lost Communication with SQL server"},
    {11276, "Lost Communication with IDAPI server"},
    {11277, "SQL Server not found"},
    {11278, "0x0e SQL Server not found"},
    {12033, "Interface mismatch"},
    {12034, "Index is out of date"},
    {12035, "Older version (see context)"},
    {12036, "Val. file is out of date"},
    {12037, "Old Blob file version"},
    {12038, "Query and IDAPI are mismatched"},
    {12039, "Server is incompatible version"},
    {12040, "Higher table level required"},
    {12041, "Higher database level required"},
    {13057, "File already exsits"},
    {13058, "Another user modified Blob"},
    {13059, "Unknown SQL error"},
    {13060, "Table already exists"},
    {13061, "Paradox 1.0 tables not supported"},
    {13062, "Update operation aborted"},
}};
// clang-format on

namespace {

// The lookup's binary search relies on the coded rows being strictly ascending, which also
// proves that every code occurs once.
constexpr bool CodedRowsAscending(const std::array<OrqErr, C_ORQERRORCODEDROWS + 1>& rows) {
    // The scan starts at row 2 so that it compares rows 1 and 2 first and never touches row 0,
    // whose code 65535 sits ahead of every smaller code and would fail the order test. Using >=
    // instead of > also rejects two rows with the same code.
    for (std::size_t i = 2; i < rows.size(); ++i)
        if (rows[i - 1].Code >= rows[i].Code) return false;
    // Runs at compile time through the static_assert below, so an empty or single coded row set
    // passes trivially, and every adjacent pair from rows 1..316 has been checked when this is
    // reached.
    return true;
}

// A row inserted out of order or a repeated code stops the build here instead of making FindOrqErr
// silently miss rows at run time.
static_assert(CodedRowsAscending(C_ORQERRORS), "coded rows must be distinct and in ascending code order");

}  // namespace

// The category is the high byte of a 16-bit code, matching the header's category list. For
// example, 8961 >> 8 is 0x23 and 10249 >> 8 is 0x28, so both give true, while 10624 >> 8 is 0x29
// and gives false.
bool OrqErrorOfTheFile(int32_t Code) {
    // A negative code shifts to a negative category and a code above 0xFFFF to a category above
    // 0xFF, so neither can equal any of the three categories tested.
    const int32_t category = Code >> 8;
    return category == 0x23 || category == 0x24 || category == 0x28;
}

// The result always refers to a row of the static table, so callers may keep the reference for the
// life of the program.
const OrqErr& FindOrqErr(int32_t Code) {
    // The table stores codes as uint16_t, so no row can match a code outside this range; such a
    // code returns the fallback row without searching.
    if (Code < 0 || Code > 0xFFFF) return C_ORQERRORS[0];
    // Row 0 is left out of the search range because std::lower_bound needs a sorted range and the
    // fallback's 65535 would break the order that CodedRowsAscending proves for rows 1..316.
    auto first = C_ORQERRORS.begin() + 1;
    // This finds the first coded row whose code is not less than Code. For example, Code 10242
    // lands on the row {10242, "The unlock request failed"}, while Code 10261 lands on the row for
    // 10263 because 10261 has no row of its own.
    auto it = std::lower_bound(first, C_ORQERRORS.end(), Code,
                               [](const OrqErr& row, int32_t code) { return row.Code < code; });
    // Both checks are needed. The search ends past the last row (13062) for a larger code such as
    // 20000, and in a gap, as with 10261, it points at a row with a different code.
    if (it != C_ORQERRORS.end() && it->Code == Code) return *it;
    // Both 65535 and any unlisted code in range end here, so callers can tell an unknown code by
    // comparing the returned row's Code with C_ORQUNKNOWNERRORCODE.
    return C_ORQERRORS[0];
}

// The base class receives the fully formatted text, chosen by whether CustomMsg is empty. The
// members keep the raw parts, so handlers can test ErrorCode without parsing what() and can read
// ErrorMessage without the surrounding format.
EOrqDatabaseError::EOrqDatabaseError(int32_t ErrorCode, const std::string& ErrorMessage,
                                     const std::string& CustomMsg, TObject* Sender)
    : EDatabaseError(CustomMsg.empty()
                         ? Format(SorqErrorAnonBaseMsg, {ErrorCode, ErrorMessage})
                         : Format(SorqErrorAnonCustomMsg, {ErrorMessage, ErrorCode, CustomMsg})),
      ErrorCode(ErrorCode),
      ErrorMessage(ErrorMessage),
      Sender(Sender) {}

// This only reads Sender and never takes ownership. The resulting name is the first field of the
// trace line that RaiseWithMessage writes.
std::string OrqSenderName(const TObject* Sender) {
    // A null sender gives an empty string, so the %20s field of the trace line is filled with
    // blanks only.
    if (!Sender) return std::string();
    // The dynamic_cast returns null for a plain TObject. A component whose Name is empty also
    // falls through, so that it is still named in the trace by its class.
    if (auto* component = dynamic_cast<const TComponent*>(Sender); component && !component->Name().empty())
        return component->Name();
    // Reached for non-components and for unnamed components alike.
    return Sender->ClassName();
}

namespace {

// Code is the code as passed and goes into the exception, while RowCode is the code of the row
// found and goes into the trace. For example, Code 12345, which has no row, is thrown with
// ErrorCode 12345 but traced as ErrCode 65535.
[[noreturn]] void RaiseWithMessage(int32_t Code, int32_t RowCode, const std::string& Message, const std::string& Caller,
                                   const std::string& CustomMsg, TObject* Sender) {
    // When GDBLogger returns null, nothing is traced but the exception is still thrown, so raising
    // never depends on a logger being installed.
    if (TDBLogger* logger = GDBLogger())
        logger->LogItem(Caller, Format("Exception:  Caller %20s ErrCode %5d [ErrContext %s]. CustomMsg %s",
                                       {OrqSenderName(Sender), int(RowCode), Message, CustomMsg}));
    // The trace line is written before the throw because nothing after the throw runs in this
    // routine. Callers therefore see the log entry even if a handler swallows the exception.
    throw EOrqDatabaseError(Code, Message, CustomMsg, Sender);
}

}  // namespace

// The message comes from the table row, so an unlisted code raises with "Error code unknown". A
// listed row with an empty message, such as 10241, raises with an empty ErrorMessage.
void OrqDatabaseError(int32_t Code, const std::string& Caller, const std::string& CustomMsg,
                      TObject* Sender) {
    // The row lives in the static table, so the reference stays valid. std::string(row.Msg) copies
    // the string_view's characters, including any trailing blanks.
    const OrqErr& row = FindOrqErr(Code);
    // Passing row.Code as RowCode keeps the trace code equal to the table code, which is 65535
    // when the lookup fell back to row 0.
    RaiseWithMessage(Code, row.Code, std::string(row.Msg), Caller, CustomMsg, Sender);
}

// Message replaces the row's text in both the trace line and the exception, while ErrorCode stays
// Code. Handlers that test the code therefore behave as if the row's own message had been used.
void OrqDatabaseErrorAs(int32_t Code, const std::string& Message, const std::string& Caller,
                        const std::string& CustomMsg, TObject* Sender) {
    // The lookup is still made here only to obtain the row code for the trace line, so an unlisted
    // Code is traced as 65535 even when Message describes it.
    RaiseWithMessage(Code, FindOrqErr(Code).Code, Message, Caller, CustomMsg, Sender);
}

// Fmt and Args are merged before anything is raised. If formatting throws, that exception leaves
// here in place of EOrqDatabaseError, and no trace line is written.
void OrqDatabaseErrorFmt(int32_t Code, const std::string& Caller, const std::string& Fmt,
                         std::initializer_list<FormatArg> Args, TObject* Sender) {
    // Because the formatted text becomes CustomMsg, the row message still comes from the table,
    // and the exception text uses the custom-message form.
    OrqDatabaseError(Code, Caller, Format(Fmt, Args), Sender);
}

// This works only while an exception is being handled. Called with no current exception, the bare
// throw below calls std::terminate.
std::string CurrentExceptionMessage() {
    // Rethrowing the current exception and catching it again is the standard way to inspect an
    // exception of unknown type from inside a handler.
    try {
        throw;
    } catch (const std::exception& E) {
        // what() is copied into the returned string, so the text stays usable after the handler
        // that called this function ends and the exception object is destroyed.
        return E.what();
    } catch (...) {
        // This covers thrown objects that do not derive from std::exception, such as a thrown int,
        // which carry no message to read.
        return "unknown exception";
    }
}

}  // namespace ostra
