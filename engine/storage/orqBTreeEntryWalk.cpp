// orqBTreeEntryWalk: a forward walk over an index's entries that hands out their record
// addresses one by one, for callers that merge a set of records with the index's order without
// listing every entry first (TBTree::VisitAddressesForward).
#include "engine/storage/orqBTree.h"

namespace ostra {

void TBTree::VisitAddressesForward(const std::function<bool(uint32_t, int)>& Visit) {
    if (!FNodesValid || !FPathValid || FNodes.empty()) return;
    TNode& leaf = Leaf();
    if (leaf.Cursor() >= leaf.Used()) return;
    int recordNo = GetRecordNo();
    const int size = leaf.KeySize();
    int position = leaf.Cursor() / size * size;
    // The leaf node reads the following pages: the path no longer leads to the cursor.
    FPathValid = false;
    for (;;) {
        for (const int used = leaf.Used(); position < used; position += size)
            if (!Visit(leaf.EntryAddress(position), recordNo++)) return;
        if (!StepLeaf(leaf, true)) return;
        position = 0;
    }
}

}  // namespace ostra
