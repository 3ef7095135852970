#include "runtime/charset_converter.h"

#include <cerrno>
#include <iconv.h>
#include <strings.h>

namespace taotu::runtime
{

namespace
{

class IconvConverter final : public CharsetConverter
{
  public:
    IconvConverter(iconv_t cd, bool fromUtf8) : m_cd(cd), m_fromUtf8(fromUtf8) {}
    ~IconvConverter() override { iconv_close(m_cd); }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    std::size_t convert(std::string_view in, std::string& out) override
    {
        // glibc drops Unicode's tag characters (U+E0000 to U+E007F) without a word, where the
        // Windows converter refuses them: they stop the conversion here too, as a character the
        // target lacks, so that nothing vanishes and both systems agree.
        if (m_fromUtf8)
            in = in.substr(0, firstTagCharacter(in));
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
    // Where the first tag character's UTF-8 (F3 A0 80 80 to F3 A0 81 BF) starts; in.size() when
    // there is none. F3 only ever leads a character, so a match is never inside another one.
    static std::size_t firstTagCharacter(std::string_view in)
    {
        for (std::size_t at = in.find('\xF3'); at != std::string_view::npos;
             at = in.find('\xF3', at + 1))
            if (at + 2 < in.size() && in[at + 1] == '\xA0' &&
                (in[at + 2] == '\x80' || in[at + 2] == '\x81'))
                return at;
        return in.size();
    }

    iconv_t m_cd;
    bool m_fromUtf8;
};

} // namespace

std::unique_ptr<CharsetConverter> OpenCharsetConverter(const char* to, const char* from)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<IconvConverter>(cd, strcasecmp(from, "UTF-8") == 0);
}

} // namespace taotu::runtime
