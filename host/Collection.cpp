// TCollection and TCollectionItem: item ownership, IDs, moves, assignment and update brackets.
#include "host/Collection.h"

#include <algorithm>

#include "host/Exceptions.h"
#include "host/PropertyRegistry.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// Shared by SetIndex and TCollection::IndexOutOfBounds, so both raise the same message, e.g. "List
// index out of bounds (7)".
[[noreturn]] void IndexError(int index) {
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

constexpr size_t CCollectionFirstRoom = 8;  // items a list has room for at its first

}  // namespace

// --- TCollectionItem -------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* ACollection) {
    // A null collection leaves the item outside any list; otherwise InsertItem appends it, gives
    // it the next ID and reports a change.
    SetCollection(ACollection);
}

TCollectionItem::~TCollectionItem() {
    if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
    if (Value == FCollection) return;
    // The item leaves its old list before it joins the new one, where it gets a fresh ID from that
    // collection's counter.
    if (FCollection) FCollection->RemoveItem(this);
    if (Value) Value->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (!FCollection) return -1;
    const auto& items = FCollection->FItems;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int Value) {
    int current = Index();
    // Outside a collection the call is ignored, and a move to the current place reports no change.
    if (current < 0 || current == Value) return;
    auto& items = FCollection->FItems;
    if (Value < 0 || Value >= static_cast<int>(items.size())) IndexError(Value);
    // Erasing and then inserting puts the item exactly at Value: moving index 0 to 2 in [A,B,C]
    // gives [B,C,A].
    items.erase(items.begin() + current);
    items.insert(items.begin() + Value, this);
    // A move reports a whole-list change, so Update receives null rather than this item.
    Changed(true);
}

std::string TCollectionItem::GetNamePath() const {
    if (!FCollection) return ClassName();
    return Format("%s[%d]", {FCollection->GetNamePath(), Index()});
}

void TCollectionItem::Changed(bool AllItems) {
    // The change is counted even inside an update bracket, so Changes moves while Update is held
    // back.
    CountChange();
    if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

// --- TCollection -----------------------------------------------------------------------------

TCollection::TCollection(TCollectionItemClass AItemClass, TPersistent* AOwner)
    : FItemClass(std::move(AItemClass)), FOwner(AOwner) {}

TCollection::~TCollection() {
    // Each item's destructor calls RemoveItem, whose Changed then sees this nonzero count and
    // skips Update.
    FUpdateCount = 1;  // no Update calls while the collection goes away
    while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::Add() {
    if (!FItemClass) throw EListError(ClassName() + " has no item class");
    return FItemClass(this);
}

TCollectionItem* TCollection::Insert(int Index) {
    if (Index < 0 || Index > Count()) IndexError(Index);
    TCollectionItem* item = Add();
    // Add placed the item last; SetIndex moves it to Index, or leaves it there when Index was the
    // old Count. With no bracket open, Update can therefore run twice.
    item->SetIndex(Index);
    return item;
}

void TCollection::Delete(int Index) {
    delete Items(Index);
}

void TCollection::Clear() {
    if (FItems.empty()) return;
    // The bracket folds the per-item removals into one Update(null) at the closing EndUpdate,
    // which also runs when an item's destructor throws.
    BeginUpdate();
    try {
        while (!FItems.empty()) delete FItems.back();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::IndexOutOfBounds(int Index) { IndexError(Index); }

void TCollection::ExtractAll(std::vector<TCollectionItem*>& Out) {
    if (FItems.empty()) return;
    for (TCollectionItem* item : FItems) {
        // Items are detached directly rather than through RemoveItem, so the whole extraction is
        // reported as one change.
        item->FCollection = nullptr;
        Out.push_back(item);
    }
    FItems.clear();
    Changed();
}

void TCollection::SetItems(int Index, const TCollectionItem* Value) {
    Items(Index)->Assign(Value);
}

TCollectionItem* TCollection::FindItemID(int ID) const {
    for (TCollectionItem* item : FItems)
        if (item->FID == ID) return item;
    return nullptr;
}

void TCollection::Assign(const TPersistent* Source) {
    auto* source = dynamic_cast<const TCollection*>(Source);
    if (!source) {
        TPersistent::Assign(Source);
        return;
    }
    // Assigning a collection to itself would clear it before copying from it.
    if (source == this) return;
    // Clear and each Add report changes; the outer bracket reduces them to one Update(null) at the
    // final EndUpdate.
    BeginUpdate();
    try {
        Clear();
        FItems.reserve(source->FItems.size());
        // The copies get fresh IDs from this collection's counter; the source items' IDs are not
        // carried over.
        for (const TCollectionItem* item : source->FItems) Add()->Assign(item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::EndUpdate() {
    // The count stops at zero; every EndUpdate counts a change, and Update runs whenever the count
    // is then zero.
    if (FUpdateCount > 0) --FUpdateCount;
    Changed();
}

std::string TCollection::GetNamePath() const {
    if (!FOwner) return ClassName();
    std::string ownerPath = FOwner->GetNamePath();
    std::string propName = PublishedPropertyNameOf(FOwner, this);
    if (ownerPath.empty() || propName.empty()) return ClassName();
    return ownerPath + "." + propName;
}

void TCollection::Changed() {
    ++FChanges;
    if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* Item) {
    // Room for a few items at the first one: the lists of a definition (fields, key fields,
    // indexes) are built item by item at each open, and would otherwise grow by 1, 2, 4, 8.
    if (FItems.capacity() == 0) FItems.reserve(CCollectionFirstRoom);
    FItems.push_back(Item);
    Item->FCollection = this;
    // IDs start at 0 and only rise: three adds give 0, 1 and 2, and after deleting ID 1 the next
    // add gets 3.
    Item->FID = FNextID++;
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
    auto it = std::find(FItems.rbegin(), FItems.rend(), Item);
    // std::next(it).base() is the forward iterator to the same element the reverse iterator points
    // at.
    if (it != FItems.rend()) FItems.erase(std::next(it).base());
    Item->FCollection = nullptr;
    Changed();
}

}  // namespace ostra
