// The compiled-in public suffix list, checked directly whichever list the
// library itself answers from, so that every build tests the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PublicSuffix.h"
#include "PublicSuffixListFile.h"

namespace {

bool Listed(const std::string& name) {
    return publicsuffix::IsListedSuffix(name.data(), name.size());
}

TEST(PublicSuffixTable, RulesWildcardsAndExceptions) {
    struct Row {
        const char* name;
        bool suffix;
    };
    const Row rows[] = {
        {"com", true},  // ICANN, single label
        {"co.uk", true},
        {"example.co.uk", false},
        {"blogspot.com", true},  // private section
        {"a.blogspot.com", false},
        {"a.ck", true},  // *.ck
        {"b.a.ck", false},
        {"www.ck", false},  // !www.ck
        {"ck", true},       // parent of a wildcard, no rule of its own
        {"kawasaki.jp", true},
        {"x.kawasaki.jp", true},
        {"city.kawasaki.jp", false},  // !city.kawasaki.jp
        {"x.city.kawasaki.jp", false},
        {"\xd1\x80\xd1\x84", true},    // the UTF-8 form of an IDN rule
        {"xn--p1ai", true},            // and its ASCII form
        {"xn--aroport-bya.ci", true},  // aéroport.ci, one label converted
        {"localhost", false},          // no rule mentions it
        {"example", false},
        {"1.example", false},
        {"", false},
        {"a..com", false},
        {"co.uk.", false},  // the caller removes a root dot
        {".ck", false},     // a wildcard takes no empty label
        {".co.uk", false},  // and a leading one
        {"o.uk", false},    // a name that only shares the rule's end
        // ASCII letters in any case, bytes from 0x80 up as they are.
        {"BlogSpot.COM", true},
        {"EXAMPLE.CO.UK", false},
        {"Www.Ck", false},
        {"XN--P1AI", true},
        {"GOV.AZ", true},
        {"A\xc3\xa9roport.CI", true},
        {"a\xc3\x89roport.ci", false},  // a non-ASCII capital is another letter
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Listed(row.name), row.suffix) << row.name;
    }
}

TEST(PublicSuffixTable, ReadsOnlyTheLengthGiven) {
    const char text[] = "co.ukx";
    EXPECT_TRUE(publicsuffix::IsListedSuffix(text, 5));
    EXPECT_FALSE(publicsuffix::IsListedSuffix(text, 6));
}

// Every rule of the list file as the table answers it: the name of a rule
// and any name under a wildcard are suffixes, an exception is not, and a
// name one label under a plain rule is not (unless a rule lists it too).
TEST(PublicSuffixTable, HoldsEveryRuleOfTheList) {
    const std::vector<std::string> rules = pslfile::ReadRules(STREAMUTILS_PSL_LIST);
    ASSERT_GT(rules.size(), 9000u) << STREAMUTILS_PSL_LIST;
    for (const std::string& rule : rules) {
        if (rule[0] == '!') {
            EXPECT_FALSE(Listed(rule.substr(1))) << rule;
        } else if (rule.compare(0, 2, "*.") == 0) {
            EXPECT_TRUE(Listed(rule.substr(2))) << rule;
            EXPECT_TRUE(Listed("zz-unlisted." + rule.substr(2))) << rule;
        } else {
            EXPECT_TRUE(Listed(rule)) << rule;
            EXPECT_FALSE(Listed("zz-unlisted." + rule)) << rule;
        }
    }
}

TEST(PublicSuffix, NamesAreNormalisedBeforeTheLookup) {
    const std::string tooLong = std::string(246, 'x') + ".example";  // 254 bytes
    struct Row {
        std::string name;
        bool suffix;
    };
    const Row rows[] = {
        {"CO.UK", true},   {".co.uk", true},           {"co.uk.", true},
        {".Co.Uk.", true}, {"example.CO.UK", false},   {"LOCALHOST", false},
        {tooLong, true},   {tooLong.substr(1), false}, {".", false},
        {"", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsPublicSuffix(row.name.c_str()), row.suffix) << row.name;
    }
}

// A lookup may reuse the answer for the name asked just before, and only
// for that very name: the rows run in order, each a name that begins or
// extends the one before it, so that an answer reused for a prefix or an
// extension would give a wrong row (a supercookie for "co.uk").
TEST(PublicSuffix, AnAnswerIsReusedOnlyForTheSameName) {
    struct Row {
        const char* name;
        bool suffix;
    };
    const Row rows[] = {
        {"co.ukraine.example", false},
        {"co.uk", true},
        {"co.uk", true},
        {"co.ukraine.example", false},
        {"CO.UK", true},
        {"co.u", false},
        {"co.uk", true},
        {"co.uk.x", false},
        {"co.uk", true},
        {"example.co.uk", false},
        {"co.uk", true},
        {"uk", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsPublicSuffix(row.name), row.suffix) << row.name;
    }
}

}  // namespace
