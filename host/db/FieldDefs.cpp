// TFieldDef and TFieldDefs: column definitions and the fields made from them.
#include "host/db/FieldDefs.h"

#include "host/PropertyRegistry.h"
#include "host/db/BlobFields.h"
#include "host/db/DBConsts.h"
#include "host/db/DataSet.h"
#include "host/db/FieldClasses.h"
#include "host/db/NumericFields.h"

namespace ostra {

// Registers TFieldDef's four properties with their identifier tables and defaults. The constant
// exists so that the registration runs during static initialisation.
[[maybe_unused]] const bool kFieldDefPublished =
    Publish<TFieldDef, TNamedItem>()
        .Set("Attributes", &TFieldDef::Attributes, &TFieldDef::SetAttributes, FieldAttributeIdents)
        .Default(TFieldAttributes{})
        .Enum("DataType", &TFieldDef::DataType, &TFieldDef::SetDataType, FieldTypeIdents)
        .Default(ftUnknown)
        .Integer("Precision", &TFieldDef::Precision, &TFieldDef::SetPrecision)
        .Default(0)
        .Integer("Size", &TFieldDef::Size, &TFieldDef::SetSize)
        .Default(0);

void TFieldDef::SetDataType(TFieldType Value) {
    FDataType = Value;
    // Changing the type resets Size and Precision to 0. The type must therefore be set before
    // them, as TFieldDefs::Add does.
    FSize = 0;
    FPrecision = 0;
    Changed(false);
}

void TFieldDef::SetSize(int Value) {
    FSize = Value;
    Changed(false);
}

void TFieldDef::SetPrecision(int Value) {
    FPrecision = Value;
    Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
    FAttributes = Value;
    Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
    TFieldAttributes attributes = FAttributes;
    if (Value)
        attributes.Include(faRequired);
    else
        attributes.Exclude(faRequired);
    // The change goes through SetAttributes, so Changed fires once, as for any attribute change.
    SetAttributes(attributes);
}

TField* TFieldDef::CreateField(TComponent* Owner) const {
    auto* defs = static_cast<TFieldDefs*>(Collection());
    // A definition outside a TFieldDefs collection makes a field bound to no dataset.
    TDataSet* dataSet = defs ? defs->DataSet() : nullptr;
    TField* field = CreateFieldOfType(FDataType, Owner);
    // DatabaseErrorFmt raises, so past this line the field is never null.
    if (!field) DatabaseErrorFmt(SUnknownFieldType, {Name()}, dataSet);
    // If applying the definition or binding fails, for example on a duplicate name, the new field
    // is deleted before the exception goes on.
    try {
        ApplyTo(*field);
        field->SetDataSet(dataSet);
    } catch (...) {
        delete field;
        throw;
    }
    return field;
}

void TFieldDef::ApplyTo(TField& Field) const {
    // Size is passed only to string, bytes and blob fields. Other types keep 0, which the base
    // CheckTypeSize requires; an ftInteger definition with Size 4 does not pass it on.
    if (FDataType == ftString || FDataType == ftBytes || Field.IsBlob()) Field.SetSize(FSize);
    Field.SetFieldName(Name());
    ApplySettings(Field);
}

void TFieldDef::ApplySettings(TField& Field) const {
    Field.SetRequired(Required());
    Field.SetReadOnly(FAttributes.Contains(faReadonly));
    // Precision reaches only TFloatField descendants, and only when it is positive.
    if (FPrecision > 0)
        if (auto* floatField = dynamic_cast<TFloatField*>(&Field)) floatField->SetPrecision(FPrecision);
}

void TFieldDef::Assign(const TPersistent* Source) {
    if (auto* def = dynamic_cast<const TFieldDef*>(Source)) {
        AssignNamed(*def, [&] {
            FDataType = def->FDataType;
            FSize = def->FSize;
            FPrecision = def->FPrecision;
            FAttributes = def->FAttributes;
        });
        return;
    }
    // Sources that are not a TFieldDef go to the base Assign.
    TNamedItem::Assign(Source);
}

TFieldDefs::TFieldDefs(TDataSet* ADataSet) : TDefCollection(ADataSet, ItemClassOf<TFieldDef>()) {}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
    return AddNamed(
        Name, [this] { return AddFieldDef(); },
        [&](TFieldDef* def) {
            // Order matters here: SetDataType clears Size, so the size is set after the type.
            def->SetDataType(DataType);
            def->SetSize(Size);
            def->SetRequired(Required);
        });
}

TFieldDef* TFieldDefs::FindDef(const std::string& Name) const { return static_cast<TFieldDef*>(TDefCollection::Find(Name)); }

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
    TFieldDef* def = FindDef(Name);
    // Unlike FindDef, which returns null, Find raises "Field not found" for an unknown name.
    if (!def) DatabaseErrorFmt(SFieldNotFound, {Name}, DataSet());
    return def;
}

void TFieldDefs::Update() {
    // Definitions are rebuilt from the dataset only when they are not yet up to date and a dataset
    // is bound.
    if (!Updated() && DataSet()) DataSet()->InitFieldDefs();
}

}  // namespace ostra
