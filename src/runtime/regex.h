#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "runtime/text.h"

// Perl-syntax pattern search over GBK bytes (Boost.Regex): case-sensitive, byte-wise, and "."
// matches every byte, CR and LF included.

namespace taotu::runtime
{

struct RegexMatch {
    std::size_t offset = 0; // 0-based byte offset of the whole match
    std::size_t length = 0;
    std::vector<std::pair<std::size_t, std::size_t>> groups; // offset, length of each group
};

class RegexPattern
{
  public:
    RegexPattern();
    ~RegexPattern();
    RegexPattern(RegexPattern&&) noexcept;
    RegexPattern& operator=(RegexPattern&&) noexcept;

    bool valid() const;

    struct Impl;
    const Impl* impl() const { return m_impl.get(); }

  private:
    friend RegexPattern RegexCompile(std::string_view pattern);
    std::unique_ptr<Impl> m_impl;
};

// A pattern that fails to compile gives an invalid pattern, which matches nothing.
RegexPattern RegexCompile(std::string_view pattern);
// Every match, left to right, without overlap: each search starts where the previous whole match
// ended; the first search that finds nothing ends the list.
std::vector<RegexMatch> RegexSearchAll(const RegexPattern& pattern, std::string_view t);
// The whole match copied from t, the text that was searched.
GbkText RegexMatchText(const RegexMatch& match, std::string_view t);
// Convenience: the texts of all whole matches.
TextList RegexMatchTexts(const RegexPattern& pattern, std::string_view t);

} // namespace taotu::runtime
