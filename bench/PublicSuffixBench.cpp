// The public-suffix lookup a cookie intake makes for each new site: the
// compiled-in table against libpsl's built-in list, asked as the cookie store
// asks it (lower case, no implicit "*" rule). The store reuses a thread's last
// answer for the same name, so this is the cost of a site it has not just
// seen; builds with libpsl pay libpsl's side of it.
#include <libpsl.h>

#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "PublicSuffix.h"

namespace {

struct Name {
    const char* what;
    const char* text;
};

// A registrable name under a plain top-level suffix, and one under a
// two-label suffix.
const Name kNames[] = {{"example.com", "example.com"}, {"www.example.co.uk", "www.example.co.uk"}};

bool ViaLibpsl(const char* name) {
    return psl_is_public_suffix2(psl_builtin(), name, PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

bool ViaTable(const char* name) {
    return publicsuffix::IsListedSuffix(name, strlen(name));
}

void LookUpTable(benchmark::State& state, const char* name) {
    const char* input = name;
    for (auto _ : state) {
        benchmark::DoNotOptimize(input);
        benchmark::DoNotOptimize(ViaTable(input));
    }
}

void LookUpLibpsl(benchmark::State& state, const char* name) {
    if (!bench::Agree(state, psl_builtin() != nullptr && ViaLibpsl(name) == ViaTable(name), name)) {
        return;
    }
    const char* input = name;
    for (auto _ : state) {
        benchmark::DoNotOptimize(input);
        benchmark::DoNotOptimize(ViaLibpsl(input));
    }
}

void Register() {
    const std::string lookup = "public suffix lookup";
    for (const Name& name : kNames) {
        bench::Register(bench::Name(lookup, name.what, bench::kLibrary), LookUpTable, name.text);
        bench::Register(bench::Name(lookup, name.what, "libpsl"), LookUpLibpsl, name.text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
