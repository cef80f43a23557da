// The release signature: a detached Ed25519 signature (64 raw bytes) over the whole archive,
// checked against the public key the suite is configured with, before anything in the
// archive is unpacked or run.
#pragma once

#include <string>
#include <string_view>

namespace ink::prefs {

inline constexpr std::size_t kSignatureBytes = 64;

enum class SignatureCheck {
    Verified,      // the key is an Ed25519 public key and the signature is over these bytes
    NoKey,         // no key file configured, or it cannot be read
    BadKey,        // the file is not a PEM Ed25519 public key
    BadSignature,  // not 64 bytes, or it does not verify
};

// Whether the configured key file holds a usable key (Verified when it does).
SignatureCheck CheckPublicKey(const std::string& pemPath);

SignatureCheck VerifyDetachedSignature(std::string_view data, std::string_view signature,
                                       const std::string& pemPath);

}  // namespace ink::prefs
