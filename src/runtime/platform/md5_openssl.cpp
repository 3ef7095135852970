#include "runtime/platform/md5.h"

#include <openssl/evp.h>

#include <algorithm>

#include <memory>

namespace taotu::runtime
{

namespace
{

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

std::optional<std::array<unsigned char, 16>> Md5Bytes(std::string_view bytes)
{
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // These fail only when the context cannot be allocated or MD5 is disabled in the OpenSSL
    // configuration.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1 || digestLength != 16)
        return std::nullopt;
    std::array<unsigned char, 16> out{};
    std::copy(digest, digest + 16, out.begin());
    return out;
}

} // namespace taotu::runtime
