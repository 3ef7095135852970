/*
 * Computes the digest with Windows CNG, sharing one provider handle between calls while each call
 * creates and destroys its own hash object.
 */
#include "runtime/platform/md5.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace taotu::runtime
{

std::optional<std::array<unsigned char, 16>> Md5Bytes(std::string_view bytes)
{
    // The algorithm provider is opened once: opening it is the costly part.
    static BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0)
            return BCRYPT_ALG_HANDLE(nullptr);
        return handle;
    }();
    // A failed open stays in the static as null, so later calls also end here without a retry.
    if (algorithm == nullptr)
        return std::nullopt;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0)
        return std::nullopt;
    std::array<unsigned char, 16> out{};
    bool ok = true;
    // BCryptHashData takes at most 4 GiB a call.
    std::string_view rest = bytes;
    // An input of 2.5 GiB goes in as 1, 1 and 0.5 GiB; an empty one skips the loop and is finished
    // directly.
    while (ok && !rest.empty()) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(rest.size(), 1u << 30));
        ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), chunk,
                            0) == 0;
        rest.remove_prefix(chunk);
    }
    ok = ok && BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0) == 0;
    // Reached on failure too, because the steps above record errors in ok instead of returning
    // early.
    BCryptDestroyHash(hash);
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace taotu::runtime
