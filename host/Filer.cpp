// TWriter and TReader: objects to token stream and back (see Filer.h for the stream's shape and
// the reading rules).
#include "host/Filer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/ClassRegistry.h"
#include "host/Exceptions.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

std::string PathOf(const TPersistent* instance) {
    if (!instance) return {};
    std::string path = instance->GetNamePath();
    // Falls back to the class name when the object has no name path, so error messages always name
    // something.
    return path.empty() ? instance->ClassName() : path;
}

// Splits on every dot and keeps empty pieces: "Panel1.Button1" gives {"Panel1", "Button1"}, "A..B"
// gives {"A", "", "B"}, and a string without dots gives a single element holding the whole string.
// For the last piece dot is npos, so substr takes the rest of the string.
std::vector<std::string> SplitDots(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

// A vaNull value token ends a property list, a child list, a list value or a collection.
bool IsEnd(const TStreamToken& t) {
    return t.Kind == TStreamToken::tkValue && t.Type == vaNull;
}

TStreamToken ValueToken(TValueType type) {
    TStreamToken t;
    t.Type = type;
    return t;
}

// Sets and clears component state flags for the life of a scope.
class StateGuard {
public:
    // FAdded keeps only the flags that were not already set. A nested guard for the same component
    // therefore removes nothing its outer guard still needs; for example, csWriting stays on until
    // the outermost guard is destroyed.
    StateGuard(TComponentState& state, TComponentState flags) : FState(state), FAdded(flags - state) {
        FState += FAdded;
    }
    ~StateGuard() { FState -= FAdded; }

private:
    TComponentState& FState;
    TComponentState FAdded;
};

}  // namespace

// Returns the index just past the value that starts at Pos. A scalar is one token, so Pos 5 gives
// 6. For [vaList, vaInteger, vaNull] at 0 the nested integer is skipped and the result is 3.
// Running off the end of the stream, or starting on an end token or a non-value token, throws
// EReadError.
size_t SkipStreamValue(const TTokenStream& Stream, size_t Pos) {
    auto at = [&](size_t p) -> const TStreamToken& {
        if (p >= Stream.size()) throw EReadError("Invalid stream format");
        return Stream[p];
    };
    const TStreamToken& t = at(Pos);
    if (t.Kind != TStreamToken::tkValue || t.Type == vaNull) throw EReadError("Invalid stream format");
    ++Pos;
    if (t.Type == vaList) {
        while (!IsEnd(at(Pos))) Pos = SkipStreamValue(Stream, Pos);
        return Pos + 1;
    }
    // A collection is a sequence of items, each a vaList followed by name/value pairs and its own
    // end token. One more end token closes the whole collection.
    if (t.Type == vaCollection) {
        while (!IsEnd(at(Pos))) {
            const TStreamToken& item = at(Pos);
            if (item.Kind != TStreamToken::tkValue || item.Type != vaList)
                throw EReadError("Invalid stream format");
            ++Pos;
            while (!IsEnd(at(Pos))) {
                if (at(Pos).Kind != TStreamToken::tkPropertyName) throw EReadError("Invalid stream format");
                Pos = SkipStreamValue(Stream, Pos + 1);
            }
            ++Pos;
        }
        return Pos + 1;
    }
    return Pos;
}

// --- TWriter ---------------------------------------------------------------------------------

void TWriter::WriteRoot(const TPersistent* Root, const std::string& ObjectName) {
    // Kept so that ReferenceName can build component paths relative to the root.
    FRoot = const_cast<TPersistent*>(Root);
    if (auto* component = dynamic_cast<const TComponent*>(Root)) {
        WriteComponent(component);
        return;
    }
    // A non-component root gets the same shape as a component: a header, its properties, an end
    // token, and then an empty child list closed by a second end token.
    TStreamToken header;
    header.Kind = TStreamToken::tkHeader;
    header.Text = Root->ClassName();
    header.ObjectName = ObjectName;
    Token(std::move(header));
    WriteProperties(Root);
    Token(ValueToken(vaNull));
    Token(ValueToken(vaNull));
}

