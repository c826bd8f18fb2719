// The GROUP BY list parser (see orqGroupByParser.h).
#include "engine/sql/orqGroupByParser.h"

#include "engine/storage/orqConsts.h"

namespace ostra {

// Copies the field name, table name and result set index only from another TGroupByItem; any other
// source goes to the base item's Assign.
void TGroupByItem::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TGroupByItem*>(Source)) {
        FFieldName = src->FFieldName;
        FTableName = src->FTableName;
        FResultSetIndex = src->FResultSetIndex;
        return;
    }
    TCollectionItem::Assign(Source);
}

TOrqGroupByParser::TOrqGroupByParser() {
    SetEndTokens(TOrqSQLTokens{ostUnknown, ostHaving, ostUnion, ostOrderBy, ostEnd});
}

bool TOrqGroupByParser::ExecuteGroupBy(TGroupByItems& Items, TParserStack* Stack) {
    // The list is emptied first, so a null stack or an empty clause returns true with no items.
    Items.Clear();
    if (Stack == nullptr) return true;
    TBaseParser::Execute(TOrqParserOptions{opoExtSyntax}, Stack);
    if (AtEndToken()) return true;

    do {
        TGroupByItem* item = Items.Add();
        // An item is an optional table name and then a field name. When the field name stays
        // empty, SorqColumnNameErr is set, and that error also ends the loop, because a token of
        // another kind is never consumed.
        if (CurrentTokenType() == ostTableName) {
            item->SetTableName(TokenName());
            NextToken();
        }
        if (CurrentTokenType() == ostFieldName) {
            item->SetFieldName(TokenName());
            NextToken();
        }
        if (item->FieldName().empty()) SetError(CurrToken(), SorqColumnNameErr);
        if (CurrentTokenType() == ostComma) {
            NextToken();
            // ",," or "GROUP BY a," (the next clause or the end): the item after the comma is missing.
            if (CurrentTokenType() == ostComma || AtEndToken()) SetError(CurrToken(), SorqColumnNameMissingErr);
        }
    } while (!HasParseError() && !AtEndToken());
    // True only when no item or comma check set an error.
    return !HasParseError();
}

}  // namespace ostra
