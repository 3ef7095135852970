#pragma once

#include <QString>
#include <string_view>

#include "runtime/text.h"

// The one crossing between the core's GBK byte texts and the toolkit's strings.

namespace taotu::gui
{

// GBK to a display string; CR LF becomes the toolkit's line break. Bytes that are not GBK show as
// the replacement character.
QString toQt(std::string_view gbk);
// A display string to GBK; LF and CR LF line ends become CR LF. A character GBK cannot hold
// (an emoji, say) becomes "?", as no address or path of the marketplaces contains one.
runtime::GbkText toGbk(const QString& text);

} // namespace taotu::gui