// Writes the header, the properties and their end token, then recurses into each child in the
// order GetChildren yields them. The child list is closed by the final end token.
void TWriter::WriteComponent(const TComponent* Component) {
    // Components are never created const; csWriting is state of the component, not of its value.
    auto* component = const_cast<TComponent*>(Component);
    StateGuard writing(component->FComponentState, {csWriting});
    TStreamToken header;
    header.Kind = TStreamToken::tkHeader;
    header.Text = Component->ClassName();
    header.ObjectName = Component->Name();
    Token(std::move(header));
    WriteProperties(Component);
    Token(ValueToken(vaNull));
    Component->GetChildren([this](TComponent* child) { WriteComponent(child); });
    Token(ValueToken(vaNull));
}

void TWriter::WriteProperties(const TPersistent* Instance) {
    // Saved and restored because pkObject sub-objects recurse back into this method.
    // DefineProperty errors must name the object being written at that moment, not the outermost
    // one.
    const TPersistent* saved = FObject;
    FObject = Instance;
    for (const TPropInfo* info : GetPropList(Instance))
        if (info->IsStored(*Instance)) WriteProperty(Instance, *info);
    // The writer does not change the object; DefineProperties only declares what to write.
    const_cast<TPersistent*>(Instance)->DefineProperties(this);
    FObject = saved;
}

void TWriter::WriteProperty(const TPersistent* Instance, const TPropInfo& Info) {
    // Collection and object properties are checked before the Writable and IsDefault test. A
    // read-only sub-object or collection is still written, and a nil one is skipped silently.
    if (Info.Kind == pkCollection) {
        TPersistent* value = Info.GetObject(*Instance);
        if (!value) return;
        auto* collection = dynamic_cast<const TCollection*>(value);
        if (!collection) Error(Instance, Info.Name, "Property value is not a collection");
        WritePropName(Info.Name);
        WriteCollection(collection);
        return;
    }
    if (Info.Kind == pkObject) {
        TPersistent* value = Info.GetObject(*Instance);
        if (!value) return;
        // A sub-object is flattened into the enclosing property list with a dotted prefix. For
        // example, Size of the Font property is written as "Font.Size", and the reader walks that
        // path back.
        std::string saved = FPropPath;
        FPropPath += Info.Name + ".";
        WriteProperties(value);
        FPropPath = saved;
        return;
    }
    if (!Info.Writable() || Info.IsDefault(*Instance)) return;
    switch (Info.Kind) {
        case pkComponent: {
            auto* component = dynamic_cast<const TComponent*>(Info.GetObject(*Instance));
            if (!component) Error(Instance, Info.Name, "Property value is not a component");
            std::string name = ReferenceName(component);
            if (name.empty())
                Error(Instance, Info.Name,
                      "The referenced component has no name or lies outside the component being written");
            WritePropName(Info.Name);
            WriteIdent(name);
            return;
        }
        case pkString:
            WritePropName(Info.Name);
            WriteString(Info.GetString(*Instance));
            return;
        case pkFloat:
        case pkDateTime:
            WritePropName(Info.Name);
            WriteFloat(Info.GetFloat(*Instance));
            return;
        case pkBoolean:
            WritePropName(Info.Name);
            WriteBoolean(Info.GetOrd(*Instance) != 0);
            return;
        case pkEnum: {
            int64_t ordinal = Info.GetOrd(*Instance);
            // Stores the name, not the ordinal. An ordinal outside the name table cannot be
            // written.
            if (ordinal < 0 || ordinal >= static_cast<int64_t>(Info.EnumNames->size()))
                Error(Instance, Info.Name, Format("Enumeration value %d has no name", {ordinal}));
            WritePropName(Info.Name);
            WriteIdent((*Info.EnumNames)[static_cast<size_t>(ordinal)]);
            return;
        }
        case pkSet: {
            // Bit i stands for EnumNames[i], so bits 0b101 write {names[0], names[2]}. Any set bit
            // without a name is an error.
            auto bits = static_cast<uint64_t>(Info.GetOrd(*Instance));
            TStreamToken t = ValueToken(vaSet);
            for (unsigned i = 0; i < 64; ++i) {
                if (!(bits & (uint64_t{1} << i))) continue;
                if (i >= Info.EnumNames->size())
                    Error(Instance, Info.Name, Format("Set element %d has no name", {i}));
                t.SetNames.push_back((*Info.EnumNames)[i]);
            }
            WritePropName(Info.Name);
            Token(std::move(t));
            return;
        }
        default:
            WritePropName(Info.Name);
            WriteInteger(Info.GetOrd(*Instance));
            return;
    }
}

