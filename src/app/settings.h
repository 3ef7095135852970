#pragma once

#include <string_view>

// The marketplaces' domains and hosts.

namespace taotu::app
{

inline constexpr std::string_view TmallDomain = "tmall.com";
inline constexpr std::string_view TaobaoDomain = "taobao.com";
inline constexpr std::string_view AlibabaDomain = "1688.com";
inline constexpr std::string_view TmallItemHost = "detail.tmall.com";
inline constexpr std::string_view TaobaoItemHost = "item.taobao.com";
inline constexpr std::string_view AlibabaDetailHost = "detail.1688.com";

} // namespace taotu::app
