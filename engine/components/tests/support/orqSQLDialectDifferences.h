// orqSQLDialectDifferences: the one table of the differences between Ostra's SQL and SQLite's
// that the differential SQL test allows, each with its reason. What the test does with each:
//   Refused       Ostra refuses the form where SQLite answers: such a refusal (its message holds
//                 Refusal) is allowed, and Ostra answering a statement that holds the form fails;
//   MayBeRefused  Ostra refuses the form for some rows only: the refusal is allowed, and where
//                 Ostra answers, the answers must agree;
//   Rewritten     both answer, differently by design: SQLite's text of the statement is written so
//                 that it gives Ostra's answer (orqSQLDiffTree.cpp);
//   Avoided       the generator stays out of the form.
// Any other refusal by Ostra, and every other difference, is a disagreement.
#pragma once
#include <string>
#include <vector>

#include "orqSQLDiffTree.h"

namespace ostra::componentstest::sqldiff {

enum class THandling { Refused, MayBeRefused, Rewritten, Avoided };

struct TDialectDifference {
    const char* Form;
    const char* Reason;
    THandling Handling;
    const char* Refusal;                        // a part of Ostra's message, or several apart by "|"
    bool (*Holds)(const TNodePtr& Statement);  // whether a statement holds the form (Refused, MayBeRefused)
};

const std::vector<TDialectDifference>& DialectDifferences();

// The entries to be refused (Refused, MayBeRefused) whose form Statement holds.
std::vector<const TDialectDifference*> RefusedForms(const TNodePtr& Statement);

// Whether Message is the refusal Difference allows (holds one of the parts of its Refusal).
bool IsDocumentedRefusal(const TDialectDifference& Difference, const std::string& Message);

}  // namespace ostra::componentstest::sqldiff
