#include "scale_settings.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdlib>

namespace app {
namespace {

constexpr char kScaleFactor[] = "QT_SCALE_FACTOR";
constexpr char kScreenScaleFactors[] = "QT_SCREEN_SCALE_FACTORS";

// Read as the toolkit reads it, so that a value it would take is never dropped.
bool layable(std::string_view factor)
{
    bool ok = false;
    const double value = QString::fromUtf8(factor.data(), qsizetype(factor.size())).toDouble(&ok);
    return ok && std::isfinite(value) && value >= kLeastScale && value <= kGreatestScale;
}

void keepOnly(const char* name, std::optional<std::string> (*kept)(std::string_view))
{
    const char* value = std::getenv(name);
    if (!value)
        return;
    const auto keep = kept(value);
    if (!keep)
        ::unsetenv(name);
    else if (*keep != value)
        ::setenv(name, keep->c_str(), 1);
}

}  // namespace

std::optional<std::string> keptScaleFactor(std::string_view value)
{
    if (!layable(value))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> keptScreenScaleFactors(std::string_view value)
{
    std::string kept;
    for (std::size_t start = 0; start <= value.size();) {
        const std::size_t end = std::min(value.find(';', start), value.size());
        const std::string_view entry = value.substr(start, end - start);
        // A screen's name may hold '=' itself: the factor follows the last one.
        const std::size_t equals = entry.rfind('=');
        if (layable(equals == std::string_view::npos ? entry : entry.substr(equals + 1))) {
            if (!kept.empty())
                kept += ';';
            kept += entry;
        }
        start = end + 1;
    }
    if (kept.empty())
        return std::nullopt;
    return kept;
}

// Workaround(Qt 6.4.2): the toolkit takes any QT_SCALE_FACTOR it can read and any positive screen factor, and hangs at 0, NaN, infinity or a factor the window outgrows the X server at; so those are dropped before it starts.
// Around: QHighDpiScaling::initHighDpiScaling
// Stale: tests/e2e/test_limits.sh "plain Qt at QT_SCALE_FACTOR=0 is left hung" fails when it is no longer needed; the row "QT_SCALE_FACTOR=0|261x198" when it stops working
ScaleSettings::ScaleSettings()
{
    keepOnly(kScaleFactor, &keptScaleFactor);
    keepOnly(kScreenScaleFactors, &keptScreenScaleFactors);
}

}  // namespace app
