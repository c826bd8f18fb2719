// The index definition dialog's decisions.
#include "editor/core/IndexDefRules.h"

#include <algorithm>

#include "engine/storage/orqRestructureDefs.h"
#include "host/Exceptions.h"
#include "host/SysUtils.h"

namespace ostra {

// The index is skipped by pointer identity, not by name. A null Self matches no item, so a new
// index gets every name.
std::vector<std::string> OtherIndexNames(const TRestructureIndexDefs& Indexes, const TRestructureIndexDef* Self) {
    std::vector<std::string> names;
    for (int i = 0; i < Indexes.Count(); ++i)
        if (Indexes.GetItems(i) != Self) names.push_back(Indexes.GetItems(i)->Name());
    return names;
}

void ValidateIndexDef(const std::string& Name, const std::vector<std::string>& OtherNames, bool HasFields,
                      bool Primary, const TRestructureIndexDefs& Indexes, const TRestructureIndexDef* Self) {
    // UpperCase on both sides makes "Key1" and "KEY1" count as the same name. A duplicate name is
    // reported before missing fields.
    for (const std::string& other : OtherNames)
        if (UpperCase(other) == UpperCase(Name)) throw Exception("An index named '" + Name + "' already exists");
    if (!HasFields) throw Exception("No fields have been specified for this index");
    if (!Primary) return;
    // All of Indexes is scanned here, not OtherNames. Self is skipped by pointer, so editing the
    // index that is already primary passes this check.
    for (int i = 0; i < Indexes.Count(); ++i) {
        const TRestructureIndexDef* index = Indexes.GetItems(i);
        if (index != Self && index->Options().Contains(ixPrimary))
            throw Exception("Another index (Name: " + index->Name() + ") has been specified as the primary index");
    }
}

int MoveSelectedItems(std::vector<std::string>& Source, const std::vector<bool>& Selected,
                      std::vector<std::string>& Dest) {
    int first = -1;
    // The first selected position is found before anything is removed. Selected may be shorter
    // than Source, and any items beyond its end count as not selected.
    for (size_t i = 0; i < Source.size() && i < Selected.size(); ++i)
        if (Selected[i]) {
            first = int(i);
            break;
        }
    // Going backwards means each erase only shifts items that have already been visited. For
    // example, with a,b,c,d and b and d selected, Dest gets d then b.
    for (size_t i = Source.size(); i-- > 0;)
        if (i < Selected.size() && Selected[i]) {
            Dest.push_back(Source[i]);
            Source.erase(Source.begin() + long(i));
        }
    if (Source.empty()) return -1;
    if (first < 0) return 0;
    // Clamping keeps the position inside the shrunken list. In the example above Source is left as
    // a,c and first is 1, so c is selected. With c and d selected, first is 2, Source is a,b, and
    // the result is clamped to 1.
    return std::min(first, int(Source.size()) - 1);
}

void MoveAllItems(std::vector<std::string>& Source, std::vector<std::string>& Dest) {
    // Order is kept, unlike MoveSelectedItems, and nothing needs to be selected in the emptied
    // Source.
    Dest.insert(Dest.end(), Source.begin(), Source.end());
    Source.clear();
}

}  // namespace ostra
