// The operations whose destination is one of their sources, as GL's program rules define their
// results: the program sets T0 = a and T1 = b, runs the operation into T0 (from T0 and T1) and
// outputs T0. The rule gives the result from a and b as they were before the operation; the
// components it leaves undefined keep a.
#pragma once

#include <array>
#include <vector>

namespace integrationtest
{

using SRuleVec = std::array<float, 4>;

struct SAliasCase
{
    const char* name;
    const char* op;
    unsigned mask; // the components the rule defines
    SRuleVec (*rule)(const SRuleVec& a, const SRuleVec& b);
    const char* declarations = "";
};

// EXP T0, T0.y: (2^floor(a.y), a.y - floor(a.y), 2^a.y, 1).
SRuleVec ExpRule(const SRuleVec& a, const SRuleVec& b);

// The cases every stage that has them shares: EXP, LOG, LIT, DST and XPD into either source, SCS
// and LRP.
std::vector<SAliasCase> SharedAliasCases();

// T0 with the components of `mask` from the rule, the others from a.
SRuleVec AliasResult(const SAliasCase& c, const SRuleVec& a, const SRuleVec& b);

} // namespace integrationtest