void TWriter::WritePropName(const std::string& Name) {
    TStreamToken t;
    t.Kind = TStreamToken::tkPropertyName;
    t.Text = FPropPath + Name;
    Token(std::move(t));
}

// Walks the owner chain from the component up to the root, prepending each name. A Button1 owned
// by Panel1, which is owned by the root, gives "Panel1.Button1". An unnamed link, or a chain that
// reaches null without meeting the root, gives the empty string.
std::string TWriter::ReferenceName(const TComponent* Component) const {
    auto* root = dynamic_cast<const TComponent*>(FRoot);
    if (!root) return {};
    if (Component == root) return root->Name();
    std::string path;
    for (const TComponent* c = Component; c != root; c = c->Owner()) {
        if (!c || c->Name().empty()) return {};
        path = path.empty() ? c->Name() : c->Name() + "." + path;
    }
    return path;
}

void TWriter::Error(const TPersistent* Instance, const std::string& Prop, const std::string& Text) const {
    // For example, "Error writing Form1.Font.Size: ...", with the current sub-object prefix placed
    // between the instance and the property.
    throw EWriteError("Error writing " + PathOf(Instance) + "." + FPropPath + Prop + ": " + Text);
}

void TWriter::DefineProperty(const std::string& Name, const TReaderProc&, const TWriterProc& WriteData,
                             bool HasData) {
    // A definer with no data, or without a writer, produces nothing, not even the name token.
    if (!HasData || !WriteData) return;
    WritePropName(Name);
    size_t start = FStream.size();
    WriteData(*this);
    bool oneValue = false;
    try {
        // Checks that WriteData appended one complete value and nothing more, using the reader's
        // skipper. A malformed output makes SkipStreamValue throw EReadError, which is turned into
        // the same "exactly one value" error.
        oneValue = start < FStream.size() && SkipStreamValue(FStream, start) == FStream.size();
    } catch (const EReadError&) {
    }
    if (!oneValue) Error(FObject, Name, "A defined property must write exactly one value");
}

void TWriter::WriteInteger(int64_t Value) {
    TStreamToken t = ValueToken(vaInteger);
    t.Integer = Value;
    Token(std::move(t));
}

void TWriter::WriteFloat(double Value) {
    TStreamToken t = ValueToken(vaExtended);
    t.Float = Value;
    Token(std::move(t));
}

void TWriter::WriteString(const std::string& Value) {
    TStreamToken t = ValueToken(vaString);
    t.Text = Value;
    Token(std::move(t));
}

void TWriter::WriteIdent(const std::string& Value) {
    TStreamToken t = ValueToken(vaIdent);
    t.Text = Value;
    Token(std::move(t));
}

void TWriter::WriteBoolean(bool Value) {
    Token(ValueToken(Value ? vaTrue : vaFalse));
}
// Must be paired with WriteListEnd, which emits the end token that SkipStreamValue and the reader
// expect.
void TWriter::WriteListBegin() {
    Token(ValueToken(vaList));
}
void TWriter::WriteListEnd() {
    Token(ValueToken(vaNull));
}

