#include "runtime/digest.h"

#include <openssl/evp.h>

#include <memory>

namespace taotu::runtime
{

namespace
{

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

GbkText Md5Hex(std::string_view bytes)
{
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // These fail only when the context cannot be allocated or MD5 is disabled in the OpenSSL
    // configuration; callers use the digest as a name, so an empty text is the safe answer.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1)
        return {};

    static constexpr char kHexDigits[] = "0123456789abcdef";
    GbkText hex;
    hex.reserve(digestLength * 2);
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex.push_back(kHexDigits[digest[i] >> 4]);
        hex.push_back(kHexDigits[digest[i] & 0x0F]);
    }
    return hex;
}

} // namespace taotu::runtime
