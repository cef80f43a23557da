/*
 * Checks Ed25519 signatures over whole messages with OpenSSL, using a public key read from a PEM
 * file. Both public functions go through LoadKey and read the file anew on each call, so
 * CheckPublicKey can tell early whether a key is usable, and VerifyDetachedSignature does not
 * depend on that earlier answer.
 */
#include "inkprefs/update/ReleaseSignature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <cstdio>
#include <memory>

namespace ink::prefs {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Verified means here only that an Ed25519 public key was loaded into `key`; no signature has been
// looked at.
SignatureCheck LoadKey(const std::string& pemPath, Key& key) {
    if (pemPath.empty())
        return SignatureCheck::NoKey;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(pemPath.c_str(), "rb"));
    if (!file)
        return SignatureCheck::NoKey;
    key.reset(PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
    // OpenSSL keeps errors in a queue per thread; emptying it stops a failed read from showing up
    // in later, unrelated calls.
    ERR_clear_error();
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return SignatureCheck::BadKey;
    return SignatureCheck::Verified;
}

}  // namespace

SignatureCheck CheckPublicKey(const std::string& pemPath) {
    Key key;
    return LoadKey(pemPath, key);
}

SignatureCheck VerifyDetachedSignature(std::string_view data, std::string_view signature,
                                       const std::string& pemPath) {
    Key key;
    if (const SignatureCheck loaded = LoadKey(pemPath, key); loaded != SignatureCheck::Verified)
        return loaded;
    // Comes after the key check, so a key problem is reported first. An empty signature ends here.
    if (signature.size() != kSignatureBytes)
        return SignatureCheck::BadSignature;
    // If no context can be made, the result is BadSignature. Only a return value of exactly 1
    // counts as success, since OpenSSL may also return 0 or a negative number.
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no separate digest.
    const bool verified =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                         data.size()) == 1;
    ERR_clear_error();
    return verified ? SignatureCheck::Verified : SignatureCheck::BadSignature;
}

}  // namespace ink::prefs