void TWriter::WriteCollection(const TCollection* Value) {
    Token(ValueToken(vaCollection));
    std::string saved = FPropPath;
    // Item properties belong to the item, so the enclosing sub-object prefix is cleared while they
    // are written and restored afterwards.
    FPropPath.clear();
    for (int i = 0; i < Value->Count(); ++i) {
        Token(ValueToken(vaList));
        WriteProperties(Value->Items(i));
        Token(ValueToken(vaNull));
    }
    FPropPath = saved;
    Token(ValueToken(vaNull));
}

// --- TReader ---------------------------------------------------------------------------------

void TReader::ReadRoot(TPersistent* Root) {
    FRoot = Root;
    FObject = Root;
    auto* component = dynamic_cast<TComponent*>(Root);
    try {
        // The stream has to open with a header. Otherwise it is rejected before any component
        // state is touched.
        if (FStream.empty() || Peek().Kind != TStreamToken::tkHeader) Fail("Invalid stream format");
        const TStreamToken& header = Next();
        if (component) {
            // Flags are set and the component is recorded in FLoaded before reading. The catch
            // block and the Loaded pass both rely on FLoaded.
            component->FComponentState += {csLoading, csReading};
            FLoaded.push_back(component);
            // The root takes the stored name; another component of its owner keeps its own, and
            // the root gets a numbered variant instead.
            std::string name = header.ObjectName;
            if (TComponent* owner = component->Owner(); owner && !name.empty()) {
                std::string base = name;
                // If another component of the owner already holds the stored name, the root tries
                // "Name_1", "Name_2" and so on until the name is free or is held by the root
                // itself. An empty stored name is used as it is.
                for (int i = 1; owner->FindComponent(name) && owner->FindComponent(name) != component; ++i)
                    name = base + "_" + std::to_string(i);
            }
            component->SetName(name);
            ReadComponentBody(component);
        } else {
            ReadProperties(Root);
            // WriteRoot emits an empty child list for non-components, so the children section must
            // close immediately.
            if (!EndOfList()) Fail("Only components hold nested objects");
            ExpectEnd();
        }
        // Trailing tokens after the root's closing end token make the whole stream invalid.
        if (FPos != FStream.size()) Fail("Invalid stream format");
        // Component references are resolved only after the whole tree exists, so a reference may
        // name a component that appears later in the stream.
        ResolveFixups();
    } catch (...) {
        // On any failure the flags are cleared on every touched component, and only the components
        // this read created are freed. Components found by name are kept.
        for (TComponent* c : FLoaded) c->FComponentState -= {csLoading, csReading};
        // Children were made after their parents: freeing in reverse frees each before its owner.
        for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) delete *it;
        throw;
    }
    // csReading is cleared on all components before any Loaded call. Loaded then runs in FLoaded
    // order, the root first and then children in stream order, and csLoading is cleared on each
    // component right after its own Loaded.
    for (TComponent* c : FLoaded) c->FComponentState.Exclude(csReading);
    for (TComponent* c : FLoaded) {
        c->Loaded();
        c->FComponentState.Exclude(csLoading);
    }
}

void TReader::ReadComponentBody(TComponent* Component) {
    const TPersistent* saved = FObject;
    ReadProperties(Component);
    // ReadProperties restored FObject to the caller's object, so it is set again here. Errors in
    // the child list then report this component with no property path.
    FObject = Component;
    FPropPath.clear();
    while (!EndOfList()) ReadChild(Component);
    ExpectEnd();
    FObject = saved;
}

void TReader::ReadChild(TComponent* Parent) {
    if (Peek().Kind != TStreamToken::tkHeader) Fail("Invalid stream format");
    const TStreamToken& header = Next();
    // An existing owned component with the stored name is reused. Its class must match the header,
    // compared case-insensitively.
    TComponent* child = Parent->FindComponent(header.ObjectName);
    if (child) {
        if (!SameText(child->ClassName(), header.Text))
            Fail("Component " + header.ObjectName + " is a " + child->ClassName() + ", not a " + header.Text);
    } else {
        const TPersistentClass& cls = FindClass(header.Text);
        if (!cls.IsComponent()) Fail("Class " + header.Text + " is not a component class");
        // The new component is created with Parent as owner and recorded in FCreated, so a failed
        // read can delete it.
        child = cls.CreateComponent(Parent);
        FCreated.push_back(child);
        child->SetName(header.ObjectName);
    }
    child->FComponentState += {csLoading, csReading};
    // A reused component may already be in FLoaded. The check keeps Loaded from running twice for
    // it.
    if (std::find(FLoaded.begin(), FLoaded.end(), child) == FLoaded.end()) FLoaded.push_back(child);
    ReadComponentBody(child);
}

