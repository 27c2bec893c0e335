/*
 * Runs AES-128-CBC through OpenSSL's EVP calls, with one helper serving both directions. The
 * padding check decrypts a whole body into a local string and reports only whether that worked,
 * while encryption returns the helper's output. Both turn a failure into a string: a reason from
 * the check, an empty result from encryption.
 */
#include "SegmentCipher.h"

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr size_t kBlock = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs AES-128-CBC over `in` in one direction; false when EVP refuses,
// which on decryption's last block means the padding is wrong.
bool Run(bool encrypt, const std::string& in, const std::string& key, const std::string& iv,
         std::string& out) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
    // EVP takes bare pointers with no lengths, so both sizes must be checked before it reads 16
    // bytes from each.
    if (!ctx || key.size() != kBlock || iv.size() != kBlock ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keyBytes, ivBytes,
                          encrypt ? 1 : 0) != 1) {
        return false;
    }
    // Padding adds 1 to 16 bytes when encrypting, so 32 bytes in become 48 out; the resize below
    // trims the rest.
    out.assign(in.size() + kBlock, '\0');
    int written = 0, last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(&out[0]);
    // EVP counts in int; segments are far below 2 GiB, and larger bodies are
    // refused rather than cut.
    if (in.size() > static_cast<size_t>(INT32_MAX) - kBlock ||
        EVP_CipherUpdate(ctx.get(), outBytes, &written,
                         reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
        return false;
    }
    out.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
    return true;
}

}  // namespace

std::string CheckAes128Padding(const std::string& body, const std::string& key,
                               const std::string& iv) {
    if (body.empty() || body.size() % kBlock != 0) {
        return std::to_string(body.size()) + " bytes is not a whole number of 16-byte blocks";
    }
    std::string clear;
    // A key or IV that isn't 16 bytes fails here too, and gets this same message.
    if (!Run(false, body, key, iv, clear)) {
        return "the AES-128 padding is not valid: wrong key or IV, or a cut body";
    }
    return "";
}

std::string EncryptAes128(const std::string& clear, const std::string& key, const std::string& iv) {
    std::string out;
    return Run(true, clear, key, iv, out) ? out : std::string();
}
