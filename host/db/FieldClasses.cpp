// The field-type-to-class table behind default fields.
#include "host/db/FieldClasses.h"

#include <type_traits>
#include <typeinfo>

#include "host/db/BinaryFields.h"
#include "host/db/BlobFields.h"
#include "host/db/BooleanField.h"
#include "host/db/DateTimeFields.h"
#include "host/db/NumericFields.h"
#include "host/db/StringField.h"

namespace ostra {

namespace {

// Calls Visit with a null pointer of the field class of Type (of TField itself for a type
// without one) and gives back what it returns: the one place where the types meet their classes.
template <class Visit>
auto WithFieldClass(TFieldType Type, Visit visit) {
    switch (Type) {
        case ftString: return visit(static_cast<TStringField*>(nullptr));
        case ftSmallint: return visit(static_cast<TSmallintField*>(nullptr));
        case ftInteger: return visit(static_cast<TIntegerField*>(nullptr));
        case ftWord: return visit(static_cast<TWordField*>(nullptr));
        case ftBoolean: return visit(static_cast<TBooleanField*>(nullptr));
        case ftFloat: return visit(static_cast<TFloatField*>(nullptr));
        case ftCurrency: return visit(static_cast<TCurrencyField*>(nullptr));
        case ftDate: return visit(static_cast<TDateField*>(nullptr));
        case ftTime: return visit(static_cast<TTimeField*>(nullptr));
        case ftDateTime: return visit(static_cast<TDateTimeField*>(nullptr));
        case ftBytes: return visit(static_cast<TBytesField*>(nullptr));
        case ftAutoInc: return visit(static_cast<TAutoIncField*>(nullptr));
        case ftBlob: case ftFmtMemo: return visit(static_cast<TBlobField*>(nullptr));
        case ftMemo: return visit(static_cast<TMemoField*>(nullptr));
        case ftGraphic: return visit(static_cast<TGraphicField*>(nullptr));
        default: return visit(static_cast<TField*>(nullptr));
    }
}

// True for TField itself: the stand-in of a type without a class.
template <class TClass>
constexpr bool IsNoClass(TClass*) {
    return std::is_same_v<TClass, TField>;
}

}  // namespace

bool HasFieldClass(TFieldType Type) {
    return WithFieldClass(Type, [](auto* Class) { return !IsNoClass(Class); });
}

TField* CreateFieldOfType(TFieldType Type, TComponent* Owner) {
    TField* field = WithFieldClass(Type, [Owner](auto* Class) -> TField* {
        using TClass = std::remove_pointer_t<decltype(Class)>;
        if constexpr (std::is_same_v<TClass, TField>)
            return nullptr;
        else
            return new TClass(Owner);
    });
    // A formatted memo is a blob field of that blob type.
    if (field && Type == ftFmtMemo) static_cast<TBlobField*>(field)->SetBlobType(ftFmtMemo);
    return field;
}

bool IsFieldOfType(const TField& Field, TFieldType Type) {
    return Field.DataType() == Type && WithFieldClass(Type, [&Field](auto* Class) {
               return !IsNoClass(Class) && typeid(Field) == typeid(std::remove_pointer_t<decltype(Class)>);
           });
}

}  // namespace ostra
