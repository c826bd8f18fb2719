// The language text format, its parser and the language object.
#include "installer/library/cmp_TTranslatorLanguage.h"

#include "host/Collation.h"
#include "host/PropertyRegistry.h"
#include "host/SysUtils.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

// Value names of the LanguageIdent property, taken by position, so their order has to follow the
// order of the TFrnmLanguage values.
const char* const FrnmLanguageIdents[22] = {
    "flChineseSimplified", "flChineseTraditional", "flCzech", "flDanish", "flDutch", "flEnglish", "flFrench",
    "flGerman", "flGreek", "flHebrew", "flItalian", "flJapanese", "flKorean", "flNorwegianBokmal",
    "flNorwegianNynorsk", "flPolish", "flPortugese", "flRussian", "flSpanish", "flSwedish", "flUser",
    "flVietnamese"};

namespace {

// Registers the streamed properties of TLanguage on top of TPersistent's; Font and Strings are
// published as objects, and FontOverride carries a default of false.
[[maybe_unused]] const bool kTTranslatorLanguagePublished =
    Publish<TLanguage, TPersistent>()
        .Object("Font", &TLanguage::Font)
        .Boolean("FontOverride", &TLanguage::FontOverride, &TLanguage::SetFontOverride)
        .Default(false)
        .Enum("LanguageIdent", &TLanguage::LanguageIdent, nullptr, FrnmLanguageIdents)
        .Object("Strings", &TLanguage::Strings);

// The line passed in is the zero-based index that Parse uses, so the first line of the list is
// reported as the 0'th.
[[noreturn]] void FormatError(int line, const std::string& text) {
    throw Exception(Format("The %d'th string (%s) does not have the proper format of GLID;Text", {line, text}));
}

// The number of a string or memo line: a decimal integer, optionally negative, with nothing around
// it.
int ParseGLID(const std::string& number, int line, const std::string& text) {
    // An empty field is reported with the GLID;Text message, while every other bad number gets the
    // longer message that also names the memo form.
    if (number.empty()) FormatError(line, text);
    size_t digits = number[0] == '-' ? 1 : 0;
    int64_t value = 0;
    // A lone "-" leaves no digits after the sign, so it fails here before the loop runs.
    bool valid = digits < number.size();
    for (size_t i = digits; valid && i < number.size(); ++i) {
        valid = number[i] >= '0' && number[i] <= '9';
        value = value * 10 + (number[i] - '0');
        // Capping the running value at 2^31 keeps the int64 from overflowing on long inputs; 2^31
        // itself still passes so that the negative bound can be reached.
        valid = valid && value <= int64_t{1} << 31;
    }
    if (digits) value = -value;
    // "-2147483648" becomes -2^31 and is accepted, while "2147483648" is above INT32_MAX and is
    // rejected; nothing is trimmed, so " 12" fails on its space.
    if (!valid || value > INT32_MAX || value < INT32_MIN)
        throw Exception(Format("The %d'th string (%s) does not have the proper format of GLID;Text or .GLID;",
                               {line, text}));
    return static_cast<int>(value);
}

}  // namespace

TLanguageMemo::TLanguageMemo(TLanguage* language, int glid, int lineNumber, const std::vector<std::string>& lines)
    : TLanguageElement(language, glid, lineNumber) {
    for (const std::string& line : lines) FLines.Add(line);
}

// Parses only when no update is open, so a batch of changes between BeginUpdate and EndUpdate is
// parsed once, at the end.
void TLangFormatStrings::Changed() {
    TStringList::Changed();
    if (UpdateCount() == 0) FLanguage.Parse();
}

TLanguage::TLanguage(TTranslator* translator, std::string bitmapName, std::string languageFileName,
                     TFrnmLanguage ident)
    : FTranslator(translator), FBitmapName(std::move(bitmapName)), FLanguageFileName(std::move(languageFileName)),
      FFont(std::make_unique<TFont>()), FLanguageIdent(ident), FStrings(std::make_unique<TLangFormatStrings>(*this)) {}

TLanguage::~TLanguage() = default;

void TLanguage::ClearElements() {
    FStringElements.clear();
    FMemoElements.clear();
}

void TLanguage::Parse() {
    // With auto-parsing off, the elements from the last parse stay as they were.
    if (!FAutoParse) return;
    // Clearing comes before the loop, so a line that throws leaves the language with no elements
    // at all, because the locals are never moved in.
    ClearElements();
    std::vector<std::unique_ptr<TLanguageString>> strings;
    std::vector<std::unique_ptr<TLanguageMemo>> memos;
    bool inMemo = false;
    int memoGLID = 0, memoLine = 0;
    std::vector<std::string> memoLines;
    for (int i = 0; i < FStrings->Count(); ++i) {
        // Lines are trimmed first, so indentation is ignored and memo lines are stored without it.
        const std::string line = Trim(FStrings->Strings(i));
        if (line.empty()) continue;
        // The lone "#" is tested before the memo state, so a memo can never hold a line that is
        // just "#".
        if (line == "#") {
            if (!inMemo)
                throw Exception(
                    Format("Found the end of memo marker # at line %d. Was not in a memo however", {i}));
            memos.push_back(std::make_unique<TLanguageMemo>(this, memoGLID, memoLine, memoLines));
            inMemo = false;
        } else if (line[0] == '*') {
            continue;
        } else if (inMemo) {
            memoLines.push_back(line);
        } else if (line[0] == '#') {
            memoGLID = ParseGLID(GetDelimitedField(line.substr(1), 1, ';'), i, line);
            memoLine = i;
            memoLines.clear();
            inMemo = true;
        } else {
            // For "12;Hello", the GLID is 12 and the text is "Hello"; text that is empty or only
            // spaces fails.
            int glid = ParseGLID(GetDelimitedField(line, 1, ';'), i, line);
            std::string text = GetDelimitedField(line, 2, ';');
            if (Trim(text).empty()) FormatError(i, line);
            strings.push_back(std::make_unique<TLanguageString>(this, glid, i, text));
        }
    }
    FStringElements = std::move(strings);
    FMemoElements = std::move(memos);
}

const TLanguageString* TLanguage::FindStringByGLID(int GLID) const {
    // A linear search, so with duplicate GLIDs the first one in the file wins; the same holds for
    // the other finders.
    for (const auto& element : FStringElements)
        if (element->GLID() == GLID) return element.get();
    return nullptr;
}

const TLanguageMemo* TLanguage::FindMemoByGLID(int GLID) const {
    for (const auto& element : FMemoElements)
        if (element->GLID() == GLID) return element.get();
    return nullptr;
}

const TLanguageString* TLanguage::FindStringByText(const std::string& text) const {
    for (const auto& element : FStringElements)
        if (AnsiSameText(element->Text(), text)) return element.get();
    return nullptr;
}

const TLanguageMemo* TLanguage::FindMemoByText(const TStrings& lines) const {
    const std::string text = lines.Text();
    for (const auto& element : FMemoElements)
        if (element->Lines().Text() == text) return element.get();
    return nullptr;
}

}  // namespace ostra
