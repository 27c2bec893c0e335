// Public-suffix answers for the cookie store's Domain rule. A name is looked
// up without one leading dot and its root dot (libpsl ignores a leading dot
// too, and both lists must answer alike), in lower case. libpsl's built-in
// list answers where the library is built with libpsl, the compiled-in list
// everywhere else (Android included).
#include <string.h>

#include "PublicSuffix.h"
#include "StreamBytes.h"

#if STREAMUTILS_WITH_PSL
#include <libpsl.h>
#endif

namespace {

#if STREAMUTILS_WITH_PSL
// Zero-initialised, so the thread's first use needs no constructor; a
// lengthPlusOne of 0 holds no answer.
struct LastSuffixAnswer {
    size_t lengthPlusOne;
    bool isSuffix;
    char name[publicsuffix::kMaxDomainName + 1];
};
thread_local LastSuffixAnswer tLastSuffixAnswer;

// libpsl's implicit "*" rule is left out, so that unknown top-level names
// are not suffixes. A libpsl lookup costs several times the rest of an
// intake, and a client stores its cookies for one site after another: the
// thread's last answer is reused for the same name.
bool Answer(const char* name, size_t length) {
    char lower[publicsuffix::kMaxDomainName + 1];
    for (size_t i = 0; i < length; ++i) {
        lower[i] = streambytes::AsciiLower(name[i]);
    }
    lower[length] = '\0';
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
bool Answer(const char* name, size_t length) {
    return publicsuffix::IsListedSuffix(name, length);
}
#endif

}  // namespace

bool IsPublicSuffix(const char* domain) {
    size_t length = strlen(domain);
    if (length > 0 && domain[0] == '.') {
        ++domain;
        --length;
    }
    if (length > 0 && domain[length - 1] == '.') {
        --length;
    }
    if (length > publicsuffix::kMaxDomainName) {
        return true;
    }
    return Answer(domain, length);
}
