// Public-suffix answers for the cookie store's Domain rule, from libpsl's
// built-in list where the library is built with it.
#include "PublicSuffix.h"

#include <stddef.h>
#include <string.h>

#if STREAMUTILS_WITH_PSL
#include <libpsl.h>
#endif

#if STREAMUTILS_WITH_PSL
namespace {

// The longest name DNS allows; a longer Domain names no host.
const size_t kMaxDomainName = 253;

// Zero-initialised, so the thread's first use needs no constructor; a
// lengthPlusOne of 0 holds no answer.
struct LastSuffixAnswer {
    size_t lengthPlusOne;
    bool isSuffix;
    char name[kMaxDomainName + 1];
};
thread_local LastSuffixAnswer tLastSuffixAnswer;

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Looked up in lower case and without the root dot; libpsl's implicit "*"
// rule is left out, so that unknown top-level names are not suffixes.
bool IsPublicSuffix(const char* domain) {
    size_t length = strlen(domain);
    if (length > 0 && domain[length - 1] == '.') {
        --length;
    }
    if (length > kMaxDomainName) {
        return true;
    }
    char lower[kMaxDomainName + 1];
    for (size_t i = 0; i < length; ++i) {
        lower[i] = AsciiLower(domain[i]);
    }
    lower[length] = '\0';
    // The built-in list never changes, and a client stores its cookies for
    // one site after another: the thread's last answer is reused for the
    // same name, which saves the list walk that dominates the intake.
    LastSuffixAnswer& last = tLastSuffixAnswer;
    if (last.lengthPlusOne == length + 1 && memcmp(last.name, lower, length) == 0) {
        return last.isSuffix;
    }
    const psl_ctx_t* list = psl_builtin();
    const bool isSuffix =
        list != nullptr &&
        psl_is_public_suffix2(list, lower, PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
    memcpy(last.name, lower, length + 1);
    last.lengthPlusOne = length + 1;
    last.isSuffix = isSuffix;
    return isSuffix;
}
#else
bool IsPublicSuffix(const char*) {
    return false;
}
#endif