void TReader::ReadProperties(TPersistent* Instance) {
    // Both fields are saved and restored because collection items are read through this method
    // while an outer property is still being read.
    const TPersistent* savedObject = FObject;
    std::string savedPath = FPropPath;
    FObject = Instance;
    while (!EndOfList()) ReadProperty(Instance);
    // Cleared before the end token is checked, so a missing end token is reported against the
    // object alone.
    FPropPath.clear();
    ExpectEnd();
    FObject = savedObject;
    FPropPath = savedPath;
}

void TReader::ReadProperty(TPersistent* Instance) {
    // Cleared first, so a missing name token is reported against the object alone.
    FPropPath.clear();
    if (Peek().Kind != TStreamToken::tkPropertyName) Fail("Invalid stream format");
    FPropPath = Next().Text;
    TPersistent* target = Instance;
    // "Name", or "Sub.Name" naming a property of a sub-object.
    std::vector<std::string> parts;
    const std::string* name = &FPropPath;
    if (FPropPath.find('.') != std::string::npos) {
        parts = SplitDots(FPropPath);
        // Every piece except the last must be a pkObject property with a non-null value. For
        // "Font.Style", Font is resolved to its object and Style is then looked up on it.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const TPropInfo* info = GetPropInfo(target, parts[i]);
            TPersistent* sub = info && info->Kind == pkObject ? info->GetObject(*target) : nullptr;
            if (!sub) PropertyError("Property " + FPropPath + " does not exist");
            target = sub;
        }
        name = &parts.back();
    }
    if (const TPropInfo* info = GetPropInfo(target, *name)) {
        ReadPropValue(target, *info);
        return;
    }
    // No published property matched, so the defined properties are asked. FPropName filters
    // TReader::DefineProperty, and FPropFound records whether any definer took the value.
    FPropName = *name;
    FPropFound = false;
    target->DefineProperties(this);
    FPropName.clear();
    if (!FPropFound) PropertyError("Property " + FPropPath + " does not exist");
}

void TReader::ReadPropValue(TPersistent* Instance, const TPropInfo& Info) {
    if (!Info.Writable()) PropertyError("Property " + FPropPath + " is read-only");
    switch (Info.Kind) {
        case pkInteger:
            Info.SetOrd(*Instance, ReadInteger());
            return;
        case pkCardinal: {
            int64_t v = ReadInt64();
            // A cardinal has to fit in 0..4294967295. The value -1, for example, is rejected.
            if (v < 0 || v > std::numeric_limits<uint32_t>::max()) Fail("Invalid property value");
            Info.SetOrd(*Instance, v);
            return;
        }
        case pkInt64:
            Info.SetOrd(*Instance, ReadInt64());
            return;
        case pkBoolean:
            Info.SetOrd(*Instance, ReadBoolean() ? 1 : 0);
            return;
        case pkEnum: {
            std::string ident = ReadIdent();
            // Identifiers match names case-insensitively, and the index of the match becomes the
            // ordinal.
            const TEnumNames& names = *Info.EnumNames;
            for (size_t i = 0; i < names.size(); ++i)
                if (SameText(names[i], ident)) return Info.SetOrd(*Instance, static_cast<int64_t>(i));
            Fail("Invalid property value");
        }
        case pkSet: {
            if (NextValue() != vaSet) Fail("Invalid property value");
            uint64_t bits = 0;
            const TEnumNames& names = *Info.EnumNames;
            for (const std::string& element : Next().SetNames) {
                size_t i = 0;
                while (i < names.size() && !SameText(names[i], element)) ++i;
                // An unknown element name, or an index past 63, would have no bit, so the value is
                // rejected.
                if (i == names.size() || i >= 64) Fail("Invalid property value");
                bits |= uint64_t{1} << i;
            }
            Info.SetOrd(*Instance, static_cast<int64_t>(bits));
            return;
        }
        case pkString:
            Info.SetString(*Instance, ReadString());
            return;
        case pkFloat:
        case pkDateTime:
            Info.SetFloat(*Instance, ReadFloat());
            return;
        case pkCollection: {
            auto* collection = dynamic_cast<TCollection*>(Info.GetObject(*Instance));
            if (!collection || NextValue() != vaCollection) Fail("Invalid property value");
            // Consumes the vaCollection token that NextValue only peeked at.
            ReadValue();
            ReadCollection(collection);
            return;
        }
        case pkObject:
            // Object properties are written as dotted names for their sub-properties, never as a
            // value of their own.
            Fail("Invalid property value");
        case pkComponent: {
            TValueType type = NextValue();
            if (type == vaNil) {
                Next();
                Info.SetComponent(*Instance, nullptr);
            } else if (type == vaIdent) {
                std::string name = Next().Text;
                // The name is resolved later by ResolveFixups. Context and line are captured now
                // because FObject and FPropPath will have moved on by then.
                FFixups.push_back({Instance, &Info, name, Context(), FLine});
            } else {
                Fail("Invalid property value");
            }
            return;
        }
    }
}

