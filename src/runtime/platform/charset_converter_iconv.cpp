#include "runtime/charset_converter.h"

#include <cerrno>
#include <iconv.h>

namespace taotu::runtime
{

namespace
{

class IconvConverter final : public CharsetConverter
{
  public:
    explicit IconvConverter(iconv_t cd) : m_cd(cd) {}
    ~IconvConverter() override { iconv_close(m_cd); }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    std::size_t convert(std::string_view in, std::string& out) override
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (result == static_cast<size_t>(-1) && errno != E2BIG)
                break;
        }
        if (inLeft == 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
        }
        return in.size() - inLeft;
    }

  private:
    iconv_t m_cd;
};

} // namespace

std::unique_ptr<CharsetConverter> OpenCharsetConverter(const char* to, const char* from)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<IconvConverter>(cd);
}

} // namespace taotu::runtime
