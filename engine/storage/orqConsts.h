// orqConsts: the engine's named message texts. They serve as the custom texts of engine
// errors (see orqErrors.h), as captions of the login dialog, and as the error texts that
// the SQL parsers collect. The texts are fixed; several keep a trailing blank or an odd
// spelling on purpose, because callers and stored logs carry them as they are.
//
// Each text is a constexpr character array so that it can be used during static
// initialisation of any other unit and converts to std::string where a caller needs one.
#pragma once

namespace ostra {

// Frames of an engine error's message: the code as passed and the table row's message
// (base), or the row's message, the code and the caller's custom text (custom).
inline constexpr char SorqErrorAnonBaseMsg[] =
    "The Ostra database engine raised an error\r\n (error code #%d). %s";
// The custom frame takes three arguments in this order: the row's message, the code and the
// caller's text. For example, "Table not found", 8449 and "orders" give a second line that reads "
// Table not found (error code #8449) - orders"; the \r\n before it splits the message into two
// lines.
inline constexpr char SorqErrorAnonCustomMsg[] =
    "The Ostra database engine raised an error\r\n %s (error code #%d) - %s";

// Captions of the login dialog.
inline constexpr char SorqMasterKeyLabel[] = "Database Password:";
inline constexpr char SorqPasswordLabel[] = "User Password:";
inline constexpr char SorqUsernameLabel[] = "User name:";
inline constexpr char SorqLoginPrompt[] = "Database Login";

// Texts of the storage, table-header, cursor, table, database and security code.
inline constexpr char SorqFileVersionDoesNotSupportOperation[] =
    "This database version does not support this operation ";
inline constexpr char SorqOffsetValueIsOutOfRange[] = "The offset value is out of range";
inline constexpr char SorqObjectNotAssigned[] = "The requested object has not been assigned";
// In every Fmt text below, each %d needs an int-sized argument and each %s a C string, in the
// order they appear. A printf-style call with fewer or mismatched arguments is undefined
// behaviour, so changing a text's specifiers means changing every caller that formats it.
inline constexpr char SorqIndexFmt[] = "Index %s";
inline constexpr char SorqValueInvalidFmt[] = "%s has not been set or is out of range";
// Three ints: the rejected value first, then the lower and the upper bound. For example, 0, 1 and
// 255 give "0 is not a valid value (min. 1, max. 255)".
inline constexpr char SorqValueOutOfRangeFmt[] = "%d is not a valid value (min. %d, max. %d)";
// The %s is the rejected string itself, not its length; the two %d are the length bounds. For
// example, "abcdefghij", 1 and 8 give "abcdefghij is not a valid value (min. length 1, max. length
// 8)".
inline constexpr char SorqStringInvalidFmt[] = "%s is not a valid value (min. length %d, max. length %d)";
// One %s, the table's name.
inline constexpr char SorqTableInUseFmt[] = "The table %s is in use";
inline constexpr char SorqCorruptEncryptionKey[] = "The encrpytion key is not valid or corrupted";
// One %d, the limit; the text names no subject, so it reads on its own only after the context a
// caller gives it.
inline constexpr char SorqMaxLimitFmt[] = "Maximum allowed is %d";
inline constexpr char SorqNoEncryptionSupport[] = "This database does not use/support encryption";
inline constexpr char SorqMastDetError[] = "Master-detail error";
// Starts with a blank and has no subject, so it reads as a sentence only once a field name is put
// directly in front of it.
inline constexpr char SorqMDetFldError[] = " is not a valid index field for this index";
// The disk format goes in as text (%s), not as a number.
inline constexpr char SorqDBFileVersionFmt[] = "Current database disk format is %s";
inline constexpr char SorqDBOperationCannotBePerformed[] =
    "This operation can not be performed on this database/table";
inline constexpr char SorqPWordExpired[] = "The password has expired";
// The disk manager sets this text, and the next one, as the table lock manager's read-lock and
// write-lock failure messages.
inline constexpr char SorqTableReadLockErr[] = "A read lock could not be obtained on the table";
inline constexpr char SorqTableWriteLockErr[] = "A write lock could not be obtained on the table";
// The record lock manager is given this single text for both its read-lock and its write-lock
// failures.
inline constexpr char SorqRecordLockErr[] = "A lock could not be obtained on the record";
// The user monitor's default lock error. It is raised with code 10249 when, after all retries,
// neither the lock file's slot mutex nor the database's parent lock can be had.
inline constexpr char SorqLckFileLockErr[] = "A lock could not be obtained on the lock file";
// The transaction lock manager uses this text for both its read-lock and its write-lock failures.
inline constexpr char SorqTransactionLockErr[] = "A transaction lock could not be obtained";
// One %s, the rejected generator name.
inline constexpr char SorqGeneratorNameFmt[] =
    "'%s' is not a valid generator name (min. length 1, '$' is a reserved first character";
// Bare words with no trailing blank or colon: whoever joins them to other text supplies its own
// separator.
inline constexpr char SorqTable[] = "Table";
inline constexpr char SorqField[] = "Field";
inline constexpr char SorqIndexFieldOutOfRange[] = "The specified index field count is out of range";
inline constexpr char SorqOnlySinglePrimaryIndexAllowed[] = "Only one primary index is permitted per table";

// Texts of the SQL parsers, the pre-parser's users and query execution.
inline constexpr char SorqOrderByTerminateErr[] = "Order By clause incorrectly terminated";
inline constexpr char SorqDataTypeUnknown[] = "Unknown Datatype";
inline constexpr char SorqDataTypeSpecErr[] = "Data type length/precision not specified";
inline constexpr char SorqDataypeScaleErr[] = "Data type scale invalid";
inline constexpr char SorqRParenMissing[] = "Missing Right Parenthesis";
inline constexpr char SorqLParenMissing[] = "Missing Left Parenthesis";
inline constexpr char SorqBetweenPredErr[] = "missing AND operator in between predicate";
inline constexpr char SorqExprNoRParenOrComma[] = "Missing Right Parenthesis or comma";
inline constexpr char SorqEmptyINList[] = "IN list is empty";
inline constexpr char SorqLikeEscapeInvalid[] = "The ESCAPE text must be a single character";
inline constexpr char SorqExprTypeMismatch[] = "Expression data types do not match";
inline constexpr char SorqExprArithNotSupported[] = "Arithmetic operators not supported";
inline constexpr char SorqSUBSTRINGInvalid[] = "Missing FROM or COMMA token in SUBSTRING function";
inline constexpr char SorqExprTerminatedIncorrectly[] = "Expression incorrectly terminated";
inline constexpr char SorqInvalidToken[] = "Invalid token";
inline constexpr char SorqEmptyExpr[] = "Expression is empty";
inline constexpr char SorqCharExprInvalidExprDataType[] = "Character value expression return type is invalid";
inline constexpr char SorqMissingASOperatorInCASTExpr[] = "Missing AS operator in Cast expression";
inline constexpr char SorqInvalidFieldinEXTRACTExpr[] = "Invalid extract field in EXTRACT expression";
inline constexpr char SorqMissingFROMinEXTRACTExpr[] = "Missing FROM operator in Extract expression";
inline constexpr char SorqInvalidValeExprInEXTRACTExpr[] =
    "Extract value expression result type is invalid for extract field";
inline constexpr char SorqExprBadScope[] = "Scope is invalid";
// Takes no argument; SorqFmtIndexNotFoundError further down is the variant that names the index.
inline constexpr char SorqIndexNotFound[] = "Index not found";
inline constexpr char SorqDuplicateIndex[] = "Index already exists";
inline constexpr char SorqDuplicateField[] = "Field already exists";
inline constexpr char SorqFieldNotFound[] = "Field not found";
inline constexpr char SorqTableOrFieldNotFound[] = "Table and/or field not found";
inline constexpr char SorqTypeConversionErr[] = "Cannot convert type";
inline constexpr char SorqColumnNameErr[] = "invalid column name descriptor";
inline constexpr char SorqGroupByTerminateErr[] = "Group By clause incorrectly terminated";
inline constexpr char SorqColumnNameMissingErr[] = "missing column name descriptor";
inline constexpr char SorqNonAggColumnNotInGroupBy[] = "Output column must be specified in Group By clause";
inline constexpr char SorqGroupByColumnNotFound[] = "Group By column not found";
inline constexpr char SorqParamsNotSupported[] = "Parameters are not supported";
inline constexpr char SorqParamNotFound[] = "Parameter name expected but none found";
// One %s, the column name that was not found.
inline constexpr char SorqHavingColumnNotFoundFmt[] = "Column name in having clause not found: %s";
inline constexpr char SorqNoGroupByClause[] = "No group by clause was specified";
inline constexpr char SorqHavingFieldNotInResult[] =
    "Fields specified in having clause must appear in the result set";
inline constexpr char SorqSelectTokenMissing[] = "Missing select token";
inline constexpr char SorqInsertStatmentSyntaxError[] = "Insert statement syntax is incorrect";
inline constexpr char SorqMissingColumnSpecifier[] = "Column specification is missing";
inline constexpr char SorqExprSubqueriesNotSupported[] = "Subqueries are not supported";
inline constexpr char SorqUnrecognizedSQLStatement[] = "Unrecognised SQL statement type";
inline constexpr char SorqInsertColumnsCountMismatch[] =
    "Number of insert columns does not match number of insert values";
inline constexpr char SorqNoInsertColumnsSpecified[] = "No insert columns were specified";
// Names ExecSQL in the text itself, as does the next text, so these two texts refer to the way a
// statement is run rather than to the statement's syntax.
inline constexpr char SorqSQLStatmentCannotbeExecuted[] = "SQL statement cannot be executed by ExecSQL";
inline constexpr char SorqSQLStatmentCannotbeOpened[] = "SQL statement cannot be opened (execute by ExecSQL)";
inline constexpr char SorqDeleteStatmentSyntaxError[] = "Delete statement syntax is incorrect";
inline constexpr char SorqUpdateStatmentSyntaxError[] = "Update statement syntax is incorrect";
inline constexpr char SorqUpdateMissingColumnReference[] = "Update statement missing column reference";
inline constexpr char SorqMissingAssignmentToken[] = "Missing assignment (=) token";
inline constexpr char SorqInvalidCreateStatement[] = "Create statment is invalid";
inline constexpr char SorqInvalidAlterTableStatement[] = "Alter table statment is invalid";
inline constexpr char SorqInvalidDropStatement[] = "Drop statment is invalid";
inline constexpr char SorqDataTypeInvalid[] = "Data type is invalid";
inline constexpr char SorqMissingOnToken[] = "Missing ON token";
inline constexpr char SorqNoIndexColumnsSpecified[] = "No index columns specified";
inline constexpr char SorqTableExists[] = "Table already exists";
inline constexpr char SorqTableNotFound[] = "Table not found";
inline constexpr char SorqEmptySQLStatement[] = "SQL statment is empty";
inline constexpr char SorqMissingTableReference[] = "Syntax error. Expected table name";
// One %d, the row limit that the result set passed.
inline constexpr char SorqResultSetLimitExceededFmt[] = "Result set limit of %d has been exceeded";
// Two %s: first the value as found, then the expected format. For example, "31-02" and
// "YYYY-MM-DD" give "Value 31-02 was not of the expected format YYYY-MM-DD".
inline constexpr char SorqDataFormatErrorFmt[] = "Value %s was not of the expected format %s";
inline constexpr char SorqSelectDistinctMaxColsLimit[] =
    "Result set colummn count exceeds DISTINCT query limit";
inline constexpr char SorqSelectDistinctInvalidColumnType[] =
    "The column is not a valid data type for DISTINCT queries";
inline constexpr char SorqAggFuncDataError[] = "Aggregate column data conversion error";
inline constexpr char SorqOneAggregatePerColumn[] = "A result column may hold only one aggregate function";
inline constexpr char SorqOrderByColumnNotPresent[] =
    "Order by column not found (Order By columns must be in result set)";
inline constexpr char SorqOrderByColumnIndexOutOfRange[] = "Order by column number is out of range";
inline constexpr char SorqUnionResultSetFailed[] = "Union result set could not be created";
inline constexpr char SorqUnionColumnCountError[] = "Union statement column counts do not match";
// Ends on the word "column" with no number and no separator after it.
inline constexpr char SorqUnionColumnTypeError[] = "Union statement column types do not match: column";
inline constexpr char SorqUnionStatementIncorrectlyTerminated[] =
    "Union statement was incorrectly terminated";

// Texts of parameter streaming, Boolean display and index maintenance.
inline constexpr char SorqFmtIndexNotFoundError[] = "Index not found %s";
// The SOrq prefix here and on the next three texts is spelled as it stands; any rename must match
// every caller that refers to these names.
inline constexpr char SOrqParameterNotFound[] = "Parameter not found";
inline constexpr char SOrqInvalidVersion[] = "Parameter data version is invalid";
// The Boolean display texts, capitalised as shown; SOrqFalse below is the other half of the pair.
inline constexpr char SOrqTrue[] = "True";
inline constexpr char SOrqFalse[] = "False";
// Unlike the parser texts above, this one has no format argument and names no table.
inline constexpr char SorqCannotDeletePrimaryIndex[] = "The primary index cannot be deleted";

}  // namespace ostra