void TReader::ResolveFixups() {
    for (const Fixup& f : FFixups) {
        std::string where = " (line " + std::to_string(f.Line) + ")";
        // A fixup without a known line omits the "(line n)" suffix.
        if (f.Line <= 0) where.clear();
        TComponent* component = FindReference(f.Name);
        if (!component)
            throw EReadError("Error reading " + f.Context + ": Component " + f.Name + " not found" + where);
        try {
            f.Info->SetComponent(*f.Instance, component);
        } catch (const EPropertyError& e) {
            throw EReadError("Error reading " + f.Context + ": " + e.Message() + where);
        }
    }
}

TComponent* TReader::FindReference(const std::string& Name) const {
    auto* root = dynamic_cast<TComponent*>(FRoot);
    if (!root) return nullptr;
    std::vector<std::string> parts = SplitDots(Name);
    // The first piece is searched among the root's owned components first. Only when none matches
    // is it compared case-insensitively with the root's own name, so an owned component with the
    // root's name takes precedence. Each later piece is looked up in the previous component.
    TComponent* c = root->FindComponent(parts[0]);
    if (!c && SameText(root->Name(), parts[0])) c = root;
    for (size_t i = 1; c && i < parts.size(); ++i) c = c->FindComponent(parts[i]);
    return c;
}

void TReader::DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc&, bool) {
    // Only the first definer whose name matches case-insensitively reads the value. Definers
    // without a reader are passed over.
    if (FPropFound || !ReadData || !SameText(Name, FPropName)) return;
    FPropFound = true;
    // The end is computed before reading, so a ReadData that consumes more or less than one value
    // is detected.
    size_t end = SkipStreamValue(FStream, FPos);
    ReadData(*this);
    if (FPos != end) Fail("Invalid property value");
}

const TStreamToken& TReader::Peek() const {
    if (FPos >= FStream.size()) Fail("Invalid stream format");
    return FStream[FPos];
}

const TStreamToken& TReader::Next() {
    const TStreamToken& t = Peek();
    // Tokens without a line keep the last known line, so errors point to the nearest line seen.
    if (t.Line > 0) FLine = t.Line;
    ++FPos;
    return t;
}

void TReader::ExpectEnd() {
    if (!IsEnd(Peek())) Fail("Invalid stream format");
    Next();
}

TValueType TReader::NextValue() const {
    const TStreamToken& t = Peek();
    // Non-value tokens report vaNull, so every type check against a real value type fails for
    // them.
    return t.Kind == TStreamToken::tkValue ? t.Type : vaNull;
}

