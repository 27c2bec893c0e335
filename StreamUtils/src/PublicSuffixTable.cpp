// The compiled-in copy of the public suffix list, looked up by the list's
// algorithm: a name is a suffix when a rule names it, or when a wildcard
// rule covers it ("*.ck" covers "a.ck"), unless an exception names it
// ("!www.ck"). The parent of a wildcard ("ck") counts as a suffix too, as
// libpsl counts it, so that both builds refuse the same Domain attributes.
//
// The table is generated at build time from the list file; its slots are
// open addressing over 32-bit FNV-1a of the name, the same hash the
// generator uses.
#include <stdint.h>
#include <string.h>

#include "PublicSuffix.h"

namespace {

#include "PublicSuffixTable.inc"

const uint32_t kFnvOffset = 0x811C9DC5u;
const uint32_t kFnvPrime = 0x01000193u;
const uint32_t kLengthMask = (1u << pslTable::kLengthBits) - 1;
const uint32_t kFlagMask = (1u << pslTable::kFlagBits) - 1;

uint32_t Hash(const char* name, size_t length) {
    uint32_t h = kFnvOffset;
    for (size_t i = 0; i < length; ++i) {
        h = (h ^ static_cast<unsigned char>(name[i])) * kFnvPrime;
    }
    return h;
}

// The flags the table holds for the name, 0 when it holds none.
uint32_t Flags(const char* name, size_t length) {
    uint32_t at = Hash(name, length) & pslTable::kSlotMask;
    for (uint32_t slot; (slot = pslTable::kSlots[at]) != 0; at = (at + 1) & pslTable::kSlotMask) {
        const size_t entryLength = (slot >> pslTable::kFlagBits) & kLengthMask;
        const char* entry =
            pslTable::kNames + (slot >> (pslTable::kLengthBits + pslTable::kFlagBits));
        if (entryLength == length && memcmp(entry, name, length) == 0) {
            return slot & kFlagMask;
        }
    }
    return 0;
}

}  // namespace

namespace publicsuffix {

bool IsListedSuffix(const char* name, size_t length) {
    const uint32_t flags = Flags(name, length);
    if ((flags & pslTable::kException) != 0) {
        return false;
    }
    if ((flags & (pslTable::kRule | pslTable::kWildcardParent)) != 0) {
        return true;
    }
    const void* dot = memchr(name, '.', length);
    if (dot == nullptr) {
        return false;
    }
    const char* parent = static_cast<const char*>(dot) + 1;
    return (Flags(parent, length - static_cast<size_t>(parent - name)) &
            pslTable::kWildcardParent) != 0;
}

}  // namespace publicsuffix
