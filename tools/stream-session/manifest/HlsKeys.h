#ifndef STREAM_SESSION_HLSKEYS_H
#define STREAM_SESSION_HLSKEYS_H

// Which HLS key applies to which segment, and what the session does with
// it. Keys are kept as the playlist lists them (Representation::keys); the
// one that decrypts segment n is the last identity-format key before it, and
// a METHOD=NONE key ends every earlier one.

#include <cstdint>
#include <string>

#include "Presentation.h"

// KEYFORMAT when the tag gives none: the key is the 16 bytes at its URI.
constexpr char kIdentityKeyFormat[] = "identity";

// The size of an AES-128 key and of an IV, in bytes.
constexpr size_t kAesBlockBytes = 16;

// "0x" or "0X" and exactly 32 hex digits into 16 bytes; false otherwise.
bool ParseKeyIv(const std::string& text, std::string& raw);

// Sets `key.fetchable` and `key.note`: an http(s) URI of the identity
// format with METHOD AES-128 or SAMPLE-AES is fetched; anything else is
// listed with the reason it is not.
void ClassifyKey(HlsKey& key);

// One line for the listing and the transcript, e.g.
// "EXT-X-KEY METHOD=AES-128 URI=https://k.test/1 from segment 1: fetched";
// an EXT-X-SESSION-KEY (`session`) applies to no segment in particular.
std::string KeyNote(const HlsKey& key, bool session = false);

// The key that decrypts the segment at `position` (0-based): null when the
// segment is in the clear or its key is not of the identity format.
const HlsKey* IdentityKeyFor(const Representation& rep, size_t position);

// True when any key of `rep` has a METHOD other than NONE.
bool IsEncrypted(const Representation& rep);

// The IV a segment without an IV attribute uses: its media sequence number
// as a 128-bit big-endian integer.
std::string SequenceIv(uint64_t mediaSequence);

#endif