TValueType TReader::ReadValue() {
    if (Peek().Kind != TStreamToken::tkValue) Fail("Invalid stream format");
    return Next().Type;
}

bool TReader::EndOfList() const {
    return IsEnd(Peek());
}

int32_t TReader::ReadInteger() {
    int64_t v = ReadInt64();
    // Values outside the int32 range are rejected rather than truncated. For example, 2147483648
    // fails.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        Fail("Invalid property value");
    return static_cast<int32_t>(v);
}

int64_t TReader::ReadInt64() {
    if (NextValue() != vaInteger) Fail("Invalid property value");
    return Next().Integer;
}

double TReader::ReadFloat() {
    switch (NextValue()) {
        case vaExtended:
            return Next().Float;
        case vaInteger:
            return static_cast<double>(Next().Integer);
        case vaIdent: {
            // Peeked rather than consumed, so an unrecognised identifier leaves the position
            // unchanged before failing.
            const std::string& ident = Peek().Text;
            double v;
            if (SameText(ident, "INF"))
                v = std::numeric_limits<double>::infinity();
            else if (SameText(ident, "-INF"))
                v = -std::numeric_limits<double>::infinity();
            else if (SameText(ident, "NAN"))
                v = std::numeric_limits<double>::quiet_NaN();
            else
                break;
            Next();
            return v;
        }
        default:
            break;
    }
    Fail("Invalid property value");
}

std::string TReader::ReadString() {
    if (NextValue() != vaString) Fail("Invalid property value");
    return Next().Text;
}

std::string TReader::ReadIdent() {
    // True, False and nil tokens are mapped back to names, so an enum whose names are "True",
    // "False" or "nil" still reads.
    switch (NextValue()) {
        case vaIdent:
            return Next().Text;
        case vaFalse:
            Next();
            return "False";
        case vaTrue:
            Next();
            return "True";
        case vaNil:
            Next();
            return "nil";
        default:
            Fail("Invalid property value");
    }
}

bool TReader::ReadBoolean() {
    TValueType type = NextValue();
    if (type != vaTrue && type != vaFalse) Fail("Invalid property value");
    Next();
    return type == vaTrue;
}

void TReader::ReadListBegin() {
    if (NextValue() != vaList || EndOfList()) Fail("Invalid property value");
    Next();
}

void TReader::ReadListEnd() {
    ExpectEnd();
}

void TReader::ReadCollection(TCollection* Collection) {
    // BeginUpdate is always paired with EndUpdate, on failure as well. Existing items are cleared,
    // so the stream replaces the collection's contents.
    Collection->BeginUpdate();
    try {
        Collection->Clear();
        while (!EndOfList()) {
            // Each item must open with its own vaList token, and ReadProperties consumes the
            // item's end token.
            if (Peek().Kind != TStreamToken::tkValue || Peek().Type != vaList) Fail("Invalid stream format");
            Next();
            ReadProperties(Collection->Add());
        }
        ExpectEnd();
    } catch (...) {
        Collection->EndUpdate();
        throw;
    }
    Collection->EndUpdate();
}

void TReader::SkipValue() {
    FPos = SkipStreamValue(FStream, FPos);
}

std::string TReader::Context() const {
    // For example, "Form1.Font.Size" while a sub-object property is being read.
    std::string context = PathOf(FObject);
    if (!FPropPath.empty()) context += "." + FPropPath;
    return context;
}

void TReader::Fail(const std::string& Text) const {
    std::string where = FLine > 0 ? " (line " + std::to_string(FLine) + ")" : "";
    throw EReadError("Error reading " + Context() + ": " + Text + where);
}

// Raises EPropertyError rather than EReadError, so callers can tell a missing or read-only
// property apart from a malformed stream.
void TReader::PropertyError(const std::string& Text) const {
    std::string where = FLine > 0 ? " (line " + std::to_string(FLine) + ")" : "";
    throw EPropertyError("Error reading " + Context() + ": " + Text + where);
}

}  // namespace ostra
