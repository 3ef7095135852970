#include "package/package_format.h"

#include "app/text_catalogue.h"

namespace taotu::package
{

using namespace runtime;

namespace
{

constexpr int kQuoteRunPasses = 999;

} // namespace

GbkText QuotedField(std::string_view text)
{
    const GbkText doubled = TxtReplace(TxtReplace(text, "\"", "\"\""), kQuoteMarker, "\"\"");
    return TxtJoin(kQuoteMarker, doubled, kQuoteMarker);
}

GbkText BareField(std::string_view text)
{
    for (std::string_view breaking : {",", "\"", "\r", "\n", "|||"})
        if (TxtFind(text, breaking) >= 1)
            return QuotedField(text);
    return GbkText(text);
}

GbkText SerializeRecord(std::string_view record)
{
    GbkText t(record);
    for (int pass = 0; pass < kQuoteRunPasses && TxtFind(t, "\"\"\"") >= 1; ++pass)
        t = TxtReplace(t, "\"\"\"", "\"\"");
    return TxtReplace(t, kQuoteMarker, "\"");
}

ByteBlock SerializePackage(std::string_view record)
{
    return TxtJoin(app::texts().packageHeader, "\r\n", SerializeRecord(record));
}

void CombinedPackage::reset()
{
    std::lock_guard lock(m_mutex);
    m_text.clear();
}

ByteBlock CombinedPackage::addNewest(std::string_view serialisedRecord)
{
    std::lock_guard lock(m_mutex);
    m_text = TxtJoin(serialisedRecord, "\r\n", m_text);
    return TxtJoin(app::texts().packageHeader, "\r\n", m_text);
}

} // namespace taotu::package
