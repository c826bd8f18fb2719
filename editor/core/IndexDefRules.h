// The index definition dialog's decisions without a display (TIndexDefForm of editor/ui only
// shows them): the names the new name must not repeat, the checks of OK in their order, and the
// moves of key fields between the two lists.
#pragma once
#include <string>
#include <vector>

namespace ostra {

class TRestructureIndexDef;
class TRestructureIndexDefs;

inline constexpr const char* CIndexDefCaption = "Index Definition";

// The names of every index of Indexes except Self (null: a new index).
std::vector<std::string> OtherIndexNames(const TRestructureIndexDefs& Indexes, const TRestructureIndexDef* Self);

// OK's checks, in order; the first failure raises Exception with its message: a name among
// OtherNames (ignoring case), no key fields, a second primary index.
void ValidateIndexDef(const std::string& Name, const std::vector<std::string>& OtherNames, bool HasFields,
                      bool Primary, const TRestructureIndexDefs& Indexes, const TRestructureIndexDef* Self);

// ">" and "<": the selected items of Source go to the end of Dest, taken from the last to the
// first (so several arrive in reverse order). Returns the position to select in Source: the
// first selected one's, 0 when none was selected, the last when past the end, -1 when empty.
int MoveSelectedItems(std::vector<std::string>& Source, const std::vector<bool>& Selected,
                      std::vector<std::string>& Dest);
// ">>" and "<<": every item of Source goes to the end of Dest, in order.
void MoveAllItems(std::vector<std::string>& Source, std::vector<std::string>& Dest);

}  // namespace ostra
