#ifndef STREAM_SESSION_SEGMENTCIPHER_H
#define STREAM_SESSION_SEGMENTCIPHER_H

// The one check the session makes on an HLS AES-128 segment: that it
// decrypts (AES-128-CBC, PKCS#7 padding) with its key and IV. The clear
// bytes are thrown away; a player's demuxer, not this tool, reads them.

#include <string>

// "" when `body` decrypts with the 16-byte `key` and `iv` and its padding is
// valid; otherwise why not ("12345 bytes is not a whole number of 16-byte
// blocks", "the padding is not valid: wrong key or IV, or a cut body").
std::string CheckAes128Padding(const std::string& body, const std::string& key,
                               const std::string& iv);

// Encrypts `clear` with AES-128-CBC and PKCS#7 padding, for the embedded
// origin's encrypted fixtures; "" when `key` or `iv` is not 16 bytes.
std::string EncryptAes128(const std::string& clear, const std::string& key, const std::string& iv);

#endif
