// The compiled-in copy of the public suffix list, looked up by the list's
// algorithm: a name is a suffix when a rule names it, or when a wildcard
// rule covers it ("*.ck" covers "a.ck"), unless an exception names it
// ("!www.ck"). The parent of a wildcard ("ck") counts as a suffix too, as
// libpsl counts it, so that both builds refuse the same Domain attributes.
//
// The table is generated at build time from the list file; its slots are
// open addressing over the generator's name_hash, which Hash below must
// compute alike.
#include <stdint.h>
#include <string.h>

#include "PublicSuffix.h"
#include "StreamBytes.h"

namespace {

#include "PublicSuffixTable.inc"

const uint32_t kLengthMask = (1u << pslTable::kLengthBits) - 1;
const uint32_t kFlagMask = (1u << pslTable::kFlagBits) - 1;
const size_t kWord = 8;
const unsigned kHalfWord = 32;

const uint64_t kByteOnes = 0x0101010101010101u;
const uint64_t kByteHighBits = 0x8080808080808080u;
const unsigned kCaseShift = 2;  // 0x80 >> 2 is the case bit 0x20

// Every byte 'A' to 'Z' of the word in lower case, in parallel: no byte's sum
// below carries into the next, since each adds at most 0x3F to seven bits.
uint64_t LowerWord(uint64_t word) {
    const uint64_t low7 = word & ~kByteHighBits;
    const uint64_t atLeastA = low7 + kByteOnes * (0x80 - 'A');
    const uint64_t aboveZ = low7 + kByteOnes * (0x80 - 'Z' - 1);
    const uint64_t upper = atLeastA & ~aboveZ & ~word & kByteHighBits;
    return word | (upper >> kCaseShift);
}

// Up to eight bytes as a little-endian word, whatever the machine's order.
uint64_t Word(const char* bytes, size_t count) {
    uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (count == kWord) {
        memcpy(&word, bytes, kWord);
        return LowerWord(word);
    }
#endif
    for (size_t i = count; i > 0; --i) {
        word = (word << 8) | static_cast<unsigned char>(bytes[i - 1]);
    }
    return LowerWord(word);
}

// Of the name in lower case, a word at a time: a serial byte hash costs more
// than the rest of the lookup.
uint64_t Hash(const char* name, size_t length) {
    uint64_t h = pslTable::kHashSeed ^ length;
    for (size_t at = 0; at < length; at += kWord) {
        const size_t count = length - at < kWord ? length - at : kWord;
        h = (h ^ Word(name + at, count)) * pslTable::kHashMultiplier;
        h ^= h >> kHalfWord;
    }
    return h;
}

// The table's names are in lower case; the name may be in any.
bool SameName(const char* entry, const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (entry[i] != streambytes::AsciiLower(name[i])) {
            return false;
        }
    }
    return true;
}

// The flags the table holds for the name, 0 when it holds none.
uint32_t Flags(const char* name, size_t length) {
    uint32_t at = static_cast<uint32_t>(Hash(name, length)) & pslTable::kSlotMask;
    for (uint32_t slot; (slot = pslTable::kSlots[at]) != 0; at = (at + 1) & pslTable::kSlotMask) {
        const size_t entryLength = (slot >> pslTable::kFlagBits) & kLengthMask;
        const char* entry =
            pslTable::kNames + (slot >> (pslTable::kLengthBits + pslTable::kFlagBits));
        if (entryLength == length && SameName(entry, name, length)) {
            return slot & kFlagMask;
        }
    }
    return 0;
}

}  // namespace

namespace publicsuffix {

bool IsListedSuffix(const char* name, size_t length) {
    if (length == 0) {
        return false;
    }
    const uint32_t flags = Flags(name, length);
    if ((flags & pslTable::kException) != 0) {
        return false;
    }
    if ((flags & (pslTable::kRule | pslTable::kWildcardParent)) != 0) {
        return true;
    }
    // A wildcard stands for one label, never for an empty one.
    const void* dot = memchr(name, '.', length);
    if (dot == nullptr || dot == name) {
        return false;
    }
    const char* parent = static_cast<const char*>(dot) + 1;
    return (Flags(parent, length - static_cast<size_t>(parent - name)) &
            pslTable::kWildcardParent) != 0;
}

}  // namespace publicsuffix
