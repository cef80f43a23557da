/*
 * Builds the inputs of the update tests at run time: zip archives through minizip, Ed25519 keys
 * and signatures through OpenSSL, and files in temporary folders. The archive, key and signing
 * helpers throw std::runtime_error on failure, while the file readers give empty results. MakeZip
 * works through a TempDir and ReadTextFile, and SignEd25519 takes the private PEM that
 * GenerateEd25519Key returns.
 */
#include "UpdateTestSupport.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <zip.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace ink::prefs::test {

std::string MakeZip(const std::vector<ZipEntry>& entries) {
    TempDir dir;
    const std::string path = dir.path() + "/archive.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("zipOpen64");
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        // The high 16 bits of the external attributes hold the Unix mode, so 0100644 lands above
        // the MS-DOS bits.
        info.external_fa = static_cast<uLong>(e.mode) << 16;
        // Version made by: Unix (3) when a mode is recorded, else MS-DOS; format 2.0.
        const uLong madeBy = e.mode != 0 ? (3u << 8) | 20u : 20u;
        // Negative window bits give raw deflate without a zlib header, as zip entries need. The
        // encryption needs the CRC up front, so it is computed when a password is set.
        if (zipOpenNewFileInZip4_64(
                zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, e.password,
                e.password ? crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                   static_cast<uInt>(e.data.size()))
                           : 0,
                madeBy, 0, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) !=
                ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            throw std::runtime_error("zip entry " + e.name);
    }
    if (zipClose(zip, nullptr) != ZIP_OK)
        throw std::runtime_error("zipClose");
    // zipClose writes the central directory, so the file is read after it; the TempDir is deleted
    // on return.
    return ReadTextFile(path);
}

namespace {

std::string BioText(BIO* bio) {
    char* data = nullptr;
    // data points into the BIO's own memory, so the text must be copied before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestKey GenerateEd25519Key() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        throw std::runtime_error("keygen");
    TestKey out;
    BIO* priv = BIO_new(BIO_s_mem());
    BIO* pub = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub, key);
    out.privatePem = BioText(priv);
    out.publicPem = BioText(pub);
    BIO_free(priv);
    BIO_free(pub);
    EVP_PKEY_free(key);
    return out;
}

std::string SignEd25519(const std::string& data, const std::string& privatePem) {
    BIO* bio = BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so the digest argument is null and the data goes through in
    // one call.
    const bool ok =
        key && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    if (!ok || length != 64)
        throw std::runtime_error("sign");
    return signature;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "inkupdate-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    m_Path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Failures go into ec instead of being thrown, as a destructor must not throw.
    std::filesystem::remove_all(m_Path, ec);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", so a test can poll the log before a program has
// created it.
std::string ReadTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    // A missing folder sets ec and gives an empty list.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        paths.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace ink::prefs::test
