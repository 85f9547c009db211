// libFuzzer target for the template engine: condition tags, page keywords and URL decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "common/settings/settings_record.h"
#include "supervisor/web/condition_tags.h"
#include "supervisor/web/form_fields.h"
#include "supervisor/web/page_keywords.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const SettingsRecord settings;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    ConditionFacts facts;
    facts.level = static_cast<qint16>(size & 0x7ff);
    facts.serverRunning = (size & 1) != 0;
    facts.rotationFileExists = (size & 2) != 0;
    facts.launchLine = QStringLiteral("/srv/zelt -game x");
    facts.resolve = [](const QString& host) { return host; };
    const QString filtered = applyConditionTags(text, facts);
    check(filtered.size() <= text.size());  // tags only ever take text away

    KeywordFacts k;
    k.commandLine = QStringLiteral("zelt *TKMAP=de_dust* -x");
    k.settings = &settings;
    k.html = (size & 4) != 0;
    k.rotationForm = [](int) { return QStringLiteral("<form/>"); };
    k.fileValue = [](const QString& name) -> std::optional<QString> {
        if (name == QLatin1String("f"))
            return QStringLiteral("*TKPORT*");
        return std::nullopt;
    };
    QString page = filtered;
    replacePageKeywords(page, k);
    // Each keyword of at least 5 characters turns into at most a few hundred: bounded growth.
    check(page.size() <= filtered.size() * 200 + 1000);

    const QString decoded = urlDecode(text);
    check(decoded.size() <= text.size());
    formFields(text);
    return 0;
}
