// The pre-parser's passes: token creation into one or more stacks, statement classification,
// custom ordinals, and the stack services parsers and the parser engine use (orqPreParser.h).
#include "engine/sql/orqPreParser.h"

#include <set>

#include "engine/sql/orqMappers.h"
#include "engine/sql/orqSQLScanner.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/StringList.h"

namespace ostra {

// Clear drops the stacks before the token list goes, so no stack is left pointing at freed tokens;
// tokens shared with another pre-parser through AssignStacks stay alive as long as that pre-parser
// holds the list.
TOrqPreParser::~TOrqPreParser() {
    Clear();
    FreeOwnedTokens();
}

// Only the stacks are dropped here; tokens already created stay in the owned list until
// FreeOwnedTokens or destruction.
void TOrqPreParser::SetText(const std::string& S) {
    Clear();
    FText = S;
}

void TOrqPreParser::Clear() {
    FStacks.clear();
}

// The owned list is replaced rather than emptied, so a pre-parser that took the old list in
// AssignStacks keeps its tokens.
void TOrqPreParser::FreeOwnedTokens() {
    FOwnedTokens = std::make_shared<TParserTokenList>();
}

TParserStack* TOrqPreParser::OpenStack(TOrqSQLToken Section) {
    FStacks.push_back(std::make_unique<TParserStack>());
    FStacks.back()->SetSection(Section);
    return FStacks.back().get();
}

// Three modes: single-stack keeps every non-comment token in one stack, tagged ostSelect;
// expression-only keeps every token, comments included, in one ostWhere stack; otherwise each
// section keyword opens a new stack and is not stored itself.
void TOrqPreParser::PreParseTokens() {
    Clear();
    TOrqTokenParser scanner;
    scanner.SetTokenString(FText);

    TParserStack* current = nullptr;
    if (FParseSingleStack)
        current = OpenStack(ostUnknown);
    else if (FParseAsExprOnly)
        current = OpenStack(ostWhere);

    for (;;) {
        std::string text;
        const TOrqSQLToken type = scanner.GetNextToken(text);
        // Only an ostEnd with empty text ends the loop; that end marker is itself stored when a
        // stack is open.
        const bool endOfText = type == ostEnd && text.empty();

        TOrqSQLToken section = ostUnknown;
        bool store = true;
        if (FParseSingleStack) {
            section = ostSelect;
            store = type != ostComment;
        } else if (FParseAsExprOnly) {
            section = ostWhere;
        } else if (IsSectionToken(type) && !(type == ostFrom && current && current->Section() == ostWhere)) {
            current = OpenStack(type);
            store = false;
        } else {
            // In multi-stack mode, nothing is stored before the first section keyword, including
            // an end marker reached before any section.
            store = current != nullptr;  // tokens before the first section are dropped
            if (current) section = current->Section();
        }

        if (store) {
            auto token = std::make_unique<TParserToken>();
            token->SetToken(type);
            token->SetSection(section);
            token->SetText(text);
            token->SetLineNo(scanner.LineNo());
            token->SetLineOffset(scanner.TokenStartOffset());
            token->SetRawTokenText(scanner.RawText());
            current->Queue(token.get());
            FOwnedTokens->push_back(std::move(token));
        }
        if (endOfText) break;
    }
    // Text the scanner did not consume; any here makes CheckParseComplete answer false.
    FUnparsedText = scanner.GetUnparsedText();

    FSQLStatementType = osSQLUnknown;
    if (FParseAsExprOnly) {
        FSQLStatementType = osSQLExprOnly;
    } else {
        // The type comes from the first token of the first non-empty stack; in single-stack mode
        // that is the leading keyword, e.g. "DROP TABLE t" gives osSchemaManipulation. Empty text
        // leaves only the end marker, so the type stays osSQLUnknown.
        const TParserToken* first = nullptr;
        for (const auto& stack : FStacks)
            if (stack->Count() > 0) {
                first = stack->Peek();
                break;
            }
        switch (first ? first->Token() : ostUnknown) {
            case ostSelect:
                FSQLStatementType = osSQLSelect;
                break;
            case ostInsert:
                FSQLStatementType = osSQLInsert;
                break;
            case ostDelete:
                FSQLStatementType = osSQLDelete;
                break;
            case ostUpdate:
                FSQLStatementType = osSQLUpdate;
                break;
            case ostCreate:
            case ostDrop:
            case ostAlter:
                FSQLStatementType = osSchemaManipulation;
                break;
            default:
                break;
        }
    }
    PostProcessTokens();
}

// Function and data-type tokens get the ordinal their mapper assigns to their text; other tokens
// are left unchanged.
void TOrqPreParser::PostProcessTokens() {
    TAggFuncMapper aggFuncs;
    TDataTypeMapper dataTypes;
    TStrFuncMapper strFuncs;
    for (const auto& stack : FStacks)
        for (int i = 0; i < stack->Count(); ++i) {
            TParserToken* token = stack->PeekAt(i);
            switch (token->Token()) {
                case ostAggFunc:
                    token->SetCustomOrdinal(aggFuncs.GetCustomOrdinal(token->Text(), ""));
                    break;
                case ostDataType:
                    token->SetCustomOrdinal(dataTypes.GetCustomOrdinal(token->Text(), ""));
                    break;
                case ostStrFunc:
                    token->SetCustomOrdinal(strFuncs.GetCustomOrdinal(token->Text(), ""));
                    break;
                default:
                    break;
            }
        }
}

// In single-stack mode this pops through the first token of type Section, so the stack then stands
// right behind the keyword. Nothing is popped when the keyword is already on top or CurrToken is
// that keyword, and a missing keyword empties the stack.
TParserStack* TOrqPreParser::GetSection(TOrqSQLToken Section, const TParserToken* CurrToken) {
    Assert(IsSectionToken(Section), "Invalid section request in GetSection");
    if (FParseSingleStack && FStacks.size() == 1) {
        TParserStack* stack = FStacks.front().get();
        if (stack->Count() > 0 && stack->Peek()->Token() != Section &&
            (CurrToken == nullptr || CurrToken->Token() != Section)) {
            while (stack->Count() > 0)
                if (stack->Pop()->Token() == Section) break;
        }
        return stack;
    }
    // Searched from the last stack opened, so of two stacks for one section the later one is
    // answered; null when there is none.
    for (auto it = FStacks.rbegin(); it != FStacks.rend(); ++it)
        if ((*it)->Section() == Section) return it->get();
    return nullptr;
}

TParserStack* TOrqPreParser::GetSingleStack() const {
    Assert(FParseSingleStack, "Cannot get single stack - not parsed as single stack");
    return FStacks.empty() ? nullptr : FStacks.front().get();
}

// Zero outside single-stack mode, and also when the stack count is not exactly one.
int TOrqPreParser::GetSingleStackCount() const {
    return FParseSingleStack && FStacks.size() == 1 ? FStacks.front()->Count() : 0;
}

void TOrqPreParser::SetSingleStackCountTo(int N) {
    if (FParseSingleStack && FStacks.size() == 1) FStacks.front()->SetCountTo(N);
}

// A parameter is an ostParameter token followed by its name token, so a parameter token that is
// last in its stack is never read. Names repeated in another case are listed once, in the spelling
// met first.
void TOrqPreParser::GetParamList(TStrings& List) const {
    std::set<std::string> seen;  // upper-cased names already listed
    for (const auto& stack : FStacks)
        for (int i = 0; i + 1 < stack->Count(); ++i) {
            if (stack->PeekAt(i)->Token() != ostParameter) continue;
            const std::string& name = stack->PeekAt(i + 1)->Text();
            // A ":" at the end of the text names nothing.
            if (!name.empty() && seen.insert(AnsiUpperCase(name)).second) List.Add(name);
        }
}

bool TOrqPreParser::CheckIncludeToken(const TParserToken& Token) {
    return Token.Token() != ostComment;
}

// Only the first stack is inspected: it may hold nothing but comments and the end marker. With no
// stacks, only unparsed text fails.
bool TOrqPreParser::CheckParseComplete() const {
    if (!FUnparsedText.empty()) return false;
    if (FStacks.empty()) return true;
    const TParserStack& stack = *FStacks.front();
    for (int i = 0; i < stack.Count(); ++i) {
        const TParserToken* token = stack.PeekAt(i);
        const bool endOfText = token->Token() == ostEnd && token->Text().empty();
        if (token->Token() != ostComment && !endOfText) return false;
    }
    return true;
}

// The stacks share Source's token sequences instead of copying them, and the token lists are held
// so that those tokens outlive Source's own release of them.
void TOrqPreParser::AssignStacks(const TOrqPreParser& Source) {
    if (&Source == this) return;
    Clear();
    for (const auto& source : Source.FStacks) OpenStack(source->Section())->ShareStack(*source);
    // Hold every token list Source's stacks may refer to, each once: down a chain of nested
    // statements that is the one list of the outermost pre-parser.
    auto hold = [this](const std::shared_ptr<const TParserTokenList>& List) {
        // Empty lists are not held, and the comparison is by pointer, so each list is held at most
        // once.
        if (List->empty()) return;
        for (const auto& held : FSharedTokens)
            if (held == List) return;
        FSharedTokens.push_back(List);
    };
    hold(Source.FOwnedTokens);
    for (const auto& list : Source.FSharedTokens) hold(list);
}

// Unlike AssignStacks this copies every token into this pre-parser's owned list, and the shared
// lists are not taken over.
void TOrqPreParser::CopyPreParse(const TOrqPreParser& Source) {
    if (&Source == this) return;
    Clear();
    FText = Source.FText;
    FParseAsExprOnly = Source.FParseAsExprOnly;
    FParseSingleStack = Source.FParseSingleStack;
    for (const auto& source : Source.FStacks) {
        TParserStack* stack = OpenStack(source->Section());
        // Queued in reading order, as the pre-parse queues them (so that stacks sharing them
        // later share one sequence).
        for (int i = 0; i < source->Count(); ++i) {
            auto copy = std::make_unique<TParserToken>();
            copy->AssignToken(*source->PeekAt(i));
            stack->Queue(copy.get());
            FOwnedTokens->push_back(std::move(copy));
        }
    }
    FSQLStatementType = Source.FSQLStatementType;
    FUnparsedText = Source.FUnparsedText;
}

// Stacks are matched by index, e.g. a Source stack holding 3 tokens sets the count of the stack at
// the same index here to 3.
void TOrqPreParser::TrimStacks(const TOrqPreParser& Source) {
    Assert(FStacks.size() == Source.FStacks.size(), "Stack list counts do not match");
    for (std::size_t i = 0; i < FStacks.size(); ++i) FStacks[i]->SetCountTo(Source.FStacks[i]->Count());
}

}  // namespace ostra
